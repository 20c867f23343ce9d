#include "app/alarm_tray.h"

#include "alarm/alarm_text.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

QIcon DotIcon(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    return QIcon(pixmap);
}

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
        if (reason != QSystemTrayIcon::Context)
            emit Activated();
    });
    menu_ = new QMenu;
    acknowledge_ = menu_->addAction(QStringLiteral("Riasztások nyugtázása"));
    acknowledge_->setEnabled(false);
    connect(acknowledge_, &QAction::triggered, this, &AlarmTray::AcknowledgeRequested);
    icon_->setContextMenu(menu_);
}

AlarmTray::~AlarmTray()
{
    delete menu_;
}

AlarmTray::Worst AlarmTray::WorstOf(const std::vector<AlarmChange>& problems)
{
    Worst worst = Worst::Fine;
    for (const AlarmChange& problem : problems) {
        if (problem.event == AlarmEvent::Down)
            worst = std::max(worst, Worst::DeviceDown);
        else if (problem.severity == AlarmSeverity::Warning)
            worst = std::max(worst, Worst::Warning);
        else
            worst = Worst::OutOfBounds;
    }
    return worst;
}

QString AlarmTray::ToolTipOf(const std::vector<AlarmChange>& problems)
{
    QStringList lines{QStringLiteral("Dravon5 checker")};
    if (problems.empty())
        lines << QStringLiteral("Minden érték a határokon belül, minden eszköz válaszol.");
    for (const AlarmChange& problem : problems)
        lines << ProblemLine(problem);
    return lines.join(QLatin1Char('\n'));
}

void AlarmTray::Update(const std::vector<AlarmChange>& problems)
{
    const Worst worst = WorstOf(problems);
    if (first_ || worst != shown_)
        icon_->setIcon(DotIcon(ColourOf(worst)));
    first_ = false;
    shown_ = worst;
    icon_->setToolTip(ToolTipOf(problems));
    acknowledge_->setEnabled(std::any_of(problems.begin(), problems.end(),
                                         [](const AlarmChange& problem) { return !problem.acknowledged; }));
    icon_->show();
}
