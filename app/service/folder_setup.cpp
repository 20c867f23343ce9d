/*
 * Fills a working folder with starter configuration and words the result for the terminal, never
 * replacing an entry that is already there. Template bytes come from an installed copy located
 * from the running executable's own path, or else from arrays compiled in. InitFolder notes first
 * whether the device list is missing, then collects one SetupStep for each file or folder it tries
 * to make, and turns those steps into text and an exit status. A failed step ends the sequence, so
 * it is the last one collected.
 */
#include "app/service/folder_setup.h"

#include "app/service/command_line.h"
#include "app/service/folder_templates_data.h"
#include "config/file_save.h"
#include "core/regular_file.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool Exists(const PathBytes& path)
{
    // A dangling link counts: something is there under that name.
    struct stat info {};
    return ::lstat(path.cStr(), &info) == 0;
}

QByteArray ReadWhole(const PathBytes& path)
{
    // A template is a few hundred bytes; anything but a regular file, or a
    // huge one, is not the installed template.
    const FileReading file = ReadRegularFile(path, 64 * 1024 - 1);
    // A fault and an empty file look alike to TemplateBytes: both make it fall back to the
    // built-in copy.
    return file.fault ? QByteArray() : file.bytes;
}

// The whole file appears under its name at once, or not at all, and never
// in place of an entry that is there.
SetupStep WriteNewFile(const PathBytes& folder, const QByteArray& name, const QByteArray& contents)
{
    // The step starts as Failed, so the Failed case below only has to add the reason.
    SetupStep step{name, SetupStep::Outcome::Failed, {}};
    const NewFileSave save = SaveNewFileWhole(folder.join(name), contents);
    switch (save.outcome) {
    case NewFileSave::Outcome::Written:
        step.outcome = SetupStep::Outcome::Written;
        break;
    case NewFileSave::Outcome::Existed:
        step.outcome = SetupStep::Outcome::Kept;
        break;
    case NewFileSave::Outcome::Failed:
        step.error = save.error;
        break;
    }
    return step;
}

// The folder as a shell word, so the command shown can be pasted.
QString ShellWord(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each quote in the text closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString Name(const QByteArray& name)
{
    return QString::fromUtf8(name);
}

} // namespace

bool IsUnconfiguredFolder(const PathBytes& folder)
{
    // One entry is enough to count as configured, even a dangling link or a folder under that
    // name.
    for (const QByteArray& name : {DeviceListName, CaptionsName, PeriodName})
        if (Exists(folder.join(name)))
            return false;
    return true;
}

PathBytes InstalledTemplateFolder()
{
    QByteArray program(4096, '\0');
    // readlink adds no terminator and cuts a long path without an error, so a result that fills
    // the whole buffer is refused along with a failure.
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), static_cast<size_t>(program.size()));
    if (length <= 0 || length >= program.size())
        return {};
    program.truncate(length);
    const qsizetype slash = program.lastIndexOf('/');
    if (slash < 0)
        return {};
    // The window program is in bin below the prefix, the service program in
    // libexec/dravon5-checker below it.
    const QByteArray folder = program.left(slash);
    // Both layouts reach the same place: /usr/bin goes up one level and
    // /usr/libexec/dravon5-checker goes up two, and either way the result is
    // /usr/share/dravon5-checker.
    const QByteArray up = folder.endsWith("/libexec/dravon5-checker") ? "../.." : "..";
    return PathBytes::fromBytes(folder).join(up + "/share/dravon5-checker").cleaned();
}

QByteArray BuiltInTemplateBytes(const QByteArray& name)
{
    if (name == CaptionsName)
        return QByteArray(BuiltInCaptionIni, sizeof BuiltInCaptionIni);
    if (name == PeriodName)
        return QByteArray(BuiltInConfigIni, sizeof BuiltInConfigIni);
    if (name == DeviceListExampleName)
        return QByteArray(BuiltInIpIniPelda, sizeof BuiltInIpIniPelda);
    return {};
}

QByteArray TemplateBytes(const QByteArray& name)
{
    const PathBytes installed = InstalledTemplateFolder();
    // Empty when the program's own path could not be told; the built-in copy then serves.
    if (!installed.isEmpty()) {
        const QByteArray bytes = ReadWhole(installed.join(name));
        if (!bytes.isEmpty())
            return bytes;
    }
    return BuiltInTemplateBytes(name);
}

