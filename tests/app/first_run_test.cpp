// The window's first start in a folder without configuration files: the
// offer to set it up, answered with the mouse and the keyboard, the files
// it writes, and the polls that begin once ip.ini lists a device. A folder
// with one of the files keeps its failure boxes, on the real program.
#include "app/device_editor.h"
#include "app/first_run_setup.h"
#include "app/service/folder_setup.h"
#include "config/file_save.h"
#include "started_window.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Source = QStringLiteral(DRAVON_SOURCE_DIR);

// The program as main.cpp puts it together on a folder that has none of the
// files: the window not yet shown, and the offer.
struct FirstStart {
    explicit FirstStart(const QString& folder)
        : monitor(folder, clock, monotonic), window(monitor, prompter), setup(monitor, window, prompter)
    {
        QObject::connect(&setup, &FirstRunSetup::firstRunDone, [this] { ++editorHookCalls; });
        QObject::connect(&setup, &FirstRunSetup::firstRunDone, &window, &MainWindow::openDeviceEditor);
    }

    QPushButton* button(const QString& text) const
    {
        for (QAbstractButton* button : setup.offerBox()->buttons())
            if (button->text() == text)
                return qobject_cast<QPushButton*>(button);
        return nullptr;
    }

    QLabel* noDevicesLabel() const
    {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Nincs beállított eszköz.")))
                return label;
        return nullptr;
    }

    TestClock clock;
    TestMonotonicClock monotonic;
    Monitor monitor;
    RecordingPrompter prompter;
    MainWindow window;
    FirstRunSetup setup;
    int editorHookCalls = 0;
};

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
};

// How the user answers the offer.
struct Answer {
    const char* name;
    std::function<void(FirstStart&)> give;
};

} // namespace

TEST_F(FirstRun, TheOfferNamesTheFolderAndWritesNothingBeforeItIsAnswered)
{
    ASSERT_TRUE(IsUnconfiguredFolder(dir.path()));
    FirstStart program(dir.path());
    program.setup.offer();

    QMessageBox* box = program.setup.offerBox();
    ASSERT_NE(box, nullptr);
    QTRY_VERIFY(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Dravon5 checker"));
    EXPECT_TRUE(box->text().contains(dir.path())) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("nincs meg az ip.ini, a caption.ini és a config.ini")));
    EXPECT_EQ(box->buttons().size(), 2);
    ASSERT_NE(program.button(QStringLiteral("Beállítás")), nullptr);
    ASSERT_NE(program.button(QStringLiteral("Kilépés")), nullptr);
    // Instead of the three failure boxes.
    EXPECT_TRUE(program.prompter.shown.empty());
    EXPECT_FALSE(program.window.isVisible());
    EXPECT_FALSE(program.monitor.isRunning());
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

