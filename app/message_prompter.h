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
    // detail: where the fault is and what to do, shown under the text (the
    // box's informative text); empty for none.
    virtual void Show(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                      std::function<void()> closed) = 0;
    void Show(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed)
    {
        Show(parent, title, text, QString(), std::move(closed));
    }
};

// An application-modal QMessageBox with an OK button and no icon, centred
// on the screen.
class QtMessagePrompter final : public MessagePrompter {
public:
    using MessagePrompter::Show;
    void Show(QWidget* parent, const QString& title, const QString& text, const QString& detail,
              std::function<void()> closed) override;
};
