// Qt's own dialogs speak the user's language: a save dialog (Qt's own, not
// the desktop's) read back under a Hungarian and under the C locale. The
// language comes from the environment, which Qt reads as the application
// starts, so each language runs in a child of this test program; Qt reads
// LANG itself, so no Hungarian system locale need be installed.
#include "app/qt_translations.h"

#include "support/rerun_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const LanguageMarker = "DRAVON_TEST_LANGUAGE";

struct LanguageCase {
    const char* lang;
    bool translated;
    QString save;     // the dialog's accept button, without its shortcut mark
    QString cancel;
    QString lookIn;   // the label before the folder list
};

// Runs the current test in a child under the language; false in that
// child (run the body), true in the parent once the child ran it.
bool RerunUnderLanguage(const char* lang)
{
    if (qEnvironmentVariable(LanguageMarker) == QLatin1String(lang))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    env.insert(QString::fromLatin1(LanguageMarker), QString::fromLatin1(lang));
    QTemporaryDir dir;
    RunThisTestInChild(QCoreApplication::applicationFilePath(), {}, env, dir.path());
    return true;
}

void ExpectSaveDialogIn(const LanguageCase& language)
{
    if (RerunUnderLanguage(language.lang))
        return;
    EXPECT_EQ(InstallQtTranslations(*QCoreApplication::instance()), language.translated)
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    QTemporaryDir dir;
    QFileDialog dialog(nullptr, QString(), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    QApplication::processEvents();

    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (const QAbstractButton* button : buttons->buttons())
        texts << button->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(texts.contains(language.save)) << texts.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(texts.contains(language.cancel)) << texts.join(QLatin1String(", ")).toStdString();
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(labels.contains(language.lookIn)) << labels.join(QLatin1String(", ")).toStdString();
    dialog.close();
}

} // namespace

TEST(QtTranslation, ASaveDialogsButtonsAreHungarianUnderAHungarianLocale)
{
    ExpectSaveDialogIn({"hu_HU.UTF-8", true, QStringLiteral("Mentés"), QStringLiteral("Mégse"),
                        QStringLiteral("Keresés itt:")});
}

TEST(QtTranslation, ASaveDialogsButtonsStayEnglishUnderTheCLocale)
{
    ExpectSaveDialogIn({"C", false, QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Look in:")});
}
