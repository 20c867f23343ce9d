#include "alarm/desktop_notifier.h"

#include "alarm/alarm_text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// The urgency levels a desktop notification service takes (byte hint "urgency").
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;

} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, std::FILE* messages, QObject* parent)
    : QObject(parent), bus_(bus), messages_(messages)
{
}

void DesktopNotifier::Notify(const AlarmChange& change)
{
    if (!bus_.isConnected()) {
        TellUnavailableOnce(bus_.lastError().message());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(change.IsProblem() ? CriticalUrgency : NormalUrgency));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dravon5-checker"));
    // The body may be read as markup: a device's texts are escaped so that
    // they show as sent.
    call << QStringLiteral("Dravon5 checker") << uint(0) << QStringLiteral("dravon5-checker") << AlarmSummary(change)
         << AlarmBody(change).toHtmlEscaped() << QStringList() << hints << int(-1);
    // Never auto-start a service: with none running, the call fails at once.
    call.setAutoStartService(false);
    ++sent_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError())
            TellUnavailableOnce(reply.error().message());
        emit Answered(!reply.isError());
    });
}

void DesktopNotifier::TellUnavailableOnce(const QString& why)
{
    if (told_)
        return;
    told_ = true;
    std::fprintf(messages_, "%s\n",
                 QStringLiteral("Az asztali értesítés nem küldhető (%1); a figyelés értesítések nélkül folytatódik.")
                     .arg(why)
                     .toLocal8Bit()
                     .constData());
    std::fflush(messages_);
}
