#include "app/main_window.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"
#include "started_window.h"
#include "support/rerun_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

const QString IpIniMessage =
    QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!");
const QString CaptionIniMessage =
    QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!");
const QString ConfigIniMessage = QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                                "elérhető legyen és a fájl ne tartalmazzon felesleges üres sorokat!");

// The working folder of one start: the three files, the window built on
// them, and the message boxes answered by the test.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;1\r\n");
        WriteFile(dir.filePath("caption.ini"),
                  "Eszk\xC3\xB6z;N1;T1;N2;T2;N3;T3;N4;T4;N5;T5;N6;T6;\xC3\x81llapot\r\n");
        WriteFile(dir.filePath("config.ini"), "30\r\n");
    }

    std::unique_ptr<StartedWindow> start()
    {
        auto program = std::make_unique<StartedWindow>(dir.path());
        QObject::connect(&program->monitor, &Monitor::countdownChanged, [this] { ++ticks; });
        program->start();
        return program;
    }

    QTemporaryDir dir;
    int ticks = 0;
};

// Holds every box open until the test answers it.
class HoldingPrompter final : public MessagePrompter {
public:
    void show(QWidget*, const QString&, const QString& text, std::function<void()> closed) override
    {
        texts << text;
        open.push_back(std::move(closed));
    }

    // Answers the box that opened first.
    void answerFirst()
    {
        ASSERT_FALSE(open.empty());
        auto closed = std::move(open.front());
        open.erase(open.begin());
        closed();
    }

    QStringList texts;
    std::vector<std::function<void()>> open;
};

} // namespace

TEST_F(Startup, BuildsTheWindowFromTheConfiguration)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    auto program = start();
    ASSERT_TRUE(program->started);
    MainWindow& window = program->window;
    QApplication::processEvents();

    EXPECT_TRUE(program->prompter.shown.empty());
    EXPECT_TRUE(window.isVisible());
    // The first poll starts at once.
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), PollCaption, 5000);
    // Where it fits, the window keeps its size and is centred on the screen.
    EXPECT_EQ(window.frameGeometry(), QRect(191, 310, 1537, 459));

    StatusGrid& grid = *window.grid();
    EXPECT_EQ(grid.geometry(), window.centralWidget()->rect()) << "the grid takes the whole window";
    EXPECT_GE(grid.width(), 1500);
    EXPECT_GE(grid.height(), 361);
    EXPECT_EQ(grid.rowCount(), 10);
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    EXPECT_EQ(grid.cell(0, 0), Text("Eszk\xC3\xB6z"));
    EXPECT_EQ(grid.cell(13, 0), Text("\xC3\x81llapot"));
    EXPECT_EQ(grid.style(5, 0), CellStyles::Heading);
    EXPECT_EQ(grid.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(grid.font().pixelSize(), 16);
    EXPECT_EQ(window.font().pixelSize(), 11);

    // Menu titles are compared without their keyboard mnemonics.
    const auto menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text().remove(u'&'), QStringLiteral("Fájl"));
    EXPECT_EQ(menus[1]->text().remove(u'&'), QStringLiteral("Nézet"));
    EXPECT_EQ(menus[2]->text().remove(u'&'), QStringLiteral("Beállítások"));
    EXPECT_EQ(menus[3]->text().remove(u'&'), QStringLiteral("Súgó"));
    ASSERT_NE(menus[0]->menu(), nullptr);
    const auto items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text().remove(u'&'), QStringLiteral("Eszközök…"));
    EXPECT_EQ(items[0], window.devicesAction());
    EXPECT_EQ(items[1]->text(), QStringLiteral("Kilépés"));
    EXPECT_EQ(items[1], window.quitAction());
    ASSERT_NE(menus[2]->menu(), nullptr);
    EXPECT_EQ(menus[2]->menu()->actions().value(0), window.notificationsAction());
    ASSERT_NE(menus[3]->menu(), nullptr);
    EXPECT_EQ(menus[3]->menu()->actions().size(), 2);

    // One device, a poll every 30 seconds: the first poll at once, and the
    // countdown from 29 a second after it started.
    EXPECT_EQ(program->monitor.config().devices.size(), 1u);
    EXPECT_EQ(ticks, 0);
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), CountdownPrefix + QStringLiteral("29") + CountdownSuffix, 5000);
}

TEST_F(Startup, ResizingKeepsTheHeadingsAndFitsTheGridIntoTheWindow)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    auto program = start();
    MainWindow& window = program->window;
    StatusGrid& grid = *window.grid();
    QApplication::processEvents();
    window.resize(900, 250);
    QApplication::processEvents();
    EXPECT_EQ(grid.cell(3, 0), Text("N2"));
    // A window too small for the grid shows as much of it as fits, with
    // scroll bars to reach the rest.
    const QWidget* contents = window.centralWidget();
    EXPECT_EQ(grid.geometry(), QRect(0, 0, 900, contents->height()));
    EXPECT_TRUE(grid.horizontalScrollBar()->isVisible());
    EXPECT_TRUE(grid.verticalScrollBar()->isVisible());

    window.resize(1600, 600);
    QApplication::processEvents();
    EXPECT_EQ(grid.geometry(), QRect(QPoint(0, 0), contents->size()));
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    EXPECT_EQ(grid.cell(3, 0), Text("N2"));
}

