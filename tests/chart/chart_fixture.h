#pragma once

#include "app/main_window.h"
#include "core/device_queries.h"
#include "display/chart_window.h"
#include "monitor/monitor.h"
#include "polling/reading_history.h"
#include "snmp/snmp_devices.h"
#include "support/print_to.h"
#include "support/recording_prompter.h"
#include "support/snmp_sim.h"
#include "support/test_clock.h"

#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// A line of the chart as the user sees it: its legend name and all its
// points, its pieces joined (pieces share the line's name and only the first
// stands in the legend; where two pieces meet without a gap they share a
// point, counted once here).
struct ShownLine {
    QString name;
    QList<QPointF> points;
    std::vector<QLineSeries*> pieces;
};

inline std::vector<ShownLine> ShownLines(QChart& chart)
{
    // The legend lays out its markers, hidden ones included, when events run.
    QCoreApplication::processEvents();
    std::vector<ShownLine> lines;
    for (QAbstractSeries* series : chart.series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (!line)
            continue;
        const QList<QLegendMarker*> markers = chart.legend()->markers(line);
        if (!markers.isEmpty() && markers.front()->isVisible())
            lines.push_back({line->name(), {}, {}});
    }
    for (QAbstractSeries* series : chart.series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        for (ShownLine& shown : lines) {
            if (line && shown.name == line->name()) {
                for (const QPointF& point : line->points()) {
                    if (shown.points.isEmpty() || shown.points.back() != point)
                        shown.points.append(point);
                }
                shown.pieces.push_back(line);
                break;
            }
        }
    }
    return lines;
}

// The simulated thermometers' channels behind a gate the test opens: while
// it is shut, a poll that the countdown started waits at its first request.
// So the test decides when a poll runs and what the wall clock says as its
// turns end, and no poll changes the chart while the test looks at it.
class GatedQueries final : public DeviceQueries {
public:
    void ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override
    {
        if (open_) {
            real_.ask(device, kind, host, community, oid, port, std::move(done));
            return;
        }
        held_.push_back({device, [=, this, done = std::move(done)]() mutable {
                             real_.ask(device, kind, host, community, oid, port, std::move(done));
                         }});
    }
    void cancel(int device) override
    {
        std::erase_if(held_, [&](const Held& held) { return held.device == device; });
        real_.cancel(device);
    }
    void beginPoll() override
    {
        held_.clear();
        real_.beginPoll();
    }
    void shutdown() override
    {
        held_.clear();
        real_.shutdown();
    }

    void open()
    {
        open_ = true;
        std::vector<Held> held = std::move(held_);
        held_.clear();
        for (Held& request : held)
            request.send();
    }
    void shut() { open_ = false; }
    void setOpen(bool opened) { opened ? open() : shut(); }

private:
    struct Held {
        int device;
        std::function<void()> send;
    };
    SnmpDevices real_;
    std::vector<Held> held_;
    bool open_ = false;
};

// The program's window in a fresh working folder, polling the simulated
// thermometers named by their communities, one poll per tick.
class ChartFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = new SnmpSim(); }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(sim_->ok()) << sim_->error().toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    // The monitor and its window on the devices named by their
    // communities. free: polls run at their own pace; otherwise each waits
    // for PollAt.
    void start(const QList<QByteArray>& communities, bool free = false)
    {
        QByteArray devices;
        for (const QByteArray& community : communities)
            devices += "127.0.0.1;" + community + ";" + QByteArray::number(sim_->port()) + "\r\n";
        write("ip.ini", devices);
        write("caption.ini", "Eszk;N1;T1;N2;T2;N3;T3;N4;T4;N5;T5;N6;T6;Allapot\r\n");
        write("config.ini", "1\r\n");
        queries.setOpen(free);
        monitor = std::make_unique<Monitor>(dir.path(), clock, monotonic, queries);
        form = std::make_unique<MainWindow>(*monitor, prompter);
        QObject::connect(monitor.get(), &Monitor::pollFinished, [this] { ++pollsFinished; });
        ASSERT_TRUE(monitor->start()) << prompter.texts().join('\n').toStdString();
        deviceCount = static_cast<int>(communities.size());
        form->show();
        QCoreApplication::processEvents();
    }

    // One whole poll with the clock at the given time; true once it has
    // ended with every device's turn in the history.
    bool pollAt(const QDateTime& at)
    {
        clock.set(at);
        std::vector<quint64> before;
        for (int device = 0; device < deviceCount; ++device)
            before.push_back(monitor->history().revision(device));
        const int finished = pollsFinished;
        queries.open();
        const bool done = QTest::qWaitFor([&] { return pollsFinished > finished; }, 20000);
        queries.shut();
        for (int device = 0; device < deviceCount; ++device) {
            if (monitor->history().revision(device) == before[static_cast<std::size_t>(device)])
                return false;
        }
        return done;
    }

    ChartWindow& openChart()
    {
        form->chartAction()->trigger();
        ChartWindow* chart = form->chart();
        EXPECT_NE(chart, nullptr);
        return *chart;
    }

    void write(const char* name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static SnmpSim* sim_;
    QTemporaryDir dir;
    RecordingPrompter prompter;
    TestClock clock;
    TestMonotonicClock monotonic;
    GatedQueries queries;
    // The window goes before the monitor it shows.
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<MainWindow> form;
    int deviceCount = 0;
    int pollsFinished = 0;
};

inline SnmpSim* ChartFixture::sim_ = nullptr;
