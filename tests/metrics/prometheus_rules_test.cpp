// The rule file --prometheus-rules writes, judged by Prometheus' own tools:
// promtool's checker, and promtool's rule tests feeding it series and
// telling which alerts fire when.
#include "metrics/prometheus_rules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The outcome of one tool run. ran tells a tool that could not be started or did not finish from
// one that gave a verdict, so the tests assert it before they look at exitCode. An exitCode of -1
// means that there is no status to read.
struct ToolRun {
    bool ran = false;
    int exitCode = -1;
    QString output;
};

// Runs promtool in folder, so the bare names rules.yml and tests.yml in the arguments mean the
// files the test has just written there. It blocks until promtool ends or a time limit passes. On
// failure it returns the reason in output instead of failing the test itself, and the caller puts
// that text into its assertion.
ToolRun Promtool(const QStringList& arguments, const QString& folder)
{
    ToolRun run;
    QProcess promtool;
    promtool.setWorkingDirectory(folder);
    // Errors and normal messages land in one stream, so the single readAll below yields everything
    // promtool printed.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), arguments);
    // A missing program shows here, as a start that fails, and not as an exit status.
    if (!promtool.waitForStarted(10000)) {
        run.output = QStringLiteral("promtool could not be started (%1); scripts/install-deps.sh installs Debian's "
                                    "prometheus package, which has it")
                         .arg(promtool.errorString());
        return run;
    }
    if (!promtool.waitForFinished(60000)) {
        // The second wait lets the killed process end before the QProcess goes out of scope.
        promtool.kill();
        promtool.waitForFinished();
        run.output = QStringLiteral("promtool did not finish");
        return run;
    }
    // From here on promtool has ended. One that crashed still counts as ran, but exitCode() means
    // nothing after a crash, so -1 stands in and no comparison with 0 can pass.
    run.ran = true;
    run.exitCode = promtool.exitStatus() == QProcess::NormalExit ? promtool.exitCode() : -1;
    run.output = QString::fromUtf8(promtool.readAll());
    return run;
}

// Cuts a text at each '\n' only: the '\r' of a CRLF ending stays on its line for the parser to
// deal with. A text ending in a newline gives one empty line more at the end, and an empty text
// gives a single empty line.
QList<QByteArray> Lines(const char* text)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : QByteArray(text).split('\n'))
        lines << line;
    return lines;
}

// Takes the same road for every test: the text of a limits file goes through the real parser, and
// the rules it yields become the input of PrometheusRules. period is in seconds. A line the parser
// rejects marks the test as failed but does not stop it; a fatal ASSERT cannot stand in a function
// that returns a value.
PrometheusRulesInput Input(const char* limitsFile, int period, const QString& name)
{
    const AlarmLimits limits = ParseAlarmLimits(Lines(limitsFile));
    EXPECT_TRUE(limits.badLines.isEmpty()) << limitsFile;
    PrometheusRulesInput input;
    input.rules = limits.rules();
    input.periodSeconds = period;
    input.monitorName = name;
    // Passed on as text only: the tests create no file at this path.
    input.source = QStringLiteral("/var/lib/dravon5-checker/room-a/riasztas.ini");
    return input;
}

// Replaces what the file held. A short write counts as failure too. The QFile closes as the
// function returns, so the bytes have left its buffer before a tool is started on the file.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One limits file for promtool's checker: limits is the text of a riasztas.ini, period the seconds
// between polls, monitor the name, which may be empty.
struct CheckCase {
    const char* name;
    const char* limits;
    int period;
    QString monitor;
};

