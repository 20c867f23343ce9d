#pragma once

// The real servers the notification tests send to, all on 127.0.0.1: an
// SMTP server with STARTTLS and AUTH and an HTTPS receiver (python3-aiosmtpd
// and Python's own HTTP server, tests/alarm/data/notification_servers.py),
// a certificate made with openssl for them, a port that refuses and a
// server that takes the connection and never answers.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

inline bool HasNotificationServers()
{
    return QFile::exists(QStringLiteral("/usr/bin/openssl")) &&
           QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) == 0;
}

// A certificate for 127.0.0.1 and localhost, its own CA.
class TestCertificate {
public:
    TestCertificate()
    {
        ok_ = dir_.isValid() &&
              QProcess::execute(QStringLiteral("/usr/bin/openssl"),
                                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                 "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                                 "-days", "2", "-keyout", key(), "-out", cert()}) == 0;
    }
    bool ok() const { return ok_; }
    // The certificate (not the key) readable by another user, as a CA file
    // in /etc/ssl is.
    bool shareCertificate() const
    {
        return QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther) &&
               QFile::setPermissions(cert(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    QString cert() const { return dir_.filePath("cert.pem"); }
    QString key() const { return dir_.filePath("key.pem"); }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// One server of notification_servers.py; what it takes lands in inbox().
class ScriptServer {
public:
    ScriptServer(const QStringList& arguments, const QString& password = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SMTP_PASSWORD"), password);
        process_.setProcessEnvironment(environment);
        QDir().mkpath(inbox_.path());
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        QStringList all{QStringLiteral(DRAVON_SOURCE_DIR "/tests/alarm/data/notification_servers.py")};
        all << arguments.first() << inbox_.path() << arguments.mid(1);
        process_.setArguments(all);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForStarted(5000) &&
            QTest::qWaitFor([&] { return process_.canReadLine() || process_.state() != QProcess::Running; }, 20000))
            port_ = process_.readLine().trimmed().toUShort();
    }
    ~ScriptServer()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    QString inbox() const { return inbox_.path(); }
    // The n-th message or body taken (from 1), once it is whole.
    QByteArray taken(int n, const char* suffix, int ms = 20000) const
    {
        const QString path = inbox_.filePath(QStringLiteral("%1.%2").arg(n).arg(QLatin1String(suffix)));
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, ms))
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int count(const char* suffix) const
    {
        return int(QDir(inbox_.path()).entryList({QStringLiteral("*.") + QLatin1String(suffix)}, QDir::Files).size());
    }

private:
    QTemporaryDir inbox_;
    QProcess process_;
    quint16 port_ = 0;
};

inline std::unique_ptr<ScriptServer> SmtpServer(const TestCertificate& certificate, const QString& user,
                                                const QString& password, int tempfail = 0)
{
    return std::make_unique<ScriptServer>(
        QStringList{"smtp", certificate.cert(), certificate.key(), user, QString::number(tempfail)}, password);
}

inline std::unique_ptr<ScriptServer> HttpsServer(const TestCertificate& certificate, const QString& statuses)
{
    return std::make_unique<ScriptServer>(QStringList{"https", certificate.cert(), certificate.key(), statuses});
}

// A port nothing listens on: bound by the system, then let go (also the
// port a program under test is told to listen on).
inline quint16 RefusingPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Takes every connection and never says a word.
class SilentServer {
public:
    SilentServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                held_.push_back(socket);
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> held_;
};
