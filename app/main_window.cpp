#include "app/main_window.h"

#include "app/message_prompter.h"
#include "config/config_loaders.h"
#include "display/chart_window.h"
#include "display/string_grid.h"
#include "log/daily_log.h"
#include "polling/poll_cycle.h"
#include "polling/reading_history.h"
#include "snmp/snmp_client.h"
#include "snmp/snmp_value_query.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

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

} // namespace

Form1::Form1(MonitorState& state, MessagePrompter& prompter, const Clock& clock, const QString& startFolder,
             QWidget* parent)
    : QMainWindow(parent), state_(state), prompter_(prompter), startFolder_(startFolder)
{
    setWindowTitle(ApplicationTitle);
    setFont(PixelFont(11));
    resize(OuterWidth, OuterHeight);

    auto* contents = new QWidget(this);
    setCentralWidget(contents);
    StringGrid1 = new StringGrid(state_, contents);
    StringGrid1->setGeometry(0, 0, 1500, 361);
    StringGrid1->setFont(PixelFont(16));
    StringGrid1->SetMeasureFont(font());
    // The grid takes no mouse or keyboard input: nothing is ever selected,
    // edited or focused.
    StringGrid1->setAttribute(Qt::WA_TransparentForMouseEvents);

    MainMenu1 = menuBar();
    Fjl1 = MainMenu1->addMenu(QStringLiteral("&Fájl"));
    Belltsok1 = Fjl1->addAction(QStringLiteral(" "));
    Kilps1 = Fjl1->addAction(QStringLiteral("Kilépés"));
    Nzet1 = MainMenu1->addMenu(QStringLiteral("&Nézet"));
    Grafikon1 = Nzet1->addAction(QStringLiteral("&Grafikon…"));
    Sg1 = MainMenu1->addMenu(QStringLiteral("Súgó"));
    connect(Kilps1, &QAction::triggered, this, &Form1::Kilps1Click);
    connect(Grafikon1, &QAction::triggered, this, &Form1::Grafikon1Click);

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &Form1::Timer1Timer);

    IdSNMP1 = new SnmpClient(this);
    query_ = std::make_unique<SnmpValueQuery>(state_, *IdSNMP1);
    log_ = std::make_unique<DailyLog>(startFolder_, state_, clock, *this);
    poll_ = std::make_unique<PollCycle>(state_, *query_, *StringGrid1, *this, *log_, &clock);
    // The readings of the run are kept for the chart whether it is open or
    // not; an open chart takes them in when a poll has ended.
    history_ = std::make_unique<ReadingHistory>();
    poll_->SetTurnObserver([this](const DeviceTurn& turn) { history_->Record(turn); });
    poll_->SetPollFinishedObserver([this](const QDateTime&) {
        if (chart_ && chart_->isVisible())
            chart_->Refresh();
    });

    FormCreate();
}

Form1::~Form1()
{
    // The chart reads the history, which goes before the window's children.
    delete chart_;
}

QPoint Form1::CentredPosition(const QSize& screen)
{
    return QPoint((screen.width() - OuterWidth) / 2, (screen.height() - OuterHeight) / 2);
}

void Form1::FormCreate()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        centredAt_ = CentredPosition(screen->size());
    move(centredAt_);
    // Painting is double-buffered and the grid has no selection to clear.
    LoadDeviceList(state_, *this, startFolder_);
    LoadColumnCaptions(state_, *this, startFolder_);
    LoadPollPeriod(state_, *this, startFolder_);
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

void Form1::FormShow()
{
    MatchOuterSize();
    log_->CreateTodaysFile();
}

void Form1::FormResize()
{
    ShowColumnCaptions();
    StringGrid1->RepaintNow();
}

void Form1::FormClose()
{
    IdSNMP1->Shutdown();
}

void Form1::MatchOuterSize()
{
    // The outer size and place count the frame, which is known only once the
    // window is shown.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize inner(OuterWidth - frame.width(), OuterHeight - frame.height());
    if (size() != inner)
        resize(inner);
    if (frameGeometry().topLeft() != centredAt_)
        move(centredAt_);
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
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    prompter_.Show(this, ApplicationTitle, text, icon);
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
    // The client is switched inactive only when the program ends; each query
    // activates it for itself.
    if (!active)
        IdSNMP1->Shutdown();
}

void Form1::RequestTerminate()
{
    terminateRequested_ = true;
    Timer1.stop();
    IdSNMP1->Shutdown();
    // The request takes effect once control is back in the message loop,
    // which may not have started yet.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void Form1::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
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
