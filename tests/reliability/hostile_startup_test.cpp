// The monitor's start on strange configuration files: each file is loaded as
// it stands, or refused with its own message and nothing polled.
#include "tests/reliability/running_program.h"

#include <cstdint>

namespace {

const QByteArray Bom = "\xEF\xBB\xBF";
const QByteArray GoodDevices = "127.0.0.1;public;161\r\n";
// Fourteen fields, so the last heading has index 13. There is no line end here: each user adds its
// own tail, such as CRLF, or a NUL followed by more fields.
const QByteArray GoodCaptions = "Eszk\xC3\xB6z;N1;T1;N2;T2;N3;T3;N4;T4;N5;T5;N6;T6;\xC3\x81llapot";
const QByteArray GoodPeriod = "30\r\n";
constexpr int MiB = 1 << 20;

// Compared as a whole with what the monitor tells, so a change of wording there must be repeated
// here.
const char* const IpBadLine =
    "Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a fájl ne tartalmazzon "
    "felesleges üres sorokat!";
const char* const CaptionBadLine =
    "A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a fájl ne tartalmazzon "
    "felesleges üres sorokat!";
const char* const ConfigBadLine =
    "A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a fájl ne tartalmazzon "
    "felesleges üres sorokat!";

// Reproducible noise of every byte value but NUL, ";" and the line breaks,
// so it stays one field of one line.
QByteArray Noise(int size, std::uint32_t seed = 0x9E3779B9u)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so a seed gives the same bytes on
        // every platform. The byte is taken from the top eight bits because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        const char byte = static_cast<char>(seed >> 24);
        // A rejected byte is skipped, not replaced, so the loop runs on until exactly size bytes
        // are kept.
        if (byte != '\0' && byte != ';' && byte != '\r' && byte != '\n')
            bytes += byte;
    }
    return bytes;
}

QByteArray Repeated(const QByteArray& line, int count)
{
    QByteArray contents;
    contents.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        contents += line;
    return contents;
}

QByteArray Numbered(int count)
{
    QByteArray contents;
    // A count of 100,000 ends with 99999, the greatest line both as a number and as text. The
    // CR-only case, 9 and then 10, expects 9, which comes last only when the lines are ordered as
    // text.
    for (int i = 0; i < count; ++i)
        contents += QByteArray::number(i) + "\r\n";
    return contents;
}

QByteArray CaptionFields(const std::function<QByteArray(int)>& field)
{
    QList<QByteArray> fields;
    // Calls field once for each column from 0 up. The join leaves no separator and no line end
    // after the last field, so callers append their own.
    for (int i = 0; i < GridColumns; ++i)
        fields << field(i);
    return fields.join(';');
}

QByteArray InvalidUtf8(int i)
{
    static const QByteArray samples[] = {"\xC3\x28", "\xFF", "\xED\xA0\x80", "\xE2\x82", "\xF0\x9F", "\x80\x80",
                                         "\xC0\xAF"};
    // The samples repeat after seven columns, so the number keeps the fields distinct: columns 0
    // and 7 share a sample but end in 0 and 7. A digit cannot complete a cut-off UTF-8 sequence,
    // so the field stays invalid.
    return samples[i % std::size(samples)] + QByteArray::number(i);
}

// The monitor as started: what it read and the headings it shows.
struct Program {
    // A reference only: a Program must not outlive the monitor it looks at.
    const Monitor& monitor;
    // The cases expect at most 20 devices, with broken lines after the twentieth doing no harm,
    // and reading to end at a NUL: one that comes first leaves an empty table and still a
    // successful start.
    int devices() const { return int(monitor.config().devices.size()); }
    // The index must be below devices(), so the checks assert the count before they ask for a
    // device.
    const DeviceAddress& device(int i) const { return monitor.config().devices.at(std::size_t(i)); }
    // The number is expected to end at the first NUL or ";": "3", NUL, "0" gives 3, and "30;" with
    // anything behind it gives 30.
    int pollPeriod() const { return monitor.config().pollPeriodTicks; }
    Text heading(int column) const { return monitor.row(0).texts[std::size_t(column)]; }
};

// One strange file among two good ones.
struct StrangeFile {
    const char* name;
    // Names one of the three good files, whose place the contents take.
    const char* file;
    QByteArray contents;
    const char* message;   // null: loaded without a word
    // Left empty in the refused cases, where there is no configuration to look at.
    std::function<void(const Program&)> check;   // what a started monitor read
};

} // namespace

