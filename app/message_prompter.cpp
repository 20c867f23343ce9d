#include "app/message_prompter.h"

#include "app/centred_message_box.h"

void QtMessagePrompter::Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon)
{
    CentredMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                          QMessageBox::Ok, parent && parent->isVisible() ? parent : nullptr);
    box.exec();
}
