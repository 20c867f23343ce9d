/*
 * Builds the JSON answers: the state of the devices from a StatusBoard, a history from chart data
 * that is already laid out, and an error object. Small helpers turn optional numbers, sensor kinds
 * and alarm marks into JSON values, with null where there is nothing to tell. Texts read from
 * devices pass through ShownText; the user's own labels and the error message go in as they are,
 * escaped by QJsonDocument. Devices are told by line, counted from 1 in board order.
 */
#include "web/status_json.h"

#include "polling/device_models.h"
#include "web/status_page.h"
#include "web/web_text.h"

#include <QJsonArray>
#include <cmath>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonValue Optional(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A value of the history, which keeps single precision: to the thousandth,
// so 20.8 reads 20.8 again.
QJsonValue Rounded(const std::optional<double>& value)
{
    // A single-precision 20.8 widens to about 20.7999992; times 1000 it rounds to 20800, and
    // divided by 1000 it is written as 20.8.
    return value ? QJsonValue(std::round(*value * 1000) / 1000) : QJsonValue(QJsonValue::Null);
}

QString KindName(SensorKind kind)
{
    return kind == SensorKind::Humidity ? QStringLiteral("humidity") : QStringLiteral("temperature");
}

QString UnitOf(SensorKind kind)
{
    return kind == SensorKind::Humidity ? QStringLiteral("%") : QStringLiteral("°C");
}

QJsonValue AlarmOf(AlarmMark mark)
{
    // The null pointer is tested before a string is made of it: a null QString would become an
    // empty JSON string, not null.
    const char* name = AlarmName(mark);
    return name ? QJsonValue(QString::fromLatin1(name)) : QJsonValue(QJsonValue::Null);
}

