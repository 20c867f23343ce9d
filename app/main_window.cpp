#include "app/main_window.h"

#include "alarm/alarm_text.h"
#include "alarm/alarm_tracker.h"
#include "alarm/desktop_notifier.h"
#include "app/about_box.h"
#include "app/alarm_tray.h"
#include "app/device_editor.h"
#include "app/device_error_boxes.h"
#include "app/limits_dialog.h"
#include "app/manual_window.h"
#include "app/notification_dialog.h"
#include "app/events_window.h"
#include "app/message_prompter.h"
#include "app/window_loss_watch.h"
#include "app/window_placement.h"
#include "app/silence_dialog.h"
#include "display/chart_window.h"
#include "display/column_width_settings.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

QFont PixelFont(int pixels)
{
    // "MS Sans Serif" is rarely installed on Linux; fontconfig picks the
    // nearest sans-serif face.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

const QSize GridSize(1500, 361);

} // namespace

namespace {

// Who acknowledged from the window, for the event history: the desktop's
// user (the login name).
QString WindowUser()
{
    const QByteArray user = qgetenv("USER");
    return user.isEmpty() ? QStringLiteral("ablak") : QString::fromLocal8Bit(user);
}

} // namespace

MainWindow::MainWindow(Monitor& monitor, MessagePrompter& prompter, QWidget* parent)
    : QMainWindow(parent), monitor_(monitor), prompter_(prompter)
{
    setWindowTitle(ApplicationTitle);
    setFont(PixelFont(11));

    contents_ = new QWidget(this);
    setCentralWidget(contents_);
    contents_->installEventFilter(this);
    // The grid takes no keyboard input and has nothing to select, edit or
    // focus; the mouse only scrolls it.
    grid_ = new StatusGrid(contents_);
    grid_->setGeometry(QRect(QPoint(0, 0), GridSize));
    grid_->setFont(PixelFont(16));
    grid_->setMeasureFont(font());
    grid_->setFillsWidth(true);
    // The widths the user last dragged the columns to; they are kept as
    // soon as a border is let go.
    if (const std::optional<StatusGrid::ColumnWidths> widths = LoadColumnWidths())
        grid_->setColumnWidths(*widths);
    // A row's context menu acknowledges its device's alarms one by one.
    grid_->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->viewport(), &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const int row = grid_->cellAt(point).second;
        if (row >= 1 && monitor_.alarmsEnabled())
            rowMenu(row - 1)->popup(grid_->viewport()->mapToGlobal(point));
    });
    connect(grid_, &StatusGrid::columnWidthsChanged, this,
            [](const StatusGrid::ColumnWidths& widths) { SaveColumnWidths(widths); });

    buildMenu();
    errorBoxes_ = std::make_unique<DeviceErrorBoxes>(this);
    // A window destroyed from outside ends the program as a close does.
    lossWatch_ = std::make_unique<WindowLossWatch>(*this, [this] { onWindowLost(); });

    placement_ = QRect(0, 0, OuterWidth, OuterHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        placement_ = MainWindowPlacement(screen->geometry(), screen->availableGeometry(), placement_.size());
    resize(placement_.size());
    move(placement_.topLeft());

    connectMonitor();
}

MainWindow::~MainWindow()
{
    // The chart reads the monitor's history; it goes before anything else.
    delete chart_;
}

