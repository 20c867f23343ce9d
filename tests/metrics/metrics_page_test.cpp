// The metrics page for a table of device states: every sample exactly, and
// the whole page accepted by Prometheus' own checker.
#include "metrics/exposition.h"
#include "tests/support/polled_turn.h"
#include "metrics/poll_metrics.h"
#include "promtool.h"
#include "support/print_to.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

const QDateTime PollEnd = QDateTime::fromMSecsSinceEpoch(1765800000250, Qt::UTC);

ReadingSlots Slots(std::initializer_list<const char*> texts)
{
    ReadingSlots readings{};
    std::size_t i = 0;
    for (const char* text : texts)
        readings[i++] = text;
    return readings;
}

// A turn of the device on line device + 1 of "ip.ini", written there as host.
DeviceTurn Turn(int device, const char* host, bool answered, const char* model, const char* generation,
                ReadingSlots readings)
{
    return AsPolled(DeviceTurn{device, host, answered, model, generation, std::move(readings), PollEnd});
}

QByteArray Page(const PollMetrics& metrics)
{
    return MetricsPage(metrics);
}

void ExpectPromtoolAccepts(const QByteArray& page)
{
    const PromtoolVerdict verdict = CheckWithPromtool(page);
    ASSERT_TRUE(verdict.ran) << verdict.output.toStdString();
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output.toStdString() << "\n" << page.toStdString();
}

