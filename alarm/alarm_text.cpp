/*
 * Words an alarm change for people and for the alarm program. AlarmSummary gives the headline,
 * AlarmBody the device with its value and bounds, and AlarmLine joins them into the single line
 * that AcknowledgedLine and DRAVON5_MESSAGE reuse; ProblemLine is a separate, shorter form.
 * AddAlarmEnvironment has to run before AddMonitorName, which rewrites the message the first one
 * set. The sentences are Hungarian and show bounds with the system's decimal separator, while the
 * environment's state words are fixed English and its bounds use a decimal point.
 */
#include "alarm/alarm_text.h"

#include "alarm/alarm_limits.h"
#include "core/text_encoding.h"

#include <QLocale>

namespace {

// The leading blank is part of the unit, so callers put it straight after the number. Every kind
// other than humidity is shown in degrees.
QString Unit(SensorKind kind)
{
    return kind == SensorKind::Humidity ? QStringLiteral(" %") : QStringLiteral(" C°");
}

// A bound shown with the decimal separator the values are shown with.
QString ShownBound(double bound)
{
    return QLocale::system().toString(bound, 'f', QLocale::FloatingPointShortest);
}

// A name the device sent that says more than its host.
bool SentName(const AlarmChange& change)
{
    return !change.name.isEmpty() && change.name != "---" && change.name != change.host;
}

// The device as the user knows it: by the local name given to it, else by
// its own name, or by its host while it has never answered.
QString ShownName(const AlarmChange& change)
{
    if (!change.localName.isEmpty())
        return change.localName;
    return SentName(change) ? DisplayText(change.name) : DisplayText(change.host);
}

// The device by its name, with what tells it apart: its own name when a
// local name stands in front, its line, its host unless the name is the
// host ("127.0.0.1 (2. eszköz, 127.0.0.1)" said nothing twice over), and
// its place.
QString DeviceText(const AlarmChange& change)
{
    // The order of these steps is the order in the brackets. A third device called "Pince" by the
    // user that sent the name "T1" reads "Pince (saját neve: T1, 3. eszköz, ...)", with its host
    // after that.
    QStringList where;
    if (!change.localName.isEmpty() && SentName(change))
        where << QStringLiteral("saját neve: %1").arg(DisplayText(change.name));
    where << QStringLiteral("%1. eszköz").arg(change.device + 1);
    // The host is left out only when ShownName has already fallen back to it.
    if (!change.localName.isEmpty() || SentName(change))
        where << DisplayText(change.host);
    if (!change.place.isEmpty())
        where << QStringLiteral("hely: %1").arg(change.place);
    return QStringLiteral("%1 (%2)").arg(ShownName(change), where.join(QStringLiteral(", ")));
}

QString ValueText(const AlarmChange& change)
{
    // The last call fills its three markers in one pass, so a "%4" inside a name the device sent
    // is printed as it is and not replaced by the unit.
    return QStringLiteral("%1. érzékelő (%2): %3%4")
        .arg(change.sensor)
        .arg(DisplayText(change.sensorName), DisplayText(change.valueText), Unit(change.kind));
}

// Lists only the bounds that are set, the warning range first, and gives an empty text when there
// are none.
QString BoundsText(const AlarmChange& change)
{
    QStringList bounds;
    if (change.warningLow)
        bounds << QStringLiteral("figyelmeztetés alatta: %1%2").arg(ShownBound(*change.warningLow), Unit(change.kind));
    if (change.warningHigh)
        bounds << QStringLiteral("figyelmeztetés felette: %1%2").arg(ShownBound(*change.warningHigh), Unit(change.kind));
    if (change.low)
        bounds << QStringLiteral("alsó határ %1%2").arg(ShownBound(*change.low), Unit(change.kind));
    if (change.high)
        bounds << QStringLiteral("felső határ %1%2").arg(ShownBound(*change.high), Unit(change.kind));
    return bounds.join(QStringLiteral(", "));
}

// These words go to the alarm program as DRAVON5_STATE, so scripts may compare them; changing one
// changes that interface.
QString StateName(AlarmEvent event)
{
    switch (event) {
    case AlarmEvent::High:
        return QStringLiteral("high");
    case AlarmEvent::Low:
        return QStringLiteral("low");
    case AlarmEvent::Inside:
        return QStringLiteral("inside");
    case AlarmEvent::Down:
        return QStringLiteral("down");
    case AlarmEvent::Up:
        return QStringLiteral("up");
    }
    return {};
}

// Separates the events of a value from Down and Up, which concern the whole device. AlarmBody and
// AddAlarmEnvironment use it to decide whether the sensor, value and bounds mean anything.
bool IsValueChange(const AlarmChange& change)
{
    return change.event == AlarmEvent::High || change.event == AlarmEvent::Low || change.event == AlarmEvent::Inside;
}

// The headline of the change itself, without a reminder's mark.
QString ChangeSummary(const AlarmChange& change)
{
    // Severity changes the wording of High and Low only. The other three events have one headline
    // each.
    const bool warning = change.severity == AlarmSeverity::Warning;
    switch (change.event) {
    case AlarmEvent::High:
        return warning ? QStringLiteral("Figyelmeztetés: magas érték") : QStringLiteral("Riasztás: túl magas érték");
    case AlarmEvent::Low:
        return warning ? QStringLiteral("Figyelmeztetés: alacsony érték")
                       : QStringLiteral("Riasztás: túl alacsony érték");
    case AlarmEvent::Inside:
        return QStringLiteral("Rendben: az érték ismét a határokon belül");
    case AlarmEvent::Down:
        return QStringLiteral("Riasztás: az eszköz nem válaszol");
    case AlarmEvent::Up:
        return QStringLiteral("Rendben: az eszköz ismét válaszol");
    }
    return {};
}

// Meant for states that are still a problem; Inside and Up fall to the default and give the bare
// name. Unlike the full line, it leaves out the bounds and the device's details.
QString ProblemText(const AlarmChange& change, const QString& name)
{
    switch (change.event) {
    case AlarmEvent::Down:
        return QStringLiteral("%1: nem válaszol").arg(name);
    case AlarmEvent::High:
    case AlarmEvent::Low: {
        const bool warning = change.severity == AlarmSeverity::Warning;
        const bool high = change.event == AlarmEvent::High;
        const QString what = warning ? (high ? QStringLiteral("magas (figyelmeztetés)")
                                             : QStringLiteral("alacsony (figyelmeztetés)"))
                                     : (high ? QStringLiteral("túl magas") : QStringLiteral("túl alacsony"));
        return QStringLiteral("%1, %2: %3%4, %5")
            .arg(name, DisplayText(change.sensorName), DisplayText(change.valueText), Unit(change.kind), what);
    }
    default:
        return name;
    }
}

} // namespace

