/*
 * Edits a folder's device list in a table: the table's items are the working copy, and the files
 * change only when it is saved. reload() fills the rows from disk, and each field read from ip.ini
 * keeps its raw bytes in the item's user role beside the shown text. A keystroke is committed to
 * its item at once, which leads to check(); that colours the bad cells, writes the problem text
 * and sets the flag that save() and the save button obey. Rows are inserted with the table's
 * signals muted, so code that adds rows must call check() afterwards. Probing and searching take
 * their addresses from the table as it stands, saved or not.
 */
#include "app/device_editor.h"

#include "app/discovery_dialog.h"
#include "config/config_files.h"
#include "config/device_names.h"
#include "config/file_save.h"
#include "config/line_file.h"
#include "config/split_fields.h"
#include "config/str_to_int.h"
#include "core/text_encoding.h"
#include "monitor/device_probe.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// The order matters: Host, Community and Port index the field arrays built further down, and Name,
// the first label column, doubles as the number of address fields. A new address field has to go
// before Name and into those arrays as well.
enum Column { Host, Community, Port, Name, Place, Columns };

// The columns that are ip.ini's fields; the others are kept in nevek.ini.
constexpr int AddressColumns = Name;

const QColor BadCell(255, 214, 214);

// The cell's text is taken at every keystroke, so it is checked as it is
// typed and not only when the cell is left.
class LiveDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // textEdited comes from the user's typing and not from setText(), so filling the
            // editor from the item does not start another commit. The const_cast is needed because
            // this override is const while the commitData signal is not.
            connect(line, &QLineEdit::textEdited, this, [this, line] {
                emit const_cast<LiveDelegate*>(this)->commitData(line);
            });
        }
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The cell changes under its own editor at every keystroke: setting
        // the same text again would move the cursor to the end.
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && line->text() == index.data(Qt::EditRole).toString())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
    }
};

// A field may hold anything but what would cut it from the others or end
// its line.
bool CutsTheLine(const QString& text)
{
    return text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
           text.contains(QChar(0));
}

// What is wrong with each cell of a row, by the rules "ip.ini" is read and
// polled by; empty where nothing is.
std::array<QString, Columns> CellProblems(const DeviceAddress& device, const DeviceLabel& label)
{
    // The entries start as empty strings, and an empty entry means the cell is good.
    std::array<QString, Columns> problems;
    if (const std::optional<QString> problem = DeviceLabelProblem(label.localName))
        problems[Name] = QStringLiteral("a név %1").arg(*problem);
    if (const std::optional<QString> problem = DeviceLabelProblem(label.place))
        problems[Place] = QStringLiteral("a hely %1").arg(*problem);
    const QString host = DisplayText(device.host);
    if (host.trimmed().isEmpty())
        problems[Host] = QStringLiteral("a cím (host) üres");
    else if (host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('\t')))
        // Read without complaint, but no address or host name holds a blank:
        // such a device could never be asked.
        problems[Host] = QStringLiteral("a cím (host) nem tartalmazhat szóközt");
    else if (CutsTheLine(host))
        problems[Host] = QStringLiteral("a cím (host) nem tartalmazhat pontosvesszőt (;) vagy sortörést");
    if (CutsTheLine(DisplayText(device.community)))
        problems[Community] = QStringLiteral("a közösség (community) nem tartalmazhat pontosvesszőt (;) vagy sortörést");
    int port = 0;
    // The number is looked at only once the parse has succeeded. "0" and "65536" parse but fall
    // outside the range; "1" and "65535" are the accepted ends.
    if (!ParseInt32(device.port, port) || port < 1 || port > 65535)
        problems[Port] = QStringLiteral("a port 1 és 65535 közötti egész szám legyen");
    return problems;
}

QByteArray FileContents(const std::vector<DeviceAddress>& devices)
{
    QByteArray contents;
    for (const DeviceAddress& device : devices)
        contents += device.host + ';' + device.community + ';' + device.port + "\r\n";
    return contents;
}

} // namespace