void MainWindow::buildMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Fájl"));
    devicesAction_ = file->addAction(QStringLiteral("&Eszközök…"));
    quitAction_ = file->addAction(QStringLiteral("Kilépés"));
    QMenu* view = menuBar()->addMenu(QStringLiteral("&Nézet"));
    chartAction_ = view->addAction(QStringLiteral("&Grafikon…"));
    limitsAction_ = view->addAction(QStringLiteral("&Riasztási határok…"));
    acknowledgeAction_ = view->addAction(QStringLiteral("Riasztások &nyugtázása"));
    eventsAction_ = view->addAction(QStringLiteral("&Események…"));
    view->addSeparator();
    resetWidthsAction_ = view->addAction(QStringLiteral("&Oszlopszélességek alaphelyzetbe"));
    connect(resetWidthsAction_, &QAction::triggered, grid_, &StatusGrid::resetColumnWidths);
    connect(eventsAction_, &QAction::triggered, this, [this] {
        if (!eventsWindow_)
            eventsWindow_ = new EventsWindow(monitor_, this);
        eventsWindow_->show();
        eventsWindow_->raise();
        eventsWindow_->activateWindow();
    });
    acknowledgeAction_->setEnabled(false);
    connect(acknowledgeAction_, &QAction::triggered, this, [this] { monitor_.acknowledgeAlarms(WindowUser()); });
    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Beállítások"));
    notificationsAction_ = settings->addAction(QStringLiteral("É&rtesítések…"));
    connect(notificationsAction_, &QAction::triggered, this, &MainWindow::openNotifications);
    // Beside the notifications: a silence holds them back for a while.
    silenceAction_ = settings->addAction(QStringLiteral("Né&mítás…"));
    connect(silenceAction_, &QAction::triggered, this, [this] { openSilence(-1); });
    connect(devicesAction_, &QAction::triggered, this, &MainWindow::openDeviceEditor);
    QMenu* help = menuBar()->addMenu(QStringLiteral("Súgó"));
    manualAction_ = help->addAction(QStringLiteral("&Kézikönyv"));
    aboutAction_ = help->addAction(QStringLiteral("&Névjegy…"));
    connect(manualAction_, &QAction::triggered, this, &MainWindow::openManual);
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::openAbout);
    connect(quitAction_, &QAction::triggered, this, &MainWindow::quitProgram);
    connect(chartAction_, &QAction::triggered, this, &MainWindow::openChart);
    connect(limitsAction_, &QAction::triggered, this, &MainWindow::openLimits);
}

void MainWindow::connectMonitor()
{
    connect(&monitor_, &Monitor::configured, this, [this](int devices) {
        grid_->setRowCount(StatusGrid::rowsFor(devices));
        describeRows();
        if (chart_) {
            chart_->setHosts(hosts());
            // The monitor's source reads the new devices.
            chart_->reread();
        }
    });
    connect(&monitor_, &Monitor::rowChanged, grid_, &StatusGrid::setRow);
    connect(&monitor_, &Monitor::labelsChanged, this, &MainWindow::relabelRows);
    connect(&monitor_, &Monitor::countdownChanged, this, [this](qint64 secondsLeft) {
        setCaption(CountdownPrefix + QString::number(secondsLeft) + CountdownSuffix);
    });
    connect(&monitor_, &Monitor::pollStarted, this, [this](int devices) {
        if (devices > 0)
            setCaption(PollCaption);
    });
    // The readings of the run are kept for the chart whether it is open or
    // not; an open chart takes them in when a poll has ended.
    connect(&monitor_, &Monitor::pollFinished, this, [this] {
        if (chart_ && chart_->isVisible())
            chart_->refresh();
    });
    // Every message is also one line on standard error, for whoever reads
    // the program's output (a service log, a terminal); a device's error
    // with its state, once while it holds, as the headless program tells it.
    connect(&monitor_, &Monitor::started, this,
            [this](MonitorStart start) {
                start.metricsAddress = webAddress_;
                start.metricsTls = webTls_;
                errorLines_.write(LinePriority::Info, StartLine(start));
            });
    connect(&monitor_, &Monitor::reloaded, this, [this](int devices, int limits) {
        errorLines_.write(LinePriority::Info, ReloadedLine(devices, limits));
    });
    connect(&monitor_, &Monitor::deviceStatusChanged, this, &MainWindow::onDeviceStatus);
    connect(&monitor_, &Monitor::deviceError, this, [this](int device, const QString& text, const QString& detail) {
        errorBoxes_->show(device, ApplicationTitle, text, detail);
    });
    connect(&monitor_, &Monitor::warning, this, [this](const QString& text, const QString& detail) {
        showWarning(DeviceErrorBoxes::ProgramKey, text, detail);
    });
    connect(&monitor_, &Monitor::fatalMessage, this, &MainWindow::showFatal);
    connect(&monitor_, &Monitor::alarmChanged, this, &MainWindow::onAlarmChanged);
    connect(&monitor_, &Monitor::alarmStatesChanged, this, &MainWindow::onAlarmStatesChanged);
    connect(&monitor_, &Monitor::alarmAcknowledged, this,
            [this](const AlarmChange& change) { errorLines_.write(LinePriority::Info, AcknowledgedLine(change)); });
    connect(&monitor_, &Monitor::silencesChanged, this, &MainWindow::showSilences);
    // A notification that did not go out is marked until one goes out on
    // that channel again, and written where a service's would be.
    connect(&monitor_, &Monitor::notificationFailed, this,
            [this](const QString& channel, const QString& server, const QString& cause) {
                errorLines_.write(LinePriority::Error, NotificationFailedLine(channel, server, cause));
                showNotificationState();
            });
    connect(&monitor_, &Monitor::notificationRetrying, this,
            [this](const QString& channel, const QString& server, const QString& cause, int delayMs) {
                errorLines_.write(LinePriority::Warning, NotificationRetryLine(channel, server, cause, delayMs));
            });
    connect(&monitor_, &Monitor::notificationDelivered, this, &MainWindow::showNotificationState);
}

