// The real message boxes: the modal one of the failures that end the
// program and the one of a device's error, which blocks nothing.
#include "app/device_error_boxes.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "core/device_queries.h"
#include "core/quiet_qt_messages.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"
#include "started_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

QList<QMessageBox*> OpenBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes << box;
    return boxes;
}

// How far the box's centre is from the screen's.
QPoint OffCentre(const QWidget& box)
{
    return box.frameGeometry().center() - QGuiApplication::primaryScreen()->geometry().center();
}

// Standard error, caught for as long as the object lives.
class CaughtStandardError {
public:
    CaughtStandardError() : path_(dir_.filePath("stderr").toLocal8Bit())
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        EXPECT_NE(std::freopen(path_.constData(), "w", stderr), nullptr);
    }
    ~CaughtStandardError() { release(); }
    QString release()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        QFile file(QString::fromLocal8Bit(path_));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
    int saved_ = -1;
};

// Devices that fail the first request of every turn, each with the error
// the test gives it for that poll. The replies come from the event loop,
// as a channel's do.
class FailingDevices final : public DeviceQueries {
public:
    explicit FailingDevices(std::function<QString(int device, int poll)> error) : error_(std::move(error)) {}

    void ask(int device, QueryKind, const Text&, const Text&, const QByteArray&, int, Done done) override
    {
        QueryReply reply;
        reply.error = error_(device, polls);
        QMetaObject::invokeMethod(&context_, [done = std::move(done), reply] { done(reply); }, Qt::QueuedConnection);
    }
    void cancel(int) override {}
    void beginPoll() override { ++polls; }
    void shutdown() override {}

    int polls = 0;

private:
    std::function<QString(int, int)> error_;
    QObject context_;
};

} // namespace

TEST(MessageBoxes, TheLongConfigurationMessageIsWrappedAndCentredOnTheScreen)
{
    const QString text = QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                        "elérhető legyen és a fájl ne tartalmazzon felesleges üres sorokat!");
    QtMessagePrompter prompter;
    bool closed = false;
    prompter.show(nullptr, QStringLiteral("Dravon5 checker"), text, [&] { closed = true; });
    // The call returns at once; the box is open and waits for its answer.
    EXPECT_FALSE(closed);
    QApplication::processEvents();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QPointer<QMessageBox> watched(box);

    EXPECT_EQ(box->windowTitle(), QStringLiteral("Dravon5 checker"));
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    // The text is wrapped, so the box is narrower than the text on one
    // line; it is centred by the size it has.
    EXPECT_LT(box->width(), QFontMetrics(QApplication::font()).horizontalAdvance(text));
    EXPECT_LE(std::abs(OffCentre(*box).x()), 1);
    EXPECT_LE(std::abs(OffCentre(*box).y()), 1);

    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(closed);
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 2000);
}

