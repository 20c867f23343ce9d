/*
 * Builds the metrics page as one byte array in Prometheus' text format. MetricsPage goes family by
 * family: Family writes the help and type lines, then Sample writes a line for each value, with
 * numbers made by NumberText and texts escaped by AppendLabelValue. The alarm, notification and
 * silence families are appended by other functions to the same array. If the monitor has a name,
 * WithMonitorLabel goes over the finished text last and puts that label into the sample lines.
 * Label and the views from NumberText only point at their data, so what they point at must live
 * until Sample returns.
 */
#include "metrics/exposition.h"

#include "metrics/poll_metrics.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace {

// A label's value is either a number's text, which needs no escaping, or a
// text from a device or a file, escaped as it is written.
struct Label {
    // Sets plain and leaves text null; Sample tells the two kinds of label apart by that null, not
    // by the label's name.
    Label(const char* labelName, QByteArrayView number) : name(labelName), plain(number) {}
    Label(const char* labelName, const QString& value) : name(labelName), text(&value) {}

    const char* name;
    QByteArrayView plain;
    const QString* text = nullptr;
    // Sample looks through text when this is set, so it may be true only for a label made from a
    // QString, as GivenLabel does.
    bool leftOutWhenEmpty = false;
};

// A label the user may not have given (a local name, a place): a series
// without it stays as it always was.
Label GivenLabel(const char* labelName, const QString& value)
{
    Label label(labelName, value);
    label.leftOutWhenEmpty = true;
    return label;
}

// A number's text on the stack: the page is built without an allocation of
// its own beyond the page itself.
class NumberText {
public:
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // with a point whatever the locale: 21.5 becomes "21.5".
    explicit NumberText(double value) { size_ = std::to_chars(text_, text_ + sizeof text_, value).ptr - text_; }
    explicit NumberText(std::uint64_t value)
    {
        size_ = std::to_chars(text_, text_ + sizeof text_, value).ptr - text_;
    }
    explicit NumberText(int value) { size_ = std::to_chars(text_, text_ + sizeof text_, value).ptr - text_; }
    // The view points into this object and has no ending NUL. A temporary NumberText inside a call
    // lasts until that call is done, which is enough for Sample.
    QByteArrayView view() const { return QByteArrayView(text_, size_); }

private:
    // The longest texts fit, so the result of to_chars is not checked for an error: a double takes
    // at most 24 characters, a 64-bit unsigned number 20 and an int 11.
    char text_[32];
    qsizetype size_ = 0;
};

// Expects a whole code point, never half of a surrogate pair. The first byte's high bits tell the
// length and each later byte carries six bits: U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29).
void AppendUtf8(QByteArray& page, char32_t c)
{
    if (c < 0x80) {
        page += static_cast<char>(c);
    } else if (c < 0x800) {
        page += static_cast<char>(0xC0 | (c >> 6));
        page += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        page += static_cast<char>(0xE0 | (c >> 12));
        page += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        page += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        page += static_cast<char>(0xF0 | (c >> 18));
        page += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        page += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        page += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Written straight into the page, so a scrape makes no copy of any text.
// Backslash, double quote and line feed are escaped as the format wants;
// any other control character, a tab, carriage return or NUL from a
// device's name, would reach the page raw, where readers of the format
// differ on it, so it becomes U+FFFD, as does half of a surrogate pair.
void AppendLabelValue(QByteArray& page, QStringView text)
{
    constexpr char32_t Replacement = 0xFFFD;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Both halves are needed to form one code point, so the low half is consumed here and the
        // loop moves on past it. A high half at the very end fails the size test and falls to the
        // replacement below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[i].unicode());
        } else if (QChar::isSurrogate(c)) {
            c = Replacement;
        }
        // The continue statements go on with the next character of the text. Line feed has to be
        // caught here, before the control character test below would replace it.
        switch (c) {
        case '\\':
            page += "\\\\";
            continue;
        case '"':
            page += "\\\"";
            continue;
        case '\n':
            page += "\\n";
            continue;
        default:
            break;
        }
        // Covers 0x00 to 0x1F, DEL and 0x80 to 0x9F; the no-break space at 0xA0 is kept.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            c = Replacement;
        AppendUtf8(page, c);
    }
}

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
    // No labels means no braces at all, as for the counters, and WithMonitorLabel then has to add
    // them itself.
    if (labels.size() > 0) {
        page += '{';
        bool first = true;
        for (const Label& label : labels) {
            if (label.leftOutWhenEmpty && label.text->isEmpty())
                continue;
            // The comma depends on what has been written, not on the position in the list, as a
            // label may have been left out.
            if (!first)
                page += ',';
            first = false;
            page += label.name;
            page += "=\"";
            if (label.text)
                AppendLabelValue(page, *label.text);
            else
                page += label.plain;
            page += '"';
        }
        page += '}';
    }
    page += ' ';
    page += value;
    page += '\n';
}

