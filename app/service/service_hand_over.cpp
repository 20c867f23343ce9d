/*
 * Finds the running program's folder through /proc/self/exe, tries two places relative to it and
 * replaces the process with the first executable match. A step that fails gives an empty path,
 * which leaves the process running as it was.
 */
#include "app/service/service_hand_over.h"

#include <climits>
#include <unistd.h>

namespace {

QByteArray OwnFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating NUL and cuts a long path without an error, so a result that
    // fills the buffer counts as a failure.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path))
        return {};
    const QByteArray program(path, length);
    return program.left(program.lastIndexOf('/'));
}

} // namespace

QByteArray ServiceProgramPath()
{
    const QByteArray folder = OwnFolder();
    if (folder.isEmpty())
        return {};
    for (const QByteArray& candidate : {folder + '/' + ServiceProgramName,
                                        folder + "/../libexec/dravon5-checker/" + ServiceProgramName}) {
        if (::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void HandOverToService(char** argv)
{
    const QByteArray program = ServiceProgramPath();
    if (!program.isEmpty())
        ::execv(program.constData(), argv);
}
