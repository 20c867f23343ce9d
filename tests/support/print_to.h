#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable failure output for the texts the tests compare: the one
// definition every test program shares.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Bytes that are not printable are shown as %XX, so a CR LF or a
// Windows-1250 byte can be told from what it looks like.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toPercentEncoding(" ;:,.-/()%<>_=+*#!?'[]{}|~^$&@`\\\"").toStdString() << '"';
}
