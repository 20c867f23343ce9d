/*
 * Translates between the plain numbers the limits table holds and the texts a person reads.
 * Painting goes through initStyleOption and shown, which look the number up in the dialog's
 * choices. Editing a device or sensor cell goes through a combo box whose entries carry the number
 * as item data, so what returns to the model is again a bare number. The other columns keep the
 * standard editor. What a sensor or bound cell shows depends on the device cell of the same row.
 */
#include "app/limits_delegate.h"

#include "alarm/alarm_limits.h"
#include "app/limits_dialog.h"

#include <QComboBox>

namespace {

const QString Dash = QStringLiteral(" – ");

// Gives no value for an empty cell or for text that is not wholly an integer: " 3 " yields 3, "3a"
// yields nothing. Callers then show the text unchanged or select nothing.
std::optional<int> NumberIn(const QString& text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

QString DeviceText(const LimitChoice& choice)
{
    // The table and the file count devices from 1, the choices from 0: index 0 with host h and
    // name n reads "1 – h (n)".
    QString text = QString::number(choice.device + 1) + Dash + choice.host;
    if (!choice.name.isEmpty())
        text += QStringLiteral(" (%1)").arg(choice.name);
    return text;
}

QString SensorText(const LimitChoice::Sensor& sensor)
{
    return QString::number(sensor.number) + Dash + sensor.name + QStringLiteral(" (%1)").arg(UnitText(sensor.kind));
}

const QString AnswersText = QStringLiteral("0 – nem válaszol (az eszköz csendje)");

} // namespace

LimitsDelegate::LimitsDelegate(const LimitsDialog& dialog, QObject* parent)
    : QStyledItemDelegate(parent), dialog_(dialog)
{
}

QList<std::pair<int, QString>> LimitsDelegate::deviceEntries() const
{
    QList<std::pair<int, QString>> entries;
    // The number paired with each text is the one-based value that the cell will hold.
    for (const LimitChoice& choice : dialog_.choices())
        entries.append({choice.device + 1, DeviceText(choice)});
    // Before the devices are known (no ip.ini read yet), every line number.
    if (entries.isEmpty()) {
        for (int device = 1; device <= MaxDevices; ++device)
            entries.append({device, QString::number(device)});
    }
    return entries;
}

QList<std::pair<int, QString>> LimitsDelegate::sensorEntries(int row, const QAbstractItemModel* model) const
{
    QList<std::pair<int, QString>> entries{{DeviceAnswerSensor, AnswersText}};
    // The device is read from the row itself at each call, so a changed device cell gives a
    // different sensor list the next time one is built.
    const std::optional<int> device = NumberIn(model->index(row, LimitsDialog::DeviceColumn).data().toString());
    // A cell holding 2 looks up index 1. A missing or unreadable device number, or one with no
    // choice, ends in the generic list below.
    const LimitChoice* choice = device ? dialog_.choiceOf(*device - 1) : nullptr;
    if (choice && !choice->sensors.empty()) {
        for (const LimitChoice::Sensor& sensor : choice->sensors)
            entries.append({sensor.number, SensorText(sensor)});
    } else {
        // A model not known yet: every place a model has.
        for (int sensor = 1; sensor <= 6; ++sensor)
            entries.append({sensor, QStringLiteral("%1. szenzor").arg(sensor)});
    }
    return entries;
}

QWidget* LimitsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // Bounds, delay and reminder are free text, so they get the standard editor; setEditorData and
    // setModelData recognise that case by the failed cast to QComboBox.
    if (index.column() != LimitsDialog::DeviceColumn && index.column() != LimitsDialog::SensorColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);
    const auto entries = index.column() == LimitsDialog::DeviceColumn ? deviceEntries()
                                                                      : sensorEntries(index.row(), index.model());
    // The number goes in as item data, where findData and currentData look for it; the text is for
    // display alone.
    for (const auto& [number, text] : entries)
        combo->addItem(text, number);
    return combo;
}

void LimitsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const std::optional<int> number = NumberIn(index.data().toString());
    // An index of -1 selects nothing. That happens for an empty cell and for a number not in the
    // list, such as 9 where the entries end at 6, and setModelData then writes nothing back.
    combo->setCurrentIndex(number ? combo->findData(*number) : -1);
}

void LimitsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Nothing chosen leaves the cell as it was (a number the list lacks).
    if (combo->currentIndex() >= 0)
        model->setData(index, QString::number(combo->currentData().toInt()));
}

// Falls back to the cell's own text whenever the number cannot be explained, so a wrong entry
// stays visible as it was typed. The dialog also measures its columns with this text.
QString LimitsDelegate::shown(const QModelIndex& index) const
{
    const QString text = index.data().toString();
    const std::optional<int> number = NumberIn(text);
    const QAbstractItemModel* model = index.model();
    switch (index.column()) {
    case LimitsDialog::DeviceColumn:
        if (number) {
            if (const LimitChoice* choice = dialog_.choiceOf(*number - 1))
                return DeviceText(*choice);
        }
        return text;
    case LimitsDialog::SensorColumn:
        if (number) {
            // Searches the same entries the editor would offer, so a cell reads the same open or
            // closed.
            for (const auto& [entry, entryText] : sensorEntries(index.row(), model)) {
                if (entry == *number)
                    return entryText;
            }
        }
        return text;
    case LimitsDialog::LowColumn:
    case LimitsDialog::HighColumn:
    case LimitsDialog::WarningLowColumn:
    case LimitsDialog::WarningHighColumn: {
        // An empty bound is allowed and must not appear as a lone unit.
        if (text.trimmed().isEmpty())
            return text;
        // The unit of the row's sensor, once its model is known.
        const std::optional<int> device = NumberIn(model->index(index.row(), LimitsDialog::DeviceColumn).data().toString());
        const std::optional<int> sensor = NumberIn(model->index(index.row(), LimitsDialog::SensorColumn).data().toString());
        const LimitChoice* choice = device ? dialog_.choiceOf(*device - 1) : nullptr;
        // With a known humidity sensor a bound of 60 reads "60 %". Without a matching sensor the
        // number stands alone, since its unit is unknown.
        if (choice && sensor) {
            for (const LimitChoice::Sensor& known : choice->sensors) {
                if (known.number == *sensor)
                    return text + QLatin1Char(' ') + UnitText(known.kind);
            }
        }
        return text;
    }
    default:
        return text;
    }
}

void LimitsDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Replaces only the painted text. The model keeps the number, which is what gets saved.
    option->text = shown(index);
}