// Called once for each kind, walking all devices each time, so that one family's samples are not
// mixed with the other's. A silent device needs no test here: whatever readings it holds are what
// gets written.
void Readings(QByteArray& page, const PollMetrics& metrics, SensorKind kind, const char* name, const char* help)
{
    Family(page, name, "gauge", help);
    for (const DeviceSample& device : metrics.devices()) {
        // Kept in a named variable because its view is used for every reading of the device.
        const NumberText deviceLabel(device.device + 1);
        const DeviceLabel& given = metrics.labelOf(device.device);
        for (const DeviceSample::Reading& reading : device.readings) {
            if (reading.kind != kind)
                continue;
            Sample(page, name,
                   {{"device", deviceLabel.view()},
                    {"host", device.host},
                    {"name", device.name},
                    {"sensor", NumberText(reading.sensor).view()},
                    {"sensor_name", reading.sensorName},
                    GivenLabel("local_name", given.localName),
                    GivenLabel("place", given.place)},
                   NumberText(reading.value).view());
        }
    }
}

// Every sample line of the page with the monitor's label first: done on the
// finished page, so every family, whoever appends it, carries the label.
QByteArray WithMonitorLabel(const QByteArray& page, const QString& name)
{
    QByteArray label = "monitor=\"";
    AppendLabelValue(label, name);
    label += '"';
    QByteArray labelled;
    // A line grows by the label plus a comma or a pair of braces, so two extra bytes for each line
    // feed are enough; comment lines make this an overestimate.
    labelled.reserve(page.size() + page.count('\n') * (label.size() + 2));
    qsizetype start = 0;
    while (start < page.size()) {
        qsizetype end = page.indexOf('\n', start);
        // The line keeps its line feed, and a last line without one runs to the end of the page.
        end = end < 0 ? page.size() : end + 1;
        const QByteArrayView line(page.constData() + start, end - start);
        if (line.startsWith('#') || line.trimmed().isEmpty()) {
            labelled += line;
        } else {
            // This name is the position of the first blank and hides the parameter, which is
            // already in label. A brace counts as the start of the labels only before that blank;
            // blanks inside label values come after the brace and do no harm.
            const qsizetype name = line.indexOf(' ');
            const qsizetype brace = line.indexOf('{');
            if (brace >= 0 && (name < 0 || brace < name)) {
                labelled += line.first(brace + 1);
                labelled += label;
                // An empty pair of braces gets no comma, so {} becomes {monitor="name"}.
                if (line.size() > brace + 1 && line[brace + 1] != '}')
                    labelled += ',';
                labelled += line.sliced(brace + 1);
            } else if (name >= 0) {
                // A sample without labels gets braces between its name and the blank:
                // "dravon5_polls_total 7" becomes "dravon5_polls_total{monitor="name"} 7".
                labelled += line.first(name);
                labelled += '{' + label + '}';
                labelled += line.sliced(name);
            } else {
                labelled += line;
            }
        }
        start = end;
    }
    return labelled;
}

}  // namespace

