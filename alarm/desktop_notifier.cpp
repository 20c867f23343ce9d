#include "alarm/desktop_notifier.h"

#include "alarm/alarm_text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// The urgency levels a desktop notification service takes (byte hint "urgency").
constexpr uchar LowUrgency = 0;
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;

// A critical alarm (and a silent device) is critical, a warning normal, and
// the end of a problem low: a desktop shows them apart and keeps a critical
// one on screen.
uchar UrgencyOf(const AlarmChange& change)
{
    if (!change.isProblem())
        return LowUrgency;
    return change.severity == AlarmSeverity::Warning ? NormalUrgency : CriticalUrgency;
}

// A poll of every device can change every value and the device itself; what
// comes beyond that while the bus has not answered is dropped.
constexpr std::size_t MaxUnanswered = std::size_t(MaxDevices) * 7;

// Qt keeps named connections for the whole process: every notifier has its
// own name, so one that is gone never hands its connection to the next.
QString NewConnectionName()
{
    static std::atomic<int> made{0};
    return QStringLiteral("dravon_notifier_%1").arg(++made);
}

// Where libdbus itself would look for the session bus: the environment's
// address, else the user's bus socket in the runtime folder. Empty when
// there is neither.
QString SessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return {};
    // An address escapes every byte of a value but a few plain ones.
    QByteArray escaped;
    for (const char byte : (runtime + QStringLiteral("/bus")).toLocal8Bit()) {
        if (std::isalnum(static_cast<unsigned char>(byte)) || std::strchr("-_/.*", byte) != nullptr)
            escaped += byte;
        else
            escaped += '%' + QByteArray(1, byte).toHex();
    }
    return QStringLiteral("unix:path=") + QString::fromLatin1(escaped);
}

// Errors after which the bus or the service is not worth another try: it
// let a call go unanswered, or the bus is gone.
bool IsSilence(QDBusError::ErrorType type)
{
    switch (type) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return true;
    default:
        return false;
    }
}

} // namespace

// What the connecting thread and the notifier share. Whichever of them is
// left last closes the connection: the thread when the notifier went away
// while it was still connecting, else the notifier.
struct DesktopNotifier::Connector {
    std::mutex mutex;
    std::optional<QDBusConnection> bus;
    bool done = false;
    bool abandoned = false;
};

DesktopNotifier::DesktopNotifier(std::FILE* messages, QObject* parent)
    : QObject(parent), name_(NewConnectionName()), connector_(std::make_shared<Connector>()), bus_(QString()),
      messages_(messages)
{
    connectTimeout_.setSingleShot(true);
    connect(&connectTimeout_, &QTimer::timeout, this,
            [this] { giveUp(QStringLiteral("a munkamenet-busz nem válaszol")); });

    // Read at every start, not once per process as libdbus does, so that a
    // notifier follows the environment it is made in.
    const QString address = SessionBusAddress();
    if (address.isEmpty()) {
        giveUp(QStringLiteral("nincs munkamenet-busz"));
        return;
    }
    // Qt's own way onto a bus waits for the bus's greeting in a blocking
    // call that libdbus never times out while the bus has not taken the
    // login, and it does so on Qt's one D-Bus thread: a bus that takes the
    // connection and stays silent would hold that thread, and with it the
    // end of the process, for good. So the socket is opened as a plain
    // connection and the greeting (Hello) is asked for like any call, with
    // a time-out. Opening it still waits for Qt's D-Bus thread, which some
    // other part of the process may hold; a thread of its own does that.
    QThread* connecting = QThread::create([connector = connector_, name = name_, address] {
        const QDBusConnection bus = QDBusConnection::connectToPeer(address, name);
        const std::lock_guard lock(connector->mutex);
        connector->done = true;
        if (connector->abandoned)
            QDBusConnection::disconnectFromPeer(name);
        else
            connector->bus = bus;
    });
    connecting->setObjectName(QStringLiteral("notifier connect"));
    // Not a child: a thread still connecting outlives the notifier and goes
    // once it is done.
    connect(connecting, &QThread::finished, connecting, &QObject::deleteLater);
    connect(connecting, &QThread::finished, this, &DesktopNotifier::connected);
    connecting->start();
    connectTimeout_.start(AnswerMs);
}

