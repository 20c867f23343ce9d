// The window's notifications driven as a user would: "Beállítások →
// Értesítések…" filled in, "Próba" delivering to a real SMTP server (and
// saying exactly why not with a wrong password), the settings written with
// the password in a file of its own, mode 0600; an alarm whose mail does
// not go out marked under the grid until a delivery on that channel
// succeeds.
#include "app/events_window.h"
#include "app/notification_dialog.h"
#include "app/silence_dialog.h"
#include "tests/alarm/notification_servers.h"
#include "tests/app/started_window.h"
#include "tests/support/scripted_agent.h"
#include "support/test_files.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Sets up a working folder, a scripted device agent and a local SMTP server, then drives the
// started program through its window and checks the outcome in dialogs, monitor and files. The
// fixture serves the two mail tests; the acknowledgement and silence tests build a similar folder
// themselves and need no mail server. In each test the ini files are written before StartedWindow
// is created on the folder. Actions are then triggered through the window's accessors. Mail
// deliveries, polls and event queries finish later, so those results are waited for with qWaitFor,
// which keeps the event loop running; silences and acknowledgements are read back from the monitor
// at once.
class NotificationWindow : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
    // That is why smtp may be null in TearDown but not in a test.
    void SetUp() override
    {
        if (!HasNotificationServers())
            GTEST_SKIP() << "needs openssl and python3-aiosmtpd (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(dir.isValid() && certificate.ok());
        // Nothing listens at this path in the fresh folder, so a connection to the session bus
        // fails instead of reaching the desktop of whoever runs the tests.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
        // The password file is written below this folder, so the user's own configuration stays
        // untouched.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        // The accented password makes the test cover its encoding too, both at the server's login
        // and in the password file.
        smtp = SmtpServer(certificate, "dravon", QStringLiteral("jó-jelszó-Ő"));
        ASSERT_NE(smtp->port(), 0);
        // Sensor 1 reads 21, over its bound of 20: an alarm at the first poll.
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        // The polling interval, one second, keeps the wait for the first alarm short.
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        // The third field is empty, so only the upper bound of 20 is set for sensor 1 of device 1.
        WriteFile(dir.filePath("riasztas.ini"), "1;1;;20\r\n");
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    void fill(NotificationDialog& dialog, const QString& password)
    {
        dialog.mailEnabled()->setChecked(true);
        dialog.mailServer()->setText(QStringLiteral("127.0.0.1"));
        dialog.mailSecurityBox()->setCurrentIndex(0);
        // Set after the security choice, so that whatever the choice does to the port, the
        // server's own port is the one that stays.
        dialog.mailPort()->setValue(smtp->port());
        dialog.mailUser()->setText(QStringLiteral("dravon"));
        dialog.mailPassword()->setText(password);
        dialog.mailFrom()->setText(QStringLiteral("dravon5@example.com"));
        dialog.mailTo()->setText(QStringLiteral("gepterem@example.com"));
        dialog.mailCaFile()->setText(certificate.cert());
    }

    // Members are destroyed in reverse order: the server goes first, then the agent and the
    // certificate, and the folder last, when nothing above it needs its files.
    QTemporaryDir dir;
    TestCertificate certificate;
    ScriptedAgent agent{NewThermometer(2, "Szerverterem")};
    // Created in SetUp only once the needed tools are known to be present, hence a pointer.
    std::unique_ptr<ScriptServer> smtp;
};

} // namespace