QByteArray EscapeLabelValue(const QString& value)
{
    QByteArray escaped;
    escaped.reserve(value.size());
    AppendLabelValue(escaped, value);
    return escaped;
}

QByteArray SampleValue(double value)
{
    // The bytes are copied out before the temporary NumberText and its buffer are gone.
    return NumberText(value).view().toByteArray();
}

QByteArray MetricsPage(const PollMetrics& metrics)
{
    QByteArray page;
    // Only a starting size to save reallocations; a longer page still grows as needed.
    page.reserve(4096 + static_cast<qsizetype>(metrics.devices().size()) * 1024);

    Readings(page, metrics, SensorKind::Temperature, "dravon5_temperature_celsius",
             "Temperature a sensor reported in the last completed poll.");
    Readings(page, metrics, SensorKind::Humidity, "dravon5_humidity_percent",
             "Relative humidity a sensor reported in the last completed poll.");

    Family(page, "dravon5_device_up", "gauge", "Whether the device answered in the last completed poll.");
    for (const DeviceSample& device : metrics.devices()) {
        const DeviceLabel& given = metrics.labelOf(device.device);
        Sample(page, "dravon5_device_up",
               {{"device", NumberText(device.device + 1).view()},
                {"host", device.host},
                GivenLabel("local_name", given.localName),
                GivenLabel("place", given.place)},
               device.answered ? "1" : "0");
    }

    // Only what an answering device reported: a silent one's model and
    // generation were not read in the last poll.
    Family(page, "dravon5_device_info", "gauge",
           "Model and MIB generation an answering device reported in the last completed poll.");
    for (const DeviceSample& device : metrics.devices()) {
        if (!device.answered)
            continue;
        Sample(page, "dravon5_device_info",
               {{"device", NumberText(device.device + 1).view()},
                {"host", device.host},
                {"name", device.name},
                {"model", device.model},
                {"generation", device.generation},
                GivenLabel("local_name", metrics.labelOf(device.device).localName),
                GivenLabel("place", metrics.labelOf(device.device).place)},
               "1");
    }

    Family(page, "dravon5_poll_duration_seconds", "gauge",
           "Time from the timer tick that started the last completed poll to its end.");
    // Without a duration the family keeps its help and type lines but has no sample, rather than a
    // misleading 0.
    if (const std::optional<double> duration = metrics.pollDurationSeconds())
        Sample(page, "dravon5_poll_duration_seconds", {}, NumberText(*duration).view());

    Family(page, "dravon5_last_poll_timestamp_seconds", "gauge",
           "When the last completed poll ended, in seconds since the Unix epoch.");
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms is written as 1.5.
    if (metrics.hasPoll())
        Sample(page, "dravon5_last_poll_timestamp_seconds", {},
               NumberText(static_cast<double>(metrics.lastPollAt().toMSecsSinceEpoch()) / 1000.0).view());

    Family(page, "dravon5_polls_total", "counter", "Polls that visited every configured device.");
    Sample(page, "dravon5_polls_total", {}, NumberText(metrics.polls()).view());
    Family(page, "dravon5_device_errors_total", "counter", "Device turns in which the device did not answer.");
    Sample(page, "dravon5_device_errors_total", {}, NumberText(metrics.deviceErrors()).view());
    Family(page, "dravon5_log_records_total", "counter", "Records written to the daily measurement log.");
    Sample(page, "dravon5_log_records_total", {}, NumberText(metrics.logRecords()).view());
    // With alarms not enabled their families are missing altogether, help and type lines included.
    if (metrics.alarms().enabled)
        AppendAlarmMetrics(page, metrics.alarms());
    AppendNotificationMetrics(page, metrics.notifications());
    AppendSilenceMetrics(page, metrics.silences());
    if (!metrics.monitorName().isEmpty())
        return WithMonitorLabel(page, metrics.monitorName());
    return page;
}
