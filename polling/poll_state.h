#pragma once

#include <QString>

enum class PollState {
    Counting,   // ticks count down to the next poll
    Polling,    // a poll is under way; ticks that arrive meanwhile are dropped
    Ending,     // the program is ending; nothing more is sent
};

// The text of the error box: the message with a full stop added when its
// last character comes after "." in character code order.
QString ErrorBoxText(const QString& message);