TEST(PrometheusRulesFile, EveryKindOfLimitsFileGivesRulesPromtoolAccepts)
{
    // The cases stretch what goes into the YAML: no limit lines at all, spans in polls, seconds,
    // minutes and hours, negative and fractional bounds, bounds left empty, a name full of
    // characters that need quoting, and a period of zero. Only acceptance is checked here; what
    // the rules do is the business of the table test below.
    const CheckCase cases[] = {
        {"no limits: the silence, the scrape and the notifications only", "", 60, QString()},
        {"every kind of bound and span", "kesleltetes=2\r\nemlekezteto=10m\r\ncsend=90s\r\n1;1;10;30\r\n1;2;;40;;35;3;5\r\n"
                                         "2;1;-5;;0;;2m\r\n2;0;;;;;4\r\n20;6;-10.5;60.25;-3;55.5;1h\r\n",
         30, QStringLiteral("Szerverterem A")},
        {"a name with quotes, a backslash, a percent and accents",
         "3;3;;25\r\n", 1, QString::fromUtf8("Labor \"B\" \\ 100% Ő")},
        {"a period of zero", "1;1;;30;;;5\r\n", 0, QStringLiteral("x")},
    };
    // Each case gets a folder of its own, so no rules.yml outlives its case. A failed ASSERT ends
    // the whole test, while a failed EXPECT lets the remaining cases run.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray rules = PrometheusRules(Input(c.limits, c.period, c.monitor));
        ASSERT_TRUE(Write(dir.filePath("rules.yml"), rules));
        // Its lint too: a finding (two rules of one name and labels) is
        // status 3.
        const ToolRun check = Promtool({QStringLiteral("check"), QStringLiteral("rules"), QStringLiteral("--lint=all"),
                                        QStringLiteral("--lint-fatal"), QStringLiteral("rules.yml")},
                                       dir.path());
        ASSERT_TRUE(check.ran) << check.output.toStdString();
        // The rules are printed with promtool's complaint, because the temporary folder is gone by
        // the time anyone reads the failure.
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString() << "\n" << rules.toStdString();
        // Looks at the text as well as the status, so a lint message that came with status 0 fails
        // the case too.
        EXPECT_FALSE(check.output.contains(QStringLiteral("lint"))) << check.output.toStdString();
    }
}

// The spans of riasztas.ini as Prometheus' `for:`: the monitor raises an
// alarm at the poll that completes the delay.
TEST(PrometheusRulesFile, DelaysBecomeTheTimeTheMonitorTakesToRaiseTheAlarm)
{
    // One span and polling period with the seconds expected of SpanSeconds.
    struct Case {
        AlarmSpan span;
        int period;
        qint64 seconds;
    };
    using Unit = AlarmSpan::Unit;
    // For n polls the expected time is (n - 1) periods, since the first poll out of bounds already
    // counts: 3 polls at 60 s give 2 * 60 = 120. Zero polls give 0, not -60. Seconds are rounded
    // up to a whole number of periods: 45 s at 10 s gives 50, while 120 s at 60 s is exact and
    // stays 120. With a period of 0 there is nothing to round to, so 45 s stays 45 and polls take
    // no time.
    const Case cases[] = {
        {{Unit::Polls, 1}, 60, 0},       // at the first poll out
        {{Unit::Polls, 3}, 60, 120},     // the third poll is two periods after the first
        {{Unit::Polls, 0}, 60, 0},
        {{Unit::Seconds, 120}, 60, 120},
        {{Unit::Seconds, 45}, 10, 50},   // the first poll at or past 45 s
        {{Unit::Seconds, 45}, 0, 45},
        {{Unit::Polls, 4}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SpanText(c.span).toStdString() + " every " + std::to_string(c.period) + " s");
        EXPECT_EQ(SpanSeconds(c.span, c.period), c.seconds);
    }
}

// --- promtool's rule tests ----------------------------------------------

const QString Monitor = QStringLiteral("Szerverterem \"A\"");