// None leaves the switch and shares the final return with any value outside the enum, so the
// result is never empty.
QString levelName(AlarmSeverity severity)
{
    switch (severity) {
    case AlarmSeverity::Critical:
        return QStringLiteral("critical");
    case AlarmSeverity::Warning:
        return QStringLiteral("warning");
    case AlarmSeverity::None:
        break;
    }
    return QStringLiteral("ok");
}

// The mark goes in front of the same headline: a second reminder of a silent device reads
// "Emlékeztető (2.): Riasztás: az eszköz nem válaszol".
QString AlarmSummary(const AlarmChange& change)
{
    if (change.reminder > 0)
        return QStringLiteral("Emlékeztető (%1.): %2").arg(change.reminder).arg(ChangeSummary(change));
    return ChangeSummary(change);
}

QString AlarmBody(const AlarmChange& change)
{
    if (!IsValueChange(change))
        return DeviceText(change);
    return QStringLiteral("%1, %2 (%3)").arg(DeviceText(change), ValueText(change), BoundsText(change));
}

QString AlarmLine(const AlarmChange& change)
{
    // The line breaks are replaced after everything is joined, so this covers the local name and
    // the place as well as the names the device sent. A CR LF pair becomes two blanks.
    QString line = AlarmSummary(change) + QStringLiteral(": ") + AlarmBody(change);
    // One change, one line, whatever a device sent in its names.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString ProblemLine(const AlarmChange& change)
{
    const QString name = ShownName(change);
    const QString acknowledged = change.acknowledged ? QStringLiteral(" – nyugtázva") : QString();
    return ProblemText(change, name) + acknowledged;
}

// Being built on AlarmLine, it keeps the one-line rule and any reminder mark.
QString AcknowledgedLine(const AlarmChange& change)
{
    QString line = QStringLiteral("Nyugtázva: ") + AlarmLine(change);
    return line;
}

// An empty monitor name leaves the line unchanged, without empty brackets; "Pince" puts "[Pince] "
// in front.
QString NamedAlarmLine(const QString& monitorName, const QString& line)
{
    return monitorName.isEmpty() ? line : QLatin1Char('[') + monitorName + QStringLiteral("] ") + line;
}

void AddMonitorName(QProcessEnvironment& environment, const QString& monitorName)
{
    environment.insert(QStringLiteral("DRAVON5_MONITOR"), monitorName);
    // Reads back the message already in the environment and puts the name before it. A second call
    // on the same environment would add the name twice, and a later AddAlarmEnvironment would
    // overwrite it.
    const QString message = environment.value(QStringLiteral("DRAVON5_MESSAGE"));
    environment.insert(QStringLiteral("DRAVON5_MESSAGE"), NamedAlarmLine(monitorName, message));
}

void AddAlarmEnvironment(QProcessEnvironment& environment, const AlarmChange& change)
{
    // For a device's change the sensor variables are still set, but empty. AlarmCommand starts
    // from the monitor's own environment, so a variable left out here could keep a value inherited
    // from there.
    const bool value = IsValueChange(change);
    const auto set = [&](const char* name, const QString& text) { environment.insert(QString::fromLatin1(name), text); };
    set("DRAVON5_EVENT", change.isProblem() ? QStringLiteral("alarm") : QStringLiteral("ok"));
    set("DRAVON5_STATE", StateName(change.event));
    set("DRAVON5_LEVEL", levelName(change.severity));
    set("DRAVON5_REMINDER", QString::number(change.reminder));
    set("DRAVON5_DEVICE", QString::number(change.device + 1));
    set("DRAVON5_HOST", DisplayText(change.host));
    set("DRAVON5_NAME", DisplayText(change.name));
    set("DRAVON5_LOCAL_NAME", change.localName);
    set("DRAVON5_PLACE", change.place);
    set("DRAVON5_SENSOR", value ? QString::number(change.sensor) : QString());
    set("DRAVON5_SENSOR_NAME", value ? DisplayText(change.sensorName) : QString());
    set("DRAVON5_KIND", !value ? QString()
                        : change.kind == SensorKind::Humidity ? QStringLiteral("humidity")
                                                              : QStringLiteral("temperature"));
    set("DRAVON5_VALUE", value && change.value ? BoundText(*change.value) : QString());
    set("DRAVON5_LOW", value && change.low ? BoundText(*change.low) : QString());
    set("DRAVON5_HIGH", value && change.high ? BoundText(*change.high) : QString());
    set("DRAVON5_WARNING_LOW", value && change.warningLow ? BoundText(*change.warningLow) : QString());
    set("DRAVON5_WARNING_HIGH", value && change.warningHigh ? BoundText(*change.warningHigh) : QString());
    set("DRAVON5_TIME", change.at.isValid() ? change.at.toString(Qt::ISODate) : QString());
    set("DRAVON5_MESSAGE", AlarmLine(change));
}