void MainWindow::showNotificationState()
{
    const QStringList failing = monitor_.failingNotificationChannels();
    if (!failing.isEmpty() && !notificationLine_) {
        notificationLine_ = new QLabel(this);
        notificationLine_->setStyleSheet(QStringLiteral("QLabel { color: #b00020; font-weight: bold; }"));
        statusBar()->addWidget(notificationLine_, 1);
    }
    if (notificationLine_) {
        notificationLine_->setText(failing.isEmpty() ? QString()
                                                     : QStringLiteral("Az értesítés nem ment ki (%1)")
                                                           .arg(failing.join(QStringLiteral(", "))));
    }
    showStatusBar();
    if (tray_)
        tray_->setFailingChannels(failing);
}

void MainWindow::showStatusBar()
{
    statusBar()->setVisible(!monitor_.failingNotificationChannels().isEmpty() || !monitor_.silences().empty());
}

void MainWindow::showSilences()
{
    QStringList lines;
    for (const Silence& silence : monitor_.silences()) {
        const int silenced = monitor_.silencedDevice(silence);
        const QString device = silence.host.isEmpty() ? QStringLiteral("minden eszköz")
                                                      : QStringLiteral("%1. %2").arg(silenced + 1).arg(silence.host);
        lines << SilenceLine(silence, device);
    }
    if (!lines.isEmpty() && !silenceLine_) {
        silenceLine_ = new QLabel(this);
        silenceLine_->setStyleSheet(QStringLiteral("QLabel { color: #6a4c00; }"));
        statusBar()->addPermanentWidget(silenceLine_, 1);
    }
    if (silenceLine_)
        silenceLine_->setText(lines.join(QStringLiteral("; ")));
    showStatusBar();
    if (tray_)
        tray_->setSilences(lines);
}

void MainWindow::openSilence(int device)
{
    delete silenceDialog_;
    silenceDialog_ = new SilenceDialog(monitor_, WindowUser(), device, this);
    silenceDialog_->open();
}

void MainWindow::acknowledgeProblem(int device, int sensor)
{
    delete acknowledgeDialog_;
    // Without a loop of its own: polling goes on while it asks.
    acknowledgeDialog_ = new QInputDialog(this);
    acknowledgeDialog_->setWindowTitle(QStringLiteral("Nyugtázás"));
    acknowledgeDialog_->setLabelText(QStringLiteral("Nyugtázó: %1\nMegjegyzés (nem kötelező):").arg(WindowUser()));
    acknowledgeDialog_->setOkButtonText(QStringLiteral("Nyugtázás"));
    acknowledgeDialog_->setCancelButtonText(QStringLiteral("Mégse"));
    connect(acknowledgeDialog_, &QInputDialog::textValueSelected, this, [this, device, sensor](const QString& comment) {
        monitor_.acknowledgeAlarm(device, sensor, WindowUser(), comment.trimmed());
    });
    acknowledgeDialog_->open();
}