// Every series of the table is one the monitor named Monitor serves, scraped
// as job dravon5 from 127.0.0.1:9101, unless it says otherwise.
QString Series(const char* metric, const std::map<QString, QString>& labels, bool ownMonitor = true)
{
    // A copy, to which the common labels are added. emplace does not replace an existing key, so a
    // monitor, instance or job the caller gave would win. The map also fixes the order of the
    // labels by name.
    std::map<QString, QString> all = labels;
    // Without ownMonitor the series has no monitor label at all, which is how the table makes a
    // reading that is not this monitor's.
    if (ownMonitor)
        all.emplace(QStringLiteral("monitor"), Monitor);
    all.emplace(QStringLiteral("instance"), QStringLiteral("127.0.0.1:9101"));
    all.emplace(QStringLiteral("job"), QStringLiteral("dravon5"));
    QStringList parts;
    for (const auto& [name, value] : all) {
        QString escaped = value;
        // Backslashes are doubled first. The other way round, the backslash put before a quote
        // would itself be doubled and the quote would end the value early. Monitor comes out as
        // Szerverterem \"A\".
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        parts << name + QStringLiteral("=\"") + escaped + QLatin1Char('"');
    }
    return QString::fromLatin1(metric) + QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Device 1 "Rack" at 10.0.0.1, sensor 1 "Szekrény"; device 2 "Labor" at
// 10.0.0.2, its humidity sensor 1 "Asztal".
std::map<QString, QString> Sensor(int device, int sensor)
{
    // The names depend on the device alone: sensor 2 of device 1 is also called Szekrény, and a
    // device other than 1 is Labor. The last number of the host equals the device number, which
    // the expected texts rely on.
    return {{QStringLiteral("device"), QString::number(device)},
            {QStringLiteral("host"), QStringLiteral("10.0.0.%1").arg(device)},
            {QStringLiteral("name"), device == 1 ? QStringLiteral("Rack") : QStringLiteral("Labor")},
            {QStringLiteral("sensor"), QString::number(sensor)},
            {QStringLiteral("sensor_name"), device == 1 ? QString::fromUtf8("Szekrény") : QStringLiteral("Asztal")}};
}

// The temperature series of one sensor; ownMonitor is handed on to Series.
QString Temperature(int device, int sensor, bool ownMonitor = true)
{
    return Series("dravon5_temperature_celsius", Sensor(device, sensor), ownMonitor);
}

// An alert that should be firing, in the terms of the table. ExpectedAlert turns device, sensor
// and channel into the labels that such an alert carries, so the values that stand for "none"
// matter: device 0 means no device labels, and an empty channel means no channel label.
struct Expected {
    QString severity;
    QString bound;          // high, low; empty for a device's or the monitor's alert
    QString unit;
    int device = 0;
    int sensor = 0;         // 0: a device's alert, -1: a device's alert with its name
    QString value;
    QString summary;
    QString description;
    QString channel;
};

// One moment at which one alert is looked at. Only the alert named here is compared, so a row
// about a warning says nothing of a critical alert firing at the same time; that takes a row of
// its own.
struct RuleCase {
    const char* name;
    // The first value is the sample at 0 s, so value number i, counted from 0, is taken at i * 10
    // s. The word stale among the values ends the series at that moment, as if it were no longer
    // served.
    std::vector<std::pair<QString, QString>> series;   // series, values one interval (10 s) apart
    // Counted from the first sample. In "20 31 31 31" the value goes out of bounds at 10 s, so
    // with a delay of 20 s the alert is still pending at 20 s and fires at 30 s.
    int evalSeconds;
    const char* alert;
    // The complete list of firing alerts of that name. An empty list demands that none fires; a
    // pending one does not count.
    std::vector<Expected> alerts;
};

// Builds promtool's form of an expected alert. promtool compares the whole label set, so a label
// too many fails a row just as a missing one does.
QJsonObject ExpectedAlert(const Expected& e)
{
    // These four are on every alert of the table, whether it concerns a sensor, a device, a
    // channel or the monitor itself.
    QJsonObject labels{{"severity", e.severity}, {"monitor", Monitor}, {"instance", "127.0.0.1:9101"}, {"job", "dravon5"}};
    if (e.device > 0) {
        labels.insert("device", QString::number(e.device));
        labels.insert("host", QStringLiteral("10.0.0.%1").arg(e.device));
    }
    if (e.sensor < 0)   // a silent device whose name is known
        labels.insert("name", e.device == 1 ? QStringLiteral("Rack") : QStringLiteral("Labor"));
    // Sensor supplies device and host again with the same values, which insert simply replaces,
    // and adds name, sensor and sensor_name. Bound and unit belong to a sensor's alert only.
    if (e.sensor > 0) {
        for (const auto& [name, value] : Sensor(e.device, e.sensor))
            labels.insert(name, value);
        labels.insert("bound", e.bound);
        labels.insert("unit", e.unit);
    }
    if (!e.channel.isEmpty())
        labels.insert("channel", e.channel);
    // The annotations are compared in full as well, so the Hungarian texts in the table are part
    // of what is tested.
    return QJsonObject{{"exp_labels", labels},
                       {"exp_annotations", QJsonObject{{"summary", e.summary}, {"description", e.description}}}};
}

// riasztas.ini of the table's monitor, polling every 10 s: a value is
// critical after 3 polls (20 s) unless its line says otherwise, a device is
// silent after 2 polls (10 s), device 2 after 5 (40 s).
constexpr char TableLimits[] = "kesleltetes=3\r\n"
                               "csend=2\r\n"
                               "1;1;10;30;15;25\r\n"   // line 3: critical 10-30, warning 15-25
                               "1;2;;40;;;1\r\n"       // line 4: above 40, at once
                               "2;1;;60;;50;45s\r\n"   // line 5: the humidity, 45 s: the 5th poll, 50 s
                               "2;0;;;;;5\r\n";

// The description of a critical alert at the upper bound of device 1's sensor 1. line is the line
// of riasztas.ini that set the bound, counted from 1. The default delay of 20s is the file's 3
// polls at 10 s: (3 - 1) * 10.
QString CriticalHigh(const char* value, int line, const char* delay = ", késleltetés: 20s")
{
    return QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Rack (10.0.0.1, az ip.ini 1. sora), szenzor: 1. "
                             "(Szekrény). Mért érték: %1 °C, felső riasztási határ: 30 °C%2. A riasztas.ini %3. sora.")
        .arg(QString::fromLatin1(value), QString::fromUtf8(delay), QString::number(line));
}

