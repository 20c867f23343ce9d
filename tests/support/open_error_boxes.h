#pragma once

#include "app/device_error_boxes.h"
#include "app/main_window.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <set>

// The device error boxes a window has open now, each checked for the look
// every such box has: the program's title, the error icon and OK alone.
inline std::set<QString> OpenErrorBoxTexts(Form1& form)
{
    std::set<QString> texts;
    for (const QString& text : form.DeviceErrors().Texts()) {
        texts.insert(text);
        if (QMessageBox* box = form.DeviceErrors().Box(text)) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Dravon5 checker")) << text.toStdString();
            EXPECT_EQ(box->icon(), QMessageBox::Critical) << text.toStdString();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok) << text.toStdString();
            EXPECT_FALSE(box->isModal()) << text.toStdString();
        }
    }
    return texts;
}
