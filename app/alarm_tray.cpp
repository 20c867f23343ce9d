/*
 * Draws the tray icon and keeps its tooltip and menu in step with the alarms. update(),
 * setFailingChannels() and setSilences() each store their part of the state and call show(), which
 * rebuilds the display from all the stored parts. Menu choices go out as signals, except the
 * status page, which is opened here. The constructor does not make the icon visible; the first
 * show() does.
 */
#include "app/alarm_tray.h"

#include "alarm/alarm_text.h"

#include <QIcon>
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

QIcon DotIcon(const QColor& colour, bool notificationFailed)
{
    QPixmap pixmap(32, 32);
    // A new pixmap's content is undefined, so the area around the dot has to be cleared to
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    if (notificationFailed) {
        // A black square with a white cross in the corner: whatever the
        // alarm's colour, nobody has been told of it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRect(QRectF(16, 16, 16, 16));
        painter.setPen(QPen(Qt::white, 3));
        painter.drawLine(QPointF(19, 19), QPointF(29, 29));
        painter.drawLine(QPointF(29, 19), QPointF(19, 29));
    }
    return QIcon(pixmap);
}

// Fine leaves the switch and takes the green at the end. There is no default case, so a compiler
// that checks switches can point out a new state without a colour.
QColor ColourOf(AlarmTray::Worst worst)
{
    switch (worst) {
    case AlarmTray::Worst::OutOfBounds:
        return QColor(176, 0, 32);
    case AlarmTray::Worst::DeviceDown:
        return QColor(240, 170, 0);
    case AlarmTray::Worst::Warning:
        return QColor(240, 220, 40);
    case AlarmTray::Worst::Fine:
        break;
    }
    return QColor(0, 150, 60);
}

} // namespace

AlarmTray::AlarmTray(QObject* parent) : QObject(parent)
{
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context is the click that opens the menu; it must not bring up the window as well.
        if (reason != QSystemTrayIcon::Context)
            emit activated();
    });
    // A QMenu takes only a widget as its parent and the tray icon does not take it over, so the
    // destructor deletes it.
    menu_ = new QMenu;
    QAction* showWindow = menu_->addAction(QStringLiteral("Ablak megjelenítése"));
    connect(showWindow, &QAction::triggered, this, &AlarmTray::activated);
    statusPage_ = menu_->addAction(QStringLiteral("Állapotlap megnyitása"));
    statusPage_->setEnabled(false);
    connect(statusPage_, &QAction::triggered, this, [this] {
        // The address is read at the click, so the item opens the one set last.
        if (!statusPageUrl_.isEmpty())
            QDesktopServices::openUrl(statusPageUrl_);
    });
    menu_->addSeparator();
    acknowledge_ = menu_->addAction(QStringLiteral("Riasztások nyugtázása"));
    acknowledge_->setEnabled(false);
    connect(acknowledge_, &QAction::triggered, this, &AlarmTray::acknowledgeRequested);
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Kilépés"));
    connect(quit, &QAction::triggered, this, &AlarmTray::quitRequested);
    icon_->setContextMenu(menu_);
}

void AlarmTray::setStatusPageUrl(const QUrl& url)
{
    statusPageUrl_ = url;
    statusPage_->setEnabled(!url.isEmpty());
    statusPage_->setToolTip(url.toString());
}

AlarmTray::~AlarmTray()
{
    // The menu's actions go with it, those in problemActions_ included, since the menu is their
    // parent.
    delete menu_;
}

// Relies on the order of the enumerators in Worst, from Fine up to OutOfBounds. Acknowledged
// problems count too, so acknowledging does not change the colour.
AlarmTray::Worst AlarmTray::worstOf(const std::vector<AlarmChange>& problems)
{
    Worst worst = Worst::Fine;
    for (const AlarmChange& problem : problems) {
        // Asked before the severity: a silent device is DeviceDown whatever its severity. A
        // warning after it leaves DeviceDown in place, while a critical value raises it to
        // OutOfBounds.
        if (problem.event == AlarmEvent::Down)
            worst = std::max(worst, Worst::DeviceDown);
        else if (problem.severity == AlarmSeverity::Warning)
            worst = std::max(worst, Worst::Warning);
        else
            worst = Worst::OutOfBounds;
    }
    return worst;
}

// The failing channels come right after the program's name, before the problems. The silences are
// not included here; show() adds them.
QString AlarmTray::toolTipOf(const std::vector<AlarmChange>& problems, const QStringList& failingChannels)
{
    QStringList lines{QStringLiteral("Dravon5 checker")};
    if (!failingChannels.isEmpty())
        lines << QStringLiteral("Az értesítés nem ment ki (%1)").arg(failingChannels.join(QStringLiteral(", ")));
    if (problems.empty())
        lines << QStringLiteral("Minden érték a határokon belül, minden eszköz válaszol.");
    for (const AlarmChange& problem : problems)
        lines << ProblemLine(problem);
    return lines.join(QLatin1Char('\n'));
}

void AlarmTray::update(const std::vector<AlarmChange>& problems)
{
    problems_ = problems;
    show();
}

void AlarmTray::setFailingChannels(const QStringList& channels)
{
    failing_ = channels;
    show();
}

void AlarmTray::setSilences(const QStringList& lines)
{
    // The same lines again cost nothing: the tooltip and the menu items are not rebuilt.
    if (lines == silences_)
        return;
    silences_ = lines;
    show();
}

void AlarmTray::show()
{
    const Worst worst = worstOf(problems_);
    const bool mark = !failing_.isEmpty();
    // The picture is drawn again only when the colour or the mark changes. first_ forces the first
    // drawing: shown_ starts as Fine, so a monitor that starts with all well would otherwise get
    // no icon.
    if (first_ || worst != shown_ || mark != markShown_)
        icon_->setIcon(DotIcon(ColourOf(worst), mark));
    first_ = false;
    shown_ = worst;
    markShown_ = mark;
    icon_->setToolTip(toolTipOf(problems_, failing_) + (silences_.isEmpty() ? QString() : QLatin1Char('\n') + silences_.join(QLatin1Char('\n'))));
    acknowledge_->setEnabled(std::any_of(problems_.begin(), problems_.end(),
                                         [](const AlarmChange& problem) { return !problem.acknowledged; }));
    // The open alarms, each acknowledged on its own (by name, with a comment).
    for (QAction* action : problemActions_)
        delete action;
    problemActions_.clear();
    for (const AlarmChange& problem : problems_) {
        if (problem.acknowledged)
            continue;
        auto* action = new QAction(QStringLiteral("Nyugtázás: %1").arg(ProblemLine(problem)), menu_);
        // Copied for the lambda, because problems_ may have been replaced by the time the item is
        // chosen.
        const int device = problem.device;
        const int sensor = problem.event == AlarmEvent::Down ? 0 : problem.sensor;
        connect(action, &QAction::triggered, this, [this, device, sensor] { emit acknowledgeOneRequested(device, sensor); });
        // Inserting right above the same item each time keeps the order of problems_ from top to
        // bottom.
        menu_->insertAction(acknowledge_, action);
        problemActions_.push_back(action);
    }
    icon_->show();
}
