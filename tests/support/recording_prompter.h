/*
 * Both show overloads end in the longer one, which stores the texts, then calls onShow, then
 * closed, all before it returns. The code that asked for the box therefore carries on inside its
 * own call, with no event loop needed.
 */
#pragma once

#include "app/message_prompter.h"

#include <QStringList>

#include <functional>
#include <vector>

// Answers every message box at once and remembers what it showed.
class RecordingPrompter final : public MessagePrompter {
public:
    struct Shown {
        QString title;
        QString text;
        QString detail;
    };

    void show(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed) override
    {
        show(parent, title, text, QString(), std::move(closed));
    }
    void show(QWidget*, const QString& title, const QString& text, const QString& detail,
              std::function<void()> closed) override
    {
        shown.push_back({title, text, detail});
        // The reference points into shown: a handler that keeps it loses it when a later box makes
        // the vector grow.
        if (onShow)
            onShow(shown.back());
        if (closed)
            closed();
    }

    QStringList texts() const
    {
        QStringList texts;
        for (const auto& s : shown)
            texts << s.text;
        return texts;
    }

    std::vector<Shown> shown;
    std::function<void(const Shown&)> onShow;
};
