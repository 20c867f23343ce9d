#pragma once

#include "core/text.h"

#include <QLocale>

// The texts of grid rows and records as the program writes them.

// A value as the program shows it: tenths with the user's separator.
inline Text Tenths(const char* text)
{
    return Text(text).replace('.', QLocale::system().decimalPoint().toLatin1());
}

inline Text Celsius(const char* text)
{
    return Tenths(text) + " C\xB0";
}

inline const Text Missing = "---";
inline const Text MissingCelsius = "--- C\xB0";
inline const Text Unused = " -- ";
inline const Text Filler = " --  ";
inline const Text Ok = " OK ";
inline const Text Failed = " Hiba! ";
// The host of the tests' agents: a silent device's row shows it where the
// name would be.
inline const Text Host = "127.0.0.1";