TEST_F(FirstRun, SettingUpWritesTheTemplatesOpensTheEditorAndPollsOnceIpIniListsADevice)
{
    const Answer answers[] = {
        {"a click on Beállítás",
         [](FirstStart& p) { QTest::mouseClick(p.button(QStringLiteral("Beállítás")), Qt::LeftButton); }},
        {"Return, Beállítás being the default",
         [](FirstStart& p) { QTest::keyClick(p.setup.offerBox(), Qt::Key_Return); }},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        FirstStart program(folder.path());
        program.setup.offer();
        QTRY_VERIFY(program.setup.offerBox() && program.setup.offerBox()->isVisible());
        answer.give(program);

        // The standard headings as the demo has them, byte for byte, and a
        // minute's period; the logs' folder; no ip.ini yet.
        QTRY_COMPARE(program.editorHookCalls, 1);
        const QByteArray captions = ReadFile(folder.filePath("caption.ini"));
        EXPECT_EQ(captions, ReadFile(Source + "/demo/caption.ini"));
        EXPECT_EQ(captions, ReadFile(Source + "/packaging/templates/caption.ini"));
        EXPECT_EQ(ReadFile(folder.filePath("config.ini")), QByteArray("60\r\n"));
        EXPECT_TRUE(QFileInfo(folder.filePath("Adatok")).isDir());
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("ip.ini")));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3)
            << "nothing left beside them";
        EXPECT_TRUE(program.prompter.shown.empty());
        ASSERT_NE(program.window.deviceEditor(), nullptr);
        EXPECT_TRUE(program.window.deviceEditor()->isVisible());

        // The window says there are no devices yet, and nothing polls.
        EXPECT_TRUE(program.window.isVisible());
        ASSERT_NE(program.noDevicesLabel(), nullptr);
        EXPECT_TRUE(program.noDevicesLabel()->isVisible());
        EXPECT_TRUE(program.noDevicesLabel()->text().contains(folder.path()));
        EXPECT_FALSE(program.monitor.isRunning());
        EXPECT_TRUE(program.setup.waitingForDevices());

        // An ip.ini still empty (a text editor that has just made it) is
        // waited past.
        WriteFile(folder.filePath("ip.ini"), QByteArray());
        program.setup.checkDeviceList();
        EXPECT_FALSE(program.monitor.isRunning());

        // Saved as the device editor saves: the polls begin by themselves.
        ASSERT_EQ(SaveFileWhole(PathBytes(folder.filePath("ip.ini")), "127.0.0.1;public;9\r\n"), std::nullopt);
        QTRY_VERIFY(program.monitor.isRunning());
        EXPECT_FALSE(program.setup.waitingForDevices());
        EXPECT_FALSE(program.noDevicesLabel()->isVisible());
        EXPECT_EQ(program.monitor.config().devices.size(), 1u);
        EXPECT_EQ(program.monitor.config().pollPeriodTicks, 60);
        QTRY_VERIFY(program.window.windowTitle().startsWith(CountdownPrefix));
        EXPECT_EQ(program.editorHookCalls, 1);
        EXPECT_TRUE(program.prompter.shown.empty());
        program.monitor.stop();
    }
}

TEST_F(FirstRun, TheDeviceSavedInTheEditorStartsThePolls)
{
    FirstStart program(dir.path());
    program.setup.offer();
    QTRY_VERIFY(program.setup.offerBox() && program.setup.offerBox()->isVisible());
    QTest::mouseClick(program.button(QStringLiteral("Beállítás")), Qt::LeftButton);
    QTRY_VERIFY(program.window.deviceEditor() && program.window.deviceEditor()->isVisible());
    DeviceEditor& editor = *program.window.deviceEditor();
    editor.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &editor);

    // The keyboard is in the new row's host cell; the rest as suggested.
    auto* host = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(editor.table()->isAncestorOf(host));
    QTest::keyClicks(host, QStringLiteral("127.0.0.1"));
    QTest::keyClick(host, Qt::Key_Return);
    ASSERT_TRUE(editor.saveButton()->isEnabled()) << editor.problem().toStdString();
    EXPECT_FALSE(program.monitor.isRunning());
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);

    // At once, not only when the folder's watch tells of the new file.
    EXPECT_TRUE(program.monitor.isRunning());
    EXPECT_FALSE(program.setup.waitingForDevices());
    ASSERT_EQ(program.monitor.config().devices.size(), 1u);
    EXPECT_EQ(program.monitor.config().devices[0].host, Text("127.0.0.1"));
    EXPECT_TRUE(ReadFile(dir.filePath("ip.ini")).startsWith("127.0.0.1;"));
    EXPECT_FALSE(program.noDevicesLabel()->isVisible());
    QTRY_VERIFY(program.window.windowTitle().startsWith(CountdownPrefix));
    EXPECT_TRUE(program.prompter.shown.empty());
    program.monitor.stop();
}

