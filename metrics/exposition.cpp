#include "metrics/exposition.h"

#include "core/text_encoding.h"
#include "metrics/poll_metrics.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace {

using Label = std::pair<const char*, QByteArrayView>;

// A number's text on the stack: the page is built without an allocation of
// its own beyond the page itself.
class NumberText {
public:
    explicit NumberText(double value) { size_ = std::to_chars(text_, text_ + sizeof text_, value).ptr - text_; }
    explicit NumberText(std::uint64_t value)
    {
        size_ = std::to_chars(text_, text_ + sizeof text_, value).ptr - text_;
    }
    explicit NumberText(int value) { size_ = std::to_chars(text_, text_ + sizeof text_, value).ptr - text_; }
    QByteArrayView View() const { return QByteArrayView(text_, size_); }

private:
    char text_[32];
    qsizetype size_ = 0;
};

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

void Sample(QByteArray& page, const char* name, std::initializer_list<Label> labels, QByteArrayView value)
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

void Readings(QByteArray& page, const PollMetrics& metrics, SensorKind kind, const char* name, const char* help)
{
    Family(page, name, "gauge", help);
    for (const DeviceSample& device : metrics.Devices()) {
        const NumberText deviceLabel(device.device + 1);
        for (const DeviceSample::Reading& reading : device.readings) {
            if (reading.kind != kind)
                continue;
            Sample(page, name,
                   {{"device", deviceLabel.View()},
                    {"host", device.host},
                    {"name", device.name},
                    {"sensor", NumberText(reading.sensor).View()},
                    {"sensor_name", reading.sensorName}},
                   NumberText(reading.value).View());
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

QByteArray LabelValue(const QByteArray& text)
{
    return EscapeLabelValue(DisplayText(text));
}

QByteArray SampleValue(double value)
{
    return NumberText(value).View().toByteArray();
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
               {{"device", NumberText(device.device + 1).View()}, {"host", device.host}},
               device.answered ? "1" : "0");

    // Only what an answering device reported: a silent one's model and
    // generation were not read in the last poll.
    Family(page, "dravon5_device_info", "gauge",
           "Model and MIB generation an answering device reported in the last completed poll.");
    for (const DeviceSample& device : metrics.Devices()) {
        if (!device.answered)
            continue;
        Sample(page, "dravon5_device_info",
               {{"device", NumberText(device.device + 1).View()},
                {"host", device.host},
                {"name", device.name},
                {"model", device.model},
                {"generation", device.generation}},
               "1");
    }

    Family(page, "dravon5_poll_duration_seconds", "gauge",
           "Time from the timer tick that started the last completed poll to its end.");
    if (const std::optional<double> duration = metrics.PollDurationSeconds())
        Sample(page, "dravon5_poll_duration_seconds", {}, NumberText(*duration).View());

    Family(page, "dravon5_last_poll_timestamp_seconds", "gauge",
           "When the last completed poll ended, in seconds since the Unix epoch.");
    if (metrics.HasPoll())
        Sample(page, "dravon5_last_poll_timestamp_seconds", {},
               NumberText(static_cast<double>(metrics.LastPollAt().toMSecsSinceEpoch()) / 1000.0).View());

    Family(page, "dravon5_polls_total", "counter", "Polls that visited every configured device.");
    Sample(page, "dravon5_polls_total", {}, NumberText(metrics.Polls()).View());
    Family(page, "dravon5_device_errors_total", "counter", "Device turns in which the device did not answer.");
    Sample(page, "dravon5_device_errors_total", {}, NumberText(metrics.DeviceErrors()).View());
    Family(page, "dravon5_log_records_total", "counter", "Records written to the daily measurement log.");
    Sample(page, "dravon5_log_records_total", {}, NumberText(metrics.LogRecords()).View());
    return page;
}
