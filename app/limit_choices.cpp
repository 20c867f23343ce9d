/*
 * Turns device turns into the choices a limits dialog offers, one per turn and in the same order,
 * with the texts made displayable.
 */
#include "app/limit_choices.h"

#include "core/text_encoding.h"

std::vector<LimitChoice> LimitChoices(const std::vector<DeviceTurn>& turns)
{
    std::vector<LimitChoice> choices;
    for (const DeviceTurn& turn : turns) {
        LimitChoice choice;
        choice.device = turn.device;
        choice.host = DisplayText(turn.host);
        // A turn without an answer keeps only its index and host; readings[0] is not touched, and
        // name, model and sensors stay empty.
        if (turn.answered) {
            choice.name = DisplayText(turn.readings[0]);
            if (turn.known)
                choice.model = QString::fromLatin1(turn.known->name);
            for (const SensorValue& value : turn.values)
                choice.sensors.push_back({value.sensor, DisplayText(value.name), value.kind});
        }
        choices.push_back(choice);
    }
    return choices;
}

QString UnitText(SensorKind kind)
{
    return kind == SensorKind::Humidity ? QStringLiteral("%") : QStringLiteral("°C");
}
