#include "snmp_sim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kStartAttempts = 3;
// snmpsimd needs about half a second; the margin is for a machine busy with a parallel build.
constexpr int kAnswerWaitMs = 20000;
constexpr int kProbeIntervalMs = 100;
constexpr int kStopWaitMs = 3000;
// Below the kernel's ephemeral range, so no client socket of a parallel test holds the port.
constexpr quint32 kFirstPort = 20000;
constexpr quint32 kLastPort = 32000;

QByteArray Tlv(char tag, const QByteArray& content)
{
    QByteArray out(1, tag);
    const auto size = content.size();
    if (size < 0x80) {
        out.append(char(size));
    } else {
        QByteArray digits;
        for (auto rest = size; rest > 0; rest >>= 8)
            digits.prepend(char(rest & 0xFF));
        out.append(char(0x80 | digits.size()));
        out.append(digits);
    }
    return out + content;
}

// A version 1 get of sysName.0. Any reply at all, even an error, shows the agent is up.
QByteArray SysNameRequest(const QByteArray& community)
{
    const QByteArray zero = Tlv(0x02, QByteArray(1, '\0'));
    const QByteArray sysName = QByteArray::fromHex("2b06010201010500");
    const QByteArray binding = Tlv(0x30, Tlv(0x06, sysName) + Tlv(0x05, {}));
    const QByteArray pdu = Tlv(char(0xA0), Tlv(0x02, QByteArray(1, '\x01')) + zero + zero + Tlv(0x30, binding));
    return Tlv(0x30, zero + Tlv(0x04, community) + pdu);
}

// The community of the first data file: a community the agent is sure to answer.
QString ProbeCommunity(const QString& dataDir)
{
    const QStringList files = QDir(dataDir).entryList({QStringLiteral("*.snmprec")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    return QFileInfo(files.first()).completeBaseName();
}

bool PortIsFree(quint16 port)
{
    QUdpSocket socket;
    // Without address sharing the bind fails while another agent holds the port.
    return socket.bind(QHostAddress::LocalHost, port, QUdpSocket::DontShareAddress);
}

quint16 PickPort()
{
    for (int i = 0; i < 200; ++i) {
        const auto port = quint16(QRandomGenerator::global()->bounded(kFirstPort, kLastPort));
        if (PortIsFree(port))
            return port;
    }
    return 0;
}

// snmpsimd binds with SO_REUSEADDR, so two agents started at the same moment
// on the same port would both succeed and share its datagrams. Counting the
// sockets on the port tells whether ours is alone there.
int SocketsOnPort(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray suffix = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    table.readLine();   // heading
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 1 && fields[1].endsWith(suffix))
            ++count;
    }
    return count;
}

QString Tail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return QString::fromUtf8(text.right(2000));
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopWaitMs)) {
        process.kill();
        process.waitForFinished(kStopWaitMs);
    }
}

}  // namespace

QString SnmpSim::demoDataDir()
{
    return QStringLiteral(DRAVON_SOURCE_DIR "/demo/data");
}

SnmpSim::SnmpSim(const QString& dataDir)
{
    const QString community = ProbeCommunity(dataDir);
    if (community.isEmpty()) {
        error_ = QStringLiteral("no .snmprec file in %1").arg(dataDir);
        return;
    }

    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/dravon-snmpsim-XXXXXX"));
    if (!temp.isValid()) {
        error_ = QStringLiteral("cannot make a temporary folder: %1").arg(temp.errorString());
        return;
    }
    temp.setAutoRemove(false);
    workDir_ = temp.path();
    const QString cacheDir = workDir_ + QStringLiteral("/cache");
    const QString logPath = workDir_ + QStringLiteral("/snmpsimd.log");
    QDir(workDir_).mkpath(QStringLiteral("cache"));

    QStringList identity;
    if (::geteuid() == 0) {
        // snmpsimd will not run as root without naming a user to switch to. It
        // keeps the test's own identity: a change of user would clear the
        // parent-death signal, and a crashed test would leave its agent behind.
        const passwd* user = ::getpwuid(::geteuid());
        const group* grp = ::getgrgid(::getegid());
        identity << QStringLiteral("--process-user=%1").arg(QString::fromLocal8Bit(user ? user->pw_name : "root"))
                 << QStringLiteral("--process-group=%1").arg(QString::fromLocal8Bit(grp ? grp->gr_name : "root"));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // snmpsimd looks for variation modules and data under $HOME/.snmpsim too;
    // pointing HOME at the work folder keeps a developer's own files out.
    env.insert(QStringLiteral("HOME"), workDir_);

    const QByteArray probe = SysNameRequest(community.toUtf8());
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        const quint16 port = PickPort();
        if (port == 0) {
            error_ = QStringLiteral("no free UDP port on 127.0.0.1");
            return;
        }

        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(env);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->setStandardOutputFile(logPath, QIODevice::Append);
        process_->setStandardInputFile(QProcess::nullDevice());
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_->start(QStringLiteral("snmpsimd"),
                        QStringList{QStringLiteral("--data-dir=%1").arg(dataDir),
                                    QStringLiteral("--cache-dir=%1").arg(cacheDir),
                                    QStringLiteral("--agent-udpv4-endpoint=127.0.0.1:%1").arg(port)}
                            + identity);
        if (!process_->waitForStarted(kStopWaitMs)) {
            error_ = QStringLiteral("cannot start snmpsimd: %1").arg(process_->errorString());
            process_.reset();
            return;
        }

        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        bool answered = false;
        QDeadlineTimer deadline(kAnswerWaitMs);
        while (!answered && !deadline.hasExpired() && process_->state() == QProcess::Running) {
            socket.writeDatagram(probe, QHostAddress::LocalHost, port);
            if (socket.waitForReadyRead(kProbeIntervalMs)) {
                while (socket.hasPendingDatagrams()) {
                    const QNetworkDatagram reply = socket.receiveDatagram();
                    answered = answered || reply.senderPort() == port;
                }
            }
        }

        if (answered && SocketsOnPort(port) == 1) {
            port_ = port;
            ok_ = true;
            error_.clear();
            return;
        }
        error_ = answered ? QStringLiteral("another agent took port %1 at the same time").arg(port)
                          : QStringLiteral("snmpsimd did not answer on 127.0.0.1:%1; its log ends:\n%2")
                                .arg(port)
                                .arg(Tail(logPath));
        Stop(*process_);
        process_.reset();
    }
}

SnmpSim::~SnmpSim()
{
    if (process_)
        Stop(*process_);
    process_.reset();
    if (!workDir_.isEmpty())
        QDir(workDir_).removeRecursively();
}
