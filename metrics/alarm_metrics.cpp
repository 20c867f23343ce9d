/*
 * Copies an alarm tracker's state into plain values and turns such a copy into lines of the
 * metrics page. AlarmMetricsOf does the asking, limit by limit and then device by device;
 * AppendAlarmMetrics reads only the copy and needs no tracker. An optional left empty in the copy
 * means not set or not known, and it becomes a missing sample line, not a zero. Each family gets
 * its own pass over the values, because the text format wants a family's samples together under
 * its help and type lines.
 */
#include "metrics/alarm_metrics.h"

#include "alarm/alarm_tracker.h"
#include "metrics/exposition.h"

namespace {

void Family(QByteArray& page, const char* name, const char* help)
{
    page += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + " gauge\n";
}

// Leaves the brace open after the host's closing quote: the caller adds its own labels, then must
// write the closing brace and the blank before the value. Indexes count from 0 and the label from
// 1, so index 0 gives device="1".
void Labels(QByteArray& page, int device, const QString& host)
{
    page += "{device=\"" + QByteArray::number(device + 1) + "\",host=\"" + EscapeLabelValue(host) + '"';
}

// The shown alarm as one number a query can compare: its level's weight,
// negative below the range.
int MarkNumber(AlarmMark mark)
{
    switch (mark) {
    case AlarmMark::WarningLow:
        return -1;
    case AlarmMark::WarningHigh:
        return 1;
    case AlarmMark::CriticalLow:
        return -2;
    case AlarmMark::CriticalHigh:
        return 2;
    case AlarmMark::None:
        break;
    }
    return 0;
}

// Any level but Unknown and Inside counts as up. Unknown gives no value, so a range whose state is
// not known is not reported as 0.
std::optional<bool> Active(AlarmLevel level)
{
    if (level == AlarmLevel::Unknown)
        return std::nullopt;
    return level != AlarmLevel::Inside;
}

} // namespace

AlarmMetrics AlarmMetricsOf(const AlarmTracker* tracker, const std::vector<QString>& hosts)
{
    AlarmMetrics alarms;
    if (!tracker)
        return alarms;
    alarms.enabled = true;
    std::vector<AlarmChange> problems = tracker->problems();
    for (const AlarmLimit& limit : tracker->limits()) {
        // The negative test has to come before the cast, which would turn -1 into a huge index;
        // the size test then keeps the hosts lookup in bounds. A limit on DeviceAnswerSensor makes
        // no value here, since a device's down state is taken in the loop over hosts.
        if (limit.device < 0 || std::size_t(limit.device) >= hosts.size() || limit.sensor == DeviceAnswerSensor)
            continue;
        AlarmMetrics::Value value;
        value.device = limit.device;
        value.host = hosts[std::size_t(limit.device)];
        value.sensor = limit.sensor;
        value.low = limit.low;
        value.high = limit.high;
        value.warningLow = limit.warningLow;
        value.warningHigh = limit.warningHigh;
        value.critical = Active(tracker->rangeLevel(limit.device, limit.sensor, AlarmSeverity::Critical));
        value.warning = Active(tracker->rangeLevel(limit.device, limit.sensor, AlarmSeverity::Warning));
        // A mark of None is written as 0, meaning no alarm, so shown stays empty while the level
        // is unknown.
        if (tracker->level(limit.device, limit.sensor) != AlarmLevel::Unknown)
            value.shown = tracker->mark(limit.device, limit.sensor);
        // A value with no matching problem keeps acknowledged at false.
        for (const AlarmChange& problem : problems) {
            if (problem.device == limit.device && problem.sensor == limit.sensor)
                value.acknowledged = problem.acknowledged;
        }
        alarms.values.push_back(value);
    }
    for (std::size_t device = 0; device < hosts.size(); ++device) {
        if (tracker->seen(int(device)))
            alarms.devices.push_back({int(device), hosts[device], tracker->isDown(int(device))});
    }
    return alarms;
}

void AppendAlarmMetrics(QByteArray& page, const AlarmMetrics& alarms)
{
    Family(page, "dravon5_alarm_limit", "A bound of riasztas.ini: level critical or warning, bound low or high.");
    for (const AlarmMetrics::Value& value : alarms.values) {
        // Each text holds the quote that ends level and the one that opens bound, and the line
        // written below adds the outer two: the first entry comes out as
        // level="critical",bound="low".
        const std::pair<const char*, const std::optional<double>*> bounds[] = {
            {"critical\",bound=\"low", &value.low},
            {"critical\",bound=\"high", &value.high},
            {"warning\",bound=\"low", &value.warningLow},
            {"warning\",bound=\"high", &value.warningHigh},
        };
        for (const auto& [labels, bound] : bounds) {
            if (!*bound)
                continue;
            page += "dravon5_alarm_limit";
            Labels(page, value.device, value.host);
            page += ",sensor=\"" + QByteArray::number(value.sensor) + "\",level=\"" + labels + "\"} " +
                    SampleValue(**bound) + '\n';
        }
    }
    Family(page, "dravon5_alarm_active",
           "Whether the value's alarm of this level is up (after its delay): 1 up, 0 not.");
    for (const AlarmMetrics::Value& value : alarms.values) {
        const std::pair<const char*, const std::optional<bool>*> states[] = {
            {"critical", &value.critical}, {"warning", &value.warning}};
        for (const auto& [level, state] : states) {
            if (!*state)
                continue;
            page += "dravon5_alarm_active";
            Labels(page, value.device, value.host);
            page += ",sensor=\"" + QByteArray::number(value.sensor) + "\",level=\"" + level + "\"} " +
                    (**state ? "1\n" : "0\n");
        }
    }
    Family(page, "dravon5_alarm_acknowledged", "Whether the value's alarm of the moment has been acknowledged.");
    for (const AlarmMetrics::Value& value : alarms.values) {
        // With neither range's state known there is no alarm to acknowledge, so no line is
        // written.
        if (!value.critical && !value.warning)
            continue;
        page += "dravon5_alarm_acknowledged";
        Labels(page, value.device, value.host);
        page += ",sensor=\"" + QByteArray::number(value.sensor) + "\"} " + (value.acknowledged ? "1\n" : "0\n");
    }
    Family(page, "dravon5_reading_alarm",
           "The alarm the value's last reading shows, as the grid marks it: 0 none, 1 warning, 2 critical; "
           "negative below the range.");
    for (const AlarmMetrics::Value& value : alarms.values) {
        if (!value.shown)
            continue;
        page += "dravon5_reading_alarm";
        Labels(page, value.device, value.host);
        page += ",sensor=\"" + QByteArray::number(value.sensor) + "\"} " + QByteArray::number(MarkNumber(*value.shown)) +
                '\n';
    }
    Family(page, "dravon5_device_down",
           "Whether the device's alarm for not answering is up (after its delay): 1 up, 0 not.");
    for (const AlarmMetrics::Device& device : alarms.devices) {
        page += "dravon5_device_down";
        Labels(page, device.device, device.host);
        page += device.down ? "} 1\n" : "} 0\n";
    }
}