TEST_F(NotificationWindow, TheTestButtonSaysWhatHappenedAndSavingKeepsThePasswordPrivate)
{
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    program.window.notificationsAction()->trigger();
    // The same pointer is used after saving and opening again, so this relies on the window hiding
    // its dialog and reusing it.
    NotificationDialog* dialog = program.window.notificationDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());

    fill(*dialog, QStringLiteral("rossz"));
    QTest::mouseClick(dialog->mailTestButton(), Qt::LeftButton);
    // The click only starts the delivery; the verdict arrives later through the event loop, within
    // 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->mailResult()->text().startsWith("Nem ment ki"); }, 20000))
        << dialog->mailResult()->text().toStdString();
    EXPECT_TRUE(dialog->mailResult()->text().contains(
        QStringLiteral("a(z) 127.0.0.1:%1 nem fogadta el a felhasználónevet vagy a jelszót").arg(smtp->port())))
        << dialog->mailResult()->text().toStdString();

    dialog->mailPassword()->setText(QStringLiteral("jó-jelszó-Ő"));
    QTest::mouseClick(dialog->mailTestButton(), Qt::LeftButton);
    // The refusal may still be on display right after the click, so the wait is for the word of
    // success and not for just any text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->mailResult()->text().startsWith("Kiment"); }, 20000))
        << dialog->mailResult()->text().toStdString();
    // The dialog's word is not enough: the server itself must hold the message.
    EXPECT_FALSE(smtp->taken(1, "eml").isEmpty());

    // A successful save closes the dialog. If it stays open, problem() gives the reason in the
    // failure message.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible()) << dialog->problem().toStdString();
    const QString secret = dir.filePath("config/dravon5-checker/email-jelszo");
    const QByteArray settings = ReadFile(dir.filePath("beallitasok.ini"));
    // The line break belongs to the match, so the value must be exactly this path with nothing
    // after it.
    EXPECT_TRUE(settings.contains("jelszo_fajl = " + secret.toUtf8() + "\n")) << settings.toStdString();
    EXPECT_FALSE(settings.contains("jó-jelszó"));
    // The file holds the password in UTF-8 and ends with one line break.
    EXPECT_EQ(ReadFile(secret), QStringLiteral("jó-jelszó-Ő\n").toUtf8());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &info), 0);
    // st_mode also carries the file type, so it is masked down to the permission bits before
    // comparing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("config/dravon5-checker")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Opened again, it shows what was saved, never the password.
    program.window.notificationsAction()->trigger();
    EXPECT_EQ(dialog->mailServer()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog->mailPassword()->text(), QString());
}

TEST_F(NotificationWindow, AnAlarmWhoseMailDidNotGoOutIsMarkedUntilOneGoesOut)
{
    // The server refuses this password, so the alarm's mail fails until the dialog is given the
    // right one.
    WriteFile(dir.filePath("jelszo"), "rossz\n");
    WriteFile(dir.filePath("beallitasok.ini"),
              "[email]\nkiszolgalo = 127.0.0.1\nport = " + QByteArray::number(smtp->port()) +
                  "\nfelhasznalo = dravon\njelszo_fajl = jelszo\nfelado = dravon5@example.com\n"
                  "cimzettek = gepterem@example.com\nca_fajl = " + certificate.cert().toUtf8() + "\n");
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    // The accessor may return null until there is something to tell, so the pointer is waited for
    // before its text is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.window.notificationLine() != nullptr; }, 20000));
    EXPECT_EQ(program.window.notificationLine()->text(), QStringLiteral("Az értesítés nem ment ki (email)"));
    EXPECT_TRUE(program.window.notificationLine()->isVisible());
    EXPECT_EQ(program.monitor.failingNotificationChannels(), QStringList{QStringLiteral("email")});

    // The password put right in the dialog; its test delivers, and the mark goes.
    program.window.notificationsAction()->trigger();
    NotificationDialog* dialog = program.window.notificationDialog();
    // Only the password is typed; server, port and addresses come from the settings file written
    // above.
    dialog->mailPassword()->setText(QStringLiteral("jó-jelszó-Ő"));
    // The dialog is not saved in this test, so the successful test delivery alone must clear the
    // mark.
    QTest::mouseClick(dialog->mailTestButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->mailResult()->text().startsWith("Kiment"); }, 20000))
        << dialog->mailResult()->text().toStdString();
    // The label is hidden, not deleted, so it can still be asked.
    EXPECT_FALSE(program.window.notificationLine()->isVisible());
    EXPECT_TRUE(program.monitor.failingNotificationChannels().isEmpty());

    // Acknowledged from the window by its user; "Nézet → Események…" shows
    // the alarm, the mail that did not go out and the acknowledgement.
    qputenv("USER", "kovacs.eva");
    // USER was set after the program started, so the name must be read at the moment of
    // acknowledging.
    program.window.acknowledgeAction()->trigger();
    program.window.eventsAction()->trigger();
    EventsWindow* events = program.window.eventsWindow();
    ASSERT_NE(events, nullptr);
    // Joins column 1, the kind, and column 5, the person, of each row. An event without a person
    // ends in a bare bar, as in "riasztás|".
    const auto kinds = [&] {
        QStringList shown;
        for (int row = 0; row < events->table()->rowCount(); ++row)
            shown << events->table()->item(row, 1)->text() + u'|' + events->table()->item(row, 5)->text();
        return shown;
    };
    // Asked again each time an answer has come, until the store's thread has
    // written the acknowledgement.
    int asked = 0;
    int answered = 0;
    QObject::connect(events, &EventsWindow::refreshed, [&] { ++answered; });
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Holds back a new query while one is unanswered. At first both counters are 0, so the
        // table is checked and, if the row is missing, asked becomes 1; the next check waits until
        // answered is 1 too.
        if (answered < asked)
            return false;
        if (kinds().contains(QStringLiteral("nyugtázva|kovacs.eva")))
            return true;
        ++asked;
        events->refresh();
        return false;
    }, 10000)) << kinds().join(u',').toStdString();
    EXPECT_TRUE(kinds().contains(QStringLiteral("riasztás|")));
    EXPECT_TRUE(kinds().contains(QStringLiteral("értesítés nem ment ki|")));
    // Newest first.
    EXPECT_EQ(kinds().value(0), QStringLiteral("nyugtázva|kovacs.eva"));
}

