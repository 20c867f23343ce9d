#include "app/limits_dialog.h"

#include "app/limits_delegate.h"
#include "config/file_save.h"
#include "config/line_file.h"
#include "config/split_fields.h"
#include "core/text_encoding.h"
#include "polling/device_models.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFontMetrics>
#include <QStyle>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

const QColor BadRowColour(255, 205, 205);

// The settings' names as the dialog writes them.
const QByteArray DelaySetting = "kesleltetes";
const QByteArray ReminderSetting = "emlekezteto";
const QByteArray SilenceSetting = "csend";

// A line that sets a default rather than a limit, and which one.
std::optional<QByteArray> SettingOf(const Text& line)
{
    // A semicolon marks a limit row even if it also contains "=", so only lines such as
    // "kesleltetes=10m" count as settings.
    if (!line.contains('=') || line.contains(';'))
        return std::nullopt;
    const QByteArray name = line.left(line.indexOf('=')).trimmed().toLower();
    // The accented spelling is given as its UTF-8 bytes. Both spellings return the same constant,
    // so callers compare against one name.
    if (name == DelaySetting || name == "k\xC3\xA9sleltet\xC3\xA9s")
        return DelaySetting;
    if (name == ReminderSetting || name == "eml\xC3\xA9keztet\xC5\x91")
        return ReminderSetting;
    if (name == SilenceSetting)
        return SilenceSetting;
    return std::nullopt;
}

} // namespace

// The order matters at the end: reload clears the fields and the problem label and measures
// columns through the delegate, so all of them must exist before it is called.
LimitsDialog::LimitsDialog(const PathBytes& folder, std::vector<LimitChoice> choices, QWidget* parent)
    : QDialog(parent), folder_(folder), choices_(std::move(choices))
{
    setWindowTitle(QStringLiteral("Riasztási határok"));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(
        QStringLiteral("Eszköz: az ip.ini sora. Szenzor: az érték helye a sorban (a páratartalom is egy); a 0. az "
                       "eszköz csendje. Az alsó és felső határ a riasztásé, a figyelmeztetés határai ezeken belül "
                       "vannak; bármelyik üres is lehet, tizedesvessző vagy -pont. Késleltetés és emlékeztető: "
                       "lekérdezések száma (3) vagy idő (90s, 10m, 1h); üresen az alapérték, az emlékeztető 0-val "
                       "kikapcsol."),
        this);
    help->setWordWrap(true);
    layout->addWidget(help);
    table_ = new QTableWidget(0, Columns, this);
    // Two-word headings on two lines: the bound columns stay narrow and
    // every heading reads whole.
    table_->setHorizontalHeaderLabels({QStringLiteral("Eszköz"), QStringLiteral("Szenzor"),
                                       QStringLiteral("Alsó\nhatár"), QStringLiteral("Felső\nhatár"),
                                       QStringLiteral("Figyelmeztetés\nalul"), QStringLiteral("Figyelmeztetés\nfelül"),
                                       QStringLiteral("Késleltetés"), QStringLiteral("Emlékeztető")});
    // The delegate reads the choices through this dialog. The table is its parent because
    // setItemDelegate does not take ownership.
    delegate_ = new LimitsDelegate(*this, table_);
    table_->setItemDelegate(delegate_);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Starting widths, which stay in force when reload finds no file to read; otherwise fitColumns
    // replaces them.
    table_->setColumnWidth(DeviceColumn, 190);
    table_->setColumnWidth(SensorColumn, 170);
    layout->addWidget(table_);

    auto* defaults = new QFormLayout;
    defaultDelay_ = new QLineEdit(this);
    // The placeholder shows what an empty field means; it is not part of the field's text, so save
    // sees an empty field.
    defaultDelay_->setPlaceholderText(QStringLiteral("1 (azonnal)"));
    defaultReminder_ = new QLineEdit(this);
    defaultReminder_->setPlaceholderText(QStringLiteral("0 (nincs)"));
    defaultSilence_ = new QLineEdit(this);
    defaultSilence_->setPlaceholderText(QStringLiteral("mint a késleltetés"));
    defaults->addRow(QStringLiteral("Késleltetés alapértéke:"), defaultDelay_);
    defaults->addRow(QStringLiteral("Emlékeztető alapértéke:"), defaultReminder_);
    defaults->addRow(QStringLiteral("Eszköz csendje alapértéke:"), defaultSilence_);
    layout->addLayout(defaults);

    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: rgb(176, 0, 32);"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Új sor"), this);
    auto* remove = new QPushButton(QStringLiteral("Sor törlése"), this);
    auto* save = new QPushButton(QStringLiteral("Mentés"), this);
    auto* cancel = new QPushButton(QStringLiteral("Mégse"), this);
    // Return belongs to "Mentés" alone, wherever the keyboard is (the
    // shortcut below): a focused "Mégse" must never take it.
    for (QPushButton* button : {add, remove, save, cancel})
        button->setAutoDefault(false);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &LimitsDialog::addEmptyRow);
    connect(remove, &QPushButton::clicked, this, [this] {
        // With no current cell the row is -1 and nothing is removed.
        if (table_->currentRow() >= 0)
            table_->removeRow(table_->currentRow());
    });
    connect(save, &QPushButton::clicked, this, &LimitsDialog::saveAndClose);
    // Hiding does not reset the form: unsaved edits remain in the table until reload is called.
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        // The shortcut works while the focus is anywhere inside the dialog, an open cell editor
        // included, which is why save must first commit that editor.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &LimitsDialog::saveAndClose);
    }
    resize(980, 420);
    reload();
}