QMenu* MainWindow::rowMenu(int device)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const AlarmChange& problem : monitor_.alarmProblems()) {
        if (problem.device != device || problem.acknowledged)
            continue;
        const int sensor = problem.event == AlarmEvent::Down ? 0 : problem.sensor;
        menu->addAction(QStringLiteral("Nyugtázás: %1").arg(ProblemLine(problem)), this,
                        [this, device, sensor] { acknowledgeProblem(device, sensor); });
    }
    if (menu->isEmpty())
        menu->addAction(QStringLiteral("Nincs nyugtázatlan riasztás"))->setEnabled(false);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Némítás…"), this, [this, device] { openSilence(device); });
    const QString line = QString::number(device + 1);
    for (const Silence& silence : monitor_.silences()) {
        if (monitor_.silencedDevice(silence) == device)
            menu->addAction(QStringLiteral("Némítás vége"), this,
                            [this, line] { monitor_.endSilence(line, WindowUser()); });
    }
    return menu;
}

void MainWindow::openNotifications()
{
    if (!notificationDialog_) {
        notificationDialog_ = new NotificationDialog(monitor_, monitor_.folder(), UserSecretFolder(), this);
        // The new channels take effect at once.
        connect(notificationDialog_, &NotificationDialog::saved, this, [this] { monitor_.setUpNotifications(); });
    } else if (!notificationDialog_->isVisible()) {
        notificationDialog_->reload();
    }
    notificationDialog_->show();
    notificationDialog_->raise();
    notificationDialog_->activateWindow();
}

std::vector<Text> MainWindow::hosts() const
{
    std::vector<Text> hosts;
    for (const DeviceAddress& device : monitor_.config().devices)
        hosts.push_back(device.host);
    return hosts;
}

void MainWindow::setCaption(const QString& caption)
{
    // An equal title changes nothing on screen and sends nothing.
    if (caption == windowTitle())
        return;
    setWindowTitle(caption);
    titleDrain_.titleChanged();
}

void MainWindow::describeRows()
{
    const std::vector<Text> now = hosts();
    describedHosts_.resize(std::max(describedHosts_.size(), now.size()));
    for (std::size_t device = 0; device < describedHosts_.size(); ++device) {
        const int row = static_cast<int>(device) + 1;
        if (device >= now.size()) {
            describedHosts_[device].clear();
            setRowDetails(row, QString());
            continue;
        }
        // A device that stays on its line keeps what it was last told to be.
        if (describedHosts_[device] == now[device])
            continue;
        describedHosts_[device] = now[device];
        setRowDetails(row, DeviceWhere(static_cast<int>(device), now[device]) +
                                      QStringLiteral("\nmég nincs lekérdezve"));
    }
}

void MainWindow::onDeviceStatus(const DeviceStatus& status)
{
    errorLines_.write(PriorityOf(status), StatusLine(status), status.detail);
    setRowDetails(status.line(), DeviceWhere(status.device, status.host) + QLatin1Char('\n') + StateText(status));
}

void MainWindow::setRowDetails(int row, const QString& details)
{
    if (row < 0)
        return;
    if (static_cast<std::size_t>(row) >= rowDetails_.size())
        rowDetails_.resize(static_cast<std::size_t>(row) + 1);
    rowDetails_[static_cast<std::size_t>(row)] = details;
    const QString label = details.isEmpty() ? QString() : LabelLines(monitor_.deviceLabel(row - 1));
    grid_->setRowDetails(row, label + details);
}

void MainWindow::relabelRows()
{
    for (std::size_t row = 1; row < rowDetails_.size(); ++row)
        setRowDetails(static_cast<int>(row), QString(rowDetails_[row]));
}

