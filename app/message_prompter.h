#pragma once

#include "core/app_shell.h"

#include <QString>

class QWidget;

// The one seam every message box of the program goes through, so tests can
// answer the boxes instead of a user.
class MessagePrompter {
public:
    virtual ~MessagePrompter() = default;
    virtual void Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) = 0;
};

// A modal QMessageBox with an OK button, centred on the screen.
class QtMessagePrompter final : public MessagePrompter {
public:
    void Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override;
};
