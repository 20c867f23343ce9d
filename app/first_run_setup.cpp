#include "app/first_run_setup.h"

#include "app/centred_message_box.h"
#include "app/service/folder_setup.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "config/config_files.h"
#include "monitor/monitor.h"

#include <QFile>
#include <QPushButton>

#include <cstdio>

FirstRunSetup::FirstRunSetup(Monitor& monitor, MainWindow& window, MessagePrompter& prompter, QObject* parent)
    : QObject(parent), monitor_(monitor), window_(window), prompter_(prompter)
{
    // An editor's save lands as a rename into the folder, which the
    // folder's watch sees; a watch on ip.ini itself could not be set on a
    // file that is not there yet.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FirstRunSetup::checkDeviceList);
    // The device editor has the monitor read the files again once it has
    // saved them, which does not start a monitor that never ran.
    connect(&monitor_, &Monitor::configured, this, &FirstRunSetup::checkDeviceList);
}

FirstRunSetup::~FirstRunSetup()
{
    delete box_;
}

void FirstRunSetup::offer()
{
    const QString folder = monitor_.folder().display();
    const QString text =
        QStringLiteral("A munkakönyvtárban nincs meg az ip.ini, a caption.ini és a config.ini:\n\n%1\n\n"
                       "A „Beállítás” megírja ide a caption.ini-t (a 14 oszlopfejléccel) és a config.ini-t "
                       "(60 másodpercenkénti lekérdezéssel), létrehozza a napi naplók Adatok mappáját, majd "
                       "megnyitja az eszközök listáját (ip.ini). A lekérdezés az eszközök mentése után indul.")
            .arg(folder);
    // Nothing else is on screen yet: the box stands on its own.
    box_ = new CentredMessageBox(QMessageBox::NoIcon, ApplicationTitle, text, QMessageBox::NoButton, nullptr);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    setUpButton_ = box_->addButton(QStringLiteral("Beállítás"), QMessageBox::AcceptRole);
    QPushButton* quit = box_->addButton(QStringLiteral("Kilépés"), QMessageBox::RejectRole);
    box_->setDefaultButton(static_cast<QPushButton*>(setUpButton_));
    box_->setEscapeButton(quit);
    // Closed by its frame, Escape or "Kilépés" alike: only "Beállítás"
    // writes anything.
    connect(box_, &QDialog::finished, this, &FirstRunSetup::answered);
    box_->open();
}

void FirstRunSetup::answered()
{
    const bool setUpChosen = box_ && box_->clickedButton() == setUpButton_;
    if (setUpChosen)
        setUp();
    else
        window_.quitProgram();
}

void FirstRunSetup::setUp()
{
    const PathBytes& folder = monitor_.folder();
    std::vector<SetupStep> steps = WriteTemplates(folder, {CaptionsName, PeriodName});
    if (steps.back().outcome != SetupStep::Outcome::Failed)
        steps.push_back(MakeDataFolder(folder));
    if (steps.back().outcome == SetupStep::Outcome::Failed) {
        failed(QStringLiteral("A munkakönyvtár (%1) nem állítható be: a(z) %2 nem hozható létre (%3).")
                   .arg(folder.display(), QString::fromUtf8(steps.back().name), steps.back().error));
        return;
    }

    waiting_ = true;
    // A folder whose name Qt cannot carry as text is not watched; the
    // device editor's save and SIGHUP still look for ip.ini.
    watcher_.addPath(QFile::decodeName(folder.bytes()));
    window_.showNoDevices();
    window_.show();
    checkDeviceList();
    if (waiting_)
        emit firstRunDone();
}

void FirstRunSetup::failed(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    prompter_.show(nullptr, ApplicationTitle, text, [this] { window_.quitProgram(); });
}

void FirstRunSetup::checkDeviceList()
{
    if (!waiting_)
        return;
    const ConfigLoad<std::vector<DeviceAddress>> devices = LoadDeviceList(monitor_.folder());
    if (devices.error || devices.value.empty())
        return;
    waiting_ = false;
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    // A caption.ini or config.ini spoilt since they were written is told in
    // the boxes of any start, and ends the program.
    monitor_.start();
}