TEST_F(FirstRun, QuittingTheOfferEndsTheProgramAndWritesNothing)
{
    const Answer answers[] = {
        {"a click on Kilépés",
         [](FirstStart& p) { QTest::mouseClick(p.button(QStringLiteral("Kilépés")), Qt::LeftButton); }},
        {"Escape", [](FirstStart& p) { QTest::keyClick(p.setup.offerBox(), Qt::Key_Escape); }},
        {"closed by its frame", [](FirstStart& p) { p.setup.offerBox()->close(); }},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        FirstStart program(folder.path());
        program.setup.offer();
        QTRY_VERIFY(program.setup.offerBox() && program.setup.offerBox()->isVisible());
        // Answered from within the loop, as a user would.
        QTimer::singleShot(0, [&] { answer.give(program); });
        EXPECT_TRUE(LoopEndsWithin(5000));
        EXPECT_EQ(program.editorHookCalls, 0);
        EXPECT_FALSE(program.window.isVisible());
        EXPECT_FALSE(program.monitor.isRunning());
        EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

TEST_F(FirstRun, AFolderThatCannotBeSetUpSaysWhyAndTheProgramEnds)
{
    // A file where the logs' folder would go.
    WriteFile(dir.filePath("Adatok"), "x");
    FirstStart program(dir.path());
    program.setup.offer();
    QTRY_VERIFY(program.setup.offerBox() && program.setup.offerBox()->isVisible());
    QTimer::singleShot(0, [&] { QTest::mouseClick(program.button(QStringLiteral("Beállítás")), Qt::LeftButton); });
    EXPECT_TRUE(LoopEndsWithin(5000));

    ASSERT_EQ(program.prompter.shown.size(), 1u);
    const QString text = program.prompter.shown[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("A munkakönyvtár (%1) nem állítható be: a(z) Adatok nem hozható "
                                               "létre (")
                                    .arg(dir.path())))
        << text.toStdString();
    EXPECT_EQ(program.editorHookCalls, 0);
    EXPECT_FALSE(program.window.isVisible());
    EXPECT_FALSE(program.monitor.isRunning());
}

// The real program, in a folder with one of the three files: the failure
// boxes of the two missing, in file order, as always (each is also a line
// on standard error), and no offer.
TEST_F(FirstRun, AFolderWithOneOfTheFilesKeepsItsFailureBoxes)
{
    const QByteArray ipMessage = "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem "
                                 "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!";
    const QByteArray captionMessage = "A caption.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem "
                                      "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!";
    const QByteArray configMessage = "A config.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem "
                                     "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!";
    struct Case {
        const char* file;
        QByteArray contents;
        QByteArray lines;
    };
    const Case cases[] = {
        {"ip.ini", "127.0.0.1;public;9\r\n", captionMessage + "\n" + configMessage + "\n"},
        {"caption.ini", ReadFile(Source + "/demo/caption.ini"), ipMessage + "\n" + configMessage + "\n"},
        {"config.ini", "60\r\n", ipMessage + "\n" + captionMessage + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        WriteFile(folder.filePath(c.file), c.contents);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // No session bus to be told about: the boxes' lines are all it writes.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("XDG_RUNTIME_DIR");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(DRAVON_CHECKER_BINARY), {"--dir", folder.path()});
        ASSERT_TRUE(program.waitForStarted(5000));
        QByteArray err;
        // The messages' lines, without their details' indented lines.
        const auto messageLines = [&err] {
            QByteArray lines;
            for (const QByteArray& line : err.split('\n'))
                if (!line.isEmpty() && !line.startsWith("  "))
                    lines += line + '\n';
            return lines;
        };
        // The boxes stay open until answered; their lines come at once.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                program.waitForReadyRead(50);
                err += program.readAllStandardError();
                return messageLines().count('\n') >= 2;
            },
            15000));
        program.kill();
        program.waitForFinished(5000);
        err += program.readAllStandardError();
        EXPECT_EQ(messageLines().toStdString(), c.lines.toStdString());
        // Nothing was set up: only the file given and the day's log.
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(c.file == QByteArray("caption.ini") ? "config.ini"
                                                                                           : "caption.ini")));
    }
}
