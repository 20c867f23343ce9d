/*
 * Writes a Prometheus rules file that mirrors the monitor's alarm limits, as one YAML group built
 * from string templates. Each limit becomes a silence rule or up to two value rules; after them
 * come a silence rule for the remaining devices, one for a monitor that cannot be scraped and one
 * for failed notifications. Delays are first fitted to the poll period in seconds, then written as
 * the rules' timing. Some rules look up alerts through ALERTS, so the alert names and the bound
 * label must stay equal wherever they are written.
 */
#include "metrics/prometheus_rules.h"

#include "alarm/alarm_tracker.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A text between PromQL's double quotes.
QString PromString(const QString& text)
{
    QString quoted = text;
    // Backslashes go first: the other way round, the backslash put before a quote would itself be
    // doubled and the quote would end the string. The name a"b comes out as "a\"b".
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A text as a YAML double-quoted scalar.
QString YamlString(const QString& text)
{
    // Unlike a block scalar, this one stays on its line, so control characters are written out: a
    // tab becomes \x09, a line feed \x0a.
    QString quoted;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A number as PromQL and the annotations write it: a bound less a margin
// loses the binary noise of the subtraction (29.5, not 29.499999999999996),
// which the monitor's own comparison ignores too.
QString Number(double value)
{
    QString text = QString::number(value, 'g', 12);
    // A double can be a negative zero, which prints with its sign.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// The largest unit that divides the span evenly: 7200 is 2h, 5400 is 90m, 90 is 90s. The callers
// ask only for spans above zero.
QString Duration(qint64 seconds)
{
    if (seconds % 3600 == 0)
        return QString::number(seconds / 3600) + QLatin1Char('h');
    if (seconds % 60 == 0)
        return QString::number(seconds / 60) + QLatin1Char('m');
    return QString::number(seconds) + QLatin1Char('s');
}

// The matchers every selector of one monitor starts with.
QString MonitorMatcher(const QString& name)
{
    return QStringLiteral("monitor=") + PromString(name);
}

// Devices count from 0 in the limits and from 1 in the labels, so device 0 is matched as
// device="1". The single arg call fills its places in one pass, so a %2 in the monitor's name is
// not taken for a place.
QString ValueMatchers(const QString& monitor, const AlarmLimit& limit)
{
    return QStringLiteral("%1,device=\"%2\",sensor=\"%3\"")
        .arg(MonitorMatcher(monitor), QString::number(limit.device + 1), QString::number(limit.sensor));
}

// A block scalar: the text's lines indented below its key.
QString Block(const QString& text, int indent)
{
    const QString pad(indent, QLatin1Char(' '));
    // The minus drops the final line break from the value, and the text inside needs no YAML
    // escaping. The indent has to be deeper than that of the key the block follows.
    QString block = QStringLiteral("|-\n");
    for (const QString& line : text.split(QLatin1Char('\n')))
        block += pad + line + QLatin1Char('\n');
    // The last line break goes, as the rule's template adds its own.
    block.chop(1);
    return block;
}

// One severity's view of a limit; a bound that is not set leaves that side out of the rule.
struct Level {
    const char* alert;
    const char* severity;
    std::optional<double> low;
    std::optional<double> high;
};

// A series to test, with the unit shown in messages and the distance a value must come back from
// its bound before the alert lets go.
struct Quantity {
    const char* series;
    const char* unit;
    double margin;
};

// The margins are taken from the monitor's own tracker, so a change there reaches the rules too.
constexpr Quantity Quantities[] = {
    {"dravon5_temperature_celsius", "°C", AlarmTracker::TemperatureMargin},
    {"dravon5_humidity_percent", "%", AlarmTracker::HumidityMargin},
};

// One side of one level for one quantity: past the bound, or still within
// the margin of it while this rule's alert for that side is pending or
// firing (the rule's own memory of having been past it). The side and the
// unit become labels, for the annotations and for that memory.
QString SideExpression(const QString& matchers, const Quantity& quantity, const char* alert, bool high, double bound)
{
    const QString series = QString::fromLatin1(quantity.series) + QLatin1Char('{') + matchers + QLatin1Char('}');
    const QString side = high ? QStringLiteral("high") : QStringLiteral("low");
    const QString past = series + (high ? QStringLiteral(" > ") : QStringLiteral(" < ")) + Number(bound);
    // The margin lies on the inner side: with a margin of 0.5, a high bound of 30 holds above 29.5
    // and a low bound of 10 holds below 10.5.
    const double held = high ? bound - quantity.margin : bound + quantity.margin;
    // ALERTS carries labels the series lacks, such as alertname, so the two are matched by device
    // and sensor alone. The bound matcher keeps an alert on the low side from holding one on the
    // high side, and the other way round.
    const QString holding = QStringLiteral("(%1%2%3 and on(device, sensor) ALERTS{alertname=\"%4\",%5,bound=\"%6\"})")
                                .arg(series, high ? QStringLiteral(" > ") : QStringLiteral(" < "), Number(held),
                                     QString::fromLatin1(alert), matchers, side);
    // label_replace serves here to attach a fixed label. The side written as bound has to be the
    // same word that ALERTS is asked for above, or an alert would not find itself again at the
    // next evaluation. Where both halves match, "or" keeps the first, so the value comes out once.
    return QStringLiteral("label_replace(label_replace(\n    %1\n    or %2,\n"
                          "  \"bound\", \"%3\", \"\", \"\"), \"unit\", \"%4\", \"\", \"\")")
        .arg(past, holding, side, QString::fromUtf8(quantity.unit));
}

QString LevelExpression(const QString& matchers, const Level& level)
{
    QStringList sides;
    // Both series are asked for the limit's sensor number; one that has no such sensor adds
    // nothing. With both bounds set that makes four sides, and the bound label keeps the high and
    // low ones apart when they are joined.
    for (const Quantity& quantity : Quantities) {
        if (level.high)
            sides << SideExpression(matchers, quantity, level.alert, true, *level.high);
        if (level.low)
            sides << SideExpression(matchers, quantity, level.alert, false, *level.low);
    }
    return sides.join(QStringLiteral("\nor\n"));
}

// The value's own device and sensor as labels of the rule as well: they
// are the series' labels already, and they tell one limit's rule from
// another's for whoever compares rules by name and labels (promtool's
// check of duplicate rules among them).
QString RuleIdentity(int device, int sensor)
{
    QString labels = QStringLiteral("          device: \"%1\"\n").arg(device + 1);
    // A silence limit concerns the whole device, so its rule gets no sensor label.
    if (sensor != DeviceAnswerSensor)
        labels += QStringLiteral("          sensor: \"%1\"\n").arg(sensor);
    return labels;
}

// The same span counts both ways: an alert fires after its condition has held that long, and ends
// after the condition has been gone that long. Without a delay both lines are left out, and the
// alert follows each evaluation.
QString Timing(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    const QString duration = Duration(seconds);
    return QStringLiteral("        for: %1\n        keep_firing_for: %1\n").arg(duration);
}

QString ValueRule(const PrometheusRulesInput& input, const AlarmLimit& limit, const Level& level, qint64 delay)
{
    const QString matchers = ValueMatchers(input.monitorName, limit);
    QString expression = LevelExpression(matchers, level);
    const bool warning = QLatin1String(level.severity) == QLatin1String("warning");
    // A firing critical alert takes the place of the warning for the same sensor; one still
    // pending does not, so the warning covers the wait. The parentheses are needed because unless
    // binds tighter than or: without them only the last side would be held back.
    if (warning && limit.hasCritical())
        expression = QStringLiteral("(\n%1\n)\nunless on(device, sensor) ALERTS{alertname=\"%2\",alertstate=\"firing\",%3}")
                         .arg(expression, QString::fromLatin1(CriticalAlertName), matchers);
    const QString kind = warning ? QStringLiteral("figyelmeztetési") : QStringLiteral("riasztási");
    // Prometheus picks the branch by the alert's bound label. A dash fills the place of a bound
    // that is not set, and no alert shows it, since that side is not in the expression.
    const QString bounds = QStringLiteral("{{ if eq $labels.bound \"high\" }}felső %1 határ: %2{{ else }}alsó %1 "
                                          "határ: %3{{ end }}")
                               .arg(kind, level.high ? Number(*level.high) : QStringLiteral("–"),
                                    level.low ? Number(*level.low) : QStringLiteral("–"));
    const QString summary =
        QStringLiteral("%1: {{ $labels.name }} ({{ $labels.device }}. eszköz) {{ $labels.sensor }}. szenzora "
                       "({{ $labels.sensor_name }}) {{ if eq $labels.bound \"high\" }}a felső{{ else }}az alsó{{ end }} "
                       "%2 határon túl: {{ $value }} {{ $labels.unit }}")
            .arg(warning ? QStringLiteral("Figyelmeztetés") : QStringLiteral("Kritikus"), kind);
    const QString description =
        QStringLiteral("Figyelő: {{ $labels.monitor }}. Eszköz: {{ $labels.name }} ({{ $labels.host }}, az ip.ini "
                       "{{ $labels.device }}. sora), szenzor: {{ $labels.sensor }}. ({{ $labels.sensor_name }}). "
                       "Mért érték: {{ $value }} {{ $labels.unit }}, %1 {{ $labels.unit }}%2. A riasztas.ini %3. sora.")
            .arg(bounds,
                 delay > 0 ? QStringLiteral(", késleltetés: %1").arg(Duration(delay)) : QString(), QString::number(limit.line));
    // The timing and identity parts bring their own line ends, so an empty one leaves no blank
    // line in the rule.
    return QStringLiteral("      - alert: %1\n"
                          "        expr: %2\n"
                          "%3"
                          "        labels:\n"
                          "          severity: %4\n"
                          "%5"
                          "        annotations:\n"
                          "          summary: %6\n"
                          "          description: %7\n")
        .arg(QString::fromLatin1(level.alert), Block(expression, 10), Timing(delay),
             QString::fromLatin1(level.severity), RuleIdentity(limit.device, limit.sensor), Block(summary, 12),
             Block(description, 12));
}

// A silent device's alert names it as it last answered: the name comes from
// its dravon5_device_info of the last day (one of them, should it have been
// renamed), and a device not heard from in that time is told by its host.
QString SilenceRule(const QString& selector, const QString& monitor, qint64 delay, const QString& identity)
{
    const QString silent = QStringLiteral("(dravon5_device_up{%1} == 0)").arg(selector);
    // The product only lends the name label: the silent device's value is 0 and the group's is 1,
    // so the result stays 0. topk leaves one name per device, because group_left allows a single
    // match on that side. The part after "or" brings back the devices without a known name, which
    // the join would drop.
    const QString expression =
        QStringLiteral("%1\n  * on(instance, device) group_left(name)\n"
                       "    topk by (instance, device) (1, group by (instance, device, name) "
                       "(last_over_time(dravon5_device_info{%2}[1d])))\n"
                       "or on(instance, device)\n%1")
            .arg(silent, monitor);
    return QStringLiteral("      - alert: %1\n"
                          "        expr: %2\n"
                          "%3"
                          "        labels:\n"
                          "          severity: critical\n"
                          "%6"
                          "        annotations:\n"
                          "          summary: %4\n"
                          "          description: %5\n")
        .arg(QString::fromLatin1(SilentAlertName), Block(expression, 10), Timing(delay),
             Block(QStringLiteral("Nem válaszol: {{ with $labels.name }}{{ . }}, {{ end }}{{ $labels.host }} "
                                  "({{ $labels.device }}. eszköz)"),
                   12),
             Block(QStringLiteral("Figyelő: {{ $labels.monitor }}. Az ip.ini {{ $labels.device }}. sorának eszköze "
                                  "({{ with $labels.name }}{{ . }}, {{ end }}{{ $labels.host }}) nem válaszol%1.")
                       .arg(delay > 0 ? QStringLiteral(" (késleltetés: %1)").arg(Duration(delay)) : QString()),
                   12),
             identity);
}

// The limit's own delay goes first, then, for a silent device, the file's silence delay, then the
// general one. limit is null for the rule that covers the devices without a silence limit.
AlarmSpan DelayOf(const AlarmRules& rules, const AlarmLimit* limit, bool device)
{
    if (limit && limit->delay)
        return *limit->delay;
    if (device && rules.defaults.silence)
        return *rules.defaults.silence;
    return rules.defaults.delay;
}

} // namespace

qint64 SpanSeconds(const AlarmSpan& span, int periodSeconds)
{
    const qint64 period = std::max(0, periodSeconds);
    if (span.count <= 0)
        return 0;
    // The first poll counts as one, so 3 polls at 60 s are a wait of 120 s, and 1 poll is no wait.
    if (span.unit == AlarmSpan::Unit::Polls)
        return (span.count - 1) * period;
    // Without a period there is nothing to round to, and the division below would be by zero.
    if (period == 0)
        return span.count;
    // Rounded up to whole periods, as the readings change only with a poll: 90 s at a period of 60
    // is (90 + 59) / 60 = 2 periods, so 120 s.
    return (span.count + period - 1) / period * period;
}

QByteArray PrometheusRules(const PrometheusRulesInput& input)
{
    const AlarmRules& rules = input.rules;
    const QString monitor = MonitorMatcher(input.monitorName);
    QString text = QStringLiteral("# Prometheus alerting rules made by dravon5-checker --prometheus-rules\n");
    QString source = input.source;
    for (QChar& c : source) {
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('?');   // a line break would end the comment
    }
    if (!source.isEmpty())
        text += QStringLiteral("# from %1, polled every %2 s.\n").arg(source, QString::number(input.periodSeconds));
    text += QStringLiteral("# Made again after every change of the limits; the monitor's own alarms stay as they are.\n"
                           "groups:\n"
                           "  - name: %1\n"
                           "    rules:\n")
                .arg(YamlString(input.monitorName.isEmpty() ? QStringLiteral("dravon5")
                                                            : QStringLiteral("dravon5 ") + input.monitorName));

    // A sorted copy, so the rules come by device and then by sensor, whatever the order of the
    // limits given.
    std::vector<AlarmLimit> limits = rules.limits;
    std::sort(limits.begin(), limits.end(), [](const AlarmLimit& a, const AlarmLimit& b) {
        return std::pair(a.device, a.sensor) < std::pair(b.device, b.sensor);
    });
    QStringList ownSilence;
    for (const AlarmLimit& limit : limits) {
        // One delay per limit, shared by its critical and its warning rule.
        const qint64 delay = SpanSeconds(DelayOf(rules, &limit, limit.sensor == DeviceAnswerSensor), input.periodSeconds);
        if (limit.sensor == DeviceAnswerSensor) {
            text += SilenceRule(QStringLiteral("%1,device=\"%2\"").arg(monitor, QString::number(limit.device + 1)),
                                monitor, delay,
                                RuleIdentity(limit.device, DeviceAnswerSensor));
            // Noted so that the rule for the remaining devices leaves this one out; otherwise one
            // silence would raise two alerts.
            ownSilence << QString::number(limit.device + 1);
            continue;
        }
        if (limit.hasCritical())
            text += ValueRule(input, limit, {CriticalAlertName, "critical", limit.low, limit.high}, delay);
        if (limit.hasWarning())
            text += ValueRule(input, limit, {WarningAlertName, "warning", limit.warningLow, limit.warningHigh}, delay);
    }
    // Every other device is silent after the file's own delay.
    const QString others = ownSilence.isEmpty()
                               ? monitor
                               : QStringLiteral("%1,device!~\"%2\"").arg(monitor, ownSilence.join(QLatin1Char('|')));
    // With own silence limits on devices 2 and 5 the matcher is device!~"2|5"; PromQL matches a
    // pattern against the whole value, so device 12 stays in. The rule spans several devices, so
    // it gets no identity labels.
    text += SilenceRule(others, monitor, SpanSeconds(DelayOf(rules, nullptr, true), input.periodSeconds), QString());

    // Prometheus' own `up` carries only the target's labels: the scrape
    // configuration gives a named monitor's target its `monitor` label.
    const QString up = input.monitorName.isEmpty()
                           ? QStringLiteral("job=\"%1\",monitor=\"\"").arg(QString::fromLatin1(UnnamedMonitorJob))
                           : monitor;
    // When the monitor is gone its series go stale and a comparison of their values finds nothing,
    // so the silence rules cannot tell of it; this one can. Its one minute is fixed and does not
    // follow the limits' delays.
    text += QStringLiteral("      - alert: %1\n"
                           "        expr: up{%2} == 0\n"
                           "        for: 1m\n"
                           "        labels:\n"
                           "          severity: critical\n"
                           "        annotations:\n"
                           "          summary: %3\n"
                           "          description: %4\n")
                .arg(QString::fromLatin1(NotScrapedAlertName), up,
                     Block(QStringLiteral("A figyelő nem érhető el: {{ $labels.instance }}"), 12),
                     Block(QStringLiteral("A Prometheus egy perce nem tudja lekérdezni a figyelő /metrics oldalát "
                                          "({{ $labels.instance }}, figyelő: {{ $labels.monitor }}); a figyelő "
                                          "leállt, vagy a hálózat nem engedi át."),
                           12));
    // With no "for" line the alert fires as soon as an evaluation sees a rise, and ends once the
    // failures have left the 15 minute window. increase allows for a counter that restarted at 0,
    // and it extrapolates, so its result need not be a whole number; humanize shortens it for the
    // message.
    text += QStringLiteral("      - alert: %1\n"
                           "        expr: increase(dravon5_notifications_failed_total{%2}[15m]) > 0\n"
                           "        labels:\n"
                           "          severity: warning\n"
                           "        annotations:\n"
                           "          summary: %3\n"
                           "          description: %4\n")
                .arg(QString::fromLatin1(NotificationsAlertName), monitor,
                     Block(QStringLiteral("Nem mennek ki az értesítések: {{ $labels.channel }}"), 12),
                     Block(QStringLiteral("Figyelő: {{ $labels.monitor }}. Az utolsó negyedórában "
                                          "{{ $value | humanize }} értesítés nem ment ki ezen: "
                                          "{{ $labels.channel }}."),
                           12));
    return text.toUtf8();
}
