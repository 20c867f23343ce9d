#include "core/clock.h"
#include "app/main_window.h"
#include "display/string_grid.h"
#include "snmp/snmp_devices.h"
#include "support/recording_prompter.h"
#include "support/rerun_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class FixedClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)); }
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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

    std::unique_ptr<Form1> Start() { return std::make_unique<Form1>(state, prompter, clock, dir.path()); }

    // Runs the message loop until the application quits or the time runs
    // out; true when it quit.
    static bool LoopEndsWithin(int ms)
    {
        // A timer that goes with the call: one left pending would fire in a
        // later test's loop.
        bool timedOut = false;
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        failsafe.start(ms);
        QApplication::exec();
        return !timedOut;
    }

    QTemporaryDir dir;
    MonitorState state;
    RecordingPrompter prompter;
    FixedClock clock;
};

} // namespace

TEST_F(Startup, BuildsTheWindowFromTheConfiguration)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    auto form = Start();
    form->show();
    QApplication::processEvents();

    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dravon5 checker"));
    // Where it fits, the window keeps its size and is centred on the screen.
    EXPECT_EQ(form->frameGeometry(), QRect(191, 310, 1537, 459));

    EXPECT_EQ(form->StringGrid1->geometry(), QRect(0, 0, 1500, 361));
    EXPECT_EQ(form->StringGrid1->RowCount(), 10);
    EXPECT_FALSE(form->StringGrid1->verticalScrollBar()->isVisible());
    EXPECT_FALSE(form->StringGrid1->horizontalScrollBar()->isVisible());
    EXPECT_EQ(form->StringGrid1->Cell(0, 0), Text("Eszk\xC3\xB6z"));
    EXPECT_EQ(form->StringGrid1->Cell(13, 0), Text("\xC3\x81llapot"));
    EXPECT_EQ(form->StringGrid1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form->StringGrid1->font().pixelSize(), 16);
    EXPECT_EQ(form->font().pixelSize(), 11);

    // Menu titles are compared without their keyboard mnemonics.
    const auto menus = form->MainMenu1->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text().remove(u'&'), QStringLiteral("Fájl"));
    EXPECT_EQ(menus[1]->text().remove(u'&'), QStringLiteral("Nézet"));
    EXPECT_EQ(menus[2]->text().remove(u'&'), QStringLiteral("Súgó"));
    const auto items = form->Fjl1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral(" "));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Kilépés"));
    EXPECT_TRUE(form->Sg1->actions().isEmpty());

    EXPECT_TRUE(form->Timer1.isActive());
    EXPECT_EQ(form->Timer1.interval(), 1000);
    EXPECT_EQ(state.PollPeriodTicks, 30);
    EXPECT_EQ(state.DeviceCount, 1);
}

TEST_F(Startup, ResizingWritesTheHeadingsAgainAndFitsTheGridIntoTheWindow)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    auto form = Start();
    form->show();
    QApplication::processEvents();
    form->StringGrid1->SetCell(3, 0, "elrontva");
    form->resize(900, 250);
    QApplication::processEvents();
    EXPECT_EQ(form->StringGrid1->Cell(3, 0), Text("N2"));
    // A window too small for the grid shows as much of it as fits, with
    // scroll bars to reach the rest.
    const QWidget* contents = form->centralWidget();
    EXPECT_EQ(form->StringGrid1->geometry(), QRect(0, 0, 900, contents->height()));
    EXPECT_TRUE(form->StringGrid1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form->StringGrid1->verticalScrollBar()->isVisible());

    form->resize(1600, 600);
    QApplication::processEvents();
    EXPECT_EQ(form->StringGrid1->geometry(), QRect(0, 0, 1500, 361));
    EXPECT_FALSE(form->StringGrid1->horizontalScrollBar()->isVisible());
}

TEST_F(Startup, AFailingLoaderShowsItsMessageAndTheProgramEndsWhenTheLoopStarts)
{
    QFile::remove(dir.filePath("ip.ini"));
    auto form = Start();

    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].title, QStringLiteral("Dravon5 checker"));
    EXPECT_EQ(prompter.shown[0].icon, MessageIcon::None);
    EXPECT_EQ(prompter.shown[0].text,
              QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"));
    // The later loaders still ran and the start-up went on.
    EXPECT_EQ(state.PollPeriodTicks, 30);
    EXPECT_EQ(form->StringGrid1->Cell(0, 0), Text("Eszk\xC3\xB6z"));
    EXPECT_TRUE(form->TerminateRequested());
    EXPECT_TRUE(form->IdSNMP1->IsShutDown());

    form->show();
    EXPECT_TRUE(LoopEndsWithin(5000));
    EXPECT_EQ(state.TickCount, 0) << "no poll may run on the way out";
}

TEST_F(Startup, EachFailingLoaderReportsItselfInOrder)
{
    QFile::remove(dir.filePath("ip.ini"));
    QFile::remove(dir.filePath("caption.ini"));
    WriteFile(dir.filePath("config.ini"), "30 \r\n");
    auto form = Start();
    EXPECT_EQ(prompter.Texts(),
              QStringList({QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"),
                           QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"),
                           QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető "
                                          "legyen és a fájl ne tartalmazzon felesleges üres sorokat!")}));
}

TEST_F(Startup, KilepesEndsTheProgram)
{
    auto form = Start();
    form->show();
    QTimer::singleShot(50, form.get(), [&] { form->Kilps1->trigger(); });
    EXPECT_TRUE(LoopEndsWithin(5000));
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(Startup, ShowingTheWindowCreatesTodaysLogInAdatok)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
    auto form = Start();
    form->show();
    QApplication::processEvents();
    const QString expected = dir.filePath("Adatok/" + QLocale::system().toString(clock.Now().date(), QLocale::ShortFormat)
                                                             .replace('/', '-') + "txt");
    QFile log(expected);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << expected.toStdString();
    EXPECT_EQ(log.readAll(),
              QByteArray("Datum;Ido;Helyszin1;Szenozor1Szenzor1_1;Helyszin2;Szenzor2Helyszin3;Szenzor3Helyszin4;"
                         "Szenzor4Helyszin5;Szenzor5Helyszin6;Szenzor6\r\n\r\n"));
}

TEST_F(Startup, EveryMessageIsAlsoOneLineOnStandardError)
{
    auto form = Start();
    QTemporaryDir errDir;
    const QByteArray errPath = errDir.filePath("stderr").toLocal8Bit();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_NE(std::freopen(errPath.constData(), "w", stderr), nullptr);

    form->ShowMessage(QStringLiteral("Socket Error # 11001\nHost not found."), MessageIcon::Error);
    form->ShowMessage(QStringLiteral("A config.ini fájl nem tölthető be!"), MessageIcon::None);

    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QFile err(QString::fromLocal8Bit(errPath));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(err.readAll()),
              QStringLiteral("Socket Error # 11001 Host not found.\nA config.ini fájl nem tölthető be!\n"));
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("Socket Error # 11001\nHost not found."));
}
