// The detail shown with a configuration file's message: the file's full
// path, the line's number in the file (not in sorted order), what is wrong
// there and what to do. The community, ip.ini's password, never shows.
#include "config/config_files.h"
#include "config_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Load = std::function<std::optional<ConfigError>(const PathBytes&)>;

// Each loader's result is cut down to its error, so one table can call all three the same way. A
// file that loads without complaint gives an empty optional, which the test treats as a failure.
const Load DeviceList = [](const PathBytes& folder) { return LoadDeviceList(folder).error; };
// The locale is fixed because heading lines are sorted before they are checked: the rows below
// need "A" to come before "b" whatever the machine's own locale is.
const Load Captions = [](const PathBytes& folder) {
    return LoadColumnCaptions(folder, QLocale(QLocale::Hungarian, QLocale::Hungary)).error;
};
const Load Period = [](const PathBytes& folder) {
    return LoadPollPeriod(folder, QLocale(QLocale::Hungarian, QLocale::Hungary)).error;
};

// One faulty file and the message it must give. Null contents mean that no file is written at all,
// which is how the missing file is set up.
struct DetailCase {
    const char* name;
    const char* file;
    QByteArray contents;
    Load load;
    QString where;   // the detail's first line after the folder's path
};

// A heading line with `first` as its first field and plain numbers after it: Headings("b", 3)
// gives "b;1;2". There is no line end, so the caller adds one where the case needs it.
QByteArray Headings(const char* first, int count)
{
    QByteArray line = first;
    for (int i = 1; i < count; ++i)
        line += ";" + QByteArray::number(i);
    return line;
}

} // namespace

TEST(ConfigDetail, NamesThePathTheLineInTheFileAndTheCause)
{
    const DetailCase cases[] = {
        {"host:port;community", "ip.ini", "10.0.0.1;titok;161\n10.0.0.2:161;titok\n", DeviceList,
         QStringLiteral("/ip.ini, 2. sor: a port kettősponttal a gép után áll (\"10.0.0.2:161\"), nem a harmadik "
                        "mezőben.")},
        {"commas", "ip.ini", "10.0.0.1,titok,161\n", DeviceList,
         QStringLiteral("/ip.ini, 1. sor: a mezőket vessző választja el, pontosvessző helyett.")},
        {"no semicolon, no comma", "ip.ini", "10.0.0.1 titok 161\n", DeviceList,
         QStringLiteral("/ip.ini, 1. sor: hiányzik a community és a port (a sorban nincs pontosvessző).")},
        {"missing port", "ip.ini", "10.0.0.1;titok\n", DeviceList,
         QStringLiteral("/ip.ini, 1. sor: hiányzik a port (a harmadik mező).")},
        {"an empty line at the end", "ip.ini", "10.0.0.1;titok;161\r\n\r\n", DeviceList,
         QStringLiteral("/ip.ini, 2. sor: üres sor a fájl végén.")},
        {"an empty line between", "ip.ini", "10.0.0.1;titok;161\n\n10.0.0.1;titok;161\n", DeviceList,
         QStringLiteral("/ip.ini, 2. sor: üres sor.")},
        {"a short heading line sorted last, first in the file", "caption.ini",
         Headings("b", 13) + "\n" + Headings("A", 14) + "\n", Captions,
         QStringLiteral("/caption.ini, 1. sor: a sorban 13 oszlopfejléc van, 14 kell.")},
        {"an empty heading line at the end sorts first", "caption.ini", Headings("A", 14) + "\r\n\r\n", Captions,
         QStringLiteral("/caption.ini, 2. sor: üres sor.")},
        {"nine heading lines", "caption.ini", (Headings("A", 14) + "\n").repeated(9), Captions,
         QStringLiteral("/caption.ini, 9. sor: a fájlnak 8-nál több sora van.")},
        {"a unit after the period", "config.ini", "1 perc\n", Period,
         QStringLiteral("/config.ini, 1. sor: a lekérdezési idő (\"1 perc\") nem egész szám.")},
        {"a bad period on the second line", "config.ini", "60\n 7x\n", Period,
         QStringLiteral("/config.ini, 2. sor: a lekérdezési idő (\" 7x\") nem egész szám.")},
        {"a control character shown as a blank", "config.ini", "6\x01" "0\n", Period,
         QStringLiteral("/config.ini, 1. sor: a lekérdezési idő (\"6 0\") nem egész szám.")},
        {"a missing file", "config.ini", QByteArray(), Period, QStringLiteral("/config.ini: a fájl nem létezik.")},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        // The test is for null, not for empty: an empty but non-null array would still create the
        // file, and the missing file case would no longer be tried.
        if (!c.contents.isNull())
            folder.write(QString::fromLatin1(c.file), c.contents);
        const std::optional<ConfigError> error = c.load(PathBytes::fromBytes(QFile::encodeName(folder.path())));
        // Stops here when the load succeeded, since the lines below dereference the error.
        ASSERT_TRUE(error.has_value());
        const QStringList lines = ConfigErrorDetail(*error).split(QLatin1Char('\n'));
        // Both lines are indexed below, so a detail of any other length must end the test first.
        ASSERT_EQ(lines.size(), 2) << ConfigErrorDetail(*error).toStdString();
        // The temporary folder differs from run to run, so the table holds only what follows it.
        // The whole line is compared, and extra text after the cause fails too.
        EXPECT_EQ(lines[0], folder.path() + c.where);
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Teendő: "))) << lines[1].toStdString();
        // "titok" is the community in the ip.ini rows, including those where the fields cannot be
        // told apart, so a message quoting the raw line would fail here.
        EXPECT_FALSE(ConfigErrorDetail(*error).contains(QStringLiteral("titok")));
    }
}

TEST(ConfigDetail, AFolderInAFilesPlaceIsSaidSo)
{
    ConfigFolder folder;
    // The name exists but cannot be read as a file, which must give a different cause from the
    // missing file in the table above.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("ip.ini")));
    const auto error = LoadDeviceList(PathBytes::fromBytes(QFile::encodeName(folder.path()))).error;
    ASSERT_TRUE(error.has_value());
    // Only the beginning is compared; the rest of the detail may change without breaking this
    // test.
    EXPECT_TRUE(ConfigErrorDetail(*error).startsWith(folder.path() +
                                                     QStringLiteral("/ip.ini: ezen a néven egy könyvtár áll")))
        << ConfigErrorDetail(*error).toStdString();
}
