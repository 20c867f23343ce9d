// "Súgó": the Hungarian manual in a window of its own (the manual page laid
// out by man where the manual is missing), and
// "Névjegy" with the version, the licence and where the files are; both
// opened from the menu as a user does and neither holding up the polls.
// Also the box a second copy of the program shows before it ends.
#include "started_window.h"

#include "app/about_box.h"
#include "app/service/command_line.h"
#include "app/manual_window.h"
#include "app/second_copy_box.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class HelpMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;9\r\n");
        WriteFile(dir.filePath("caption.ini"), "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
        WriteFile(dir.filePath("config.ini"), "30\r\n");
    }

    // Opens "Súgó" with a click on the menu bar and clicks the item.
    static void choose(MainWindow& window, QAction* item)
    {
        QMenuBar* bar = window.menuBar();
        QAction* help = bar->actions().value(3);
        ASSERT_NE(help, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help).center());
        QMenu* menu = help->menu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(HelpMenu, HoldsTheManualAndTheAboutBox)
{
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    const auto items = program.window.menuBar()->actions().value(3)->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], program.window.manualAction());
    EXPECT_EQ(items[0]->text().remove(u'&'), QStringLiteral("Kézikönyv"));
    EXPECT_EQ(items[1], program.window.aboutAction());
    EXPECT_EQ(items[1]->text().remove(u'&'), QStringLiteral("Névjegy…"));
}

TEST_F(HelpMenu, ManualShowsTheHungarianManual)
{
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    ASSERT_NO_FATAL_FAILURE(choose(program.window, program.window.manualAction()));
    ManualWindow* manual = program.window.manualWindow();
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the manual holds up the window";
    // Run from the build tree, the manual of the source tree.
    EXPECT_EQ(manual->shownFile(), QStringLiteral(DRAVON_SOURCE_DIR "/docs/manual/index.html"));
    const QString text = manual->text();
    // Its chapters, laid out: none of the HTML's tags.
    for (const char* part : {"Dravon5 checker – Kézikönyv", "Első indítás", "Keresés", "Riasztások",
                             "Levél és csevegő értesítések", "Prometheus és Grafana", "Hibaelhárítás"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<h2"))) << text.toStdString();
    // The polls go on meanwhile.
    EXPECT_TRUE(program.monitor.isRunning());

    // Chosen again, the same window comes to the front.
    manual->hide();
    ASSERT_NO_FATAL_FAILURE(choose(program.window, program.window.manualAction()));
    EXPECT_EQ(program.window.manualWindow(), manual);
    EXPECT_TRUE(manual->isVisible());
}

// Installed, the program finds the manual where the package puts it, beside
// its own folder: /usr/bin and /usr/share/doc under one prefix.
TEST(ManualWindowInstalled, LooksBesideTheProgramFirst)
{
    const QStringList files = ManualWindow::manualFiles(QStringLiteral("/opt/homero/bin"));
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.first(), QStringLiteral("/opt/homero/share/doc/dravon5-checker/kezikonyv/index.html"));
    // Outside the build tree, never the source tree's.
    EXPECT_EQ(files.size(), 1);

    // The first of the places that holds it is shown, and the pictures and
    // pages it links to are found beside it.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir(prefix.path()).mkpath("kezikonyv"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVON_SOURCE_DIR "/docs/manual/index.html"),
                            prefix.filePath("kezikonyv/index.html")));
    ManualWindow manual(nullptr, QStringLiteral("/nonexistent/man"),
                        {prefix.filePath("nincs/index.html"), prefix.filePath("kezikonyv/index.html")});
    manual.open();
    EXPECT_FALSE(manual.loading()) << "man was started although the manual is there";
    EXPECT_EQ(manual.shownFile(), prefix.filePath("kezikonyv/index.html"));
    EXPECT_TRUE(manual.text().contains(QStringLiteral("Első indítás")));
    manual.close();
}

// Without the manual, the manual page of this build laid out by man:
// section headings and the version, none of the page's roff requests, no
// terminal bold or underline.
TEST(ManualWindowWithoutManual, ShowsThePageLaidOutAsPlainText)
{
    const QByteArray all = qgetenv("LC_ALL");
    const bool hadAll = qEnvironmentVariableIsSet("LC_ALL");
    qputenv("LC_ALL", "C.UTF-8");
    ManualWindow manual(nullptr, QStringLiteral("man"), {QStringLiteral("/nonexistent/index.html")});
    manual.open();
    const bool done = QTest::qWaitFor([&] { return !manual.loading(); }, 20000);
    if (hadAll)
        qputenv("LC_ALL", all);
    else
        qunsetenv("LC_ALL");
    ASSERT_TRUE(done);
    EXPECT_TRUE(manual.shownFile().isEmpty());
    const QString text = manual.text();
    for (const char* part : {"DRAVON5-CHECKER(1)", "NAME", "HEADLESS MONITOR", "dravon5-checker " DRAVON_VERSION_TEXT})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(".SH"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(u'\b')));
    EXPECT_FALSE(text.contains(QChar(u'\x1b')));
    manual.close();
}

