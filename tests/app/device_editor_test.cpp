// The device editor driven as a user would, with keys and clicks on the
// real widgets: cells checked as they are typed, the file written as
// "ip.ini" is, and a device added in the running window polled at the next
// poll.
#include "app/device_editor.h"
#include "display/status_grid.h"
#include "monitor/device_probe.h"
#include "tests/app/started_window.h"
#include "tests/support/scripted_agent.h"
#include "support/test_files.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The cell editor the keyboard is in, if it is one of the table's.
QLineEdit* CellEditor(const DeviceEditor& editor)
{
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return line && editor.table()->isAncestorOf(line) ? line : nullptr;
}

// Text typed key by key; a letter QTest has no key for (ő) comes as the key
// of its upper case, or as text alone, as a keyboard layout would send it.
void Keys(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(widget, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, widget, c.unicode() <= 0xFF ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
    }
}

// Keys as the keyboard sends them: each to whichever widget has the focus
// when it is pressed.
void TypeKeys(const QString& text)
{
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keyboard";
        Keys(focus, QString(c));
    }
}

// Types into the cell being edited and goes on to the next one.
void TypeCell(DeviceEditor& editor, const QString& text, Qt::Key then = Qt::Key_Tab)
{
    QLineEdit* line = CellEditor(editor);
    ASSERT_NE(line, nullptr) << "the keyboard is in no cell";
    Keys(line, text);
    if (then != Qt::Key_unknown)
        QTest::keyClick(line, then);
}

