#pragma once

#include <QString>

#include <functional>

class QWidget;

// The one seam the program's own messages go through, so tests can answer
// the boxes instead of a user. A box never runs a loop of its own: Show
// returns at once and `closed` runs once the box has been answered.
class MessagePrompter {
public:
    virtual ~MessagePrompter() = default;
    virtual void show(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed) = 0;
    // With a detail under the text: where the fault is and what to do (the
    // box's informative text). A prompter that shows no detail shows the
    // text alone.
    virtual void show(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                      std::function<void()> closed)
    {
        Q_UNUSED(detail);
        show(parent, title, text, std::move(closed));
    }
};

// An application-modal QMessageBox with an OK button and no icon, centred
// on the screen.
class QtMessagePrompter final : public MessagePrompter {
public:
    void show(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed) override;
    void show(QWidget* parent, const QString& title, const QString& text, const QString& detail,
              std::function<void()> closed) override;
};