// Each case gets a fresh folder with two good files and one strange one, and a new monitor started
// on it. The case's message then decides which outcome is expected: exactly that text and no
// running monitor, or silence, a running monitor and the values its check looks for.
TEST(HostileStartup, EachStrangeFileLoadsOrIsRefusedWithItsMessage)
{
    // Declared before the table because some checks capture the noise and the host name by
    // reference and compare against them later. Noise holds no ";" or line break, so as a whole
    // file it is one line with too few fields.
    const QByteArray noise = Noise(64 * 1024);
    const QByteArray bigHost(MiB, 'h');
    const StrangeFile files[] = {
        // ip.ini
        {"NUL after the first device", "ip.ini", GoodDevices + QByteArray(1, '\0') + "\r\n\r\nx\r\n", nullptr,
         [](const Program& p) { EXPECT_EQ(p.devices(), 1); }},
        {"NUL first", "ip.ini", QByteArray(1, '\0') + GoodDevices, nullptr,
         [](const Program& p) { EXPECT_EQ(p.devices(), 0); }},
        {"byte-order mark", "ip.ini", Bom + GoodDevices, nullptr,
         [](const Program& p) {
             // A failed ASSERT leaves only this lambda, not the test, so the loop still stops the
             // monitor and goes on to the next case.
             ASSERT_EQ(p.devices(), 1);
             EXPECT_EQ(p.device(0).host, Bom + "127.0.0.1");
         }},
        {"1 MiB host name", "ip.ini", bigHost + ";public;161\r\n", nullptr,
         [&](const Program& p) {
             ASSERT_EQ(p.devices(), 1);
             EXPECT_EQ(p.device(0).host, bigHost);
         }},
        {"1 MiB line of one field", "ip.ini", bigHost, IpBadLine, nullptr},
        {"binary garbage", "ip.ini", noise, IpBadLine, nullptr},
        {"binary garbage as the community", "ip.ini", "127.0.0.1;" + noise.left(4096) + ";161\r\n", nullptr,
         [&](const Program& p) {
             ASSERT_EQ(p.devices(), 1);
             // The bytes must come back unchanged, with no conversion through a text encoding.
             EXPECT_EQ(p.device(0).community, noise.left(4096));
         }},
        {"invalid UTF-8", "ip.ini", "127.0.0.1;\xC3\x28\xFF\xFE\xED\xA0\x80;161\r\n", nullptr,
         [](const Program& p) {
             ASSERT_EQ(p.devices(), 1);
             EXPECT_EQ(p.device(0).community, Text("\xC3\x28\xFF\xFE\xED\xA0\x80"));
         }},
        {"100,000 devices", "ip.ini", Repeated(GoodDevices, 100'000), nullptr,
         [](const Program& p) { EXPECT_EQ(p.devices(), 20); }},
        {"20 devices, then 99,980 broken lines", "ip.ini", Repeated(GoodDevices, 20) + Repeated("x\r\n", 99'980),
         nullptr, [](const Program& p) { EXPECT_EQ(p.devices(), 20); }},
        {"CR-only line ends", "ip.ini", "127.0.0.1;a;161\r127.0.0.1;b;162\r", nullptr,
         [](const Program& p) {
             ASSERT_EQ(p.devices(), 2);
             // The second device shows that a lone CR ends a line and that the port before it
             // stays free of it.
             EXPECT_EQ(p.device(1), (DeviceAddress{"127.0.0.1", "b", "162"}));
         }},

        // caption.ini
        {"NUL after the headings", "caption.ini", GoodCaptions + QByteArray(1, '\0') + ";x;y\r\n", nullptr,
         [](const Program& p) { EXPECT_EQ(p.heading(13), Text("\xC3\x81llapot")); }},
        {"byte-order mark", "caption.ini", Bom + GoodCaptions + "\r\n", nullptr,
         [](const Program& p) { EXPECT_EQ(p.heading(0), Bom + "Eszk\xC3\xB6z"); }},
        {"1 MiB heading", "caption.ini", QByteArray(MiB, 'c') + GoodCaptions.mid(GoodCaptions.indexOf(';')), nullptr,
         [](const Program& p) {
             EXPECT_EQ(p.heading(0), QByteArray(MiB, 'c'));
             // Only the first heading was replaced, so N1 in its place shows that the long field
             // did not shift the others.
             EXPECT_EQ(p.heading(1), Text("N1"));
         }},
        {"1 MiB line of one field", "caption.ini", QByteArray(MiB, 'c'), CaptionBadLine, nullptr},
        {"binary garbage", "caption.ini", noise, CaptionBadLine, nullptr},
        {"binary garbage headings", "caption.ini", CaptionFields([&](int i) { return noise.mid(i * 64, 64); }),
         nullptr,
         [&](const Program& p) {
             // Cuts the same 64-byte slices the file was built from: column 2 is bytes 128 to 191.
             for (int column = 0; column < GridColumns; ++column)
                 EXPECT_EQ(p.heading(column), noise.mid(column * 64, 64)) << column;
         }},
        {"invalid UTF-8", "caption.ini", CaptionFields(InvalidUtf8), nullptr,
         [](const Program& p) {
             for (int column = 0; column < GridColumns; ++column)
                 EXPECT_EQ(p.heading(column), InvalidUtf8(column)) << column;
         }},
        {"100,000 lines", "caption.ini", Repeated(GoodCaptions + "\r\n", 100'000), CaptionBadLine, nullptr},
        {"CR-only line ends", "caption.ini",
         CaptionFields([](int i) { return "B" + QByteArray::number(i); }) + "\r"
             + CaptionFields([](int i) { return "A" + QByteArray::number(i); }) + "\r",
         nullptr,
         [](const Program& p) {
             // Sorted, the A line comes first; the B line, one entry on, covers the rest.
             EXPECT_EQ(p.heading(0), Text("A0"));
             // Column 1 shows B0 and column 13 shows B12, so the last field of the B line is not
             // seen.
             for (int column = 1; column < GridColumns; ++column)
                 EXPECT_EQ(p.heading(column), "B" + QByteArray::number(column - 1)) << column;
         }},

        // config.ini
        {"NUL inside the number", "config.ini", QByteArray("3\0" "0\r\n", 5), nullptr,
         [](const Program& p) { EXPECT_EQ(p.pollPeriod(), 3); }},
        {"byte-order mark", "config.ini", Bom + GoodPeriod, ConfigBadLine, nullptr},
        {"1 MiB after the number", "config.ini", "30;" + QByteArray(MiB, 'z'), nullptr,
         [](const Program& p) { EXPECT_EQ(p.pollPeriod(), 30); }},
        {"1 MiB of digits", "config.ini", QByteArray(MiB, '9'), ConfigBadLine, nullptr},
        {"binary garbage", "config.ini", noise, ConfigBadLine, nullptr},
        {"invalid UTF-8 after the number", "config.ini", "30;\xC3\x28\xFF\r\n", nullptr,
         [](const Program& p) { EXPECT_EQ(p.pollPeriod(), 30); }},
        {"invalid UTF-8 before the number", "config.ini", "\xFF" "30\r\n", ConfigBadLine, nullptr},
        {"100,000 lines", "config.ini", Numbered(100'000), nullptr,
         [](const Program& p) { EXPECT_EQ(p.pollPeriod(), 99999); }},
        {"CR-only line ends", "config.ini", "9\r10\r", nullptr,
         [](const Program& p) { EXPECT_EQ(p.pollPeriod(), 9); }},
    };

    for (const StrangeFile& strange : files) {
        SCOPED_TRACE(std::string(strange.file) + ": " + strange.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        WriteFile(dir.filePath("ip.ini"), GoodDevices);
        WriteFile(dir.filePath("caption.ini"), GoodCaptions + "\r\n");
        WriteFile(dir.filePath("config.ini"), GoodPeriod);
        // Must be written last, since it replaces the good file of the same name.
        WriteFile(dir.filePath(strange.file), strange.contents);

        SystemClock clock;
        SteadyClock steady;
        Monitor monitor(PathBytes(dir.path()), clock, steady);
        QStringList told;
        // Connected before start(), or messages told during the start would be missed. Both
        // signals fill one list, so an unexpected warning fails a case just as a fatal message
        // does.
        QObject::connect(&monitor, &Monitor::fatalMessage, [&](const QString& text) { told << text; });
        QObject::connect(&monitor, &Monitor::warning, [&](const QString& text) { told << text; });
        const bool started = monitor.start();
        if (strange.message) {
            EXPECT_FALSE(started);
            // Comparing the whole list also catches a second message or a repeated one.
            EXPECT_EQ(told, QStringList{QString::fromUtf8(strange.message)});
            EXPECT_FALSE(monitor.isRunning()) << "nothing is polled";
        } else {
            EXPECT_TRUE(started);
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
            EXPECT_TRUE(monitor.isRunning());
            if (strange.check)
                strange.check(Program{monitor});
        }
        // Reached after a refused start too, so stop() must accept a monitor that is not running.
        monitor.stop();
    }
}