void Click(QPushButton* button)
{
    ASSERT_TRUE(button->isEnabled()) << button->text().remove(u'&').toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// The window has the keyboard as the application sees it (its native
// window can be active a moment before).
bool Activated(QWidget* window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(DeviceEditor, ChecksEveryCellAsItIsTypedAndWritesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DeviceEditor editor{PathBytes(dir.path())};
    QSignalSpy saved(&editor, &DeviceEditor::saved);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(Activated(&editor));
    EXPECT_FALSE(editor.isModal()) << "polling goes on while it is open";
    const QStringList captions{editor.addButton()->text(), editor.removeButton()->text(),
                               editor.probeButton()->text(), editor.saveButton()->text()};
    EXPECT_EQ(QStringList(captions).replaceInStrings(QStringLiteral("&"), QString()),
              (QStringList{"Új sor", "Törlés", "Próba", "Mentés"}));

    // No ip.ini yet: one new row, the keyboard in its host cell, and
    // nothing to save until it names a device.
    QTableWidget* table = editor.table();
    ASSERT_EQ(table->rowCount(), 1);
    ASSERT_NE(CellEditor(editor), nullptr);
    EXPECT_EQ(table->currentColumn(), 0);
    EXPECT_EQ(editor.problem(), QStringLiteral("1. sor: a cím (host) üres.\nAmíg hibás sor van, a lista nem menthető."));
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // The host is taken key by key, before its cell is left.
    QTest::keyClicks(CellEditor(editor), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(editor.problem().isEmpty()) << editor.problem().toStdString();
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    QTest::keyClick(CellEditor(editor), Qt::Key_Tab);
    TypeCell(editor, QStringLiteral("titok"));   // replaces the suggested "public"

    // A port that is no number is flagged as it is typed.
    TypeCell(editor, QStringLiteral("16x"), Qt::Key_unknown);
    EXPECT_EQ(editor.problem(), QStringLiteral("1. sor: a port 1 és 65535 közötti egész szám legyen.\n"
                                               "Amíg hibás sor van, a lista nem menthető."));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_EQ(table->item(0, 2)->toolTip(), QStringLiteral("a port 1 és 65535 közötti egész szám legyen"));
    EXPECT_TRUE(table->item(0, 2)->background().color().isValid());
    QTest::keyClick(CellEditor(editor), Qt::Key_Backspace);
    TypeCell(editor, QStringLiteral("1"), Qt::Key_Return);
    EXPECT_TRUE(editor.problem().isEmpty()) << editor.problem().toStdString();
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_EQ(table->item(0, 2)->background().style(), Qt::NoBrush);

    // The rules of the file, cell by cell: what each text is told.
    const struct {
        int column;
        const char* text;
        const char* problem;   // nullptr: the cell is good
    } cells[] = {
        {2, "0", "a port 1 és 65535 közötti egész szám legyen"},
        {2, "65536", "a port 1 és 65535 közötti egész szám legyen"},
        {2, "-161", "a port 1 és 65535 közötti egész szám legyen"},
        {2, "", "a port 1 és 65535 közötti egész szám legyen"},
        {2, "65535", nullptr},
        {2, "$A1", nullptr},   // read as the file's numbers are: 161
        {1, "", nullptr},
        {1, "a;b", "a közösség (community) nem tartalmazhat pontosvesszőt (;) vagy sortörést"},
        {0, "10.0.0.1;x", "a cím (host) nem tartalmazhat pontosvesszőt (;) vagy sortörést"},
        {0, "", "a cím (host) üres"},
        {0, " ", "a cím (host) üres"},
        {0, "10.0.0.1 ", "a cím (host) nem tartalmazhat szóközt"},
        {0, "mérő.local", nullptr},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " '" << c.text << "'");
        table->setCurrentCell(0, c.column);
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* line = CellEditor(editor);
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        if (*c.text)
            Keys(line, QString::fromUtf8(c.text));
        QTest::keyClick(line, Qt::Key_Escape);   // the text was taken as it was typed
        const QString problem = c.problem ? QString::fromUtf8(c.problem) : QString();
        EXPECT_EQ(table->item(0, c.column)->toolTip(), problem);
        EXPECT_EQ(editor.saveButton()->isEnabled(), problem.isEmpty());
        if (problem.isEmpty())
            continue;
        QTest::keyClick(table, Qt::Key_F2);
        CellEditor(editor)->selectAll();
        QTest::keyClicks(CellEditor(editor), c.column == 0 ? "127.0.0.1" : c.column == 1 ? "titok" : "161");
        QTest::keyClick(CellEditor(editor), Qt::Key_Return);
        ASSERT_TRUE(editor.saveButton()->isEnabled()) << editor.problem().toStdString();
    }

    // "Új sor" (Alt+J, Tab stays among the cells) puts the keyboard in the
    // new row's host cell; the row is bad until it names a host.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J, Qt::AltModifier);
    // A button pressed by its letter shows itself pressed for a moment first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 2; }, 5000));
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(table->currentColumn(), 0);
    EXPECT_TRUE(editor.problem().startsWith(QStringLiteral("2. sor: a cím (host) üres.")));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    TypeCell(editor, QStringLiteral("erdő.local"), Qt::Key_Return);
    ASSERT_TRUE(editor.saveButton()->isEnabled()) << editor.problem().toStdString();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);   // "Mentés"
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() > 0; }, 5000));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(editor.isVisible()) << "a saved list closes the editor";
    EXPECT_EQ(ReadFile(dir.filePath("ip.ini")),
              QByteArray("m\xC3\xA9r\xC5\x91.local;titok;$A1\r\nerd\xC5\x91.local;public;161\r\n"));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"ip.ini"}) << "nothing is left beside it";
}