std::vector<SetupStep> WriteTemplates(const PathBytes& folder, std::initializer_list<QByteArray> names)
{
    std::vector<SetupStep> steps;
    for (const QByteArray& name : names) {
        // The step is stored before it is checked, so a failure is in the result as its last
        // element. Callers read back() or front() without a check, which holds because they pass
        // at least one name.
        steps.push_back(WriteNewFile(folder, name, TemplateBytes(name)));
        if (steps.back().outcome == SetupStep::Outcome::Failed)
            break;
    }
    return steps;
}

SetupStep MakeDataFolder(const PathBytes& folder)
{
    SetupStep step{LogFolderName, SetupStep::Outcome::Kept, {}};
    const PathBytes path = folder.join(LogFolderName);
    if (IsFolder(path))
        return step;
    // The process's umask narrows the mode. EEXIST with a folder in place means that someone made
    // it after the check above, so the step stays Kept.
    if (::mkdir(path.cStr(), 0777) == 0)
        step.outcome = SetupStep::Outcome::Written;
    else if (errno != EEXIST || !IsFolder(path)) {
        step.outcome = SetupStep::Outcome::Failed;
        step.error = ErrorText(errno == EEXIST ? ENOTDIR : errno);
    }
    return step;
}

QString UnconfiguredFolderLine(const PathBytes& folder)
{
    const QString shown = folder.display();
    // Both values go in through one arg call: with two chained calls, a folder name containing %2
    // would itself be taken for a place marker.
    return QStringLiteral("A munkakönyvtár (%1) nincs beállítva: hiányzik az ip.ini, a caption.ini és a config.ini. "
                          "Beállítása: dravon5-checker --init --dir %2")
        .arg(shown, ShellWord(shown));
}

InitOutcome InitFolder(const PathBytes& folder)
{
    // Looked up once, before anything is written, so the example file and the closing hint rest on
    // the same answer.
    const bool deviceListMissing = !Exists(folder.join(DeviceListName));
    std::vector<SetupStep> steps = WriteTemplates(folder, {CaptionsName, PeriodName});
    const bool templatesWritten = steps.back().outcome != SetupStep::Outcome::Failed;
    if (templatesWritten)
        steps.push_back(MakeDataFolder(folder));
    // The example comes last, and only if the templates and the log folder did not fail; back() is
    // the log folder's step here. Kept does not count as a failure, so a second run on the same
    // folder still gets this far.
    if (templatesWritten && steps.back().outcome != SetupStep::Outcome::Failed && deviceListMissing) {
        const std::vector<SetupStep> example = WriteTemplates(folder, {DeviceListExampleName});
        steps.push_back(example.front());
    }

    InitOutcome outcome;
    QString& text = outcome.text;
    text += QStringLiteral("Munkakönyvtár: %1\n").arg(folder.display());
    for (const SetupStep& step : steps) {
        const QString name = Name(step.name);
        switch (step.outcome) {
        case SetupStep::Outcome::Written:
            if (step.name == CaptionsName)
                text += QStringLiteral("Megírva: caption.ini (a 14 oszlopfejléc)\n");
            else if (step.name == PeriodName)
                text += QStringLiteral("Megírva: config.ini (a lekérdezések közti idő másodpercben)\n");
            else if (step.name == LogFolderName)
                text += QStringLiteral("Létrehozva: Adatok (a napi naplók mappája)\n");
            else
                text += QStringLiteral("Megírva: ip.ini.pelda (minta az ip.ini-hez, magyarázattal)\n");
            break;
        case SetupStep::Outcome::Kept:
            text += QStringLiteral("Már megvan, nem íródott felül: %1\n").arg(name);
            break;
        case SetupStep::Outcome::Failed:
            // The lines for the steps before the failure stay in the text, so the user sees what
            // was already done. Returning here also leaves out the hint about ip.ini.
            text += QStringLiteral("Nem írható: %1 (%2)\n").arg(name, step.error);
            outcome.status = ExitFailure;
            return outcome;
        }
    }
    // Shown whether the example was written now or kept from an earlier run, since the device list
    // is missing in both cases.
    if (deviceListMissing)
        text += QStringLiteral("Az ip.ini még hiányzik: írja meg az ip.ini.pelda alapján (soronként "
                               "cím;community;port, megjegyzés nélkül), vagy indítsa el az ablakot "
                               "(dravon5-checker --dir %1), és adja meg az eszközöket a Fájl > Eszközök… "
                               "menüpontban.\n")
                    .arg(ShellWord(folder.display()));
    outcome.status = ExitOk;
    return outcome;
}