TEST(MetricsPage, EachDeviceStateGivesExactlyItsSamplesAndPromtoolAcceptsThePage)
{
    PollMetrics metrics;

    const DeviceTurn turns[] = {
        // Answering, one value missing: the missing one is absent.
        Turn(0, "10.0.0.11", true, "Dravon5-4", "new",
             Slots({"Szerverterem", "21.5", "---", "-3", "40", "Rack el\xC3\xB6l", "Rack h\xC3\xA1tul", "Padl\xC3\xB3",
                    "---"})),
        // Silent, with the placeholders of its failure row.
        Turn(1, "10.0.0.12", false, "Dravon5-2", "---", Slots({"---", "---", "--- C\xB0"})),
        // Answering, but no model the monitor knows: only up and info, the
        // raw description with its quotes and backslash as the model.
        Turn(2, "szenzor-3.local", true, "Thermo \"X\" \\ 9000", "1.3.6.1.4.1.8072.3.2.10", Slots({"kapcsol\xF3"})),
        // Hostile names: quotes, backslashes, line feeds, Windows-1250 bytes,
        // bytes no code page maps, an empty name.
        Turn(3, "10.0.0.14", true, "Dravon5-6", "old",
             Slots({"Line\nbreak", "1", "2", "3", "4", "5", "6", "a\"b", "c\\d", "e\nf", "Szekr\xE9ny",
                    "\x81\xFF\r", ""})),
        // The humidity model: the humidity is sensor 1, the temperatures 2
        // and 3, as "riasztas.ini" numbers them; the humidity and the first
        // temperature share a name.
        Turn(4, "10.0.0.15", true, "Dravon5-RH", "new", Slots({"Labor", "45.5", "22.1", "19", "M\xC3\xA9r\xC5\x91", "Ablak"})),
        // Silent device that did not even give a description.
        Turn(5, "10.0.0.16", false, "---", "---", Slots({"---"})),
        // A host name from "ip.ini" in Windows-1250 with a double quote.
        Turn(6, "h\xE1z \"7\"", true, "Dravon5-2", "new", Slots({"K\xFCls\xF5", "0.5", "-0.1", "Udvar", "Tet\xF5"})),
    };
    metrics.pollStarted(PollEnd.addMSecs(-1250));
    for (const DeviceTurn& turn : turns)
        metrics.turnEnded(turn);
    metrics.pollFinished(PollEnd);

    const QByteArray page = Page(metrics);
    const QList<QByteArray> expected = {
        R"(dravon5_temperature_celsius{device="1",host="10.0.0.11",name="Szerverterem",sensor="1",sensor_name="Rack elöl"} 21.5)",
        R"(dravon5_temperature_celsius{device="1",host="10.0.0.11",name="Szerverterem",sensor="3",sensor_name="Padló"} -3)",
        R"(dravon5_temperature_celsius{device="1",host="10.0.0.11",name="Szerverterem",sensor="4",sensor_name="---"} 40)",
        R"(dravon5_temperature_celsius{device="4",host="10.0.0.14",name="Line\nbreak",sensor="1",sensor_name="a\"b"} 1)",
        R"(dravon5_temperature_celsius{device="4",host="10.0.0.14",name="Line\nbreak",sensor="2",sensor_name="c\\d"} 2)",
        R"(dravon5_temperature_celsius{device="4",host="10.0.0.14",name="Line\nbreak",sensor="3",sensor_name="e\nf"} 3)",
        R"(dravon5_temperature_celsius{device="4",host="10.0.0.14",name="Line\nbreak",sensor="4",sensor_name="Szekrény"} 4)",
        "dravon5_temperature_celsius{device=\"4\",host=\"10.0.0.14\",name=\"Line\\nbreak\",sensor=\"5\","
        "sensor_name=\"?\xCB\x99\xEF\xBF\xBD\"} 5",
        R"(dravon5_temperature_celsius{device="4",host="10.0.0.14",name="Line\nbreak",sensor="6",sensor_name=""} 6)",
        R"(dravon5_temperature_celsius{device="5",host="10.0.0.15",name="Labor",sensor="2",sensor_name="Mérő"} 22.1)",
        R"(dravon5_temperature_celsius{device="5",host="10.0.0.15",name="Labor",sensor="3",sensor_name="Ablak"} 19)",
        R"(dravon5_temperature_celsius{device="7",host="ház \"7\"",name="Külső",sensor="1",sensor_name="Udvar"} 0.5)",
        R"(dravon5_temperature_celsius{device="7",host="ház \"7\"",name="Külső",sensor="2",sensor_name="Tető"} -0.1)",
        R"(dravon5_humidity_percent{device="5",host="10.0.0.15",name="Labor",sensor="1",sensor_name="Mérő"} 45.5)",
        R"(dravon5_device_up{device="1",host="10.0.0.11"} 1)",
        R"(dravon5_device_up{device="2",host="10.0.0.12"} 0)",
        R"(dravon5_device_up{device="3",host="szenzor-3.local"} 1)",
        R"(dravon5_device_up{device="4",host="10.0.0.14"} 1)",
        R"(dravon5_device_up{device="5",host="10.0.0.15"} 1)",
        R"(dravon5_device_up{device="6",host="10.0.0.16"} 0)",
        R"(dravon5_device_up{device="7",host="ház \"7\""} 1)",
        R"(dravon5_device_info{device="1",host="10.0.0.11",name="Szerverterem",model="Dravon5-4",generation="new"} 1)",
        R"(dravon5_device_info{device="3",host="szenzor-3.local",name="kapcsoló",model="Thermo \"X\" \\ 9000",generation="1.3.6.1.4.1.8072.3.2.10"} 1)",
        R"(dravon5_device_info{device="4",host="10.0.0.14",name="Line\nbreak",model="Dravon5-6",generation="old"} 1)",
        R"(dravon5_device_info{device="5",host="10.0.0.15",name="Labor",model="Dravon5-RH",generation="new"} 1)",
        R"(dravon5_device_info{device="7",host="ház \"7\"",name="Külső",model="Dravon5-2",generation="new"} 1)",
        "dravon5_poll_duration_seconds 1.25",
        "dravon5_last_poll_timestamp_seconds 1765800000.25",
        "dravon5_polls_total 1",
        "dravon5_device_errors_total 2",
        "dravon5_log_records_total 5",
    };
    EXPECT_EQ(SampleLines(page), expected) << page.toStdString();
    ExpectPromtoolAccepts(page);
}