void LimitsDialog::setChoices(std::vector<LimitChoice> choices)
{
    choices_ = std::move(choices);
    // The items do not change, only the texts derived from them, so the table has to be told to
    // repaint. Pointers obtained earlier from choiceOf are no longer valid here.
    table_->viewport()->update();
    fitColumns();
}

// Measures the text as shown, not as stored: a cell may hold "1" but paint a host and a name.
void LimitsDialog::fitColumns()
{
    const QFontMetrics cells(table_->font());
    const QFontMetrics headings(table_->horizontalHeader()->font());
    // Room for the cell's margins and, in a list cell, its arrow.
    const int padding = 2 * table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 28;
    // Starts with what the table needs besides its columns: the row header and the frame on both
    // sides.
    int total = table_->verticalHeader()->width() + 2 * table_->frameWidth();
    for (int column = 0; column < Columns; ++column) {
        int width = 0;
        if (const QTableWidgetItem* heading = table_->horizontalHeaderItem(column)) {
            // A two-line heading needs only the width of its longer line.
            for (const QString& line : heading->text().split(u'\n'))
                width = std::max(width, headings.horizontalAdvance(line));
        }
        // The device and sensor lists: every entry they offer, whether or
        // not a row holds it yet.
        if (column == DeviceColumn) {
            for (const auto& [number, text] : delegate_->deviceEntries())
                width = std::max(width, cells.horizontalAdvance(text));
        }
        for (int row = 0; row < table_->rowCount(); ++row)
            width = std::max(width, cells.horizontalAdvance(delegate_->shown(table_->model()->index(row, column))));
        width += padding;
        // One very long name may not take more than 480 pixels. The total adds the width the table
        // reports, which can differ from the one asked for.
        table_->setColumnWidth(column, std::min(width, 480));
        total += table_->columnWidth(column);
    }
    table_->horizontalHeader()->setMinimumHeight(headings.lineSpacing() * 2 + 8);
    const QScreen* screen = this->screen();
    // Keeps 40 pixels of the screen free: with 1366 available, a wanted width of 1500 becomes
    // 1326. Without a screen, 1600 is the ceiling.
    const int room = screen ? screen->availableGeometry().width() - 40 : 1600;
    const int wanted = total + 40;
    // A window that is already wide enough keeps its size.
    if (width() < wanted)
        resize(std::min(wanted, room), height());
}

// Takes the zero-based index, so callers subtract 1 from a cell's number. The pointer leads into
// choices_ and lasts until setChoices replaces them; null means no such device.
const LimitChoice* LimitsDialog::choiceOf(int device) const
{
    for (const LimitChoice& choice : choices_) {
        if (choice.device == device)
            return &choice;
    }
    return nullptr;
}

void LimitsDialog::addRow(const QStringList& fields)
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    // Every cell gets an item, because value() returns an empty string for a field the line lacks.
    for (int column = 0; column < Columns; ++column)
        table_->setItem(row, column, new QTableWidgetItem(fields.value(column)));
}

void LimitsDialog::addEmptyRow()
{
    addRow({});
    const int row = table_->rowCount() - 1;
    table_->setCurrentCell(row, DeviceColumn);
    table_->scrollToItem(table_->item(row, DeviceColumn));
    table_->setFocus(Qt::OtherFocusReason);
}