DeviceEditor::DeviceEditor(const PathBytes& folder, QWidget* parent) : QDialog(parent), folder_(folder)
{
    setWindowTitle(QStringLiteral("Eszközök"));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(QStringLiteral("Eszközönként egy sor: a hőmérő címe (IP-cím vagy gépnév), SNMP közössége "
                                           "(community) és UDP portja (általában 161), legfeljebb 20 eszköz. A Név és "
                                           "a Hely nem kötelező: a táblázat, a weboldal és a riasztások így nevezik "
                                           "az eszközt (a napi naplóban a saját neve marad). A mentett lista a "
                                           "következő lekérdezéstől érvényes."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);

    table_ = new QTableWidget(0, Columns, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Cím (host)"), QStringLiteral("Közösség (community)"), QStringLiteral("Port"),
         QStringLiteral("Név"), QStringLiteral("Hely")});
    table_->horizontalHeader()->setSectionResizeMode(Host, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(Community, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(Port, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(Place, QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table does not take ownership of a delegate set on it, so the delegate is made a child
    // of the table to be deleted with it.
    table_->setItemDelegate(new LiveDelegate(table_));
    layout->addWidget(table_, 1);
    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: rgb(176, 0, 32);"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    // Tab moves between the cells, so the buttons are reached with Alt and
    // their letter.
    add_ = new QPushButton(QStringLiteral("Ú&j sor"), this);
    remove_ = new QPushButton(QStringLiteral("&Törlés"), this);
    probe_ = new QPushButton(QStringLiteral("&Próba"), this);
    search_ = new QPushButton(QStringLiteral("&Keresés…"), this);
    save_ = new QPushButton(QStringLiteral("&Mentés"), this);
    auto* cancel = new QPushButton(QStringLiteral("Mégse"), this);
    // Enter finishes a cell; it must not also press a button.
    for (QPushButton* button : {add_, remove_, probe_, search_, save_, cancel})
        button->setAutoDefault(false);
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addWidget(probe_);
    buttons->addWidget(search_);
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    probeText_ = new QLabel(this);
    probeText_->setWordWrap(true);
    probeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(probeText_);

    prober_ = new DeviceProbe(this);
    connect(prober_, &DeviceProbe::finished, this, &DeviceEditor::showProbe);
    // Fires for typed changes and also for the colours check() sets itself, which is why check()
    // guards against being entered again.
    connect(table_, &QTableWidget::itemChanged, this, &DeviceEditor::check);
    connect(table_, &QTableWidget::currentCellChanged, this, &DeviceEditor::updateButtons);
    connect(add_, &QPushButton::clicked, this, &DeviceEditor::addRow);
    connect(remove_, &QPushButton::clicked, this, [this] {
        const int row = table_->currentRow();
        if (row < 0)
            return;
        table_->removeRow(row);
        // Removing a row is no item change, so the check is asked for here; otherwise the problems
        // of the deleted row would stay listed and could keep saving disabled.
        check();
        if (table_->rowCount() > 0) {
            // The row that moved up into the gap is selected, or the new last one: after deleting
            // row index 2 of three, min(2, 1) selects index 1.
            table_->setCurrentCell(std::min(row, table_->rowCount() - 1), Host);
            table_->setFocus();
        }
    });
    connect(probe_, &QPushButton::clicked, this, &DeviceEditor::startProbe);
    connect(search_, &QPushButton::clicked, this, &DeviceEditor::openSearch);
    connect(save_, &QPushButton::clicked, this, [this] {
        // After a failed save the window stays open, so the reason remains in view.
        if (save())
            hide();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    resize(860, 420);
    // Comes last because it fills the table and sets the labels and buttons created above.
    reload();
}

DeviceEditor::~DeviceEditor() = default;

void DeviceEditor::insertRow(const DeviceAddress& device, bool fromFile, const DeviceLabel& label)
{
    const int row = table_->rowCount();
    // Without this, each setItem() would run check() on a half-filled row. Only the table's own
    // signals are muted; its model still tells the view about the new row.
    const QSignalBlocker quiet(table_);
    table_->insertRow(row);
    table_->setItem(row, Name, new QTableWidgetItem(label.localName));
    table_->setItem(row, Place, new QTableWidgetItem(label.place));
    // Listed in the order of Column, so the loop index serves as both field and column number.
    const std::array<const Text*, AddressColumns> fields{&device.host, &device.community, &device.port};
    for (int column = 0; column < AddressColumns; ++column) {
        auto* item = new QTableWidgetItem(DisplayText(*fields[column]));
        // A field read from the file is written back as the same bytes
        // while its text stays as shown, whatever its encoding.
        if (fromFile)
            item->setData(Qt::UserRole, *fields[column]);
        table_->setItem(row, column, item);
    }
}

void DeviceEditor::reload()
{
    // Unsaved edits are dropped here, as the rows are built anew from the files.
    table_->setRowCount(0);
    editOnShow_ = false;
    probeText_->clear();
    const ConfigLoad<std::vector<DeviceAddress>> load = LoadDeviceList(folder_);
    const DeviceNames names = ReadDeviceNames(folder_).names;
    for (const DeviceAddress& device : load.value)
        insertRow(device, true, LabelFor(names, device));
    if (load.error && load.error->line > 0) {
        // From the line the file stopped being read at, each line as it
        // was typed, cut at its semicolons.
        const std::optional<QList<Text>> lines = ReadLines(folder_.joinText(QStringLiteral("ip.ini")), MaxDevices);
        QList<Text> fields;
        for (qsizetype line = load.error->line - 1; lines && line < std::min<qsizetype>(lines->size(), MaxDevices);
             ++line) {
            SplitFields(fields, lines->at(line), ';');
            const DeviceAddress device{fields.value(0), fields.value(1), fields.value(2)};
            insertRow(device, true, LabelFor(names, device));
        }
    }
    if (table_->rowCount() == 0)
        addRow();
    else
        table_->setCurrentCell(0, Host);
    table_->setFocus();
    check();
}

void DeviceEditor::addRow()
{
    if (table_->rowCount() >= MaxDevices)
        return;
    // The empty host makes the new row bad at once, so the list cannot be saved until it is filled
    // in or removed. No bytes are attached, since nothing was read from a file.
    insertRow(DeviceAddress{Text(), "public", "161"}, false, {});
    const int row = table_->rowCount() - 1;
    check();
    table_->setFocus();
    table_->setCurrentCell(row, Host);
    // A hidden table cannot take the keyboard yet.
    if (isVisible())
        table_->editItem(table_->item(row, Host));
    else
        editOnShow_ = true;
}

void DeviceEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The keyboard starts in the table; in a new row, in its host cell.
    table_->setFocus();
    const int row = table_->currentRow();
    if (editOnShow_ && row >= 0)
        table_->editItem(table_->item(row, Host));
    // Cleared whether or not a cell was opened, so a later showing does not start editing by
    // itself.
    editOnShow_ = false;
}

DeviceAddress DeviceEditor::rowAddress(int row) const
{
    std::array<Text, AddressColumns> fields;
    for (int column = 0; column < AddressColumns; ++column) {
        const QTableWidgetItem* item = table_->item(row, column);
        if (!item)
            continue;
        // The kept bytes are used while they still decode to the shown text. A field edited and
        // then typed back to its old text therefore gets its original bytes again; any other text
        // is taken as UTF-8.
        const QVariant read = item->data(Qt::UserRole);
        if (read.isValid() && DisplayText(read.toByteArray()) == item->text())
            fields[column] = read.toByteArray();
        else
            fields[column] = item->text().toUtf8();
    }
    return DeviceAddress{fields[Host], fields[Community], fields[Port]};
}

DeviceLabel DeviceEditor::rowLabel(int row) const
{
    const auto text = [this, row](int column) {
        const QTableWidgetItem* item = table_->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    return DeviceLabel{text(Name), text(Place)};
}

void DeviceEditor::check()
{
    // Colouring the cells changes them too.
    if (checking_)
        return;
    // setData() below emits itemChanged, which calls this method again; the flag makes those inner
    // calls return at once.
    checking_ = true;
    QStringList lines;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const std::array<QString, Columns> problems = CellProblems(rowAddress(row), rowLabel(row));
        for (int column = 0; column < Columns; ++column) {
            QTableWidgetItem* item = table_->item(row, column);
            if (!item)
                continue;
            const QString& problem = problems[column];
            // An invalid QVariant removes the colour again once the cell has been put right.
            item->setData(Qt::BackgroundRole, problem.isEmpty() ? QVariant() : QVariant(BadCell));
            item->setToolTip(problem);
            if (!problem.isEmpty())
                lines << QStringLiteral("%1. sor: %2.").arg(row + 1).arg(problem);
        }
    }
    // Taken before the closing sentence is added, so it reflects the cell problems alone.
    rowsBad_ = !lines.isEmpty();
    if (rowsBad_)
        lines << QStringLiteral("Amíg hibás sor van, a lista nem menthető.");
    // Replaces whatever the label showed, so a message from save() or addFound() has to be set
    // after check() has run.
    problem_->setText(lines.join(QLatin1Char('\n')));
    checking_ = false;
    updateButtons();
}

void DeviceEditor::updateButtons()
{
    save_->setEnabled(!rowsBad_);
    add_->setEnabled(table_->rowCount() < MaxDevices);
    remove_->setEnabled(table_->currentRow() >= 0);
    probe_->setEnabled(table_->currentRow() >= 0);
}

QString DeviceEditor::problem() const
{
    return problem_->text();
}

QString DeviceEditor::probeText() const
{
    return probeText_->text();
}

bool DeviceEditor::save()
{
    // Run afresh so that rowsBad_ matches the rows about to be written, however save() was called.
    check();
    if (rowsBad_)
        return false;
    // Filled in row order; the loop after writing relies on devices[row] belonging to table row
    // number row.
    std::vector<DeviceAddress> devices;
    std::vector<std::pair<DeviceAddress, DeviceLabel>> labelled;
    for (int row = 0; row < table_->rowCount(); ++row) {
        devices.push_back(rowAddress(row));
        labelled.emplace_back(devices.back(), rowLabel(row));
    }
    // ip.ini goes first: if it cannot be written, the names file is left untouched and saved() is
    // not emitted.
    const std::optional<QString> failure =
        SaveFileWhole(folder_.joinText(QStringLiteral("ip.ini")), FileContents(devices));
    if (failure) {
        problem_->setText(QStringLiteral("Az ip.ini fájl nem írható: %1").arg(*failure));
        return false;
    }
    // The names go to a file of their own; none is made while no device
    // has a name or a place.
    const PathBytes namesPath = folder_.join(DeviceNamesFile);
    const bool anyLabel = std::any_of(labelled.begin(), labelled.end(),
                                      [](const auto& entry) { return !entry.second.isEmpty(); });
    std::optional<QString> namesFailure;
    // Once the names file exists it is rewritten even when no labels are left, so that cleared
    // names disappear from it too.
    if (anyLabel || !UnreadableCause(namesPath).missing)
        namesFailure = SaveFileWhole(namesPath, DeviceNamesContents(labelled));
    // What is on disk now is what the table holds.
    for (int row = 0; row < table_->rowCount(); ++row) {
        // Without this refresh, retyping a text that was in the file before the save could bring
        // back its old bytes.
        const DeviceAddress device = devices[static_cast<std::size_t>(row)];
        const std::array<const Text*, AddressColumns> fields{&device.host, &device.community, &device.port};
        const QSignalBlocker quiet(table_);
        for (int column = 0; column < AddressColumns; ++column)
            table_->item(row, column)->setData(Qt::UserRole, *fields[column]);
    }
    // Emitted even if the names could not be saved, because ip.ini has already changed by now.
    emit saved();
    if (namesFailure) {
        problem_->setText(QStringLiteral("Az ip.ini elmentve, de a nevek.ini fájl nem írható: %1. Ellenőrizze a "
                                         "munkakönyvtár jogosultságait, majd mentse újra.")
                              .arg(*namesFailure));
        // False keeps the window open with the message, although the device list itself is
        // written.
        return false;
    }
    return true;
}

void DeviceEditor::startProbe()
{
    const int row = table_->currentRow();
    if (row < 0)
        return;
    const DeviceAddress device = rowAddress(row);
    probing_ = QStringLiteral("%1. sor (%2:%3)").arg(row + 1).arg(DisplayText(device.host), DisplayText(device.port));
    // Set before the start, so it cannot overwrite a result, however soon one comes.
    probeText_->setText(QStringLiteral("Próba: %1 …").arg(probing_));
    prober_->start(device);
}

void DeviceEditor::showProbe(const ProbeResult& result)
{
    // Both texts go into one arg() call, so a "%2" inside the device's text is not taken for a
    // placeholder.
    probeText_->setText(QStringLiteral("Próba: %1: %2").arg(probing_, result.summary()));
}

void DeviceEditor::openSearch()
{
    // Created on first use and then kept, so chosen is connected once and a found device is not
    // delivered twice.
    if (!discovery_) {
        discovery_ = new DiscoveryDialog(this);
        connect(discovery_, &DiscoveryDialog::chosen, this, &DeviceEditor::addFound);
    }
    // Marked against the table as it is now, saved or not.
    std::vector<DeviceAddress> listed;
    for (int row = 0; row < table_->rowCount(); ++row)
        listed.push_back(rowAddress(row));
    discovery_->setListed(std::move(listed));
    discovery_->show();
    // The window may be open already behind others; raising and activating brings it to the front.
    discovery_->raise();
    discovery_->activateWindow();
}

void DeviceEditor::addFound(const std::vector<DeviceAddress>& devices)
{
    // A new list's empty first row gives way to what was found.
    if (table_->rowCount() == 1 && rowAddress(0).host.isEmpty())
        table_->setRowCount(0);
    int left = 0;
    for (const DeviceAddress& device : devices) {
        bool listed = false;
        for (int row = 0; row < table_->rowCount() && !listed; ++row) {
            const DeviceAddress present = rowAddress(row);
            // The community plays no part: the same host and port count as the same device. Rows
            // added earlier in this loop are compared too, so a device found twice gets one row.
            // Blanks around a typed port are ignored, so " 161" matches "161".
            listed = present.host == device.host && present.port.trimmed() == device.port;
        }
        if (listed)
            continue;
        if (table_->rowCount() >= MaxDevices) {
            // Counts only devices not yet listed: with 19 rows, a limit of 20 and three new
            // devices, one is added and two are left out.
            ++left;
            continue;
        }
        insertRow(device, false, {});
    }
    // Needed because insertRow() mutes the table, and placed before the message below because
    // check() rewrites that label.
    check();
    if (table_->rowCount() > 0)
        table_->setCurrentCell(table_->rowCount() - 1, Host);
    if (left > 0)
        problem_->setText(QStringLiteral("%1 talált hőmérő nem fért a listába: legfeljebb %2 eszköz lehet egy "
                                         "munkakönyvtárban.")
                              .arg(left)
                              .arg(MaxDevices));
}