// The level alone, for a client that tells a warning from an alarm and
// nothing more.
QJsonValue levelOf(AlarmMark mark)
{
    switch (mark) {
    case AlarmMark::CriticalHigh:
    case AlarmMark::CriticalLow:
        return QStringLiteral("critical");
    case AlarmMark::WarningHigh:
    case AlarmMark::WarningLow:
        return QStringLiteral("warning");
    case AlarmMark::None:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

QJsonArray Cells(const GridRow& row)
{
    QJsonArray cells;
    // One cell for each grid column, in column order, so a cell's place in the array is that of
    // its heading in "headings".
    for (std::size_t column = 0; column < GridColumns; ++column)
        cells.append(QJsonObject{{"text", ShownText(row.texts[column])},
                                 {"kind", QString::fromLatin1(CellKindName(row, column))}});
    return cells;
}

QJsonObject DeviceObject(int line, const StatusBoard::Device& device)
{
    QJsonObject object;
    object["line"] = line;
    object["host"] = ShownText(device.host);
    // Three states: null until the device's first turn has ended, then true or false. The name,
    // model and generation below are null only in the first of these; a silent device still gives
    // the texts its last turn left.
    object["answering"] = device.answering ? QJsonValue(*device.answering) : QJsonValue(QJsonValue::Null);
    object["name"] = device.answering ? QJsonValue(ShownText(device.name)) : QJsonValue(QJsonValue::Null);
    object["model"] = device.answering ? QJsonValue(ShownText(device.model)) : QJsonValue(QJsonValue::Null);
    object["generation"] =
        device.answering ? QJsonValue(ShownText(device.generation)) : QJsonValue(QJsonValue::Null);
    object["localName"] = device.label.localName.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                           : QJsonValue(device.label.localName);
    object["place"] = device.label.place.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(device.label.place);
    object["cells"] = Cells(device.row);

    const DeviceModel* model = device.known;
    QJsonArray readings;
    for (const SensorValue& value : device.values) {
        // The alarm is not worked out again from the limits: it is read from the mark on the grid
        // cell that shows this sensor, so the reading and the cell agree. Without a known model,
        // or when the model gives the sensor no column, the column is negative and the reading
        // goes out with a null alarm and level.
        const int column = model ? model->valueColumn(value.sensor) : -1;
        const AlarmMark mark =
            column >= 0 ? device.row.alarms[static_cast<std::size_t>(column)] : AlarmMark::None;
        readings.append(QJsonObject{{"sensor", value.sensor},
                                    {"kind", KindName(value.kind)},
                                    {"name", ShownText(value.name)},
                                    {"value", Optional(value.value)},
                                    {"unit", UnitOf(value.kind)},
                                    {"alarm", AlarmOf(mark)},
                                    {"level", levelOf(mark)}});
    }
    object["readings"] = readings;
    return object;
}

// The bounds of a limit, each level with the bounds it has.
QJsonObject LimitsJson(const AlarmLimit& limit)
{
    // A bound that is not set leaves its key out instead of giving null: with low 18 and no high
    // the result is {"low": 18}.
    auto level = [](const std::optional<double>& low, const std::optional<double>& high) {
        QJsonObject bounds;
        if (low)
            bounds["low"] = *low;
        if (high)
            bounds["high"] = *high;
        return bounds;
    };
    QJsonObject limits;
    if (limit.hasCritical())
        limits["critical"] = level(limit.low, limit.high);
    if (limit.hasWarning())
        limits["warning"] = level(limit.warningLow, limit.warningHigh);
    return limits;
}

}  // namespace

QByteArray DevicesJson(const StatusBoard& board)
{
    QJsonObject root;
    const QDateTime& last = board.lastPollAt();
    root["lastPoll"] = last.isValid() ? QJsonValue(last.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
    root["lastPollText"] = LastPollText(last);
    root["polling"] = board.polling();
    // No countdown runs during a poll, so the seconds left from before it are not given.
    root["secondsToNextPoll"] = board.polling() ? QJsonValue(QJsonValue::Null) : QJsonValue(board.secondsLeft());
    root["pollPeriodSeconds"] = board.pollPeriodSeconds();
    // A string, since a JSON number is commonly read as a double, which is exact only up to 2^53,
    // while the revision has 64 bits.
    root["revision"] = QString::number(board.revision());
    QJsonArray headings;
    for (const Text& text : board.headings().texts)
        headings.append(ShownText(text));
    root["headings"] = headings;
    QJsonArray devices;
    int line = 0;
    for (const StatusBoard::Device& device : board.devices())
        devices.append(DeviceObject(++line, device));
    root["devices"] = devices;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray HistoryJson(int line, qint64 fromMs, qint64 toMs, const ChartData& chart,
                       const std::vector<AlarmLimit>& limits)
{
    QJsonObject root;
    root["line"] = line;
    // Converted to double before the division, so milliseconds survive: 1500 gives 1.5. The unit
    // is then seconds, as in the chart's times.
    root["from"] = double(fromMs) / 1000.0;
    root["to"] = double(toMs) / 1000.0;
    root["reduced"] = chart.reduced;
    QJsonArray times;
    for (const double t : chart.times)
        times.append(t);
    root["times"] = times;
    QJsonArray series;
    for (const ChartData::Line& l : chart.lines) {
        // A missing value is written as null and not skipped, since a value belongs to the time at
        // the same index.
        QJsonArray values;
        for (const std::optional<double>& v : l.values)
            values.append(Rounded(v));
        QJsonObject one{{"sensor", l.key.sensor},
                        {"kind", KindName(l.key.kind)},
                        {"name", ShownText(l.sensorName)},
                        {"unit", UnitOf(l.key.kind)},
                        {"values", values}};
        // Only the sensor is compared, not limit.device, so the caller has to pass the limits of
        // this one device, as StatusBoard::limitsOf gives them. If several match, the last one
        // replaces those before it.
        for (const AlarmLimit& limit : limits) {
            if (limit.sensor == l.key.sensor)
                one["limits"] = LimitsJson(limit);
        }
        series.append(one);
    }
    root["series"] = series;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray ErrorJson(int status, const QString& message)
{
    return QJsonDocument(QJsonObject{{"error", QJsonObject{{"status", status}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}
