// The monitor's name in beallitasok.ini.
#include "config/monitor_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* name;
    QByteArray contents;
    QString expected;
    // Whether a warning is given at all; its text is not compared.
    bool warned;
};

// Even empty contents give one line, an empty one, since split returns a single piece when it
// finds no LF.
QList<QByteArray> Lines(const QByteArray& contents)
{
    QList<QByteArray> lines = contents.split('\n');
    for (QByteArray& line : lines)
        line = line.endsWith('\r') ? line.chopped(1) : line;
    return lines;
}

TEST(MonitorName, TheNameOfTheFigyeloSectionIsTakenAndABadOneIsTold)
{
    // The section is found in capitals, with its accent and after a byte-order mark, and a "nev"
    // in another section is ignored. The limit is 64 characters, so 65 give a warning and no name.
    // A later good line replaces a bad one and clears its warning: after "nev=" and "nev=B" the
    // name is B and nothing is told.
    const NameCase cases[] = {
        {"none", "", QString(), false},
        {"in its section", "[figyelo]\r\nnev=Szerverterem A\r\n", QStringLiteral("Szerverterem A"), false},
        {"blanks around and the section in capitals", "[FIGYELO]\r\n  NEV =  Labor 2  \r\n", QStringLiteral("Labor 2"),
         false},
        {"with its accent, after another section and a comment",
         "\xEF\xBB\xBF[adatbazis]\nnyers_napok=7\nnev=nem ez\n[figyel\xC5\x91]\n; megjegyz\xC3\xA9s\nnev=Pince \xC5\x90\n",
         QString::fromUtf8("Pince Ő"), false},
        {"a key of another section only", "[adatbazis]\nnev=nem ez\n", QString(), false},
        {"empty: told, no name", "[figyelo]\nnev=\n", QString(), true},
        {"too long", "[figyelo]\nnev=" + QByteArray(65, 'x') + "\n", QString(), true},
        {"64 characters are enough", "[figyelo]\nnev=" + QByteArray(64, 'x') + "\n", QString(64, QLatin1Char('x')),
         false},
        {"a control character", "[figyelo]\nnev=A\x01" "B\n", QString(), true},
        {"the last good line stands", "[figyelo]\nnev=\nnev=B\n", QStringLiteral("B"), false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MonitorNameReading reading = ParseMonitorName(Lines(c.contents));
        EXPECT_EQ(reading.name, c.expected);
        // On a mismatch the warning text is printed, or nothing when there is none.
        EXPECT_EQ(reading.warning.has_value(), c.warned) << reading.warning.value_or(QString()).toStdString();
    }
}

}  // namespace