void LimitsDialog::saveAndClose()
{
    // A refused save leaves the dialog open with its problem text and marked rows in view.
    if (save())
        hide();
}

// Discards whatever was typed. The form is emptied first, so if the file yields no lines the
// result is an empty table and empty defaults, with no message.
void LimitsDialog::reload()
{
    table_->setRowCount(0);
    problem_->clear();
    badRows_.clear();
    for (QLineEdit* field : {defaultDelay_, defaultReminder_, defaultSilence_})
        field->clear();
    // As far as the monitor reads it: a huge file neither stalls the window
    // nor fills the table with lines that are never read.
    const std::optional<QList<Text>> lines = ReadLines(folder_.joinText(AlarmLimitsFileName), MaxLimitLines);
    if (!lines)
        return;
    QList<Text> fields;
    for (const Text& line : *lines) {
        // Skipped lines get no row, so after a reload a row's number may be smaller than its line
        // number in the file. Messages from save count rows.
        if (line.trimmed().isEmpty())
            continue;
        if (const std::optional<QByteArray> setting = SettingOf(line)) {
            QLineEdit* field = *setting == DelaySetting      ? defaultDelay_
                               : *setting == ReminderSetting ? defaultReminder_
                                                             : defaultSilence_;
            // Only the first "=" separates: "kesleltetes = 10m" puts "10m" in the field. If a
            // setting occurs twice, the later line wins.
            field->setText(DisplayText(line.mid(line.indexOf('=') + 1).trimmed()));
            continue;
        }
        SplitFields(fields, line, ';');
        QStringList shown;
        for (const Text& field : fields)
            shown << DisplayText(field);
        // Extra fields stay in the last cell, so that a bad line is shown
        // whole and saved as bad until it is put right.
        while (shown.size() > Columns)
            shown[Columns - 1] += QLatin1Char(';') + shown.takeAt(Columns);
        // A line with too few fields still becomes a full row, its missing cells empty.
        addRow(shown);
    }
    fitColumns();
}

QString LimitsDialog::problem() const
{
    return problem_->text();
}

void LimitsDialog::commitOpenEditor()
{
    // Return is taken before the cell being edited has seen it: what was
    // typed there is written into the table first.
    QWidget* focus = QApplication::focusWidget();
    // Climbs from the focused widget to the one placed directly on the table's viewport, which is
    // the cell editor. If the focus is elsewhere the climb ends at null and there is nothing to
    // commit.
    while (focus && focus->parentWidget() != table_->viewport())
        focus = focus->parentWidget();
    // The view answers this signal by having the delegate write the editor's content into the
    // model.
    if (focus)
        emit table_->itemDelegate()->commitData(focus);
}

void LimitsDialog::markRows(const QList<AlarmLineProblem>& problems)
{
    badRows_.clear();
    std::map<int, QString> reasons;
    for (const AlarmLineProblem& problem : problems) {
        // Problem lines count from 1, rows from 0. emplace keeps the first reason when a row has
        // several, so the tooltip shows that one.
        reasons.emplace(problem.line - 1, problem.reason);
        badRows_.append(problem.line - 1);
    }
    // Goes through all rows, not just the bad ones, so that marks from an earlier attempt
    // disappear once a row is put right.
    for (int row = 0; row < table_->rowCount(); ++row) {
        const auto reason = reasons.find(row);
        for (int column = 0; column < Columns; ++column) {
            QTableWidgetItem* item = table_->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(row, column, item);
            }
            // A default brush gives the cell back its normal background.
            item->setBackground(reason != reasons.end() ? QBrush(BadRowColour) : QBrush());
            item->setToolTip(reason != reasons.end() ? reason->second : QString());
        }
    }
}

