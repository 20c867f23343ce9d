#pragma once

#include "core/text.h"

// Reads a whole 32-bit signed integer from a configuration text: blanks
// (spaces only) may lead, then an optional "+" or "-", then decimal digits
// within the signed 32-bit range, or a hexadecimal number after "$", "x",
// "X", "0x" or "0X" that fits in 32 bits and is taken as a two's-complement
// pattern ("$FFFFFFFF" is -1). A sign before the hexadecimal form negates it.
// Nothing may follow the digits, not even a blank. Returns false, leaving
// `out` untouched, when the text is not such a number.
[[nodiscard]] bool ParseInt32(const Text& text, int& out);

// As ParseInt32, but a text that is not a number throws
// AppError("'<text>' is not a valid integer value").
int StrToInt(const Text& text);