// Without the manual, the manual page in the user's language, as man would
// choose it: the Hungarian page when the language of messages is Hungarian.
TEST(ManualWindowLanguage, TheHungarianPageUnderAHungarianLanguage)
{
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "hu_HU.UTF-8");
    ManualWindow manual(nullptr, QStringLiteral("man"), {});
    manual.open();
    const bool done = QTest::qWaitFor([&] { return !manual.loading(); }, 20000);
    for (const Saved& variable : saved) {
        if (variable.set)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
    ASSERT_TRUE(done);
    const QString text = manual.text();
    for (const QString& part : {QStringLiteral("KAPCSOLÓK"), QStringLiteral("Dravon5 hálózati hőmérők figyelése"),
                                QStringLiteral("ÜZENETEK"), QStringLiteral("dravon5-checker " DRAVON_VERSION_TEXT)})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in\n" << text.toStdString();
    manual.close();
}

TEST(ManualWindowWithoutMan, SaysWhatIsMissing)
{
    const struct {
        const char* name;
        QString program;
        const char* says;
    } cases[] = {
        {"no man program", QStringLiteral("/nonexistent/man"), "man-db"},
        {"man fails", QStringLiteral("false"), "hibával"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualWindow manual(nullptr, c.program, {});
        manual.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manual.loading() && !manual.text().endsWith(u'…'); }, 10000));
        EXPECT_TRUE(manual.text().startsWith(QStringLiteral("A kézikönyv nem jeleníthető meg"))) << manual.text().toStdString();
        EXPECT_TRUE(manual.text().contains(QString::fromUtf8(c.says))) << manual.text().toStdString();
        EXPECT_TRUE(manual.text().contains(QStringLiteral("man dravon5-checker")));
    }
}

TEST_F(HelpMenu, AboutTellsTheVersionTheLicenceAndWhereTheFilesAre)
{
    const struct {
        const char* name;
        bool dataFolder;
    } cases[] = {
        {"logs in the working folder", false},
        {"logs in Adatok", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dataFolder) {
            ASSERT_TRUE(QDir(dir.path()).mkpath("Adatok"));
        }
        StartedWindow program(dir.path());
        ASSERT_TRUE(program.start());
        ASSERT_NO_FATAL_FAILURE(choose(program.window, program.window.aboutAction()));
        QMessageBox* box = program.window.aboutBox();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box holds up the window";
        const QString text = box->text();
        const QString logs = c.dataFolder ? dir.filePath("Adatok") : dir.path();
        for (const QString& part : {QStringLiteral("Dravon5 checker ") + ProgramVersion(), QStringLiteral("Licenc: "),
                                    QStringLiteral("Munkakönyvtár: ") + dir.path() + "\n",
                                    QStringLiteral("Napló: ") + logs + "\n"})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in\n" << text.toStdString();
        EXPECT_FALSE(box->iconPixmap().isNull());
        // Answered with the keyboard.
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }, 5000));
    }
}

TEST(ProgramIcon, IsDrawnFromTheBuiltInSvg)
{
    // Qt draws SVG with its SVG plugins (libqt6svg6); without them the
    // window would show the generic icon.
    const QIcon icon = ProgramIcon();
    EXPECT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    ASSERT_FALSE(image.isNull()) << "the SVG plugins are missing (scripts/install-deps.sh installs libqt6svg6)";
    // The thermometer's red bulb.
    EXPECT_EQ(image.pixelColor(50, 50), QColor(0xd2, 0x3b, 0x2e));
}

TEST(SecondCopyBox, TellsWhoHoldsTheFolderAndEndsWithAFailure)
{
    const QString refusal =
        QStringLiteral("A munkakönyvtárat (/srv/homerok) már egy másik Dravon5 checker használja (folyamat: 4242).");
    QString shown;
    QString title;
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000))
            return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        title = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(RefuseSecondCopy(refusal), ExitFailure);
    EXPECT_EQ(shown, refusal);
    EXPECT_EQ(title, QStringLiteral("Dravon5 checker"));
}
