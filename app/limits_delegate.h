#pragma once

#include <QStyledItemDelegate>

class LimitsDialog;

// The cells of the limits table: the device and the sensor are chosen from
// lists (typing a number picks the entry it begins), and each cell shows
// what its number means: the device's host and name, the sensor's name and
// unit, a bound with its unit. The cells themselves hold the numbers as the
// file writes them.
class LimitsDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LimitsDelegate(const LimitsDialog& dialog, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // What a cell shows for the text it holds in that row.
    QString shown(const QModelIndex& index) const;
    // The entries of the device list: (number, text) pairs.
    QList<std::pair<int, QString>> deviceEntries() const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // The entries of a sensor list: (number, text) pairs.
    QList<std::pair<int, QString>> sensorEntries(int row, const QAbstractItemModel* model) const;

    const LimitsDialog& dialog_;
};
