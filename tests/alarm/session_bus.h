#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <vector>

// A session bus of the test's own: Debian's dbus-daemon listening on a
// socket in a private folder, started by the constructor and stopped by the
// destructor. Nothing else on the machine uses it.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--address=unix:path=") + dir_.filePath(QStringLiteral("bus")),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) {
            error_ = QStringLiteral("dbus-daemon does not start: ") + daemon_.errorString();
            return;
        }
        // The daemon prints its address once it listens.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            error_ = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
    }

    ~PrivateSessionBus()
    {
        for (const QString& name : connections_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    bool ok() const { return !address_.isEmpty(); }
    QString error() const { return error_; }
    QString address() const { return address_; }

    // A connection of the test's own to the bus.
    QDBusConnection connect(const QString& name)
    {
        connections_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
    QStringList connections_;
};

// A bus that takes every connection and never says a word. Closing it at the
// end lets libdbus's wait for the greeting end at once.
class SilentBus {
public:
    SilentBus()
    {
        server_.listen(dir_.filePath(QStringLiteral("bus")));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                ++accepted_;
                QObject::connect(socket, &QLocalSocket::disconnected, [this] { ++hungUp_; });
            }
        });
    }
    bool ok() const { return server_.isListening(); }
    QString address() const { return QStringLiteral("unix:path=") + server_.fullServerName(); }
    int accepted() const { return accepted_; }
    int hungUp() const { return hungUp_; }

private:
    QTemporaryDir dir_;
    QLocalServer server_;   // keeps the sockets it accepted
    int accepted_ = 0;
    int hungUp_ = 0;
};

// A desktop's notification service as small as it can be: it takes every
// Notify call, keeps it and answers with a new id.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    // Serves on the connection; false when the name or the object cannot be
    // had.
    bool serve(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    std::vector<Notice> notices;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        notices.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(notices.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};