// Returns true only after the file has been written. On any problem the file stays as it was and
// the reasons are shown together, so they can be corrected in one go.
bool LimitsDialog::save()
{
    commitOpenEditor();
    QList<Text> lines;
    for (int row = 0; row < table_->rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < Columns; ++column) {
            const QTableWidgetItem* item = table_->item(row, column);
            // A ";" typed into a cell must not make a field of its own.
            fields << (item ? item->text().trimmed().replace(QLatin1Char(';'), QLatin1Char('?')) : QString());
        }
        // An empty row is left out; the line numbers stay those of the rows.
        const bool empty = fields.join(QString()).isEmpty();
        // Trailing empty fields are dropped, but the first four always stay: "1;2;10;30;;;;"
        // becomes "1;2;10;30", while "1;2;;;;;;" becomes "1;2;;".
        while (fields.size() > 4 && fields.last().isEmpty())
            fields.removeLast();
        lines << (empty ? QByteArray() : fields.join(QLatin1Char(';')).toUtf8());
    }
    // Uses the parser for the file's lines on the table's text, so syntax is judged by one set of
    // rules.
    AlarmLimits limits = ParseAlarmLimits(lines);

    // What the file cannot tell: a device that is not configured, a sensor
    // its model does not have.
    QList<AlarmLineProblem> problems = limits.problems;
    std::vector<AlarmLimit> good;
    for (const AlarmLimit& limit : limits.limits) {
        // With no choices at all, neither check applies and the limit is accepted. With a known
        // model of two sensors, sensor 3 is refused; the number for the device's silence is
        // exempt, as it is not a sensor.
        const LimitChoice* choice = choiceOf(limit.device);
        QString reason;
        if (!choices_.empty() && !choice)
            reason = QStringLiteral("ilyen eszköz (%1.) nincs az ip.ini fájlban").arg(limit.device + 1);
        else if (choice && !choice->model.isEmpty() && limit.sensor != DeviceAnswerSensor &&
                 limit.sensor > int(choice->sensors.size()))
            reason = QStringLiteral("a %1 típusú eszköznek nincs %2. szenzora").arg(choice->model).arg(limit.sensor);
        if (reason.isEmpty())
            good.push_back(limit);
        else
            problems.append({limit.line, reason});
    }
    // Parser problems come first in the list and the device checks after them. Sorting puts the
    // messages in row order and makes the first one the topmost bad row, which is scrolled to
    // below.
    std::sort(problems.begin(), problems.end(),
              [](const AlarmLineProblem& a, const AlarmLineProblem& b) { return a.line < b.line; });

    // The defaults, checked as the file's setting lines are.
    QList<Text> settings;
    QStringList settingProblems;
    // These pairs and the names below stand in the same order, since one index serves both.
    const std::pair<QLineEdit*, QByteArray> fields[] = {
        {defaultDelay_, DelaySetting}, {defaultReminder_, ReminderSetting}, {defaultSilence_, SilenceSetting}};
    const QString names[] = {QStringLiteral("A késleltetés"), QStringLiteral("Az emlékeztető"),
                             QStringLiteral("Az eszköz csendje")};
    for (int i = 0; i < 3; ++i) {
        const QString text = fields[i].first->text().trimmed();
        // An empty field adds no setting line, which leaves that default to the parser.
        if (text.isEmpty())
            continue;
        if (!ParseSpan(text.toUtf8()))
            settingProblems << QStringLiteral("%1 alapértéke nem szám (lekérdezések) vagy s, m, h végű idő.")
                                   .arg(names[i]);
        // A value that failed the check is added too, but its message already prevents the save,
        // so the defaults parsed from it are not used.
        settings << fields[i].second + '=' + text.toUtf8();
    }
    const AlarmDefaults defaults = ParseAlarmLimits(settings).defaults;

    // Called even without problems, to remove old marks.
    markRows(problems);
    if (!problems.isEmpty() || !settingProblems.isEmpty()) {
        QStringList text{QStringLiteral("Nincs mentve, hibás:")};
        for (const AlarmLineProblem& problem : problems)
            text << QStringLiteral("%1. sor: %2.").arg(problem.line).arg(problem.reason);
        text << settingProblems;
        problem_->setText(text.join(QLatin1Char('\n')));
        if (!problems.isEmpty())
            table_->scrollToItem(table_->item(problems.first().line - 1, DeviceColumn));
        return false;
    }
    // Reached only when no limit was rejected, so good holds all the parsed limits and the file
    // can be replaced as a whole.
    const std::optional<QString> failure =
        SaveFileWhole(folder_.joinText(AlarmLimitsFileName), FormatAlarmLimits(good, defaults));
    if (failure) {
        problem_->setText(QStringLiteral("A riasztas.ini fájl nem írható: %1").arg(*failure));
        return false;
    }
    problem_->clear();
    // Emitted after the write has succeeded, so receivers get the same rules that were just saved.
    emit saved(AlarmRules{good, defaults});
    return true;
}
