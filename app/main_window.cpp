#include "app/main_window.h"

#include "app/message_prompter.h"
#include "config/config_loaders.h"
#include "display/string_grid.h"
#include "log/daily_log.h"
#include "polling/poll_engine.h"
#include "snmp/snmp_devices.h"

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
    Fjl1 = MainMenu1->addMenu(QStringLiteral("Fájl"));
    Belltsok1 = Fjl1->addAction(QStringLiteral(" "));
    Kilps1 = Fjl1->addAction(QStringLiteral("Kilépés"));
    Sg1 = MainMenu1->addMenu(QStringLiteral("Súgó"));
    connect(Kilps1, &QAction::triggered, this, &Form1::Kilps1Click);

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &Form1::Timer1Timer);

    IdSNMP1 = new SnmpDevices(this);
    log_ = std::make_unique<DailyLog>(startFolder_, state_, clock, *this);
    poll_ = std::make_unique<PollEngine>(state_, *IdSNMP1, *StringGrid1, *this, *log_, &clock);

    FormCreate();
}

Form1::~Form1() = default;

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
    // Nothing more is sent; the turns under way end where they are.
    poll_->Stop();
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
