#pragma once

#include "polling/device_turn.h"

#include <QLocale>

// A turn written by hand, completed as the poll completes it: its model's
// entry and, for an answered device of a known model, each value's number
// as the channel would have read it from the text in its slot (a decimal
// comma or point; "---" and any other text read as none).
inline DeviceTurn AsPolled(DeviceTurn turn)
{
    turn.known = FindModel(turn.model);
    turn.values.clear();
    if (!turn.answered || !turn.known)
        return turn;
    ReadingNumbers numbers{};
    const QLocale comma(QLocale::Hungarian, QLocale::Hungary);
    for (const ValueSource& source : turn.known->values) {
        const auto slot = static_cast<std::size_t>(source.valueSlot);
        numbers[slot] = SensorNumber(turn.readings[slot], comma);
    }
    turn.values = TurnValues(*turn.known, turn.readings, numbers);
    return turn;
}