void MainWindow::showFatal(const QString& text, const QString& detail)
{
    errorLines_.write(LinePriority::Error, text, detail);
    fatalWaiting_.append({text, detail});
    quitting_ = true;
    showNextFatal();
}

void MainWindow::showNextFatal()
{
    // One box after the other, each answered before the next opens, and
    // the end once the last is answered.
    while (!fatalOpen_ && !fatalWaiting_.isEmpty()) {
        fatalOpen_ = true;
        const auto [text, detail] = fatalWaiting_.takeFirst();
        // Shared with the answer, which may come long after this call; a
        // box answered at once (in a test) is taken here, not in a call
        // within a call.
        const auto inShow = std::make_shared<bool>(true);
        const auto closedAtOnce = std::make_shared<bool>(false);
        prompter_.show(this, ApplicationTitle, text, detail, [this, inShow, closedAtOnce] {
            if (*inShow) {
                *closedAtOnce = true;
                return;
            }
            fatalOpen_ = false;
            showNextFatal();
        });
        *inShow = false;
        if (*closedAtOnce)
            fatalOpen_ = false;
    }
    if (!fatalOpen_ && fatalWaiting_.isEmpty() && quitting_)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::showWarning(int key, const QString& text, const QString& detail)
{
    errorLines_.write(LinePriority::Warning, text, detail);
    errorBoxes_->show(key, ApplicationTitle, text, detail);
}

void MainWindow::quitProgram()
{
    monitor_.stop();
    quitting_ = true;
    showNextFatal();
}

void MainWindow::endBySignal()
{
    monitor_.stop();
    quitting_ = true;
    // The messages are on standard error already; their boxes close with
    // the program.
    fatalWaiting_.clear();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::showNoDevices()
{
    if (!noDevices_) {
        noDevices_ = new QLabel(contents_);
        noDevices_->setAlignment(Qt::AlignCenter);
        noDevices_->setWordWrap(true);
        noDevices_->setFont(PixelFont(16));
        // Covers the empty grid: there is nothing in it to see yet.
        noDevices_->setAutoFillBackground(true);
        noDevices_->setText(QStringLiteral("Nincs beállított eszköz.\n\nAz eszközöket (ip.ini) a Fájl → Eszközök… "
                                           "menüpontban lehet megadni; a mentésük után a lekérdezés magától "
                                           "elindul.\n\nMunkakönyvtár: %1")
                                .arg(monitor_.folder().display()));
        connect(&monitor_, &Monitor::configured, noDevices_, [this](int devices) {
            if (devices > 0)
                noDevices_->hide();
        });
    }
    noDevices_->setGeometry(contents_->rect());
    noDevices_->show();
}

void MainWindow::openChart()
{
    if (!chart_) {
        chart_ = new ChartWindow(monitor_.history(), monitor_.historySource(), this);
        chart_->setHosts(hosts());
    }
    showLimitsInChart();
    chart_->refresh();
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

void MainWindow::openLimits()
{
    if (!limitsDialog_) {
        limitsDialog_ = new LimitsDialog(monitor_.folder(), LimitChoices(monitor_.lastTurns()), this);
        connect(limitsDialog_, &LimitsDialog::saved, this,
                [this](const AlarmRules& rules) { monitor_.setAlarmRules(rules); });
    } else if (!limitsDialog_->isVisible()) {
        limitsDialog_->setChoices(LimitChoices(monitor_.lastTurns()));
        limitsDialog_->reload();
    }
    limitsDialog_->show();
    limitsDialog_->raise();
    limitsDialog_->activateWindow();
}

void MainWindow::openDeviceEditor()
{
    if (!deviceEditor_) {
        deviceEditor_ = new DeviceEditor(monitor_.folder(), this);
        // The monitor reads the files again; the new list is polled from
        // the next poll on, and a file that fails keeps the running list.
        connect(deviceEditor_, &DeviceEditor::saved, this, [this] { monitor_.reload(); });
    } else if (!deviceEditor_->isVisible()) {
        deviceEditor_->reload();
    }
    deviceEditor_->show();
    deviceEditor_->raise();
    deviceEditor_->activateWindow();
}

void MainWindow::openManual()
{
    if (!manual_)
        manual_ = new ManualWindow(this);
    manual_->open();
}

void MainWindow::openAbout()
{
    if (!aboutBox_)
        aboutBox_ = MakeAboutBox(monitor_.folder(), this);
    else
        aboutBox_->setText(AboutText(monitor_.folder()));
    aboutBox_->show();
    aboutBox_->raise();
    aboutBox_->activateWindow();
}

void MainWindow::onAlarmChanged(const AlarmChange& change)
{
    errorLines_.write(LinePriority::Warning, AlarmLine(change));
    // A silenced device's alarm is shown in the window, but pops nothing up.
    if (!withoutBus_ && !monitor_.isSilenced(change))
        notifier().notify(change);
}

DesktopNotifier& MainWindow::notifier()
{
    // Made once there are alarms, so a monitor without them never speaks to
    // the session bus. The tray icon waits for the bus to answer: Qt asks
    // the bus about the tray without a time-out, on this thread.
    if (!notifier_) {
        notifier_ = std::make_unique<DesktopNotifier>();
        connect(notifier_.get(), &DesktopNotifier::busAnswered, this, &MainWindow::onAlarmStatesChanged);
    }
    return *notifier_;
}

void MainWindow::showLimitsInChart()
{
    if (!chart_)
        return;
    const AlarmTracker* alarms = monitor_.alarmTracker();
    chart_->setLimits(alarms ? alarms->limits() : std::vector<AlarmLimit>{});
}

void MainWindow::onAlarmStatesChanged()
{
    // The limits may have changed with the states: a reload, the dialog.
    showLimitsInChart();
    acknowledgeAction_->setEnabled(monitor_.hasUnacknowledgedAlarms());
    if (!monitor_.alarmsEnabled()) {
        delete tray_;
        tray_ = nullptr;
        return;
    }
    if (!tray_ && !withoutBus_ && notifier().busAnswers() && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new AlarmTray(this);
        connect(tray_, &AlarmTray::acknowledgeRequested, this, [this] { monitor_.acknowledgeAlarms(WindowUser()); });
        connect(tray_, &AlarmTray::acknowledgeOneRequested, this, &MainWindow::acknowledgeProblem);
        connect(tray_, &AlarmTray::activated, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        connect(tray_, &AlarmTray::quitRequested, quitAction_, &QAction::trigger);
        if (!webAddress_.isEmpty())
            tray_->setStatusPageUrl(QUrl(QStringLiteral("%1://%2/").arg(
                webTls_ ? QStringLiteral("https") : QStringLiteral("http"), webAddress_)));
    }
    if (tray_) {
        tray_->setFailingChannels(monitor_.failingNotificationChannels());
        tray_->update(monitor_.alarmProblems());
        showSilences();
    }
}

void MainWindow::onWindowLost()
{
    // What a close does; the window itself can no longer be closed, its
    // native window is gone.
    monitor_.stop();
    hide();
    QCoreApplication::quit();
}

void MainWindow::matchOuterSize()
{
    // The outer size and place count the frame, which is known only once the
    // window is shown.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize inner = placement_.size() - frame;
    if (size() != inner)
        resize(inner);
    if (frameGeometry().topLeft() != placement_.topLeft())
        move(placement_.topLeft());
}

void MainWindow::fitGrid()
{
    // The grid takes the whole window: a wider window widens the columns
    // that have no width of the user's, a taller one shows more rows, and
    // a smaller one scrolls.
    grid_->resize(contents_->size());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contents_ && event->type() == QEvent::Resize) {
        fitGrid();
        if (noDevices_)
            noDevices_->setGeometry(contents_->rect());
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        matchOuterSize();
        lossWatch_->watch();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Nothing more is sent; the turns under way end where they are.
    monitor_.stop();
    QMainWindow::closeEvent(event);
}
