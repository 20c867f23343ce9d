#include "app/message_prompter.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

void QtMessagePrompter::Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, parent && parent->isVisible() ? parent : nullptr);
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        box.move(screen->geometry().center() - box.rect().center());
    box.exec();
}
