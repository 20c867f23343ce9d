/*
 * Puts together the about text and the message box that shows it. MakeAboutBox takes the text from
 * AboutText and the picture from ProgramIcon, and returns the box without showing it. The paths
 * are worked out anew for each box, so the text follows the folders as they are at that moment.
 */
#include "app/about_box.h"

#include "app/service/command_line.h"
#include "log/log_file.h"

#include <QMessageBox>

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/dravon5-checker/dravon5-checker.svg"));
}

QString AboutText(const PathBytes& workingFolder)
{
    // The log goes into "Adatok" when the working folder holds one, as the
    // daily log decides at start.
    const PathBytes dataFolder = workingFolder.join("Adatok");
    const PathBytes logFolder = IsEnterableFolder(dataFolder) ? dataFolder : workingFolder;
    // One arg() call fills all three places in a single pass, so a folder name that itself holds
    // "%3" is left as it is.
    return QString::fromUtf8("Dravon5 checker %1\n"
                             "Dravon5 hálózati hőmérők figyelése SNMP-n, napi naplóval.\n"
                             "\n"
                             "Licenc: minden jog fenntartva. A program a Dravon5 hőmérők felhasználóinak "
                             "szól, a hőmérők figyelésére; továbbadni és módosítani nem szabad.\n"
                             "\n"
                             "Munkakönyvtár: %2\n"
                             "Napló: %3\n"
                             "Kézikönyv: Súgó → Kézikönyv, vagy man dravon5-checker")
        .arg(ProgramVersion(), workingFolder.display(), logFolder.display());
}

QMessageBox* MakeAboutBox(const PathBytes& workingFolder, QWidget* parent)
{
    // The parent owns the box; without a parent the caller must delete it. Closing it only hides
    // it, as it is not set to delete itself.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8("Névjegy – Dravon5 checker"),
                                AboutText(workingFolder), QMessageBox::Ok, parent);
    box->setIconPixmap(ProgramIcon().pixmap(64, 64));
    // Paths are shown as they are, whatever characters they hold.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setWindowModality(Qt::NonModal);
    return box;
}
