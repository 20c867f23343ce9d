// Values of each SNMP type as snmpsimd serves them, read through the
// program's SNMP channels and beside net-snmp's own client.
#include "core/text.h"
#include "snmp/snmp_devices.h"
#include "tests/support/snmp_sim.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// tests/snmp/data/values.snmprec, served for the community "values".
const Text Community = "values";
// The trailing dot lets a test append the rest of an identifier: Values + "1.0" asks for
// 1.3.6.1.4.1.17095.9.1.0.
const QByteArray Values = "1.3.6.1.4.1.17095.9.";

// One simulator serves the whole suite through the static sim_, while gtest builds a new fixture,
// and with it a new SnmpDevices, for each test. No client state passes from one test to the next.
class SimulatedAgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SnmpSim>(QStringLiteral(DRAVON_TEST_DATA_DIR "/snmp/data")); }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override
    {
        // A fatal failure here keeps gtest from running the test body, so a simulator that did not
        // start is reported with its own error and not as a series of missing values.
        ASSERT_TRUE(sim_->ok()) << sim_->error().toStdString();
        devices.setReceiveTimeout(1000);
    }

    // Turns the callback into a return value: qWaitFor runs the event loop until the callback
    // fills the optional, which tells "not answered yet" from a reply without a value. If nothing
    // comes within 10 s the failure is recorded and a placeholder goes back, so callers never meet
    // an empty optional.
    QueryReply ask(QueryKind kind, const QByteArray& oid)
    {
        std::optional<QueryReply> reply;
        devices.ask(0, kind, "127.0.0.1", Community, oid, sim_->port(), [&](const QueryReply& r) { reply = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000)) << "no reply was handed over";
        return reply.value_or(QueryReply{"(none)", std::nullopt, {}, {}});
    }
    // Expects no error as well, so a row that wants NoValue also shows that a missing object is
    // not reported as one.
    Text asText(const QByteArray& oid)
    {
        const QueryReply reply = ask(QueryKind::Text, oid);
        EXPECT_FALSE(reply.error.has_value()) << reply.error.value_or(QString()).toStdString();
        return reply.value;
    }
    Text tenths(const QByteArray& oid)
    {
        const QueryReply reply = ask(QueryKind::Tenths, oid);
        EXPECT_FALSE(reply.error.has_value()) << reply.error.value_or(QString()).toStdString();
        return reply.value;
    }

    static std::unique_ptr<SnmpSim> sim_;
    SnmpDevices devices;
};

std::unique_ptr<SnmpSim> SimulatedAgentTest::sim_;

} // namespace

TEST_F(SimulatedAgentTest, TextOfEachType)
{
    struct Row {
        QByteArray oid;
        Text text;
    };
    // The first text is split after \xB3 because a hex escape takes in every hex digit that
    // follows it, here the b and a of "ba".
    const Row rows[] = {
        {"1.3.6.1.2.1.1.5.0", "Pr\xC3\xB3" "ba terem"},
        {"1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.17095.4"},
        {Values + "1.0", "235"},
        {Values + "3.0", "-52"},
        {Values + "4.0", "0"},
        {Values + "5.0", "abc"},
        {Values + "6.0", NoValue},   // empty string
        {Values + "7.0", "192.168.1.10"},
        {Values + "8.0", "4294967295"},
        {Values + "9.0", "42"},
        {Values + "10.0", "123456"},
        {Values + "11.0", NoValue},  // NULL
        {Values + "99.0", NoValue},  // no such object: error-status 2
        {"1.3.6.1.2.1.1.5", NoValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.oid.toStdString());
        EXPECT_EQ(asText(row.oid), row.text);
    }
}

TEST_F(SimulatedAgentTest, TenthsOfReadings)
{
    // The text carries the decimal separator of the system's locale, so a fixed "23.5" would fail
    // where the separator is a comma.
    const QString separator = QLocale::system().decimalPoint();
    struct Row {
        QByteArray oid;
        QString text;
        std::optional<double> number;   // as the reply carries it beside the text
    };
    const Row rows[] = {
        {Values + "1.0", "23" + separator + "5", 23.5},
        {Values + "2.0", "24", 24.0},
        {Values + "3.0", "-5" + separator + "2", -5.2},
        {Values + "4.0", "0", 0.0},
        {Values + "13.0", "-0" + separator + "7", -0.7},   // "  -7": blanks around a number
        {Values + "6.0", NoValue, std::nullopt},
        {Values + "99.0", NoValue, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.oid.toStdString());
        EXPECT_EQ(QString::fromLatin1(tenths(row.oid)), row.text);
        // Compared without a tolerance: the reading -52 has to give the same double as the literal
        // -5.2.
        EXPECT_EQ(ask(QueryKind::Tenths, row.oid).number, row.number);
    }
    // A text query carries no number, even of a text that reads as one.
    EXPECT_EQ(ask(QueryKind::Text, Values + "1.0").number, std::nullopt);
}

TEST_F(SimulatedAgentTest, TenthsOfTextIsAConversionError)
{
    EXPECT_EQ(ask(QueryKind::Tenths, Values + "5.0").error,
              std::optional<QString>(QStringLiteral("'abc' is not a valid floating point value")));
    // The failed conversion must not spoil the client: the next request on the same SnmpDevices
    // still gets its value.
    EXPECT_EQ(asText(Values + "1.0"), "235");
}

// net-snmp's own client must see the same values. -On and -Ot make it print
// identifiers and time ticks as numbers; strings come quoted and identifiers
// with a leading dot, which are taken off before comparing.
TEST_F(SimulatedAgentTest, SameValuesAsSnmpget)
{
    const QByteArray oids[] = {
        "1.3.6.1.2.1.1.2.0", Values + "1.0", Values + "3.0", Values + "5.0",
        Values + "7.0", Values + "8.0", Values + "9.0", Values + "10.0", Values + "12.0",
    };
    for (const QByteArray& oid : oids) {
        SCOPED_TRACE(oid.toStdString());
        QProcess snmpget;
        snmpget.start(QStringLiteral("snmpget"),
                      {QStringLiteral("-v1"), QStringLiteral("-c"), QString::fromLatin1(Community),
                       QStringLiteral("-Ovqnt"), QStringLiteral("127.0.0.1:%1").arg(sim_->port()),
                       QString::fromLatin1(oid)});
        // Also false when snmpget could not be started, so a machine without it fails here.
        ASSERT_TRUE(snmpget.waitForFinished(10000));
        ASSERT_EQ(snmpget.exitCode(), 0) << snmpget.readAllStandardError().toStdString();
        QByteArray shown = snmpget.readAllStandardOutput().trimmed();
        // A lone quote both starts and ends with one, hence the size check; "abc" in quotes has 5
        // bytes and keeps the 3 from index 1.
        if (shown.size() >= 2 && shown.startsWith('"') && shown.endsWith('"'))
            shown = shown.mid(1, shown.size() - 2);
        if (shown.startsWith('.'))
            shown.remove(0, 1);
        EXPECT_EQ(asText(oid), shown);
    }
}
