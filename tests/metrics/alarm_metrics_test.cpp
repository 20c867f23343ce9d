// The alarm families of the metrics page: each limit's bounds, each range's
// state after its delay, acknowledgement and each device's silence alarm,
// sample by sample and through Prometheus' own checker.
#include "alarm/alarm_tracker.h"
#include "tests/support/polled_turn.h"
#include "metrics/exposition.h"
#include "metrics/poll_metrics.h"
#include "promtool.h"
#include "support/print_to.h"

#include <gtest/gtest.h>

namespace {

// Devices are counted from 0 here and from 1 in the page's labels. The value "silent" stands for a
// device that did not answer: its slots are filled with --- and the turn is returned before
// answered is set.
DeviceTurn TurnOf(int device, const char* value)
{
    DeviceTurn turn;
    turn.device = device;
    // The second host holds a quote and a backslash, which must each come out with a backslash
    // before them in a label.
    turn.host = device == 0 ? "10.0.0.5" : "h\"2\\";
    turn.model = "Dravon5-2";
    if (QByteArray(value) == "silent") {
        turn.readings.fill("---");
        return AsPolled(turn);
    }
    turn.answered = true;
    turn.readings[0] = "Szerver";
    turn.readings[1] = value;
    // Sensor 2 stays at 20 throughout, below its upper limit of 25, so its state stays 0 while
    // sensor 1 alarms.
    turn.readings[2] = "20";
    turn.readings[3] = "A";
    turn.readings[4] = "B";
    return AsPolled(turn);
}

QList<QByteArray> AlarmSamples(const QByteArray& page)
{
    QList<QByteArray> samples;
    for (const QByteArray& line : SampleLines(page)) {
        if (line.startsWith("dravon5_alarm_") || line.startsWith("dravon5_device_down"))
            samples << line;
    }
    return samples;
}

} // namespace

TEST(AlarmMetricsPage, LimitsStatesAndSilentDevicesGiveExactlyTheirSamples)
{
    const std::vector<QString> hosts{QStringLiteral("10.0.0.5"), QStringLiteral("h\"2\\")};
    AlarmTracker tracker;
    // Device, sensor, critical low and high, then warning low and high, as the expected limit
    // samples show. With 15 to 25.5 inside 10 to 30, a value of 31 breaks both levels together.
    AlarmLimit ranges{0, 1, 10.0, 30.0, 15.0, 25.5};
    ranges.delay = AlarmSpan{AlarmSpan::Unit::Polls, 2};
    // One upper bound and no warning range: it gives a single limit sample and a critical state
    // only.
    AlarmLimit old{0, 2, std::nullopt, 25.0};
    // Concerns the answer, not a value, so it has no limit sample. Device 1 has no such rule and
    // still gets a device_down sample, which stays 0.
    AlarmLimit silence{1, DeviceAnswerSensor};
    silence.delay = AlarmSpan{AlarmSpan::Unit::Polls, 2};
    tracker.setRules({{ranges, old, silence}});

    struct Step {
        const char* name;
        const char* first;    // device 1's first value
        const char* second;   // device 2's turn
        bool acknowledge;
        QList<QByteArray> active;   // the samples of dravon5_alarm_active, _acknowledged and _device_down
    };
    // The steps build on one another, since the delay counts polls: sensor 1 reads 20, 31, 31, and
    // with a delay of two its alarm comes up at the second 31. Device 2's silence follows the same
    // count. Acknowledging then marks sensor 1 alone, because sensor 2 has no alarm.
    const Step steps[] = {
        {"first readings inside: every state 0", "20", "20", false,
         {R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="1",level="critical"} 0)",
          R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="1",level="warning"} 0)",
          R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="2",level="critical"} 0)",
          R"(dravon5_alarm_acknowledged{device="1",host="10.0.0.5",sensor="1"} 0)",
          R"(dravon5_alarm_acknowledged{device="1",host="10.0.0.5",sensor="2"} 0)",
          R"(dravon5_device_down{device="1",host="10.0.0.5"} 0)",
          R"(dravon5_device_down{device="2",host="h\"2\\"} 0)"}},
        {"out and silent once: the delay holds them", "31", "silent", false,
         {R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="1",level="critical"} 0)",
          R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="1",level="warning"} 0)",
          R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="2",level="critical"} 0)",
          R"(dravon5_alarm_acknowledged{device="1",host="10.0.0.5",sensor="1"} 0)",
          R"(dravon5_alarm_acknowledged{device="1",host="10.0.0.5",sensor="2"} 0)",
          R"(dravon5_device_down{device="1",host="10.0.0.5"} 0)",
          R"(dravon5_device_down{device="2",host="h\"2\\"} 0)"}},
        {"twice: both levels up, the device down, acknowledged", "31", "silent", true,
         {R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="1",level="critical"} 1)",
          R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="1",level="warning"} 1)",
          R"(dravon5_alarm_active{device="1",host="10.0.0.5",sensor="2",level="critical"} 0)",
          R"(dravon5_alarm_acknowledged{device="1",host="10.0.0.5",sensor="1"} 1)",
          R"(dravon5_alarm_acknowledged{device="1",host="10.0.0.5",sensor="2"} 0)",
          R"(dravon5_device_down{device="1",host="10.0.0.5"} 0)",
          R"(dravon5_device_down{device="2",host="h\"2\\"} 1)"}},
    };
    // Limits do not change with the readings, so these five samples are expected at each step,
    // ahead of the states.
    const QList<QByteArray> limits{
        R"(dravon5_alarm_limit{device="1",host="10.0.0.5",sensor="1",level="critical",bound="low"} 10)",
        R"(dravon5_alarm_limit{device="1",host="10.0.0.5",sensor="1",level="critical",bound="high"} 30)",
        R"(dravon5_alarm_limit{device="1",host="10.0.0.5",sensor="1",level="warning",bound="low"} 15)",
        R"(dravon5_alarm_limit{device="1",host="10.0.0.5",sensor="1",level="warning",bound="high"} 25.5)",
        R"(dravon5_alarm_limit{device="1",host="10.0.0.5",sensor="2",level="critical",bound="high"} 25)",
    };
    PollMetrics metrics;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        tracker.turn(TurnOf(0, step.first));
        tracker.turn(TurnOf(1, step.second));
        // Must follow the turns, as the alarm is raised only by the second of them, and come
        // before AlarmMetricsOf reads the tracker.
        if (step.acknowledge)
            tracker.acknowledge();
        metrics.setAlarms(AlarmMetricsOf(&tracker, hosts));
        const QByteArray page = MetricsPage(metrics);
        EXPECT_EQ(AlarmSamples(page), limits + step.active);
        const PromtoolVerdict verdict = CheckWithPromtool(page);
        // Stops here if the checker did not run, as its exit code would then say nothing.
        ASSERT_TRUE(verdict.ran) << verdict.output.toStdString();
        EXPECT_EQ(verdict.exitCode, 0) << verdict.output.toStdString() << page.toStdString();
    }

    // Without a limits file there are no alarm families at all.
    metrics.setAlarms(AlarmMetricsOf(nullptr, hosts));
    // Searches the whole page, not only the samples, so leftover help or type lines would fail
    // too. The same metrics object held alarms a moment ago, so this also shows that a null
    // tracker clears them.
    EXPECT_FALSE(MetricsPage(metrics).contains("dravon5_alarm"));
    EXPECT_FALSE(MetricsPage(metrics).contains("dravon5_device_down"));
}