// The row menu's acknowledgements (it also offers the device's silence).
QList<QAction*> AcknowledgeItems(QMenu* menu)
{
    // The actions still belong to the menu they came from, so the caller must be done with them
    // before deleting it.
    QList<QAction*> items;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("Nyugtázás: ")))
            items << action;
    }
    return items;
}

// Two open alarms of one device: its row's menu lists both, and one is
// acknowledged by the window's user with a comment, the other left open.
TEST(AcknowledgementByName, OneAlarmFromTheRowsMenuWithAComment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
    qputenv("USER", "kovacs.eva");
    ScriptedAgent agent(NewThermometer(2, "Szerverterem"));
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
    WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    // Both sensors get an upper bound of 5, which both readings exceed, giving two alarms on one
    // row.
    WriteFile(dir.filePath("riasztas.ini"), "1;1;;5\r\n1;2;;5\r\n");
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.monitor.alarmProblems().size() == 2; }, 20000));

    // Row 0 is the first device here; the heading row is not counted.
    QMenu* menu = program.window.rowMenu(0);
    const QList<QAction*> items = AcknowledgeItems(menu);
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->text().startsWith(QStringLiteral("Nyugtázás: Szerverterem, "))) << items[0]->text().toStdString();
    // The second item must belong to the second open alarm: problems[1] is expected to be
    // acknowledged below, and problems[0] not.
    items[1]->trigger();
    // Deleted only after the trigger, since items points into it.
    delete menu;
    // trigger() has already returned with the question still open, so the dialog does not block
    // and the test can fill it in.
    QInputDialog* ask = program.window.acknowledgeDialog();
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->labelText().startsWith(QStringLiteral("Nyugtázó: kovacs.eva")));
    ask->setTextValue(QStringLiteral("hűtés javítva"));
    ask->accept();

    const std::vector<AlarmChange> problems = program.monitor.alarmProblems();
    // Acknowledging does not close an alarm: both stay listed and only the flag differs.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_FALSE(problems[0].acknowledged);
    EXPECT_TRUE(problems[1].acknowledged);
    // The menu is requested afresh, and offers only the alarm that is still unacknowledged.
    EXPECT_EQ(AcknowledgeItems(program.window.rowMenu(0)).size(), 1);

    program.window.eventsAction()->trigger();
    EventsWindow* events = program.window.eventsWindow();
    int asked = 0;
    int answered = 0;
    QObject::connect(events, &EventsWindow::refreshed, [&] { ++answered; });
    // Returns the first acknowledgement among the shown events, or an empty event, whose empty
    // kind means none has arrived yet.
    const auto acknowledged = [&] {
        for (const StoredEvent& event : events->shown()) {
            if (event.kind == QLatin1String("acknowledged"))
                return event;
        }
        return StoredEvent{};
    };
    // One query at a time, as in the mail test: the list is looked at first, and asked for again
    // only when the previous answer is in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (answered < asked)
            return false;
        if (!acknowledged().kind.isEmpty())
            return true;
        ++asked;
        events->refresh();
        return false;
    }, 10000));
    EXPECT_EQ(acknowledged().who, QStringLiteral("kovacs.eva"));
    EXPECT_EQ(acknowledged().text, QStringLiteral("hűtés javítva"));
    // Confirms that the stored event belongs to the sensor behind the second menu item.
    EXPECT_EQ(acknowledged().sensor, 2);
}

