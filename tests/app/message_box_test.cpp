// The real message boxes: the modal one of the failures that end the
// program and the one of a device's error, which blocks nothing.
#include "app/device_error_boxes.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "core/clock.h"
#include "core/quiet_qt_messages.h"
#include "display/string_grid.h"
#include "snmp/snmp_devices.h"
#include "support/recording_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class FixedClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)); }
};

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
    ~CaughtStandardError() { Release(); }
    QString Release()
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

} // namespace

TEST(MessageBoxes, TheLongConfigurationMessageIsWrappedAndCentredOnTheScreen)
{
    const QString text = QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                        "elérhető legyen és a fájl ne tartalmazzon felesleges üres sorokat!");
    QtMessagePrompter prompter;
    QString title, shownText;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QList<QAbstractButton*> buttons;
    QPoint offCentre(9999, 9999);
    bool modal = false;
    int width = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        shownText = box->text();
        icon = box->icon();
        buttons = box->buttons();
        offCentre = OffCentre(*box);
        modal = box->isModal();
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    prompter.Show(nullptr, QStringLiteral("Dravon5 checker"), text, MessageIcon::None);

    EXPECT_EQ(title, QStringLiteral("Dravon5 checker"));
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons.size(), 1);
    EXPECT_TRUE(modal);
    // The text is wrapped, so the box is narrower than the text on one
    // line; it is centred by the size it has.
    EXPECT_LT(width, QFontMetrics(QApplication::font()).horizontalAdvance(text));
    EXPECT_LE(std::abs(offCentre.x()), 1);
    EXPECT_LE(std::abs(offCentre.y()), 1);
}

TEST(MessageBoxes, ADeviceErrorOpensOneBoxPerTextThatBlocksNeitherTheLoopNorThePoll)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // A refused device, polled at every tick.
    QUdpSocket closed;
    closed.bind(QHostAddress::LocalHost, 0);
    const QByteArray port = QByteArray::number(closed.localPort());
    closed.close();
    write("ip.ini", "127.0.0.1;public;" + port + "\r\n");
    write("caption.ini", "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
    write("config.ini", "1\r\n");
    MonitorState state;
    RecordingPrompter prompter;
    FixedClock clock;
    Form1 form(state, prompter, clock, dir.path());
    form.Timer1.setInterval(20);
    form.show();
    QApplication::processEvents();

    const QString refused = QStringLiteral("Socket Error # 10061\nConnection refused.");
    const QString invalid = QStringLiteral("'x1' is not a valid integer value.");
    // Qt's own warnings stay quiet, as in the program.
    const QtMessageHandler previous = qInstallMessageHandler(QuietQtMessages);
    CaughtStandardError err;
    form.ShowDeviceError(refused);
    // The box opens from the application's loop, after the poll gave it
    // control back; the call itself returns at once.
    EXPECT_TRUE(OpenBoxes().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(OpenBoxes().size(), 1);
    QMessageBox* box = OpenBoxes().first();
    EXPECT_EQ(box, form.DeviceErrors().Box(refused));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Dravon5 checker"));
    EXPECT_EQ(box->text(), refused);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_LE(std::abs(OffCentre(*box).x()), 1);
    EXPECT_LE(std::abs(OffCentre(*box).y()), 1);

    // The same error again opens no second box; another error does.
    form.ShowDeviceError(refused);
    QApplication::processEvents();
    form.ShowDeviceError(refused);
    form.ShowDeviceError(invalid);
    QApplication::processEvents();
    EXPECT_EQ(OpenBoxes().size(), 2);
    EXPECT_EQ(form.DeviceErrors().Box(refused), box);

    // With both boxes open the polls go on: the device's row is written
    // again.
    form.StringGrid1->SetCell(13, 1, "x");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.StringGrid1->Cell(13, 1) == Text(" Hiba! "); }, 5000));
    EXPECT_EQ(OpenBoxes().size(), 2);

    // Answered, the box goes; the same error then opens a new one.
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenBoxes().size() == 1; }, 2000));
    EXPECT_EQ(form.DeviceErrors().Texts(), QStringList{invalid});
    form.ShowDeviceError(refused);
    QApplication::processEvents();
    EXPECT_EQ(OpenBoxes().size(), 2);

    // Every occurrence is one line on standard error.
    const QString refusedLine = QStringLiteral("Socket Error # 10061 Connection refused.\n");
    const QString written = err.Release();
    qInstallMessageHandler(previous);
    EXPECT_EQ(written.toStdString(),
              (refusedLine + refusedLine + refusedLine + invalid + "\n" + refusedLine).toStdString());
    EXPECT_TRUE(prompter.shown.empty()) << "no modal box";
}
