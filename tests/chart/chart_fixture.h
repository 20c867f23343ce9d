#pragma once

#include "app/main_window.h"
#include "core/clock.h"
#include "core/monitor_state.h"
#include "display/chart_window.h"
#include "polling/reading_history.h"
#include "support/recording_prompter.h"
#include "support/snmp_sim.h"

#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

// The wall clock of the window under test: a set time, or the system's
// while none is set.
class SteppedClock final : public Clock {
public:
    QDateTime Now() const override { return now.isValid() ? now : QDateTime::currentDateTime(); }
    QDateTime now;
};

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

    void Start(const QList<QByteArray>& communities)
    {
        QByteArray devices;
        for (const QByteArray& community : communities)
            devices += "127.0.0.1;" + community + ";" + QByteArray::number(sim_->port()) + "\r\n";
        Write("ip.ini", devices);
        Write("caption.ini", "Eszk;N1;T1;N2;T2;N3;T3;N4;T4;N5;T5;N6;T6;Allapot\r\n");
        Write("config.ini", "1\r\n");
        form = std::make_unique<Form1>(state, prompter, clock, dir.path());
        deviceCount = static_cast<int>(communities.size());
        form->show();
        QCoreApplication::processEvents();
    }

    // One whole poll with the clock at the given time; true once every
    // device's turn is in the history.
    bool PollAt(const QDateTime& at)
    {
        clock.now = at;
        std::vector<quint64> before;
        for (int device = 0; device < deviceCount; ++device)
            before.push_back(form->History().Revision(device));
        form->Timer1Timer();
        form->Timer1.stop();   // the test drives the polls
        return QTest::qWaitFor(
            [&] {
                for (int device = 0; device < deviceCount; ++device) {
                    if (form->History().Revision(device) == before[static_cast<std::size_t>(device)])
                        return false;
                }
                return true;
            },
            20000);
    }

    ChartWindow& OpenChart()
    {
        form->Grafikon1->trigger();
        ChartWindow* chart = form->Chart();
        EXPECT_NE(chart, nullptr);
        return *chart;
    }

    void Write(const char* name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static SnmpSim* sim_;
    QTemporaryDir dir;
    MonitorState state;
    RecordingPrompter prompter;
    SteppedClock clock;
    std::unique_ptr<Form1> form;
    int deviceCount = 0;
};

inline SnmpSim* ChartFixture::sim_ = nullptr;
