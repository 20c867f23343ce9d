#pragma once

#include <QLocale>

class QCoreApplication;

// Loads Qt's own translations (qtbase_hu and the like, from Qt's
// translations folder) for the user's language and installs them in the
// application, so Qt's dialogs and standard buttons ("Mentés", "Mégse")
// speak it too. Nothing when there is none for the language: Qt's English
// stays. True when a translation was installed.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());