// A start that fails shows its real boxes one after the other, no window,
// and the program ends once the last box is answered: answering one box
// (the only window then) must not end the program before the next is seen.
TEST(MessageBoxes, TheBoxesOfAFailedStartComeOneAfterAnotherThenTheProgramEnds)
{
    QTemporaryDir dir;   // none of the three files
    TestClock clock;
    TestMonotonicClock monotonic;
    Monitor monitor(dir.path(), clock, monotonic);
    QtMessagePrompter prompter;
    MainWindow window(monitor, prompter);
    const QtMessageHandler previous = qInstallMessageHandler(QuietQtMessages);
    CaughtStandardError err;
    ASSERT_FALSE(monitor.start());

    // Answers whatever box is open, the way a user would: one at a time.
    QStringList answered;
    int openAtOnce = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        openAtOnce = std::max<int>(openAtOnce, OpenBoxes().size());
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answered << box->text();
        box->button(QMessageBox::Ok)->click();
    });
    user.start(20);
    const bool ended = LoopEndsWithin(10000);
    user.stop();
    err.release();
    qInstallMessageHandler(previous);

    EXPECT_TRUE(ended) << "the program did not end after its last box";
    EXPECT_EQ(answered,
              QStringList({QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"),
                           QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"),
                           QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!")}));
    EXPECT_EQ(openAtOnce, 1);
    EXPECT_FALSE(window.isVisible());
}

// One box per device at most, showing the latest error of that device: a
// device whose error changes at every poll does not bury the screen in
// boxes. The boxes block neither the loop nor the poll.
TEST(MessageBoxes, EachDeviceHasOneBoxShowingItsLatestErrorAndThePollsGoOn)
{
    const QString refused = QStringLiteral("Socket Error # 10061\nConnection refused.");
    // The second device's error names a reading that differs at every poll.
    const auto changing = [](int poll) {
        return QStringLiteral("'%1,5x' is not a valid floating point value").arg(poll);
    };
    FailingDevices devices([&](int device, int poll) { return device == 0 ? refused : changing(poll); });

    QTemporaryDir dir;
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;161\r\n127.0.0.2;public;161\r\n");
    WriteFile(dir.filePath("caption.ini"), "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    StartedWindow program(dir.path(), devices);
    MainWindow& window = program.window;

    // Told of an error, the window opens its box from the application's
    // loop, after the poll has its control back: nothing is open yet when
    // the telling returns.
    int told = 0;
    bool openedWhileTold = false;
    QObject::connect(&program.monitor, &Monitor::deviceError, [&](int device, const QString&) {
        ++told;
        if (told <= 2 && (window.errorBoxes().box(device) || QApplication::activeModalWidget()))
            openedWhileTold = true;
    });

    // Qt's own warnings stay quiet, as in the program.
    const QtMessageHandler previous = qInstallMessageHandler(QuietQtMessages);
    CaughtStandardError err;
    ASSERT_TRUE(program.start());

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.errorBoxes().box(0) && window.errorBoxes().box(1); }, 10000));
    EXPECT_FALSE(openedWhileTold);
    const QString firstChanging = changing(1) + ".";
    ASSERT_EQ(OpenBoxes().size(), 2);
    QPointer<QMessageBox> refusedBox = window.errorBoxes().box(0);
    QPointer<QMessageBox> changingBox = window.errorBoxes().box(1);
    for (QMessageBox* box : {refusedBox.data(), changingBox.data()}) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Dravon5 checker"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_LE(std::abs(OffCentre(*box).x()), 1);
        EXPECT_LE(std::abs(OffCentre(*box).y()), 1);
    }
    EXPECT_EQ(refusedBox->text(), refused);
    EXPECT_EQ(changingBox->text(), firstChanging);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // With both boxes open the polls go on; the same error again and a new
    // error each end up in the box already open.
    const int firstPoll = devices.polls;
    const QString laterChanging = changing(firstPoll + 2) + ".";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changingBox && changingBox->text() == laterChanging; }, 10000))
        << "the poll stopped, or the box kept an old text";
    EXPECT_EQ(OpenBoxes().size(), 2);
    EXPECT_EQ(window.errorBoxes().box(0), refusedBox.data());
    EXPECT_EQ(window.errorBoxes().box(1), changingBox.data());
    EXPECT_EQ(refusedBox->text(), refused);
    for (int row : {1, 2}) {
        EXPECT_EQ(window.grid()->cell(13, row), Text(" Hiba! ")) << row;
        EXPECT_EQ(window.grid()->style(13, row), CellStyles::Failed) << row;
    }

    // Answered, the box goes; the device's next error opens a new one.
    refusedBox->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusedBox.isNull(); }, 2000));
    EXPECT_EQ(OpenBoxes().size(), 1);
    EXPECT_EQ(window.errorBoxes().texts(), QStringList{changingBox->text()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.errorBoxes().box(0) != nullptr; }, 10000));
    EXPECT_EQ(window.errorBoxes().box(0)->text(), refused);
    EXPECT_EQ(OpenBoxes().size(), 2);
    program.monitor.stop();

    // Standard error tells the start, then each device's error with its
    // line and host, once while it holds: the refusal once, and the error
    // that changes only in the device's text once too (its repeats are
    // counted, not written at every poll, so a device cannot fill the
    // journal), each line whole.
    const QString written = err.release();
    qInstallMessageHandler(previous);
    QStringList lines = written.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.takeFirst().startsWith(QStringLiteral("A Dravon5 checker elindult. ")));
    ASSERT_GE(told / 2, 3) << "the changing error came at several polls";
    const QStringList expected{QStringLiteral("ip.ini 1. sor, 127.0.0.1: hiba: Socket Error # 10061 Connection refused."),
                               QStringLiteral("ip.ini 2. sor, 127.0.0.2: hiba: ") + changing(1) + "."};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(program.prompter.shown.empty()) << "no modal box";
}

