#pragma once

#include "app/message_prompter.h"

#include <QtGlobal>

// Shared by the benchmarks that run the program's window.

// The quiet message handler, and the offscreen platform unless the caller
// chose one. Call before the QApplication is made.
void PrepareWindowBench();

// Any message box during a measured poll means the poll went wrong: it
// ends the program with the box's text.
class FailingPrompter final : public MessagePrompter {
public:
    void show(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed) override;
};
