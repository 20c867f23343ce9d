/*
 * Turns the command line into either options to run with or a text and an exit status to end with.
 * ParseCommandLine does this in stages and returns at the first error. Arguments are expected in
 * the form ArgumentText gives them, which lets file names that are not valid UTF-8 pass through
 * Qt's text-based parser; ArgumentBytes turns them back into bytes where a path is needed. The
 * working folder is settled last, since --user-dir creates it and a refused command line should
 * leave nothing behind.
 */
#include "app/command_line.h"

#include "core/text_encoding.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringView>

namespace {

// Also the name of the folder that --user-dir works in, so changing it would make the program look
// for its files elsewhere.
const QString ProgramName = QStringLiteral("dravon5-checker");

// The parser's help names the program by the application object's first
// argument, and there is none yet when the command line is read.
QString HelpText(const QCommandLineParser& parser)
{
    QString text = parser.helpText();
    // The name runs from after the seven characters of "Usage: " to the next space: in "Usage:
    // prog [options]" places 7 to 10 are replaced. Where the words or the space are not found, the
    // text stays as it is.
    const qsizetype usage = text.indexOf(QLatin1String("Usage: "));
    if (usage >= 0) {
        const qsizetype nameStart = usage + 7;
        const qsizetype nameEnd = text.indexOf(QLatin1Char(' '), nameStart);
        if (nameEnd > nameStart)
            text.replace(nameStart, nameEnd - nameStart, ProgramName);
    }
    return text;
}

// Leaves `run` alone: only the last stage of ParseCommandLine sets it, which tells a command line
// to follow from one that ends the program.
CommandLine Exit(int status, const QString& output, bool toStderr)
{
    CommandLine result;
    result.exitStatus = status;
    result.output = output;
    result.outputToStderr = toStderr;
    return result;
}

// A command line that is understood but cannot be followed: its line only.
CommandLine Failure(const QString& error)
{
    return Exit(ExitFailure, ProgramName + QStringLiteral(": ") + error + QLatin1Char('\n'), true);
}

// A command line that is wrong in itself: the error and then the whole help, with a status
// different from Failure's.
CommandLine UsageError(const QCommandLineParser& parser, const QString& error)
{
    return Exit(ExitUsage, ProgramName + QStringLiteral(": ") + error + QLatin1Char('\n') + HelpText(parser), true);
}

} // namespace

QString ProgramVersion()
{
    return QStringLiteral(DRAVON_VERSION);
}

// The XDG folder comes first, then .local/share under HOME. The result is empty when neither is an
// absolute path, and --user-dir then ends with an error.
PathBytes DataHomeFromEnvironment()
{
    // A relative XDG_DATA_HOME is invalid and ignored.
    const PathBytes xdg = PathBytes::FromBytes(qgetenv("XDG_DATA_HOME"));
    if (xdg.IsAbsolute())
        return xdg;
    const PathBytes home = PathBytes::FromBytes(qgetenv("HOME"));
    if (home.IsAbsolute())
        return home.Join(".local/share");
    return {};
}

PathBytes UserWorkingFolder(const PathBytes& dataHome)
{
    return dataHome.JoinText(ProgramName);
}

// Decodes UTF-8 and keeps each byte that is not part of a valid character as a lone low surrogate,
// U+DC00 plus the byte. File names may hold such bytes, and plain decoding would replace them for
// good. The bytes 61 FF 62 become "a", U+DCFF, "b".
QString ArgumentText(const QByteArray& argument)
{
    QString text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(argument.constData());
    const qsizetype size = argument.size();
    qsizetype at = 0;
    while (at < size) {
        const unsigned char lead = bytes[at];
        // The length of the character by its first byte, 0 where none can start: 0x80 to 0xBF are
        // continuation bytes, 0xC0 and 0xC1 would only begin overlong forms, and those from 0xF5
        // on would pass U+10FFFF.
        int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length > 1) {
            // The second byte's range excludes overlong forms, surrogates
            // and code points past U+10FFFF.
            const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            // The length is compared first, so the second byte is not read past the end. A
            // character cut short by the end is escaped byte by byte: E2 82 becomes U+DCE2,
            // U+DC82.
            if (at + length > size || bytes[at + 1] < low || bytes[at + 1] > high)
                length = 0;
            // From the third byte on there is no special range; a byte just has to be of the form
            // 10xxxxxx.
            for (int i = 2; length > 0 && i < length; ++i)
                if ((bytes[at + i] & 0xC0) != 0x80)
                    length = 0;
        }
        if (length == 0) {
            // Only the one byte is used up, since the next may start a valid character: C3 41
            // becomes U+DCC3 and then "A".
            text += QChar(char16_t(0xDC00 + lead));
            ++at;
        } else {
            text += QString::fromUtf8(argument.constData() + at, length);
            at += length;
        }
    }
    return text;
}

