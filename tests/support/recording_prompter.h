#pragma once

#include "app/message_prompter.h"

#include <QStringList>

#include <functional>

// Answers every message box at once and remembers what it showed.
class RecordingPrompter final : public MessagePrompter {
public:
    struct Shown {
        QString title;
        QString text;
        MessageIcon icon;
    };

    void Show(QWidget*, const QString& title, const QString& text, MessageIcon icon) override
    {
        shown.push_back({title, text, icon});
        if (onShow)
            onShow(shown.back());
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& s : shown)
            texts << s.text;
        return texts;
    }

    std::vector<Shown> shown;
    std::function<void(const Shown&)> onShow;
};
