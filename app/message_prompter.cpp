/*
 * Shows a message in a box that frees itself when closed and runs the caller's function once it is
 * answered.
 */
#include "app/message_prompter.h"

#include "app/centred_message_box.h"

void QtMessagePrompter::show(QWidget* parent, const QString& title, const QString& text,
                             std::function<void()> closed)
{
    show(parent, title, text, QString(), std::move(closed));
}

void QtMessagePrompter::show(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                             std::function<void()> closed)
{
    // A hidden parent is left out, so the box then stands as a window of its own.
    auto* box = new CentredMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                                      parent && parent->isVisible() ? parent : nullptr);
    // The fixed text stays as it is; where and what to do come under it.
    if (!detail.isEmpty())
        box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // finished comes for OK and for closing the box alike, so closed runs either way; it may be
    // empty.
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    box->show();
}
