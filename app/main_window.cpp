#include "app/main_window.h"

#include "alarm/alarm_text.h"
#include "alarm/alarm_watch.h"
#include "alarm/desktop_notifier.h"
#include "app/alarm_tray.h"
#include "app/device_error_boxes.h"
#include "app/limits_dialog.h"
#include "app/message_prompter.h"
#include "app/window_loss_watch.h"
#include "app/window_placement.h"
#include "config/config_loaders.h"
#include "display/chart_window.h"
#include "display/string_grid.h"
#include "log/daily_log.h"
#include "polling/poll_engine.h"
#include "polling/reading_history.h"
#include "snmp/snmp_devices.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>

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

// Every message is also one line on standard error, for whoever reads the
// program's output (a service log, a terminal).
void WriteErrorLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

const QSize GridSize(1500, 361);

} // namespace

Form1::Form1(MonitorState& state, MessagePrompter& prompter, const Clock& clock, const PathBytes& startFolder,
             QWidget* parent)
    : QMainWindow(parent), state_(state), prompter_(prompter), startFolder_(startFolder)
{
    setWindowTitle(ApplicationTitle);
    setFont(PixelFont(11));
    resize(OuterWidth, OuterHeight);

    contents_ = new QWidget(this);
    setCentralWidget(contents_);
    contents_->installEventFilter(this);
    StringGrid1 = new StringGrid(state_, contents_);
    StringGrid1->setGeometry(QRect(QPoint(0, 0), GridSize));
    StringGrid1->setFont(PixelFont(16));
    StringGrid1->SetMeasureFont(font());
    // The grid takes no keyboard input and has nothing to select, edit or
    // focus; the mouse only scrolls it.

    MainMenu1 = menuBar();
    Fjl1 = MainMenu1->addMenu(QStringLiteral("&Fájl"));
    Belltsok1 = Fjl1->addAction(QStringLiteral(" "));
    Kilps1 = Fjl1->addAction(QStringLiteral("Kilépés"));
    Nzet1 = MainMenu1->addMenu(QStringLiteral("&Nézet"));
    Grafikon1 = Nzet1->addAction(QStringLiteral("&Grafikon…"));
    Riasztsihatrok1 = Nzet1->addAction(QStringLiteral("&Riasztási határok…"));
    Sg1 = MainMenu1->addMenu(QStringLiteral("Súgó"));
    connect(Kilps1, &QAction::triggered, this, &Form1::Kilps1Click);
    connect(Grafikon1, &QAction::triggered, this, &Form1::Grafikon1Click);
    connect(Riasztsihatrok1, &QAction::triggered, this, &Form1::Riasztsihatrok1Click);

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &Form1::Timer1Timer);

    IdSNMP1 = new SnmpDevices(this);
    log_ = std::make_unique<DailyLog>(startFolder_, state_, clock, *this);
    poll_ = std::make_unique<PollEngine>(state_, *IdSNMP1, *StringGrid1, *this, *log_, &clock);
    // A device's error is shown in a box that blocks nothing, and the poll
    // goes on without waiting for it.
    connect(poll_.get(), &PollEngine::DeviceError, this, [this](int, const QString& text) { ShowDeviceError(text); });
    deviceErrors_ = std::make_unique<DeviceErrorBoxes>(this);
    // A window destroyed from outside ends the program as a close does.
    lossWatch_ = std::make_unique<WindowLossWatch>(*this, [this] { FormLost(); });
    // The readings of the run are kept for the chart whether it is open or
    // not; an open chart takes them in when a poll has ended.
    history_ = std::make_unique<ReadingHistory>();
    connect(poll_.get(), &PollEngine::RecordReady, this, [this](const DeviceTurn& turn) { history_->Record(turn); });
    connect(poll_.get(), &PollEngine::PollFinished, this, [this] {
        if (chart_ && chart_->isVisible())
            chart_->Refresh();
    });

    alarms_ = std::make_unique<AlarmWatch>(state_);
    alarms_->Watch(*poll_);
    connect(alarms_.get(), &AlarmWatch::Changed, this, &Form1::AlarmChanged);
    connect(alarms_.get(), &AlarmWatch::StatesChanged, this, &Form1::AlarmStatesChanged);
    StringGrid1->SetCellMarker([this](int column, int row) {
        if (!alarms_->Enabled())
            return CellMark::None;
        switch (alarms_->Tracker().CellLevel(column, row)) {
        case AlarmLevel::High:
            return CellMark::High;
        case AlarmLevel::Low:
            return CellMark::Low;
        default:
            return CellMark::None;
        }
    });

    FormCreate();
}

Form1::~Form1()
{
    // The chart reads the history, which goes before the window's children.
    delete chart_;
}