DesktopNotifier::~DesktopNotifier()
{
    const std::lock_guard lock(connector_->mutex);
    connector_->abandoned = true;
    if (connector_->done)
        QDBusConnection::disconnectFromPeer(name_);
}

void DesktopNotifier::connected()
{
    std::optional<QDBusConnection> bus;
    {
        const std::lock_guard lock(connector_->mutex);
        bus.swap(connector_->bus);
    }
    if (!bus)
        return;
    if (state_ != State::Connecting) {
        QDBusConnection::disconnectFromPeer(name_);
        return;
    }
    bus_ = *bus;
    if (!bus_.isConnected()) {
        giveUp(bus_.lastError().message());
        return;
    }
    // A bus takes no other call before this one. Its time-out is the
    // connection's, already running.
    const QDBusMessage hello =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("Hello"));
    hello_ = new QDBusPendingCallWatcher(bus_.asyncCall(hello), this);
    connect(hello_, &QDBusPendingCallWatcher::finished, this, [this] {
        const QDBusPendingReply<QString> reply = *hello_;
        hello_->deleteLater();
        hello_ = nullptr;
        if (reply.isError()) {
            giveUp(reply.error().message());
            return;
        }
        connectTimeout_.stop();
        state_ = State::Ready;
        emit busAnswered();
        std::vector<AlarmChange> waiting;
        waiting.swap(waiting_);
        for (const AlarmChange& change : waiting)
            send(change);
    });
}

void DesktopNotifier::notify(const AlarmChange& change)
{
    switch (state_) {
    case State::Connecting:
        if (waiting_.size() < MaxUnanswered) {
            waiting_.push_back(change);
            return;
        }
        break;
    case State::Ready:
        if (calls_.size() < MaxUnanswered) {
            send(change);
            return;
        }
        break;
    case State::GivenUp:
        break;
    }
    emit answered(false);
}

void DesktopNotifier::send(const AlarmChange& change)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(UrgencyOf(change)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dravon5-checker"));
    // The body may be read as markup: a device's texts are escaped so that
    // they show as sent.
    call << QStringLiteral("Dravon5 checker") << uint(0) << QStringLiteral("dravon5-checker") << AlarmSummary(change)
         << AlarmBody(change).toHtmlEscaped() << QStringList() << hints << int(-1);
    // Never auto-start a service: with none running, the call fails at once.
    call.setAutoStartService(false);
    ++sent_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, AnswerMs), this);
    calls_.push_back(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        std::erase(calls_, done);
        const QDBusPendingReply<uint> reply = *done;
        if (!reply.isError()) {
            emit answered(true);
            return;
        }
        if (IsSilence(reply.error().type()))
            giveUp(reply.error().message());
        else
            tellUnavailableOnce(reply.error().message());
        emit answered(false);
    });
}

void DesktopNotifier::giveUp(const QString& why)
{
    if (state_ == State::GivenUp)
        return;
    state_ = State::GivenUp;
    connectTimeout_.stop();
    tellUnavailableOnce(why);
    // What is still waiting for the bus is dropped now, not at its own
    // time-out, and the connection closed: Qt closes it once nothing here
    // holds it.
    delete hello_;
    hello_ = nullptr;
    std::vector<QDBusPendingCallWatcher*> calls;
    calls.swap(calls_);
    for (QDBusPendingCallWatcher* call : calls)
        delete call;
    std::size_t dropped = calls.size() + waiting_.size();
    waiting_.clear();
    if (bus_.isConnected())
        QDBusConnection::disconnectFromPeer(name_);
    bus_ = QDBusConnection(QString());
    while (dropped-- > 0)
        emit answered(false);
}

void DesktopNotifier::tellUnavailableOnce(const QString& why)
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