TEST_F(Startup, AFailingLoaderShowsItsMessageShowsNoWindowAndTheProgramEnds)
{
    QFile::remove(dir.filePath("ip.ini"));
    auto program = start();
    EXPECT_FALSE(program->started);

    const auto& shown = program->prompter.shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Dravon5 checker"));
    EXPECT_EQ(shown[0].text, IpIniMessage);
    EXPECT_FALSE(program->window.isVisible());
    EXPECT_FALSE(program->monitor.isRunning());

    EXPECT_TRUE(LoopEndsWithin(5000));
    EXPECT_FALSE(program->window.isVisible());
    EXPECT_EQ(ticks, 0) << "no countdown may run on the way out";
}

TEST_F(Startup, EachFailingLoaderReportsItselfInOrder)
{
    QFile::remove(dir.filePath("ip.ini"));
    QFile::remove(dir.filePath("caption.ini"));
    WriteFile(dir.filePath("config.ini"), "30 \r\n");
    auto program = start();
    EXPECT_FALSE(program->started);
    EXPECT_EQ(program->prompter.texts(), QStringList({IpIniMessage, CaptionIniMessage, ConfigIniMessage}));
    EXPECT_TRUE(LoopEndsWithin(5000));
}

// The boxes of a failed start come one after the other, each once the one
// before it is answered, and the program ends only after the last.
TEST_F(Startup, FatalMessagesAreShownOneAfterAnotherAndTheEndComesAfterTheLast)
{
    QFile::remove(dir.filePath("ip.ini"));
    QFile::remove(dir.filePath("caption.ini"));
    TestClock clock;
    TestMonotonicClock monotonic;
    Monitor monitor(dir.path(), clock, monotonic);
    HoldingPrompter prompter;
    MainWindow window(monitor, prompter);
    ASSERT_FALSE(monitor.start());
    EXPECT_EQ(prompter.texts, QStringList{IpIniMessage});
    EXPECT_FALSE(window.isVisible());

    // Left unanswered, the first box stays the only one and nothing ends:
    // the loop runs on to a call queued after whatever the start queued.
    {
        QObject guard;
        bool reached = false;
        QMetaObject::invokeMethod(&guard, [&] {
            reached = true;
            QCoreApplication::quit();
        }, Qt::QueuedConnection);
        QApplication::exec();
        EXPECT_TRUE(reached) << "the program ended with a box still open";
    }
    EXPECT_EQ(prompter.texts, QStringList{IpIniMessage});

    prompter.answerFirst();
    EXPECT_EQ(prompter.texts, QStringList({IpIniMessage, CaptionIniMessage}));
    EXPECT_EQ(prompter.open.size(), 1u);

    // The last answered, the application's loop ends.
    bool timedOut = false;
    QTimer::singleShot(0, [&] { prompter.answerFirst(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    failsafe.start(5000);
    QApplication::exec();
    EXPECT_FALSE(timedOut) << "the program did not end after its last message";
    EXPECT_TRUE(prompter.open.empty());
    EXPECT_EQ(prompter.texts.size(), 2);
}

TEST_F(Startup, KilepesEndsTheProgram)
{
    auto program = start();
    ASSERT_TRUE(program->started);
    QTimer::singleShot(50, &program->window, [&] { program->window.quitAction()->trigger(); });
    EXPECT_TRUE(LoopEndsWithin(5000));
    EXPECT_TRUE(program->prompter.shown.empty());
    EXPECT_FALSE(program->monitor.isRunning());
}

TEST_F(Startup, StartingCreatesTodaysLogInAdatok)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
    auto program = start();
    ASSERT_TRUE(program->started);
    const QString expected =
        dir.filePath("Adatok/" +
                     QLocale::system().toString(program->clock.now().date(), QLocale::ShortFormat).replace('/', '-') +
                     "txt");
    QFile log(expected);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << expected.toStdString();
    EXPECT_EQ(log.readAll(),
              QByteArray("Datum;Ido;Helyszin1;Szenozor1Szenzor1_1;Helyszin2;Szenzor2Helyszin3;Szenzor3Helyszin4;"
                         "Szenzor4Helyszin5;Szenzor5Helyszin6;Szenzor6\r\n\r\n"));
}

// Whoever reads the program's output (a service log, a terminal) sees every
// message a box shows, one line each.
TEST_F(Startup, EveryFatalMessageIsAlsoOneLineOnStandardError)
{
    QFile::remove(dir.filePath("ip.ini"));
    QFile::remove(dir.filePath("caption.ini"));
    QTemporaryDir errDir;
    const QByteArray errPath = errDir.filePath("stderr").toLocal8Bit();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_NE(std::freopen(errPath.constData(), "w", stderr), nullptr);

    auto program = start();

    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QFile err(QString::fromLocal8Bit(errPath));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    // Each message on a line of its own; its detail (where and what to do)
    // follows on indented lines.
    const QStringList lines = QString::fromUtf8(err.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QStringList messages;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("  ")))
            messages << line;
    }
    EXPECT_EQ(messages, QStringList({IpIniMessage, CaptionIniMessage}));
    EXPECT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    EXPECT_EQ(program->prompter.texts(), QStringList({IpIniMessage, CaptionIniMessage}));
    EXPECT_TRUE(LoopEndsWithin(5000));
}