// A device silenced from its row's menu for maintenance: the alarm still
// shows, the silence is told under the grid, and the menu ends it.
TEST(SilenceFromTheWindow, ARowsMenuSilencesItsDeviceAndEndsTheSilence)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
    qputenv("USER", "kovacs.eva");
    ScriptedAgent agent(NewThermometer(2, "Szerverterem"));
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
    WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    WriteFile(dir.filePath("riasztas.ini"), "1;1;;5\r\n");
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.monitor.alarmProblems().size() == 1; }, 20000));
    // A copy, so the same alarm can be put to isSilenced before, during and after the silence.
    const AlarmChange problem = program.monitor.alarmProblems()[0];
    EXPECT_FALSE(program.monitor.isSilenced(problem));

    // Builds the menu anew on each call, because its entries depend on whether the device is
    // silenced at that moment. The return type is spelled out since nullptr and QAction* would
    // otherwise be deduced as different types.
    const auto item = [&](const QString& text) -> QAction* {
        QMenu* menu = program.window.rowMenu(0);
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    EXPECT_EQ(item(QStringLiteral("Némítás vége")), nullptr);
    QAction* silence = item(QStringLiteral("Némítás…"));
    ASSERT_NE(silence, nullptr);
    silence->trigger();
    SilenceDialog* dialog = program.window.silenceDialog();
    ASSERT_NE(dialog, nullptr);
    // The choice carries the device's number counted from 1, while silencedDevice below gives its
    // index counted from 0.
    EXPECT_EQ(dialog->deviceChoice()->currentData().toString(), QStringLiteral("1"));
    // The preselected length is left alone, so the silence made below must last 2 × 3600 = 7200
    // seconds.
    EXPECT_EQ(dialog->lengthChoice()->currentText(), QStringLiteral("2 óra"));
    dialog->reasonField()->setText(QStringLiteral("2 óra karbantartás"));
    dialog->accept();

    ASSERT_EQ(program.monitor.silences().size(), 1u);
    const Silence made = program.monitor.silences()[0];
    EXPECT_EQ(made.who, QStringLiteral("kovacs.eva"));
    EXPECT_EQ(made.reason, QStringLiteral("2 óra karbantartás"));
    EXPECT_EQ(made.until - made.from, 7200);
    EXPECT_EQ(program.monitor.silencedDevice(made), 0);
    EXPECT_TRUE(program.monitor.isSilenced(problem));
    // Still shown: the alarm stays among the problems.
    EXPECT_EQ(program.monitor.alarmProblems().size(), 1u);
    ASSERT_NE(program.window.silenceLine(), nullptr);
    EXPECT_TRUE(program.window.silenceLine()->text().startsWith(
        QStringLiteral("Némítva: 1. 127.0.0.1:%1, ").arg(agent.port())))
        << program.window.silenceLine()->text().toStdString();
    EXPECT_TRUE(program.window.silenceLine()->text().endsWith(QStringLiteral("(2 óra karbantartás)")));
    // Kept in the working folder for a restart.
    EXPECT_TRUE(QFile::exists(dir.filePath("nemitasok.json")));

    QAction* end = item(QStringLiteral("Némítás vége"));
    ASSERT_NE(end, nullptr);
    end->trigger();
    EXPECT_TRUE(program.monitor.silences().empty());
    EXPECT_FALSE(program.monitor.isSilenced(problem));
    // Here the label remains and its text is emptied, so the pointer can still be used.
    EXPECT_TRUE(program.window.silenceLine()->text().isEmpty());

    // The menu bar's entry silences every device.
    program.window.silenceAction()->trigger();
    ASSERT_NE(program.window.silenceDialog(), nullptr);
    // No row was chosen, so the dialog starts on "all" and is accepted unchanged.
    EXPECT_EQ(program.window.silenceDialog()->deviceChoice()->currentData().toString(), QStringLiteral("all"));
    program.window.silenceDialog()->accept();
    ASSERT_EQ(program.monitor.silences().size(), 1u);
    // -1 stands for every device, where a single device gives its index.
    EXPECT_EQ(program.monitor.silencedDevice(program.monitor.silences()[0]), -1);
    EXPECT_TRUE(program.monitor.isSilenced(problem));
}
