#pragma once

#include "app/device_error_boxes.h"
#include "app/main_window.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <set>

// The error boxes a window has open now, each checked for the look every
// such box has: the program's title, the error icon and OK alone, modal to
// nothing.
inline std::set<QString> OpenErrorBoxTexts(MainWindow& window)
{
    std::set<QString> texts;
    for (const int key : window.errorBoxes().keys()) {
        QMessageBox* box = window.errorBoxes().box(key);
        if (!box)
            continue;
        texts.insert(box->text());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Dravon5 checker")) << box->text().toStdString();
        EXPECT_EQ(box->icon(), QMessageBox::Critical) << box->text().toStdString();
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok) << box->text().toStdString();
        EXPECT_FALSE(box->isModal()) << box->text().toStdString();
    }
    for (const QString& text : window.errorBoxes().texts())
        texts.insert(text);
    return texts;
}
