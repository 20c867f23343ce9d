/*
 * Keeps at most one message box per key, recorded at once but opened later from the event loop.
 * show() either refreshes the key's entry or inserts one and queues open(), which builds the box
 * from whatever the entry holds by then. An entry leaves open_ when its box is answered or
 * destroyed, and the next show() for that key then opens a new one.
 */
#include "app/device_error_boxes.h"

#include "app/centred_message_box.h"

#include <utility>

DeviceErrorBoxes::DeviceErrorBoxes(QWidget* window) : window_(window) {}

DeviceErrorBoxes::~DeviceErrorBoxes()
{
    // Emptied first: deleting a box runs the destroyed handler, which must not remove entries from
    // the hash being walked.
    const auto boxes = std::exchange(open_, {});
    for (const Entry& entry : boxes)
        delete entry.box.data();
}

void DeviceErrorBoxes::show(int key, const QString& title, const QString& text, const QString& detail)
{
    auto found = open_.find(key);
    if (found != open_.end()) {
        found->title = title;
        found->text = text;
        found->detail = detail;
        // Without a box, open() is still queued and will read the new strings.
        if (found->box) {
            found->box->setText(text);
            found->box->setInformativeText(detail);
        }
        return;
    }
    open_.insert(key, Entry{title, text, detail, nullptr});
    QMetaObject::invokeMethod(this, [this, key] { open(key); }, Qt::QueuedConnection);
}

void DeviceErrorBoxes::open(int key)
{
    const auto found = open_.find(key);
    if (found == open_.end() || found->box)
        return;
    auto* box = new CentredMessageBox(QMessageBox::Critical, found->title, found->text, QMessageBox::Ok, window_);
    if (!found->detail.isEmpty())
        box->setInformativeText(found->detail);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Once answered (or gone with its window) the device may open a box again.
    connect(box, &QDialog::finished, this, [this, key] { open_.remove(key); });
    // A closed box may be deleted after a new show() has made another entry for the key. The
    // address, compared but not followed, keeps that entry from being removed.
    connect(box, &QObject::destroyed, this, [this, key, box] {
        const auto entry = open_.find(key);
        if (entry != open_.end() && entry->opened == box)
            open_.remove(key);
    });
    found->box = box;
    found->opened = box;
    box->show();
}

QStringList DeviceErrorBoxes::texts() const
{
    QStringList texts;
    for (const Entry& entry : open_)
        texts << entry.text;
    return texts;
}

QMessageBox* DeviceErrorBoxes::box(int key) const
{
    const auto found = open_.find(key);
    return found == open_.end() ? nullptr : found->box.data();
}