TEST(MetricsPage, LabelValuesCarryNoRawControlCharacters)
{
    // A device's name as it sent it, and the name label on the page.
    struct Case {
        const char* what;
        QByteArray name;
        QByteArray label;
    };
    const Case cases[] = {
        {"carriage return", "CR\r", "CR\xEF\xBF\xBD"},
        {"NUL", QByteArray("N\0UL", 4), "N\xEF\xBF\xBDUL"},
        {"tab", "T\tab", "T\xEF\xBF\xBD" "ab"},
        {"escape and bell", "\x1B[31m\x07", "\xEF\xBF\xBD[31m\xEF\xBF\xBD"},
        {"delete", "x\x7F", "x\xEF\xBF\xBD"},
        {"C1 control in UTF-8", "\xC2\x85next", "\xEF\xBF\xBDnext"},
        {"not UTF-8: Windows-1250, one byte it lacks", "\x81\xFF", "?\xCB\x99"},
        {"Windows-1250 with CR LF", "Szekr\xE9ny\r\n", "Szekr\xC3\xA9ny\xEF\xBF\xBD\\n"},
        {"escaped as the format wants", "a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
        {"outside the basic plane", "\xF0\x9F\x8C\xA1 22", "\xF0\x9F\x8C\xA1 22"},
    };
    PollMetrics metrics;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ReadingSlots readings{};
        readings[0] = cases[i].name;
        const QByteArray host = "h" + QByteArray::number(static_cast<int>(i) + 1);
        metrics.turnEnded(Turn(static_cast<int>(i), host.constData(), true, "Dravon5-2", "new", readings));
    }
    metrics.pollFinished(PollEnd);

    const QByteArray page = Page(metrics);
    const QList<QByteArray> lines = SampleLines(page);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QByteArray device = QByteArray::number(static_cast<int>(i) + 1);
        EXPECT_TRUE(lines.contains("dravon5_device_info{device=\"" + device + "\",host=\"h" + device + "\",name=\""
                                   + cases[i].label + "\",model=\"Dravon5-2\",generation=\"new\"} 1"))
            << page.toStdString();
    }
    for (const char c : page)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "raw control character " << int(c);
    ExpectPromtoolAccepts(page);

    // A text that is no valid UTF-16 (a lone half of a surrogate pair) does
    // not make the page invalid UTF-8 either.
    EXPECT_EQ(EscapeLabelValue(QString(QChar(0xD800)) + "x" + QChar(0xDC00)), QByteArray("\xEF\xBF\xBDx\xEF\xBF\xBD"));
}

TEST(MetricsPage, ShowsOnlyTheLastCompletedPoll)
{
    PollMetrics metrics;
    const QByteArray temperature1 =
        R"(dravon5_temperature_celsius{device="1",host="10.0.0.1",name="A",sensor="1",sensor_name="S1"} 20.5)";

    // Before any poll: the counters at zero, no device, no poll figures.
    EXPECT_EQ(SampleLines(Page(metrics)),
              QList<QByteArray>({"dravon5_polls_total 0", "dravon5_device_errors_total 0",
                                 "dravon5_log_records_total 0"}));
    ExpectPromtoolAccepts(Page(metrics));

    const QDateTime t0 = PollEnd;
    metrics.pollStarted(t0);
    metrics.turnEnded(Turn(0, "10.0.0.1", true, "Dravon5-2", "new", Slots({"A", "20.5", "21", "S1", "S2"})));
    // A poll under way is held back: nothing of it shows yet.
    EXPECT_FALSE(Page(metrics).contains("dravon5_temperature_celsius{"));
    metrics.turnEnded(Turn(1, "10.0.0.2", true, "Dravon5-2", "new", Slots({"B", "18", "19", "S1", "S2"})));
    metrics.pollFinished(t0.addMSecs(400));
    EXPECT_TRUE(SampleLines(Page(metrics)).contains(temperature1));

    // The next poll: a start told again during it does not move it; the
    // first device goes silent, the second loses one value.
    metrics.pollStarted(t0.addSecs(1));
    metrics.turnEnded(Turn(0, "10.0.0.1", false, "Dravon5-2", "---", Slots({"---", "---", "--- C\xB0"})));
    metrics.pollStarted(t0.addSecs(2));
    EXPECT_TRUE(SampleLines(Page(metrics)).contains(temperature1)) << "the previous poll until this one ends";
    EXPECT_TRUE(Page(metrics).contains("dravon5_device_errors_total 1")) << "errors count as they happen";
    metrics.turnEnded(Turn(1, "10.0.0.2", true, "Dravon5-2", "new", Slots({"B", "---", "19.5", "S1", "S2"})));
    metrics.pollFinished(t0.addMSecs(4500));

    const QByteArray page = Page(metrics);
    const QList<QByteArray> expected = {
        R"(dravon5_temperature_celsius{device="2",host="10.0.0.2",name="B",sensor="2",sensor_name="S2"} 19.5)",
        R"(dravon5_device_up{device="1",host="10.0.0.1"} 0)",
        R"(dravon5_device_up{device="2",host="10.0.0.2"} 1)",
        R"(dravon5_device_info{device="2",host="10.0.0.2",name="B",model="Dravon5-2",generation="new"} 1)",
        "dravon5_poll_duration_seconds 3.5",
        "dravon5_last_poll_timestamp_seconds 1765800004.75",
        "dravon5_polls_total 2",
        "dravon5_device_errors_total 1",
        "dravon5_log_records_total 4",
    };
    EXPECT_EQ(SampleLines(page), expected) << page.toStdString();
    ExpectPromtoolAccepts(page);
}