TEST(DeviceEditor, ShowsTheFileAsTypedKeepsItsBytesAndHoldsTwentyRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A Windows-1250 community ("közösség"), a line with no port that the
    // loader stops at, and one after it with a field too many.
    WriteFile(dir.filePath("ip.ini"), "10.0.0.5;k\xF6z\xF6ss\xE9g;161\r\n10.0.0.6;public\r\n10.0.0.7;public;162;x\r\n");
    DeviceEditor editor{PathBytes(dir.path())};
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(Activated(&editor));
    QTableWidget* table = editor.table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("közösség"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("10.0.0.6"));
    EXPECT_EQ(table->item(1, 2)->text(), QString());
    EXPECT_EQ(table->item(2, 2)->text(), QStringLiteral("162"));
    EXPECT_TRUE(editor.problem().startsWith(QStringLiteral("2. sor: a port 1 és 65535 közötti egész szám legyen.")));
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // Put right from the keyboard: typing on a cell starts editing it.
    table->setCurrentCell(1, 2);
    TypeKeys(QStringLiteral("161"));
    QTest::keyClick(CellEditor(editor), Qt::Key_Return);
    ASSERT_TRUE(editor.saveButton()->isEnabled()) << editor.problem().toStdString();

    // Twenty rows at most; "Törlés" takes the selected one away.
    while (table->rowCount() < MaxDevices)
        Click(editor.addButton());
    EXPECT_FALSE(editor.addButton()->isEnabled());
    for (int row = table->rowCount() - 1; row >= 3; --row) {
        table->setCurrentCell(row, 0);
        Click(editor.removeButton());
    }
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_TRUE(editor.addButton()->isEnabled());

    ASSERT_TRUE(editor.save());
    EXPECT_EQ(ReadFile(dir.filePath("ip.ini")).toStdString(),
              std::string("10.0.0.5;k\xF6z\xF6ss\xE9g;161\r\n10.0.0.6;public;161\r\n10.0.0.7;public;162\r\n"));

    // Opened again, it reads the file as it is now.
    WriteFile(dir.filePath("ip.ini"), "10.0.0.9;public;161\r\n");
    editor.reload();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("10.0.0.9"));
}

TEST(DeviceEditor, ADeviceAddedInTheRunningWindowIsPolledAtTheNextPoll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
    ScriptedAgent warm(NewThermometer(4, "Meleg"));
    ScriptedAgent added(NewThermometer(2, "Uj"));
    const QByteArray first = "127.0.0.1;public;" + QByteArray::number(warm.port()) + "\r\n";
    WriteFile(dir.filePath("ip.ini"), first);
    WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    StartedWindow program(dir.path());
    program.monitor.setReceiveTimeout(300);
    program.monitor.setTickInterval(20);
    QSignalSpy polls(&program.monitor, &Monitor::pollFinished);
    std::vector<DeviceTurn> records;
    QObject::connect(&program.monitor, &Monitor::recordWritten,
                     [&](const DeviceTurn& turn) { records.push_back(turn); });
    QStringList warnings;
    QObject::connect(&program.monitor, &Monitor::warning, [&](const QString& text) { warnings << text; });
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 10000));
    StatusGrid& grid = *program.window.grid();
    EXPECT_EQ(grid.cell(0, 1), Text("Meleg"));

    MainWindow& window = program.window;
    EXPECT_EQ(window.devicesAction()->text().remove(u'&'), QStringLiteral("Eszközök…"));
    window.devicesAction()->trigger();
    DeviceEditor* editor = window.deviceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(Activated(editor));
    EXPECT_FALSE(editor->isModal());
    ASSERT_EQ(editor->table()->rowCount(), 1);

    Click(editor->addButton());
    TypeCell(*editor, QStringLiteral("127.0.0.1"));
    TypeCell(*editor, QStringLiteral("public"));
    TypeCell(*editor, QString::number(added.port()), Qt::Key_Return);

    // "Próba" asks the new device beside the polls.
    editor->prober().setReceiveTimeout(300);
    Click(editor->probeButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->probeText().contains(QStringLiteral("Dravon5 hőmérő")); }, 10000))
        << editor->probeText().toStdString();
    EXPECT_TRUE(editor->probeText().contains(QStringLiteral("Uj, Dravon5-2 (új MIB)")))
        << editor->probeText().toStdString();
    EXPECT_EQ(program.monitor.config().devices.size(), 1u) << "nothing changes before the list is saved";

    Click(editor->saveButton());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(ReadFile(dir.filePath("ip.ini")),
              first + "127.0.0.1;public;" + QByteArray::number(added.port()) + "\r\n");
    EXPECT_FALSE(editor->isVisible());
    // Taken now, or once the poll under way has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.monitor.config().devices.size() == 2; }, 10000));

    // The next whole poll after the save asks both, in file order.
    const int saved = polls.count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= saved + 2; }, 10000));
    EXPECT_EQ(grid.cell(0, 1), Text("Meleg"));
    EXPECT_EQ(grid.cell(0, 2), Text("Uj"));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].readings[0], Text("Meleg"));
    EXPECT_EQ(records.back().device, 1);
    EXPECT_EQ(records.back().readings[0], Text("Uj"));
    EXPECT_TRUE(program.prompter.shown.empty());

    // Opened again, the editor reads the saved file.
    window.openDeviceEditor();
    EXPECT_EQ(editor->table()->rowCount(), 2);
}