// Every box keeps its fixed text and shows under it where the fault is and
// what to do: the modal box of a file that cannot be taken names the file's
// full path and line, a device's box its line in ip.ini and its host; and
// standard error carries the same detail, indented under the message.
TEST(MessageBoxes, EveryBoxShowsWhereTheFaultIsAndWhatToDo)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;161\r\n127.0.0.1:161;public\r\n");
    WriteFile(dir.filePath("caption.ini"), "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    const QString fileWhere = dir.filePath("ip.ini") +
                              QStringLiteral(", 2. sor: a port kettősponttal a gép után áll (\"127.0.0.1:161\"), "
                                             "nem a harmadik mezőben.");
    {
        TestClock clock;
        TestMonotonicClock monotonic;
        Monitor monitor(dir.path(), clock, monotonic);
        QtMessagePrompter prompter;
        MainWindow window(monitor, prompter);
        const QtMessageHandler previous = qInstallMessageHandler(QuietQtMessages);
        CaughtStandardError err;
        ASSERT_FALSE(monitor.start());
        QApplication::processEvents();
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                              "elérhető legyen és a fájl ne tartalmazzon felesleges üres sorokat!"));
        const QStringList detail = box->informativeText().split(QLatin1Char('\n'));
        ASSERT_EQ(detail.size(), 2) << box->informativeText().toStdString();
        EXPECT_EQ(detail[0], fileWhere);
        EXPECT_TRUE(detail[1].startsWith(QStringLiteral("Teendő: "))) << detail[1].toStdString();
        const QString text = box->text();
        box->button(QMessageBox::Ok)->click();   // the box goes
        EXPECT_TRUE(LoopEndsWithin(5000));
        const QString written = err.release();
        qInstallMessageHandler(previous);
        EXPECT_EQ(written, text + QStringLiteral("\n  ") + detail[0] + QStringLiteral("\n  ") + detail[1] +
                               QStringLiteral("\n"));
    }

    // A port that is no number: the device's own box, which blocks nothing.
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;2693x\r\n");
    FailingDevices devices([](int, int) { return QStringLiteral("never asked"); });
    StartedWindow program(dir.path(), devices);
    const QtMessageHandler previous = qInstallMessageHandler(QuietQtMessages);
    CaughtStandardError err;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.window.errorBoxes().box(0) != nullptr; }, 10000));
    QMessageBox* box = program.window.errorBoxes().box(0);
    EXPECT_EQ(box->text(), QStringLiteral("'2693x' is not a valid integer value."));
    const QStringList detail = box->informativeText().split(QLatin1Char('\n'));
    ASSERT_EQ(detail.size(), 2) << box->informativeText().toStdString();
    EXPECT_EQ(detail[0], dir.filePath("ip.ini") + QStringLiteral(", 1. sor (127.0.0.1): a port (\"2693x\") nem szám."));
    EXPECT_TRUE(detail[1].startsWith(QStringLiteral("Teendő: "))) << detail[1].toStdString();
    program.monitor.stop();
    const QString written = err.release();
    qInstallMessageHandler(previous);
    // On standard error with the device's state: its line and host, the
    // message as it stands, then the detail.
    EXPECT_TRUE(written.contains(QStringLiteral("ip.ini 1. sor, 127.0.0.1: hiba: ") + box->text() +
                                 QStringLiteral("\n  ") + detail[0] + QStringLiteral("\n  ") + detail[1] +
                                 QStringLiteral("\n")))
        << written.toStdString();
}