TEST(MetricsPage, APollWithoutATickSeenHasNoDuration)
{
    PollMetrics metrics;
    metrics.turnEnded(Turn(0, "10.0.0.1", true, "Dravon5-2", "new", Slots({"A", "20", "21", "S1", "S2"})));
    metrics.pollFinished(PollEnd);
    EXPECT_FALSE(Page(metrics).contains("\ndravon5_poll_duration_seconds "));

    // A clock set back during the poll gives no negative duration.
    metrics.pollStarted(PollEnd.addSecs(10));
    metrics.pollFinished(PollEnd.addSecs(5));
    EXPECT_FALSE(Page(metrics).contains("\ndravon5_poll_duration_seconds "));
    EXPECT_TRUE(Page(metrics).contains("dravon5_polls_total 2"));
}

TEST(MetricsPage, ValuesReadBackAsTheSameNumbers)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{21.5, "21.5"}, {-0.1, "-0.1"}, {40.0, "40"}, {0.0, "0"}, {1765800000.25, "1765800000.25"},
                          {0.1 + 0.2, "0.30000000000000004"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SampleValue(c.value), QByteArray(c.text));
    }
}

}  // namespace

namespace {

// A named monitor: every sample, whatever family it is in and whether or
// not it has labels of its own, starts with the monitor's label, escaped
// like any other label value.
TEST(MetricsPage, ANamedMonitorLabelsEverySample)
{
    PollMetrics named;
    PollMetrics unnamed;
    for (PollMetrics* metrics : {&named, &unnamed}) {
        metrics->pollStarted(PollEnd.addSecs(-1));
        metrics->turnEnded(Turn(0, "10.0.0.11", true, "Dravon5-2", "new", Slots({"Rack", "21.5", "-3"})));
        metrics->turnEnded(Turn(1, "10.0.0.12", false, "Dravon5-2", "---", Slots({"---", "---", "---"})));
        metrics->pollFinished(PollEnd);
    }
    named.setMonitorName(QString::fromUtf8("Szerverterem \"A\" \\ Ő"));
    const QByteArray page = Page(named);
    const QList<QByteArray> plain = SampleLines(Page(unnamed));
    const QList<QByteArray> labelled = SampleLines(page);
    ASSERT_EQ(labelled.size(), plain.size());
    const QByteArray label = "monitor=\"Szerverterem \\\"A\\\" \\\\ \xC5\x90\"";
    for (qsizetype i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].toStdString());
        const qsizetype brace = plain[i].indexOf('{');
        const qsizetype blank = plain[i].indexOf(' ');
        const QByteArray expected = brace >= 0 && brace < blank
                                        ? plain[i].left(brace + 1) + label + ',' + plain[i].mid(brace + 1)
                                        : plain[i].left(blank) + '{' + label + '}' + plain[i].mid(blank);
        EXPECT_EQ(labelled[i], expected);
    }
    EXPECT_TRUE(labelled.contains("dravon5_polls_total{" + label + "} 1"));
    ExpectPromtoolAccepts(page);
}

}  // namespace
