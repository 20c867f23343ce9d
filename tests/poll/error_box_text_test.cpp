/*
 * Runs ErrorBoxText over a table of messages and compares each result with the text to be shown.
 * The result hangs on the last character alone.
 */
#include "polling/poll_state.h"

#include <gtest/gtest.h>

namespace {

struct BoxTextCase {
    const char* label;
    QString message;
    QString shown;
};

// The comparison is by character code: a slash is 47, one above the full stop's 46, and gets a
// full stop; a hyphen is 45 and gets none. An empty message stays empty.
const BoxTextCase BoxTexts[] = {
    {"ends in a letter", "'abc' is not a valid floating point value", "'abc' is not a valid floating point value."},
    {"ends in a digit", "Socket Error # 10065", "Socket Error # 10065."},
    {"ends in a full stop", "Socket Error # 10065\nNo route to host.", "Socket Error # 10065\nNo route to host."},
    {"ends in a quote, below the full stop", "not valid: 'x'", "not valid: 'x'"},
    {"ends in a slash, just after the full stop", "path a/", "path a/."},
    {"ends in a hyphen, just before the full stop", "value -", "value -"},
    {"ends in an exclamation mark", "Hiba!", "Hiba!"},
    {"ends in a closing parenthesis", "failed (5)", "failed (5)"},
    {"ends in an accented letter", QString::fromUtf8("nem érhető el"), QString::fromUtf8("nem érhető el.")},
    {"ends in a blank", "failed ", "failed "},
    {"empty", "", ""},
};

TEST(ErrorBoxText, FullStopOnlyAfterCharactersAboveIt)
{
    for (const BoxTextCase& row : BoxTexts) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.shown, ErrorBoxText(row.message));
    }
}

} // namespace
