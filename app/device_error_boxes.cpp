#include "app/device_error_boxes.h"

#include "app/centred_message_box.h"

#include <utility>

DeviceErrorBoxes::DeviceErrorBoxes(QWidget* window) : window_(window) {}

DeviceErrorBoxes::~DeviceErrorBoxes()
{
    const auto boxes = std::exchange(open_, {});
    for (const QPointer<QMessageBox>& box : boxes)
        delete box.data();
}

void DeviceErrorBoxes::Show(const QString& title, const QString& text)
{
    if (open_.contains(text))
        return;
    open_.insert(text, nullptr);
    QMetaObject::invokeMethod(this, [this, title, text] { Open(title, text); }, Qt::QueuedConnection);
}

void DeviceErrorBoxes::Open(const QString& title, const QString& text)
{
    auto* box = new CentredMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, window_);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Once answered (or gone with its window) the text may open a box again.
    connect(box, &QDialog::finished, this, [this, text] { open_.remove(text); });
    connect(box, &QObject::destroyed, this, [this, text] { open_.remove(text); });
    open_.insert(text, box);
    box->show();
}

QMessageBox* DeviceErrorBoxes::Box(const QString& text) const
{
    return open_.value(text).data();
}