void Form1::FormCreate()
{
    placement_ = QRect(0, 0, OuterWidth, OuterHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        placement_ = MainWindowPlacement(screen->geometry(), screen->availableGeometry(), placement_.size());
    resize(placement_.size());
    move(placement_.topLeft());
    // Painting is double-buffered and the grid has no selection to clear.
    LoadDeviceList(state_, *this, startFolder_);
    LoadColumnCaptions(state_, *this, startFolder_);
    LoadPollPeriod(state_, *this, startFolder_);
    // A limits file never stops monitoring: its faults are reported without
    // a box that waits, and the limits that could be read stand.
    alarms_->Load(startFolder_, *this);
    StringGrid1->SetRowCount(StringGrid::RowsFor(state_.DeviceCount));
    ShowColumnCaptions();
    StringGrid1->RepaintNow();
    Timer1.start();
    IdSNMP1->SetPort(state_.DefaultSnmpPort);
}

void Form1::ShowColumnCaptions()
{
    for (int column = 0; column < GridColumns; ++column)
        StringGrid1->SetCell(column, 0, state_.ColumnCaptions[column]);
}

void Form1::Kilps1Click()
{
    RequestTerminate();
}

void Form1::Timer1Timer()
{
    poll_->Timer1Timer();
}

void Form1::Grafikon1Click()
{
    if (!chart_)
        chart_ = new ChartWindow(*history_, state_, this);
    chart_->Refresh();
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

void Form1::Riasztsihatrok1Click()
{
    if (!limitsDialog_) {
        limitsDialog_ = new LimitsDialog(startFolder_, this);
        connect(limitsDialog_, &LimitsDialog::Saved, this,
                [this](const std::vector<AlarmLimit>& limits) { alarms_->SetLimits(limits); });
    } else if (!limitsDialog_->isVisible()) {
        limitsDialog_->Reload();
    }
    limitsDialog_->show();
    limitsDialog_->raise();
    limitsDialog_->activateWindow();
}

void Form1::AlarmChanged(const AlarmChange& change)
{
    WriteErrorLine(AlarmLine(change));
    if (!notifier_)
        notifier_ = std::make_unique<DesktopNotifier>(QDBusConnection::sessionBus());
    notifier_->Notify(change);
}

void Form1::AlarmStatesChanged()
{
    StringGrid1->RepaintNow();
    if (!alarms_->Enabled()) {
        delete tray_;
        tray_ = nullptr;
        return;
    }
    if (!tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new AlarmTray(this);
        connect(tray_, &AlarmTray::Activated, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
    }
    if (tray_)
        tray_->Update(alarms_->Tracker());
}

void Form1::FormShow()
{
    MatchOuterSize();
    lossWatch_->Watch();
    log_->CreateTodaysFile();
}

void Form1::FormResize()
{
    ShowColumnCaptions();
    StringGrid1->RepaintNow();
}

void Form1::FormClose()
{
    // Nothing more is sent; the turns under way end where they are.
    poll_->Stop();
}

void Form1::FormLost()
{
    // What a close does; the window itself can no longer be closed, its
    // native window is gone.
    FormClose();
    hide();
    QCoreApplication::quit();
}

void Form1::MatchOuterSize()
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

void Form1::FitGrid()
{
    StringGrid1->resize(GridSize.boundedTo(contents_->size()));
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contents_ && event->type() == QEvent::Resize)
        FitGrid();
    return QMainWindow::eventFilter(watched, event);
}

void Form1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Form1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void Form1::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void Form1::ShowMessage(const QString& text, MessageIcon icon)
{
    WriteErrorLine(text);
    prompter_.Show(this, ApplicationTitle, text, icon);
}

void Form1::ShowDeviceError(const QString& text)
{
    WriteErrorLine(text);
    deviceErrors_->Show(ApplicationTitle, text);
}

void Form1::SetTimerEnabled(bool enabled)
{
    if (enabled)
        Timer1.start();
    else
        Timer1.stop();
}

void Form1::SetClientActive(bool active)
{
    // The client is switched inactive only when the program ends; each
    // device's socket is opened when it is first asked.
    if (!active)
        poll_->Stop();
}

void Form1::RequestTerminate()
{
    terminateRequested_ = true;
    Timer1.stop();
    poll_->Stop();
    // The request takes effect once control is back in the message loop,
    // which may not have started yet.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void Form1::SetCaption(const QString& caption)
{
    // An equal title changes nothing on screen and sends nothing.
    if (caption == windowTitle())
        return;
    setWindowTitle(caption);
    titleDrain_.TitleChanged();
}

void Form1::ProcessMessages()
{
    QCoreApplication::processEvents();
}

Form2::Form2(const QFont& font, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Beállítások"));
    setGeometry(543, 331, 620, 291);
    setFont(font);
}