TEST(PrometheusRulesFile, PromtoolSeesTheAlertsTheMonitorWouldRaise)
{
    // The %1 stays open here; critical fills in the value for each row.
    const QString criticalHighSummary = QString::fromUtf8(
        "Kritikus: Rack (1. eszköz) 1. szenzora (Szekrény) a felső riasztási határon túl: %1 °C");
    const auto critical = [&](const char* value) {
        return Expected{"critical", "high", QString::fromUtf8("°C"), 1, 1, value,
                        criticalHighSummary.arg(QString::fromLatin1(value)), CriticalHigh(value, 3), {}};
    };
    // One arg() replaces both places marked %1, as device number and end of the address are the
    // same.
    const QString silentSummary = QStringLiteral("Nem válaszol: 10.0.0.%1 (%1. eszköz)");
    // The device number has to be given first: arg() fills the lowest number still open, so the
    // second call reaches %2. The delay is 10s for device 1, from csend's two polls, and 40s for
    // device 2, from the five polls of its own line.
    const QString silentText = QString::fromUtf8(
        "Figyelő: Szerverterem \"A\". Az ip.ini %1. sorának eszköze (10.0.0.%1) nem válaszol (késleltetés: %2).");

    // Most rows come in pairs around a limit, one just before the alert changes and one just
    // after. The dip row shows the restart: in "31 31 29 31 31" the value is out again only from
    // 30 s, which is 10 s of the needed 20 at the evaluation. The hysteresis rows hold an alarm
    // 0.3 °C inside the bound and release it at 0.6 °C. For the named silent device the info
    // series ends at 20 s, before the alert fires at 30 s, so its name has to come from an earlier
    // sample.
    const std::vector<RuleCase> table = {
        {"past the critical bound, not yet for the delay", {{Temperature(1, 1), "20 31 31 31"}}, 20,
         "Dravon5ValueCritical", {}},
        {"past the critical bound for the delay: three polls", {{Temperature(1, 1), "20 31 31 31"}}, 30,
         "Dravon5ValueCritical", {critical("31")}},
        {"a critical value raises no warning as well", {{Temperature(1, 1), "20 31 31 31 31"}}, 40,
         "Dravon5ValueWarning", {}},
        {"a dip below the bound starts the delay again", {{Temperature(1, 1), "31 31 29 31 31"}}, 40,
         "Dravon5ValueCritical", {}},
        {"within the hysteresis the alarm holds", {{Temperature(1, 1), "31 31 31 29.8 29.8 29.8"}}, 50,
         "Dravon5ValueCritical", {critical("29.8")}},
        {"inside by the margin, the alarm stays for the delay", {{Temperature(1, 1), "31 31 31 29.4 29.4 29.4"}}, 40,
         "Dravon5ValueCritical", {critical("31")}},
        {"inside by the margin for the delay, it clears",
         {{Temperature(1, 1), "31 31 31 29.4 29.4 29.4 29.4 29.4"}}, 70, "Dravon5ValueCritical", {}},
        {"past only the warning bound: a warning",
         {{Temperature(1, 1), "26 26 26"}}, 20, "Dravon5ValueWarning",
         {{"warning", "high", QString::fromUtf8("°C"), 1, 1, "26",
           QString::fromUtf8("Figyelmeztetés: Rack (1. eszköz) 1. szenzora (Szekrény) a felső figyelmeztetési "
                             "határon túl: 26 °C"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Rack (10.0.0.1, az ip.ini 1. sora), szenzor: 1. "
                             "(Szekrény). Mért érték: 26 °C, felső figyelmeztetési határ: 25 °C, késleltetés: 20s. "
                             "A riasztas.ini 3. sora."),
           {}}}},
        {"past only the warning bound: no critical", {{Temperature(1, 1), "26 26 26"}}, 20,
         "Dravon5ValueCritical", {}},
        {"below the lower bound", {{Temperature(1, 1), "9.5 9.5 9.5"}}, 20, "Dravon5ValueCritical",
         {{"critical", "low", QString::fromUtf8("°C"), 1, 1, "9.5",
           QString::fromUtf8("Kritikus: Rack (1. eszköz) 1. szenzora (Szekrény) az alsó riasztási határon túl: 9.5 °C"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Rack (10.0.0.1, az ip.ini 1. sora), szenzor: 1. "
                             "(Szekrény). Mért érték: 9.5 °C, alsó riasztási határ: 10 °C, késleltetés: 20s. A "
                             "riasztas.ini 3. sora."),
           {}}}},
        {"a delay of one poll fires at once", {{Temperature(1, 2), "41"}}, 0, "Dravon5ValueCritical",
         {{"critical", "high", QString::fromUtf8("°C"), 1, 2, "41",
           QString::fromUtf8("Kritikus: Rack (1. eszköz) 2. szenzora (Szekrény) a felső riasztási határon túl: 41 °C"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Rack (10.0.0.1, az ip.ini 1. sora), szenzor: 2. "
                             "(Szekrény). Mért érték: 41 °C, felső riasztási határ: 40 °C. A riasztas.ini 4. sora."),
           {}}}},
        {"the hysteresis holds a value 0.3 °C inside the bound", {{Temperature(1, 2), "41 39.7 39.7"}}, 20,
         "Dravon5ValueCritical",
         {{"critical", "high", QString::fromUtf8("°C"), 1, 2, "39.7",
           QString::fromUtf8("Kritikus: Rack (1. eszköz) 2. szenzora (Szekrény) a felső riasztási határon túl: 39.7 °C"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Rack (10.0.0.1, az ip.ini 1. sora), szenzor: 2. "
                             "(Szekrény). Mért érték: 39.7 °C, felső riasztási határ: 40 °C. A riasztas.ini 4. sora."),
           {}}}},
        {"and lets go of one 0.6 °C inside", {{Temperature(1, 2), "41 39.7 39.4"}}, 20, "Dravon5ValueCritical", {}},
        {"the humidity after 45 s: not at the fourth poll",
         {{Series("dravon5_humidity_percent", Sensor(2, 1)), "61 61 61 61 61 61"}}, 40, "Dravon5ValueCritical", {}},
        {"the humidity after 45 s: at the fifth",
         {{Series("dravon5_humidity_percent", Sensor(2, 1)), "61 61 61 61 61 61"}}, 50, "Dravon5ValueCritical",
         {{"critical", "high", "%", 2, 1, "61",
           QString::fromUtf8("Kritikus: Labor (2. eszköz) 1. szenzora (Asztal) a felső riasztási határon túl: 61 %"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Labor (10.0.0.2, az ip.ini 2. sora), szenzor: 1. "
                             "(Asztal). Mért érték: 61 %, felső riasztási határ: 60 %, késleltetés: 50s. A "
                             "riasztas.ini 5. sora."),
           {}}}},
        {"the humidity's margin is 1 %: 59.2 % still holds the alarm",
         {{Series("dravon5_humidity_percent", Sensor(2, 1)), "61 61 61 61 61 61 59.2 59.2"}}, 70,
         "Dravon5ValueCritical",
         {{"critical", "high", "%", 2, 1, "59.2",
           QString::fromUtf8("Kritikus: Labor (2. eszköz) 1. szenzora (Asztal) a felső riasztási határon túl: 59.2 %"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Eszköz: Labor (10.0.0.2, az ip.ini 2. sora), szenzor: 1. "
                             "(Asztal). Mért érték: 59.2 %, felső riasztási határ: 60 %, késleltetés: 50s. A "
                             "riasztas.ini 5. sora."),
           {}}}},
        {"another monitor's readings are not this file's business",
         {{Temperature(1, 1, false), "50 50 50 50 50"}}, 40, "Dravon5ValueCritical", {}},
        {"a silent device after csend's two polls",
         {{Series("dravon5_device_up", {{"device", "1"}, {"host", "10.0.0.1"}}), "1 0 0"}}, 20, "Dravon5DeviceSilent",
         {{"critical", {}, {}, 1, 0, {}, silentSummary.arg(1), silentText.arg(1).arg("10s"), {}}}},
        {"a silent device is named as it last answered",
         {{Series("dravon5_device_up", {{"device", "1"}, {"host", "10.0.0.1"}}), "1 1 0 0"},
          {Series("dravon5_device_info", {{"device", "1"}, {"host", "10.0.0.1"}, {"name", "Rack"}, {"model", "Dravon5-2"},
                                          {"generation", "new"}}),
           "1 1 stale"}},
         30, "Dravon5DeviceSilent",
         {{"critical", {}, {}, 1, -1, {}, QStringLiteral("Nem válaszol: Rack, 10.0.0.1 (1. eszköz)"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Az ip.ini 1. sorának eszköze (Rack, 10.0.0.1) nem válaszol "
                             "(késleltetés: 10s)."),
           {}}}},
        {"device 2 has five polls of its own: not yet",
         {{Series("dravon5_device_up", {{"device", "2"}, {"host", "10.0.0.2"}}), "0 0 0 0 0"}}, 30,
         "Dravon5DeviceSilent", {}},
        {"device 2 has five polls of its own: now",
         {{Series("dravon5_device_up", {{"device", "2"}, {"host", "10.0.0.2"}}), "0 0 0 0 0"}}, 40,
         "Dravon5DeviceSilent",
         {{"critical", {}, {}, 2, 0, {}, silentSummary.arg(2), silentText.arg(2).arg("40s"), {}}}},
        {"a monitor Prometheus cannot scrape, for a minute", {{Series("up", {}), "1 0 0 0 0 0 0 0"}}, 70,
         "Dravon5MonitorNotScraped",
         {{"critical", {}, {}, 0, 0, {}, QString::fromUtf8("A figyelő nem érhető el: 127.0.0.1:9101"),
           QString::fromUtf8("A Prometheus egy perce nem tudja lekérdezni a figyelő /metrics oldalát "
                             "(127.0.0.1:9101, figyelő: Szerverterem \"A\"); a figyelő leállt, vagy a hálózat nem "
                             "engedi át."),
           {}}}},
        {"notifications that fail",
         {{Series("dravon5_notifications_failed_total", {{"channel", "mail"}}), "0 0 2 2"}}, 30,
         "Dravon5NotificationsFailing",
         {{"warning", {}, {}, 0, 0, {}, QString::fromUtf8("Nem mennek ki az értesítések: mail"),
           QString::fromUtf8("Figyelő: Szerverterem \"A\". Az utolsó negyedórában 2 értesítés nem ment ki ezen: mail."),
           QStringLiteral("mail")}}},
        {"notifications that all went out", {{Series("dravon5_notifications_failed_total", {{"channel", "mail"}}), "3 3 3 3"}},
         30, "Dravon5NotificationsFailing", {}},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One rule file serves the whole table. Its period of 10 s has to match the interval and
    // evaluation_interval written below, so that a poll, a sample and an evaluation fall together;
    // with another period the delays in the table would no longer hold.
    ASSERT_TRUE(Write(dir.filePath("rules.yml"), PrometheusRules(Input(TableLimits, 10, Monitor))));
    QJsonArray tests;
    // Each row becomes a promtool test with its own input series, so the samples of one row cannot
    // set off an alert in another.
    for (const RuleCase& row : table) {
        QJsonArray series;
        for (const auto& [name, values] : row.series)
            series.append(QJsonObject{{"series", name}, {"values", values}});
        QJsonArray alerts;
        // A row without alerts leaves an empty array, which promtool reads as "none may fire".
        for (const Expected& e : row.alerts)
            alerts.append(ExpectedAlert(e));
        tests.append(QJsonObject{
            {"name", QString::fromUtf8(row.name)},
            {"interval", "10s"},
            {"input_series", series},
            {"alert_rule_test",
             QJsonArray{QJsonObject{{"eval_time", QStringLiteral("%1s").arg(row.evalSeconds)},
                                    {"alertname", QString::fromLatin1(row.alert)},
                                    {"exp_alerts", alerts}}}},
        });
    }
    // JSON is YAML: the file is written by the JSON writer.
    const QJsonObject file{{"rule_files", QJsonArray{"rules.yml"}}, {"evaluation_interval", "10s"}, {"tests", tests}};
    // toJson writes UTF-8, which keeps the accented letters of labels and texts as they are. The
    // file goes beside rules.yml, which it names without a folder.
    ASSERT_TRUE(Write(dir.filePath("tests.yml"), QJsonDocument(file).toJson()));

    // A single run judges every row, and its output names what differed.
    const ToolRun run =
        Promtool({QStringLiteral("test"), QStringLiteral("rules"), QStringLiteral("tests.yml")}, dir.path());
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

// The Alertmanager example in contrib/ is one Alertmanager takes, and it
// routes the rules' alerts by their severity.
TEST(AlertmanagerExample, RoutesTheRulesAlertsBySeverity)
{
    // DRAVON_SOURCE_DIR has to be a string literal supplied by the build, since it is joined to
    // the path at compile time.
    const QString file = QStringLiteral(DRAVON_SOURCE_DIR "/contrib/alertmanager-dravon5.yml");
    // Runs amtool's own checker on the example and is called on the spot. It differs from Promtool
    // in needing no working folder, as the path is complete.
    const ToolRun check = [&] {
        ToolRun run;
        QProcess amtool;
        amtool.setProcessChannelMode(QProcess::MergedChannels);
        amtool.start(QStringLiteral("amtool"), {QStringLiteral("check-config"), file});
        // A start that fails skips the wait for the end. ran is false for a timeout as well, and
        // the assertion below then stops the test before the status is used.
        run.ran = amtool.waitForStarted(10000) && amtool.waitForFinished(30000);
        run.exitCode = amtool.exitCode();
        run.output = QString::fromUtf8(amtool.readAll());
        return run;
    }();
    ASSERT_TRUE(check.ran) << "amtool could not be run; scripts/install-deps.sh installs Debian's "
                              "prometheus-alertmanager package, which has it";
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    // The receiver in the example file that each severity has to reach. Renaming a receiver there
    // means changing it here.
    const struct {
        const char* severity;
        const char* receiver;
    } routes[] = {{"critical", "ugyelet"}, {"warning", "uzemeltetes"}};
    for (const auto& route : routes) {
        SCOPED_TRACE(route.severity);
        QProcess amtool;
        // Asks amtool which receiver an alert with these labels would go to; nothing is sent. The
        // alert name and monitor are the same for both severities, so only severity can make the
        // difference.
        amtool.start(QStringLiteral("amtool"),
                     {QStringLiteral("config"), QStringLiteral("routes"), QStringLiteral("test"),
                      QStringLiteral("--config.file=") + file, QStringLiteral("severity=") + route.severity,
                      QStringLiteral("monitor=Szoba A"), QStringLiteral("alertname=Dravon5ValueCritical")});
        ASSERT_TRUE(amtool.waitForStarted(10000) && amtool.waitForFinished(30000));
        // The channels are not merged in this run, so only standard output is compared. trimmed()
        // takes off the newline after the receiver's name.
        EXPECT_EQ(amtool.readAllStandardOutput().trimmed(), QByteArray(route.receiver));
    }
}

}  // namespace