// A name and place typed in the editor go to nevek.ini, head the device's
// row and its tooltip in the running window (with the name the device
// sends), stay with the device when ip.ini's lines are swapped, and are
// shown again by the editor in the device's new row.
TEST(DeviceEditor, ALocalNameAndPlaceShowInTheGridAndFollowTheDevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
    ScriptedAgent warm(NewThermometer(4, "Meleg"));
    ScriptedAgent cold(NewThermometer(2, "Hideg"));
    const QByteArray warmLine = "127.0.0.1;public;" + QByteArray::number(warm.port()) + "\r\n";
    const QByteArray coldLine = "127.0.0.1;public;" + QByteArray::number(cold.port()) + "\r\n";
    WriteFile(dir.filePath("ip.ini"), warmLine + coldLine);
    WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    StartedWindow program(dir.path());
    program.monitor.setReceiveTimeout(300);
    program.monitor.setTickInterval(20);
    QSignalSpy polls(&program.monitor, &Monitor::pollFinished);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 10000));
    StatusGrid& grid = *program.window.grid();
    EXPECT_EQ(grid.cell(0, 1), Text("Meleg"));

    MainWindow& window = program.window;
    window.devicesAction()->trigger();
    DeviceEditor* editor = window.deviceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(Activated(editor));
    QTableWidget* table = editor->table();
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("Név"));
    EXPECT_EQ(table->horizontalHeaderItem(4)->text(), QStringLiteral("Hely"));
    ASSERT_EQ(table->rowCount(), 2);
    table->setCurrentCell(0, 3);
    QTest::keyClick(table, Qt::Key_F2);
    TypeCell(*editor, QStringLiteral("Szerverterem A"));
    TypeCell(*editor, QStringLiteral("3. rack"), Qt::Key_Return);
    Click(editor->saveButton());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(ReadFile(dir.filePath("ip.ini")), warmLine + coldLine) << "ip.ini keeps its form";
    const QByteArray names = ReadFile(dir.filePath("nevek.ini"));
    EXPECT_TRUE(names.contains("[127.0.0.1:" + QByteArray::number(warm.port()) +
                               "]\r\nnev=Szerverterem A\r\nhely=3. rack\r\n"))
        << names.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.cell(0, 1) == Text("Szerverterem A"); }, 10000));
    EXPECT_EQ(grid.cell(0, 2), Text("Hideg"));
    const int seen = polls.count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= seen + 1; }, 10000));
    const QString tip = grid.toolTipAt(grid.shownCellRect(0, 1).center());
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Szerverterem A\nNév: Szerverterem A\nHely: 3. rack\n")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Meleg"))) << "the device's own name: " << tip.toStdString();
    EXPECT_FALSE(grid.toolTipAt(grid.shownCellRect(0, 2).center()).contains(QStringLiteral("Név:")));

    // The lines swapped by hand: the name goes with its device.
    WriteFile(dir.filePath("ip.ini"), coldLine + warmLine);
    ASSERT_TRUE(program.monitor.reload());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.cell(0, 2) == Text("Szerverterem A"); }, 10000));
    const int swapped = polls.count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= swapped + 1; }, 10000));
    EXPECT_EQ(grid.cell(0, 1), Text("Hideg"));
    EXPECT_EQ(grid.cell(0, 2), Text("Szerverterem A"));
    EXPECT_TRUE(grid.toolTipAt(grid.shownCellRect(0, 2).center()).contains(QStringLiteral("Hely: 3. rack")));
    EXPECT_FALSE(grid.toolTipAt(grid.shownCellRect(0, 1).center()).contains(QStringLiteral("Hely:")));

    window.openDeviceEditor();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 3)->text(), QString());
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("Szerverterem A"));
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("3. rack"));
    EXPECT_TRUE(program.prompter.shown.empty());
}
