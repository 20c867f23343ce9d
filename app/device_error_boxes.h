#pragma once

#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// The boxes that tell of an error of one device's turn. They must not stop
// the poll: a box opens from the application's own loop once the poll has
// given control back, it blocks nothing, and while a box with a text is
// open (or about to open) the same text opens no second one, so a device
// that fails at every poll does not bury the screen in boxes.
class DeviceErrorBoxes final : public QObject {
    Q_OBJECT
public:
    // window: the main window; the boxes stay above it and go with it.
    explicit DeviceErrorBoxes(QWidget* window);
    ~DeviceErrorBoxes() override;

    // An error box, titled `title`, with the error icon and OK.
    void Show(const QString& title, const QString& text);

    // The texts of the boxes open or about to open.
    QStringList Texts() const { return open_.keys(); }
    // The box showing the text, once it is open.
    QMessageBox* Box(const QString& text) const;

private:
    void Open(const QString& title, const QString& text);

    QWidget* window_;
    QHash<QString, QPointer<QMessageBox>> open_;
};
