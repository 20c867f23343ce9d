#include "app/alarm_tray.h"

#include "alarm/alarm_text.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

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
    case AlarmTray::Worst::Fine:
        break;
    }
    return QColor(0, 150, 60);
}

} // namespace

AlarmTray::AlarmTray(QObject* parent) : QObject(parent)
{
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this] { emit Activated(); });
}

AlarmTray::~AlarmTray() = default;

AlarmTray::Worst AlarmTray::WorstOf(const std::vector<AlarmChange>& problems)
{
    Worst worst = Worst::Fine;
    for (const AlarmChange& problem : problems) {
        if (problem.event == AlarmEvent::Down)
            worst = std::max(worst, Worst::DeviceDown);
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
    icon_->show();
}
