#pragma once

// An X server of the test's own: Xvfb on a free display, reached through its
// local socket only (no TCP), ended with the object.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000))
                server_.kill();
        }
    }

    static bool available() { return !QStandardPaths::findExecutable("Xvfb").isEmpty(); }

    // Starts the server with one screen of the given size ("1280x1024x24");
    // false when it did not come up within 10 s.
    bool start(const QString& screen)
    {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd picks a free display and writes its number.
        server_.start(QStandardPaths::findExecutable("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000))
            return false;
        QByteArray number;
        const QDeadlineTimer up(10000);
        while (!number.contains('\n') && !up.hasExpired() && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(100);
            number += server_.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        display_ = ":" + QString::fromLatin1(number.trimmed());
        return true;
    }

    QString display() const { return display_; }

    // The caller's environment pointed at this server, with Qt's X11
    // platform and no Wayland.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        // libxkbcommon-x11, which the X11 platform loads, gives strndup a name
        // that is not NUL-terminated in its buffer; the sanitizer build's strict
        // string checks read past it and call that an overflow.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        return env;
    }

private:
    QProcess server_;
    QString display_;
};
