// Maintenance silences: which device a silence covers and until when, the
// lengths the command line takes, and the requests a command leaves for
// the running monitor in the working folder.
#include "alarm/alarm_id.h"
#include "alarm/silences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SilenceLength, TheCommandLinesLengthsAndTheirRefusals)
{
    // A bare number counts as seconds, and parts with units add up: "1h30m" is 3600 + 1800 = 5400.
    // Zero is a length of its own, distinct from a refusal, which is nullopt. The upper limit lies
    // at 366 days: that much is taken, 367 days is not.
    const struct {
        const char* text;
        std::optional<qint64> seconds;
    } cases[] = {
        {"2h", 7200},       {"90m", 5400},      {"1d", 86400},     {"30s", 30},        {"45", 45},
        {"1h30m", 5400},    {" 2H ", 7200},     {"0", 0},          {"366d", 366 * 86400},
        {"367d", std::nullopt}, {"", std::nullopt}, {"2 óra", std::nullopt}, {"-1h", std::nullopt},
        {"h", std::nullopt}, {"9999999999h", std::nullopt}, {"2x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The table's texts are UTF-8, so "2 óra" has to be decoded as such to reach the parser
        // with its accent.
        EXPECT_EQ(ParseSilenceLength(QString::fromUtf8(c.text)), c.seconds);
    }
}

TEST(SilenceList, ADevicesOwnSilenceOrTheOneForAllCoversItUntilItsEnd)
{
    SilenceList list;
    // The numbers are the start and the end of the silence. An empty host, as in the next one,
    // stands for all devices.
    list.set({QStringLiteral("10.0.0.5"), 100, 200, QStringLiteral("kovacs"), QStringLiteral("karbantartás")});
    list.set({QString(), 100, 150, QStringLiteral("nagy"), QStringLiteral("áramszünet")});
    const struct {
        const char* host;
        qint64 now;
        const char* who;   // whose silence covers it; nullptr: none
    } cases[] = {
        {"10.0.0.5", 120, "kovacs"}, {"10.0.0.6", 120, "nagy"}, {"10.0.0.6", 150, nullptr},
        {"10.0.0.5", 170, "kovacs"}, {"10.0.0.5", 200, nullptr}, {"10.0.0.5", 99, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " at " + std::to_string(c.now));
        const Silence* covering = list.covering(QString::fromLatin1(c.host), c.now);
        if (!c.who) {
            EXPECT_EQ(covering, nullptr);
            continue;
        }
        ASSERT_NE(covering, nullptr);
        EXPECT_EQ(covering->who, QString::fromLatin1(c.who));
    }
    // A new silence of the same device replaces the old one.
    list.set({QStringLiteral("10.0.0.5"), 120, 400, QStringLiteral("szabo"), QString()});
    // Two remain: szabo's in place of kovacs's, and the one for all.
    EXPECT_EQ(list.all().size(), 2u);
    // Each ends once, when its time has come.
    const std::vector<Silence> first = list.expire(150);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].who, QStringLiteral("nagy"));
    // The replaced silence ended at 200, so an empty result at 399 also shows that it is really
    // gone from the list.
    EXPECT_TRUE(list.expire(399).empty());
    EXPECT_EQ(list.expire(400).size(), 1u);
    EXPECT_TRUE(list.all().empty());
    EXPECT_FALSE(list.end(QStringLiteral("10.0.0.5")).has_value());
}

TEST(SilenceList, KeptAsJsonWithTheTextsIntact)
{
    const std::vector<Silence> silences{
        {QStringLiteral("szerver-a"), 1, 7201, QStringLiteral("Kovács Éva"), QStringLiteral("2 óra \"karbantartás\"\n")},
        {QString(), 5, 50, QString(), QString()}};
    // Quotes, a line break, accents and the empty host all have to survive the round trip.
    EXPECT_EQ(SilencesFromJson(SilencesJson(silences)), silences);
    EXPECT_TRUE(SilencesFromJson("nem json").empty());
    // Valid JSON, but an entry with only a host is dropped.
    EXPECT_TRUE(SilencesFromJson(R"({"silences":[{"host":"x"}]})").empty());
}

TEST(SilenceRequest, RequestsLeftInTheFolderAreTakenOnceInTheOrderLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const PathBytes folder(dir.path());
    // The second request has 0 seconds and is still a valid one, unlike the -5 written below.
    const std::vector<SilenceRequest> left{
        {QStringLiteral("all"), 3600, QStringLiteral("áramszünet"), QStringLiteral("root (parancssor)")},
        {QStringLiteral("2"), 0, QString(), QStringLiteral("root (parancssor)")},
        {QStringLiteral("10.0.0.5"), 60, QString(), QString()},
    };
    // A returned value is the error, so no value means the request was written.
    for (const SilenceRequest& request : left)
        ASSERT_FALSE(LeaveSilenceRequest(folder, request).has_value());
    // Something else in the folder, and a request that is not one, are left
    // alone or dropped.
    QFile other(dir.filePath("ip.ini"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QFile broken(dir.filePath("nemitas-999999999999999-1-0.keres"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"device\":\"1\",\"seconds\":-5}");
    broken.close();

    EXPECT_EQ(TakeSilenceRequests(folder), left);
    EXPECT_TRUE(TakeSilenceRequests(folder).empty());
    // The malformed request was removed too, although it yielded nothing; otherwise its file would
    // still be listed here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ip.ini")});
    // A folder that cannot be written says why.
    EXPECT_TRUE(LeaveSilenceRequest(PathBytes(dir.filePath("nincs")), left[0]).has_value());
}

TEST(AlarmId, NamesTheDevicesLineAndTheSensorAndReadsBack)
{
    AlarmChange change;
    change.device = 2;
    change.sensor = 4;
    // The device index counts from 0 and the id from 1, while the sensor number is used unchanged:
    // device 2, sensor 4 gives "3-4".
    EXPECT_EQ(AlarmId(change), QStringLiteral("3-4"));
    // Devices run from 1 to 20 and sensors from 0 to 6. A leading zero is refused.
    const struct {
        const char* id;
        std::optional<std::pair<int, int>> key;
    } cases[] = {
        {"3-4", std::pair{2, 4}}, {"1-0", std::pair{0, 0}}, {"20-6", std::pair{19, 6}},
        {"21-1", std::nullopt},   {"0-1", std::nullopt},    {"1-7", std::nullopt},
        {"01-1", std::nullopt},   {"1-1x", std::nullopt},   {"", std::nullopt}, {"1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<AlarmKey> key = AlarmKeyOf(QString::fromLatin1(c.id));
        // Must stop the test on a mismatch, since c.key is read below whenever key has a value.
        ASSERT_EQ(key.has_value(), c.key.has_value());
        if (key) {
            EXPECT_EQ(key->device, c.key->first);
            EXPECT_EQ(key->sensor, c.key->second);
        }
    }
}
