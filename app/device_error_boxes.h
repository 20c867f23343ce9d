#pragma once

#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// The boxes that tell of an error of one device's turn, or of a fault the
// program works around. They must not stop the poll: a box opens from the
// application's own loop, blocks nothing, and there is at most one open box
// per device (and one for the program's own messages), showing the latest
// error: a device whose error text changes at every poll does not bury the
// screen in boxes.
class DeviceErrorBoxes final : public QObject {
    Q_OBJECT
public:
    // The key of the program's own messages.
    static constexpr int ProgramKey = -1;

    // window: the main window; the boxes stay above it and go with it.
    explicit DeviceErrorBoxes(QWidget* window);
    ~DeviceErrorBoxes() override;

    // An error box for the device (or ProgramKey), titled `title`, with the
    // error icon and OK; an open one takes the new text.
    // detail: where and what to do, the box's informative text.
    void show(int key, const QString& title, const QString& text, const QString& detail = QString());

    // The texts of the boxes open or about to open.
    QStringList texts() const;
    // Whose boxes are open or about to open: devices, and ProgramKey.
    QList<int> keys() const { return open_.keys(); }
    // The box of the device, once it is open.
    QMessageBox* box(int key) const;

private:
    struct Entry {
        QString title;
        QString text;
        QString detail;
        QPointer<QMessageBox> box;
        const QMessageBox* opened = nullptr;   // which box the entry is, after the box has gone
    };
    void open(int key);

    QWidget* window_;
    QHash<int, Entry> open_;
};
