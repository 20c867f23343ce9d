#include "app/limits_dialog.h"

#include "config/file_save.h"
#include "config/line_file.h"
#include "config/split_fields.h"
#include "core/text_encoding.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int Fields = 4;
}

LimitsDialog::LimitsDialog(const PathBytes& folder, QWidget* parent) : QDialog(parent), folder_(folder)
{
    setWindowTitle(QStringLiteral("Riasztási határok"));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(QStringLiteral("Eszköz: a sor száma az ip.ini fájlban. Érzékelő: az érték helye a "
                                           "sorban, 1–6 (a páratartalom is egy). A határ üres is lehet; tizedesvessző "
                                           "vagy -pont."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);
    table_ = new QTableWidget(0, Fields, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Eszköz"), QStringLiteral("Érzékelő"),
                                       QStringLiteral("Alsó határ"), QStringLiteral("Felső határ")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(table_);
    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: rgb(176, 0, 32);"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Új sor"), this);
    auto* remove = new QPushButton(QStringLiteral("Sor törlése"), this);
    auto* save = new QPushButton(QStringLiteral("Mentés"), this);
    auto* cancel = new QPushButton(QStringLiteral("Mégse"), this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { AddRow({}); });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0)
            table_->removeRow(table_->currentRow());
    });
    connect(save, &QPushButton::clicked, this, [this] {
        if (Save())
            hide();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    resize(560, 360);
    Reload();
}

void LimitsDialog::AddRow(const QStringList& fields)
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int column = 0; column < Fields; ++column)
        table_->setItem(row, column, new QTableWidgetItem(fields.value(column)));
}

void LimitsDialog::Reload()
{
    table_->setRowCount(0);
    problem_->clear();
    // As far as the monitor reads it: a huge file neither stalls the window
    // nor fills the table with lines that are never read.
    const std::optional<QList<Text>> lines = ReadLines(folder_.JoinText(AlarmLimitsFileName), MaxLimitLines);
    if (!lines)
        return;
    QList<Text> fields;
    for (const Text& line : *lines) {
        if (line.trimmed().isEmpty())
            continue;
        SplitFields(fields, line, ';');
        QStringList shown;
        for (const Text& field : fields)
            shown << DisplayText(field);
        // Extra fields stay in the last cell, so that a bad line is shown
        // whole and saved as bad until it is put right.
        while (shown.size() > Fields)
            shown[Fields - 1] += QLatin1Char(';') + shown.takeAt(Fields);
        AddRow(shown);
    }
}

QString LimitsDialog::Problem() const
{
    return problem_->text();
}

bool LimitsDialog::Save()
{
    QList<Text> lines;
    for (int row = 0; row < table_->rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < Fields; ++column) {
            const QTableWidgetItem* item = table_->item(row, column);
            // A ";" typed into a cell must not make a field of its own.
            fields << (item ? item->text().trimmed().replace(QLatin1Char(';'), QLatin1Char('?')) : QString());
        }
        // An empty row is left out; the line numbers stay those of the rows.
        const bool empty = fields.join(QString()).isEmpty();
        lines << (empty ? QByteArray() : fields.join(QLatin1Char(';')).toUtf8());
    }
    const AlarmLimits limits = ParseAlarmLimits(lines);
    if (!limits.badLines.isEmpty()) {
        QStringList rows;
        for (const int line : limits.badLines)
            rows << QString::number(line) + QLatin1Char('.');
        problem_->setText(QStringLiteral("Hibás sor: %1 Nincs mentve.").arg(rows.join(QStringLiteral(", "))));
        return false;
    }
    const std::optional<QString> failure =
        SaveFileWhole(folder_.JoinText(AlarmLimitsFileName), FormatAlarmLimits(limits.limits));
    if (failure) {
        problem_->setText(QStringLiteral("A riasztas.ini fájl nem írható: %1").arg(*failure));
        return false;
    }
    problem_->clear();
    emit Saved(limits.limits);
    return true;
}
