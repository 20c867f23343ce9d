#include "metrics/exposition.h"

#include "core/text_encoding.h"
#include "metrics/poll_metrics.h"

#include <charconv>
#include <initializer_list>
#include <utility>

namespace {

using Label = std::pair<const char*, QByteArray>;

void Family(QByteArray& page, const char* name, const char* type, const char* help)
{
    page += "# HELP ";
    page += name;
    page += ' ';
    page += help;
    page += "\n# TYPE ";
    page += name;
    page += ' ';
    page += type;
    page += '\n';
}

void Sample(QByteArray& page, const char* name, std::initializer_list<Label> labels, const QByteArray& value)
{
    page += name;
    if (labels.size() > 0) {
        page += '{';
        bool first = true;
        for (const Label& label : labels) {
            if (!first)
                page += ',';
            first = false;
            page += label.first;
            page += "=\"";
            page += label.second;
            page += '"';
        }
        page += '}';
    }
    page += ' ';
    page += value;
    page += '\n';
}

// Texts from devices and files are shown the way the grid shows them, so
// bytes that are not UTF-8 still make a valid page.
QByteArray LabelText(const Text& text)
{
    return EscapeLabelValue(DisplayText(text));
}

void Readings(QByteArray& page, const PollMetrics& metrics, SensorKind kind, const char* name, const char* help)
{
    Family(page, name, "gauge", help);
    for (const DeviceSample& device : metrics.Devices()) {
        const QByteArray deviceLabel = QByteArray::number(device.device + 1);
        const QByteArray host = LabelText(device.host);
        const QByteArray deviceName = LabelText(device.name);
        for (const SensorValue& value : device.values) {
            if (value.kind != kind || !value.value)
                continue;
            Sample(page, name,
                   {{"device", deviceLabel},
                    {"host", host},
                    {"name", deviceName},
                    {"sensor", QByteArray::number(value.sensor)},
                    {"sensor_name", LabelText(value.name)}},
                   SampleValue(*value.value));
        }
    }
}

}  // namespace

QByteArray EscapeLabelValue(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QByteArray SampleValue(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QByteArray MetricsPage(const PollMetrics& metrics)
{
    QByteArray page;
    page.reserve(4096 + static_cast<qsizetype>(metrics.Devices().size()) * 1024);

    Readings(page, metrics, SensorKind::Temperature, "dravon5_temperature_celsius",
             "Temperature a sensor reported in the last completed poll.");
    Readings(page, metrics, SensorKind::Humidity, "dravon5_humidity_percent",
             "Relative humidity a sensor reported in the last completed poll.");

    Family(page, "dravon5_device_up", "gauge", "Whether the device answered in the last completed poll.");
    for (const DeviceSample& device : metrics.Devices())
        Sample(page, "dravon5_device_up",
               {{"device", QByteArray::number(device.device + 1)}, {"host", LabelText(device.host)}},
               device.answered ? "1" : "0");

    // Only what an answering device reported: a silent one's model and
    // generation were not read in the last poll.
    Family(page, "dravon5_device_info", "gauge",
           "Model and MIB generation an answering device reported in the last completed poll.");
    for (const DeviceSample& device : metrics.Devices()) {
        if (!device.answered)
            continue;
        Sample(page, "dravon5_device_info",
               {{"device", QByteArray::number(device.device + 1)},
                {"host", LabelText(device.host)},
                {"name", LabelText(device.name)},
                {"model", LabelText(device.model)},
                {"generation", LabelText(device.generation)}},
               "1");
    }

    Family(page, "dravon5_poll_duration_seconds", "gauge",
           "Time from the timer tick that started the last completed poll to its end.");
    if (const std::optional<double> duration = metrics.PollDurationSeconds())
        Sample(page, "dravon5_poll_duration_seconds", {}, SampleValue(*duration));

    Family(page, "dravon5_last_poll_timestamp_seconds", "gauge",
           "When the last completed poll ended, in seconds since the Unix epoch.");
    if (metrics.HasPoll())
        Sample(page, "dravon5_last_poll_timestamp_seconds", {},
               SampleValue(static_cast<double>(metrics.LastPollAt().toMSecsSinceEpoch()) / 1000.0));

    Family(page, "dravon5_polls_total", "counter", "Polls that visited every configured device.");
    Sample(page, "dravon5_polls_total", {}, QByteArray::number(metrics.Polls()));
    Family(page, "dravon5_device_errors_total", "counter", "Device turns in which the device did not answer.");
    Sample(page, "dravon5_device_errors_total", {}, QByteArray::number(metrics.DeviceErrors()));
    Family(page, "dravon5_log_records_total", "counter", "Records written to the daily measurement log.");
    Sample(page, "dravon5_log_records_total", {}, QByteArray::number(metrics.LogRecords()));
    return page;
}
