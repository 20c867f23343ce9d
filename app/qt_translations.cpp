#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale)
{
    // Owned by the application: a translator must outlive every text it
    // translates.
    auto* translator = new QTranslator(&app);
    // "qtbase" takes in the Core, Gui, Widgets and Network texts; the
    // locale's languages are tried in the user's order of preference.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