// The way back from ArgumentText: the runs between escapes are encoded as UTF-8 and each escape
// becomes its single byte again. With "a", U+DCFF, "b", the escape at 1 adds "a" and the byte FF,
// and the end of the text adds "b".
QByteArray ArgumentBytes(const QString& text)
{
    QByteArray bytes;
    qsizetype runStart = 0;
    // Goes one step past the last character, so that the run still open there is added as well.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A low surrogate after a high one is half of a real character and no escape: U+1F480 is
        // stored as D83D DC80, and its second half lies in the escape range.
        const bool escaped = i < text.size() && text[i].unicode() >= 0xDC80 && text[i].unicode() <= 0xDCFF
                             && (i == 0 || !text[i - 1].isHighSurrogate());
        if (i < text.size() && !escaped)
            continue;
        bytes += QStringView(text).mid(runStart, i - runStart).toUtf8();
        if (escaped)
            bytes += char(text[i].unicode() - 0xDC00);
        runStart = i + 1;
    }
    return bytes;
}

// Nothing is returned for text that is no ISO date or time. The result is in seconds since the
// epoch.
std::optional<qint64> ParseExportTime(const QString& text, bool end)
{
    const QString trimmed = text.trimmed();
    const QDate day = QDate::fromString(trimmed, Qt::ISODate);
    // An end given as a day is the start of the next day, so 2026-12-01 as an end gives midnight
    // at the start of 2 December. Stepping by date rather than by 86400 seconds stays right on
    // days when the clocks change.
    if (day.isValid())
        return (end ? day.addDays(1) : day).startOfDay().toSecsSinceEpoch();
    const QDateTime time = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

// `now` is the time the export range counts from, in seconds since the epoch; 0 takes the system's
// clock. The current folder is the base of relative paths, both for --dir and for the alarm
// program.
CommandLine ParseCommandLine(const QStringList& arguments, const PathBytes& currentFolder, const PathBytes& dataHome,
                             qint64 now)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Monitors Dravon5 networked thermometers over SNMP v1 and logs their readings daily."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends."));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("The working folder: ip.ini, caption.ini and config.ini are read "
                                                "there and the logs go to its Adatok folder (default: the "
                                                "current folder)."),
                                 QStringLiteral("FOLDER"));
    const QCommandLineOption userDir(QStringLiteral("user-dir"),
                                     QStringLiteral("Works in the user's own folder, dravon5-checker under "
                                                    "$XDG_DATA_HOME (~/.local/share), created if missing."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("No window and no display: the same polls and logs, every "
                                                     "message as a line on standard error. SIGTERM and SIGINT "
                                                     "end it; SIGHUP reads the configuration again."));
    const QCommandLineOption init(QStringLiteral("init"),
                                  QStringLiteral("Sets the working folder up and ends: writes caption.ini (the 14 "
                                                 "headings), config.ini (a 60-second period), the Adatok folder "
                                                 "and, where ip.ini is missing, ip.ini.pelda: ip.ini takes device "
                                                 "lines only, so the commented example of host;community;port goes "
                                                 "beside it, to be copied. A file that is there is never "
                                                 "replaced."));
    const QCommandLineOption metrics(QStringLiteral("metrics"),
                                     QStringLiteral("Serves the latest readings for Prometheus at "
                                                    "http://ADDRESS:PORT/metrics; \":PORT\" listens on 127.0.0.1 "
                                                    "only."),
                                     QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption onAlarm(QStringLiteral("on-alarm"),
                                     QStringLiteral("Runs PROGRAM (no arguments, no shell) for every alarm change "
                                                    "of riasztas.ini's limits or a device's answers, with the "
                                                    "details in DRAVON5_* environment variables; one at a time, "
                                                    "killed after 30 s."),
                                     QStringLiteral("PROGRAM"));
    const QCommandLineOption exportCsv(QStringLiteral("export"),
                                       QStringLiteral("Writes the readings of the measurement database (Adatok/"
                                                      "meresek.sqlite) as CSV to standard output and ends; with "
                                                      "--device, --from and --to (default: every device, the last "
                                                      "24 hours). Runs beside a running monitor."));
    const QCommandLineOption exportDevice(QStringLiteral("device"),
                                          QStringLiteral("With --export: the device, by its line number as the "
                                                         "chart lists it, its host, or host:port."),
                                          QStringLiteral("DEVICE"));
    const QCommandLineOption exportFrom(QStringLiteral("from"),
                                        QStringLiteral("With --export: where the range starts, ISO 8601 "
                                                       "(2026-12-01 or 2026-12-01T08:00, local time unless an "
                                                       "offset is given)."),
                                        QStringLiteral("TIME"));
    const QCommandLineOption exportTo(QStringLiteral("to"),
                                      QStringLiteral("With --export: where the range ends (a day alone: its end)."),
                                      QStringLiteral("TIME"));
    parser.addOptions({help, version, dir, userDir, headless, init, metrics, onAlarm, exportCsv, exportDevice,
                       exportFrom, exportTo});

    // parse() only reports errors. process() would print them and end the program itself, and this
    // function has to return the result to its caller.
    if (!parser.parse(arguments))
        return UsageError(parser, parser.errorText());
    // The argument goes back to bytes before it is shown, as it may hold escapes that are not
    // printable text.
    if (!parser.positionalArguments().isEmpty())
        return UsageError(parser, QStringLiteral("Unexpected argument '%1'.")
                                      .arg(DisplayText(ArgumentBytes(parser.positionalArguments().first()))));
    // Help and version are answered before the options are checked against each other, so --help
    // works beside a combination that would be refused.
    if (parser.isSet(help))
        return Exit(ExitOk, HelpText(parser), false);
    if (parser.isSet(version))
        return Exit(ExitOk, ProgramName + QLatin1Char(' ') + ProgramVersion() + QLatin1Char('\n'), false);
    // The parser accepts an option given twice, so a second --dir has to be caught here rather
    // than one of the two being picked silently.
    if (parser.values(dir).size() > 1 || (parser.isSet(dir) && parser.isSet(userDir)))
        return UsageError(parser, QStringLiteral("Only one working folder can be given."));

    if (parser.isSet(init) && (parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(onAlarm)))
        return UsageError(parser, QStringLiteral("--init sets a folder up and ends: it takes only --dir or --user-dir."));

    std::optional<ExportRequest> exportRequest;
    if (parser.isSet(exportCsv)) {
        if (parser.isSet(init) || parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(onAlarm))
            return UsageError(parser, QStringLiteral("--export writes CSV and ends: it takes only --dir or --user-dir, "
                                                     "--device, --from and --to."));
        ExportRequest request;
        request.device = parser.value(exportDevice).trimmed();
        // Without --to the range ends now.
        request.to = now != 0 ? now : QDateTime::currentSecsSinceEpoch();
        if (parser.isSet(exportTo)) {
            const std::optional<qint64> to = ParseExportTime(parser.value(exportTo), true);
            if (!to)
                return UsageError(parser, QStringLiteral("--to is not a time: '%1'.").arg(parser.value(exportTo)));
            request.to = *to;
        }
        // Counted from the end of the range, not from now: --to 2026-12-01 alone starts 86400
        // seconds before the midnight that ends that day. --from replaces it below.
        request.from = request.to - 86400;
        if (parser.isSet(exportFrom)) {
            const std::optional<qint64> from = ParseExportTime(parser.value(exportFrom), false);
            if (!from)
                return UsageError(parser, QStringLiteral("--from is not a time: '%1'.").arg(parser.value(exportFrom)));
            request.from = *from;
        }
        // Equal times are refused too, as the range would be empty. With no --to, this also
        // catches a --from that lies in the future.
        if (request.from >= request.to)
            return UsageError(parser, QStringLiteral("--from must come before --to."));
        exportRequest = request;
    } else if (parser.isSet(exportDevice) || parser.isSet(exportFrom) || parser.isSet(exportTo)) {
        // Without --export these would have no effect, so they are refused instead of being
        // ignored.
        return UsageError(parser, QStringLiteral("--device, --from and --to go with --export."));
    }

    if (parser.values(metrics).size() > 1)
        return UsageError(parser, QStringLiteral("Only one metrics address can be given."));
    std::optional<MetricsAddress> metricsAddress;
    if (parser.isSet(metrics)) {
        // Only the form of the address is checked at this point; nothing listens yet.
        metricsAddress = ParseMetricsAddress(parser.value(metrics));
        if (!metricsAddress->ok())
            return UsageError(parser, metricsAddress->error);
    }

    if (parser.values(onAlarm).size() > 1)
        return UsageError(parser, QStringLiteral("Only one alarm program can be given."));
    QString alarmProgram;
    if (parser.isSet(onAlarm)) {
        // Found once, now: the program later runs from the log folder, and
        // a name without a slash is looked up on PATH as a shell would.
        const QString given = parser.value(onAlarm);
        // QProcess takes the name as text, so it is checked as that text.
        if (given.contains(QLatin1Char('/'))) {
            // A relative path counts from the folder the command was given in, not from the one
            // --dir names.
            const PathBytes named = PathBytes::FromBytes(ArgumentBytes(given));
            alarmProgram = QFile::decodeName((named.IsAbsolute() ? named : currentFolder.Join(named.Bytes())).Bytes());
        } else {
            // Empty when nothing on PATH fits; the check below turns that into the error.
            alarmProgram = QStandardPaths::findExecutable(given);
        }
        const QFileInfo program(alarmProgram);
        // isFile() is needed beside isExecutable(), because a folder usually has its execute
        // permission set as well.
        if (given.isEmpty() || alarmProgram.isEmpty() || !program.isFile() || !program.isExecutable())
            return Failure(QStringLiteral("The alarm program '%1' is not an executable file.").arg(given));
        // A symbolic link is kept as a link and not resolved, so an alarm runs whatever it points
        // to at that time.
        alarmProgram = QFileInfo(alarmProgram).absoluteFilePath();
    }

    // From here on only the working folder can still fail, and then `result` is given up for
    // Failure's own.
    CommandLine result;
    result.run = true;
    result.options.alarmProgram = alarmProgram;
    result.options.metrics = metricsAddress;
    result.options.headless = parser.isSet(headless);
    result.options.init = parser.isSet(init);
    result.options.exportRequest = exportRequest;
    // The folder stays in bytes from here on; only the messages decode it.
    PathBytes folder = currentFolder;
    if (parser.isSet(dir)) {
        const PathBytes given = PathBytes::FromBytes(ArgumentBytes(parser.value(dir)));
        folder = (given.IsAbsolute() ? given : currentFolder.Join(given.Bytes())).Cleaned();
        // A folder given by --dir must exist already, even with --init; only --user-dir creates
        // one.
        if (!IsFolder(folder))
            return Failure(QStringLiteral("The working folder '%1' does not exist.").arg(folder.Display()));
    } else if (parser.isSet(userDir)) {
        if (dataHome.IsEmpty())
            return Failure(QStringLiteral("There is no per-user data folder: neither XDG_DATA_HOME nor HOME is set."));
        folder = UserWorkingFolder(dataHome);
        // Reached after every other check has passed, so a mistake elsewhere on the command line
        // creates no folder.
        if (!MakeFolders(folder))
            return Failure(QStringLiteral("The working folder '%1' cannot be created.").arg(folder.Display()));
    }
    result.options.workingFolder = folder.Cleaned();
    return result;
}
