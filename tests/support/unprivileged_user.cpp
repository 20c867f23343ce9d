/*
 * Runs the current test again in a child process without root's rights and tells the caller
 * whether to run its own cases. A process that is not root is told so at once. Root first tries
 * whether setpriv can change the user, then prepares a folder that user owns and a program file it
 * can execute, and hands the start to RunThisTestInChild. A marker in the child's environment
 * stops a child that is still root from starting another.
 */
#include "support/unprivileged_user.h"

#include "support/rerun_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr int NobodyId = 65534;
const char* const ChildMarker = "DRAVON_TEST_UNPRIVILEGED_CHILD";

QStringList DropArguments()
{
    return {QStringLiteral("--reuid=%1").arg(NobodyId), QStringLiteral("--regid=%1").arg(NobodyId),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

// Whether any user can run the program where it is: every folder on the way
// searchable and the file itself executable by others.
bool ReachableByOthers(const QString& path)
{
    QFileInfo info(path);
    if (!info.permission(QFile::ExeOther))
        return false;
    // The root folder is tested too before the walk ends. For /root/build/tests the answer is
    // false at /root when others cannot search that folder.
    for (QDir folder = info.absoluteDir();; ) {
        if (!QFileInfo(folder.absolutePath()).permission(QFile::ExeOther))
            return false;
        if (folder.isRoot())
            return true;
        folder.cdUp();
    }
}

} // namespace

UnprivilegedRun RerunAsUnprivilegedUser()
{
    if (::geteuid() != 0)
        return {true, {}};
    if (qEnvironmentVariableIsSet(ChildMarker)) {
        ADD_FAILURE() << "the child meant to run unprivileged still runs as root";
        return {};
    }

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return {false, QStringLiteral("setpriv (util-linux) is missing, so the permission cases cannot run "
                                      "as an unprivileged user")};
    // Running the harmless program true with the same arguments tells a missing right to change
    // the user, which is a skip, from a failure of the test itself.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(setpriv, DropArguments() << QStringLiteral("true"));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {false, QStringLiteral("cannot change to uid %1 here: %2")
                           .arg(NobodyId)
                           .arg(QString::fromLocal8Bit(probe.readAll()).trimmed())};

    // The build folder may lie where that user cannot reach (below /root);
    // the child then runs a copy of this program from a folder of its own.
    QTemporaryDir home;
    // QTemporaryDir gives access to its owner only, so without the chown the child could not use
    // its HOME.
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), NobodyId, NobodyId) != 0) {
        ADD_FAILURE() << "no folder of its own for the unprivileged child";
        return {};
    }
    QString program = QCoreApplication::applicationFilePath();
    if (!ReachableByOthers(program)) {
        program = home.filePath(QFileInfo(program).fileName());
        if (!QFile::copy(QCoreApplication::applicationFilePath(), program)) {
            ADD_FAILURE() << "cannot copy the test program to " << program.toStdString();
            return {};
        }
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::ExeOther);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildMarker), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The folder is deleted when home goes out of scope, so the child must have ended once this
    // call returns.
    RunThisTestInChild(program, QStringList{setpriv} + DropArguments(), env, home.path());
    return {};
}
