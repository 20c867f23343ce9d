/*
 * Turns the argument list and a few environment variables into one CommandLine: either a finished
 * answer (text, stream and exit status) or, with run set, the checked options to start with.
 * ParseCommandLine does the work and returns at the first check that fails, through UsageError for
 * a wrong combination or value and through Failure for a file or folder that cannot be used.
 * Arguments travel as QString, with undecodable bytes escaped by ArgumentText, and ArgumentBytes
 * turns them back wherever a path or community needs the bytes. The environment is read by small
 * functions whose results the caller can pass in.
 */
#include "app/service/command_line.h"

#include "config/monitor_name.h"
#include "core/text_encoding.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringView>

namespace {

// Names the program in help, version and error lines, and also names the user's working folder, so
// changing it would make --user-dir look in another folder.
const QString ProgramName = QStringLiteral("dravon5-checker");

// The parser's help names the program by the application object's first
// argument, and there is none yet when the command line is read. Nor is
// there a translator yet: the parser's own headings are put into Hungarian
// here.
QString HelpText(const QCommandLineParser& parser, HelpLanguage language)
{
    // The text is edited after the parser has built it, by searching for the parser's own English
    // headings; a heading that is not found is left as it came.
    QString text = parser.helpText();
    const qsizetype usage = text.indexOf(QLatin1String("Usage: "));
    if (usage >= 0) {
        // 7 is the length of "Usage: ", so the name runs from there up to the next space, and only
        // that stretch is replaced.
        const qsizetype nameStart = usage + 7;
        const qsizetype nameEnd = text.indexOf(QLatin1Char(' '), nameStart);
        if (nameEnd > nameStart)
            text.replace(nameStart, nameEnd - nameStart, ProgramName);
    }
    // This has to follow the name's replacement, which looks for the English "Usage: ". The line
    // breaks around "Options:" keep the match to the heading alone, so an option's description
    // holding the word stays as it is.
    if (language == HelpLanguage::Hungarian) {
        text.replace(QLatin1String("Usage: "), QStringLiteral("Használat: "))
            .replace(QLatin1String("[options]"), QStringLiteral("[kapcsolók]"))
            .replace(QLatin1String("\nOptions:\n"), QStringLiteral("\nKapcsolók:\n"));
    }
    return text;
}

// Builds an answer that ends the program. It does not set run; that is done only at the end of
// ParseCommandLine, once every check has passed.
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

// For a command line that breaks the rules: the error comes first, then the whole help in the
// user's language, all on standard error. The error sentences themselves are English in both
// languages. Failure differs in its exit status and in leaving the help out.
CommandLine UsageError(const QCommandLineParser& parser, HelpLanguage language, const QString& error)
{
    return Exit(ExitUsage, ProgramName + QStringLiteral(": ") + error + QLatin1Char('\n') + HelpText(parser, language),
                true);
}

} // namespace

// DRAVON_VERSION must expand to a string literal, since QStringLiteral builds its text at compile
// time.
QString ProgramVersion()
{
    return QStringLiteral(DRAVON_VERSION);
}

// XDG_DATA_HOME goes first, then .local/share under HOME: with HOME=/home/x and no XDG_DATA_HOME
// the result is /home/x/.local/share. When neither holds an absolute path the result is empty, and
// ParseCommandLine refuses --user-dir on that.
PathBytes DataHomeFromEnvironment()
{
    // A relative XDG_DATA_HOME is invalid and ignored.
    const PathBytes xdg = PathBytes::fromBytes(qgetenv("XDG_DATA_HOME"));
    if (xdg.isAbsolute())
        return xdg;
    const PathBytes home = PathBytes::fromBytes(qgetenv("HOME"));
    if (home.isAbsolute())
        return home.join(".local/share");
    return {};
}

// Only works the path out; the folder is made by ParseCommandLine when --user-dir is given.
PathBytes UserWorkingFolder(const PathBytes& dataHome)
{
    return dataHome.joinText(ProgramName);
}

// Decodes strict UTF-8 one sequence at a time. A byte that belongs to no valid sequence becomes a
// lone low surrogate, U+DC00 plus the byte, so a file name in another encoding is not flattened
// into replacement characters: the bytes 61 FF become "a" and U+DCFF. ArgumentBytes turns such a
// surrogate back into its byte.
QString ArgumentText(const QByteArray& argument)
{
    QString text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(argument.constData());
    const qsizetype size = argument.size();
    qsizetype at = 0;
    while (at < size) {
        const unsigned char lead = bytes[at];
        // The lead byte gives the sequence's length. 0 marks bytes that cannot start one: 80-BF
        // are continuation bytes, C0 and C1 could only begin overlong forms, and F5-FF would lie
        // past Unicode's end.
        int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length > 1) {
            // The second byte's range excludes overlong forms, surrogates
            // and code points past U+10FFFF.
            const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            // ED stops at 9F because ED A0 80 would be the surrogate U+D800; F4 stops at 8F
            // because F4 90 80 80 would be U+110000.
            const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            // The length test must stand first: it keeps bytes[at + 1] from being read when the
            // argument ends in the middle of a sequence.
            if (at + length > size || bytes[at + 1] < low || bytes[at + 1] > high)
                length = 0;
            // Starts at the third byte, as the second has been held to its narrower range already.
            // The rest need only be continuation bytes, of the bit form 10xxxxxx.
            for (int i = 2; length > 0 && i < length; ++i)
                if ((bytes[at + i] & 0xC0) != 0x80)
                    length = 0;
        }
        // Only bytes from 80 up get here, ASCII having length 1, so the escape lies in DC80-DCFF,
        // the range ArgumentBytes looks for. One byte is consumed, not the whole failed sequence:
        // in E9 74 the E9 is escaped and the 74 is then read as a plain "t".
        if (length == 0) {
            text += QChar(char16_t(0xDC00 + lead));
            ++at;
        } else {
            // Only a sequence that passed the checks arrives here, so fromUtf8 finds nothing
            // malformed to replace.
            text += QString::fromUtf8(argument.constData() + at, length);
            at += length;
        }
    }
    return text;
}

// The way back from ArgumentText: ordinary text is encoded as UTF-8 in runs, and each escape
// between the runs gives its single raw byte. "a", U+DCFF, "b" becomes 61 FF 62.
QByteArray ArgumentBytes(const QString& text)
{
    QByteArray bytes;
    qsizetype runStart = 0;
    // The index goes one past the last character on purpose: that extra pass writes out the final
    // run. The size tests inside the loop keep text[i] from being read there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A low surrogate after a high one is half of a real character and must not be taken for
        // an escape: U+10080 is stored as D800 DC80, whose second half falls in the escape range.
        const bool escaped = i < text.size() && text[i].unicode() >= 0xDC80 && text[i].unicode() <= 0xDCFF
                             && (i == 0 || !text[i - 1].isHighSurrogate());
        if (i < text.size() && !escaped)
            continue;
        // The run ends just before the escape. Two escapes in a row give an empty run, which adds
        // nothing.
        bytes += QStringView(text).mid(runStart, i - runStart).toUtf8();
        if (escaped)
            bytes += char(text[i].unicode() - 0xDC00);
        // The next run starts after the escape, so the surrogate itself never reaches toUtf8.
        runStart = i + 1;
    }
    return bytes;
}

// Picks the language of the help text alone; the texts of error messages do not depend on it.
HelpLanguage HelpLanguageFromEnvironment()
{
    // The first of these that is set names the language of messages, as
    // for every other program.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to nothing counts as unset and the next is tried. The first one with a
        // value decides even when it is not Hungarian: LC_ALL=C with LANG=hu_HU.UTF-8 gives
        // English.
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value.startsWith("hu") ? HelpLanguage::Hungarian : HelpLanguage::English;
    }
    return HelpLanguage::English;
}

// Reads the value of --from or --to into seconds since the epoch; nullopt when it is not a time.
// end matters only for a day without a time of day: it chooses the day's end over its start.
std::optional<qint64> ParseExportTime(const QString& text, bool end)
{
    const QString trimmed = text.trimmed();
    // Qt's own reading of ISO 8601 is lenient: an hour of 25 or an offset
    // of 99 hours is carried over rather than refused. Each field is held
    // to its range here first.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.\\d{1,3})?)?"
        "(Z|[+-](\\d{2}):?(\\d{2}))?)?$"));
    // The groups used below are 1-3 for the date, 4-6 for hour, minute and second, 7 for the whole
    // zone, and 8 and 9 for the offset's hours and minutes. Adding a group to the pattern shifts
    // these numbers.
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part in the match is empty and passes, so one call serves both the
    // short and the long forms. There is no lower limit to test, as the pattern admits digits
    // only.
    const auto field = [&match](int index, int high) {
        const QString text = match.captured(index);
        return text.isEmpty() || text.toInt() <= high;
    };
    // 23:59:59 is the latest time of day, so 24:00 and a leap second are refused; an offset goes
    // up to 14 hours, with up to 59 minutes.
    if (!field(4, 23) || !field(5, 59) || !field(6, 59) || !field(8, 14) || !field(9, 59))
        return std::nullopt;
    // The pattern checks only the number of digits; the calendar is checked here, so 2026-02-30 or
    // month 13 is refused.
    const QDate day = QDate::fromString(match.captured(1) + u'-' + match.captured(2) + u'-' + match.captured(3),
                                        Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    // As an end, 2026-12-01 gives the first moment of 2026-12-02 in local time. startOfDay is used
    // instead of a fixed 00:00 because a clock change can remove midnight in some zones.
    if (match.captured(4).isEmpty())
        return (end ? day.addDays(1) : day).startOfDay().toSecsSinceEpoch();
    // Index 10 is the separator after the ten characters of the date; "2026-12-01 08:00" becomes
    // "2026-12-01T08:00", so the space form and the T form are read alike. Without an offset the
    // time is local.
    const QDateTime time = QDateTime::fromString(QString(trimmed).replace(10, 1, u'T'), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // The result is in whole seconds, so a fraction such as .250 is accepted in the text but not
    // kept.
    return time.toSecsSinceEpoch();
}

// arguments must begin with the program's name, which the parser skips. currentFolder is the base
// for relative paths, dataHome is used only by --user-dir, and now is the end of an export's
// default range, 0 meaning the system clock. The order of the checks decides which error is shown
// when several apply, and the user's folder is created last so that a refused command line leaves
// nothing behind.
CommandLine ParseCommandLine(const QStringList& arguments, const PathBytes& currentFolder, const PathBytes& dataHome,
                             HelpLanguage language, qint64 now)
{
    QCommandLineParser parser;
    // The option texts in the user's language: Hungarian or English.
    const bool hu = language == HelpLanguage::Hungarian;
    // The literals are UTF-8 bytes, hence fromUtf8. It serves the placeholder names of the values
    // as well as the descriptions.
    const auto say = [hu](const char* english, const char* hungarian) {
        return hu ? QString::fromUtf8(hungarian) : QString::fromUtf8(english);
    };
    parser.setApplicationDescription(
        say("Monitors Dravon5 networked thermometers over SNMP v1 and logs their readings daily.",
            "Dravon5 hálózati hőmérők figyelése SNMP v1-en; a mért értékeket naponta naplózza."));
    // Help and version are declared as ordinary options, not through the parser's addHelpOption
    // and addVersionOption, so their descriptions can follow the user's language.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  say("Shows this help and ends.", "Kiírja ezt a súgót, és kilép."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     say("Shows the program's version and ends.",
                                         "Kiírja a program változatát, és kilép."));
    // The last argument, the value's name, is what makes an option take a value; options declared
    // without one, such as --user-dir, are plain switches.
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 say("The working folder: ip.ini, caption.ini and config.ini are read there and the "
                                     "logs go to its Adatok folder (default: the current folder).",
                                     "A munkakönyvtár: az ip.ini, a caption.ini és a config.ini innen olvasódik, a "
                                     "naplók az Adatok könyvtárába kerülnek (alapértelmezés: az aktuális "
                                     "könyvtár)."),
                                 say("FOLDER", "KÖNYVTÁR"));
    const QCommandLineOption userDir(QStringLiteral("user-dir"),
                                     say("Works in the user's own folder, dravon5-checker under $XDG_DATA_HOME "
                                         "(~/.local/share), created if missing.",
                                         "A felhasználó saját könyvtárában dolgozik: dravon5-checker a "
                                         "$XDG_DATA_HOME (~/.local/share) alatt; ha nincs, létrehozza."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      say("No window and no display: the same polls and logs, every message as a "
                                          "line on standard error. SIGTERM and SIGINT end it; SIGHUP reads the "
                                          "configuration again.",
                                          "Ablak és kijelző nélkül: ugyanazok a lekérdezések és naplók, minden "
                                          "üzenet egy sor a szabványos hibakimeneten. A SIGTERM és a SIGINT "
                                          "leállítja, a SIGHUP újraolvassa a beállításokat."));
    const QCommandLineOption init(QStringLiteral("init"),
                                  say("Sets the working folder up and ends: writes caption.ini (the 14 headings), "
                                      "config.ini (a 60-second period), the Adatok folder and, where ip.ini is "
                                      "missing, ip.ini.pelda: ip.ini takes device lines only, so the commented "
                                      "example of host;community;port goes beside it, to be copied. A file that is "
                                      "there is never replaced.",
                                      "Beállítja a munkakönyvtárat, és kilép: megírja a caption.ini-t (a 14 "
                                      "oszlopfejléc), a config.ini-t (60 másodperces időköz), az Adatok könyvtárat "
                                      "és, ahol nincs ip.ini, az ip.ini.pelda fájlt: az ip.ini csak eszközsorokat "
                                      "fogad, ezért a gép;community;port megjegyzéses mintája mellé kerül, "
                                      "másolásra. Meglévő fájlt sosem ír felül."));
    const QCommandLineOption metrics(QStringLiteral("metrics"),
                                     say("Serves the latest readings for Prometheus at http://ADDRESS:PORT/metrics; "
                                         "\":PORT\" listens on 127.0.0.1 only.",
                                         "A legutóbbi méréseket Prometheus számára szolgálja ki a "
                                         "http://CÍM:PORT/metrics címen; a \":PORT\" csak a 127.0.0.1-en figyel."),
                                     say("ADDRESS:PORT", "CÍM:PORT"));
    // Kept as an option apart from --metrics so that errors can name the one that was typed; both
    // end up in the same ListenAddress below.
    const QCommandLineOption web(QStringLiteral("web"),
                                 say("Serves the status page at http://ADDRESS:PORT/ (its JSON API under /api/v1/, "
                                     "and /metrics): the same as --metrics.",
                                     "Az állapotoldalt szolgálja ki a http://CÍM:PORT/ címen (a JSON API-t az "
                                     "/api/v1/ alatt, és a /metrics oldalt): ugyanaz, mint a --metrics."),
                                 say("ADDRESS:PORT", "CÍM:PORT"));
    const QCommandLineOption webConfig(QStringLiteral("web-config"),
                                       say("TLS and passwords for every path of --web or --metrics, in the "
                                           "Prometheus exporters' web configuration format (tls_server_config: "
                                           "cert_file, key_file; basic_auth_users: bcrypt hashes).",
                                           "TLS és jelszavak a --web vagy a --metrics minden útvonalára, a "
                                           "Prometheus-exporterek webes beállításfájljának formátumában "
                                           "(tls_server_config: cert_file, key_file; basic_auth_users: bcrypt "
                                           "kivonatok)."),
                                       say("FILE", "FÁJL"));
    const QCommandLineOption onAlarm(QStringLiteral("on-alarm"),
                                     say("Runs PROGRAM (no arguments, no shell) for every alarm change of "
                                         "riasztas.ini's limits or a device's answers, with the details in "
                                         "DRAVON5_* environment variables; one at a time, killed after 30 s.",
                                         "Minden riasztásváltozásnál (a riasztas.ini határai vagy egy eszköz "
                                         "válaszai szerint) lefuttatja a PROGRAMOT (argumentumok és héj nélkül), a "
                                         "részletekkel a DRAVON5_* környezeti változókban; egyszerre egyet, 30 mp "
                                         "után leállítja."),
                                     say("PROGRAM", "PROGRAM"));
    const QCommandLineOption exportCsv(QStringLiteral("export"),
                                       say("Writes the readings of the measurement database (Adatok/meresek.sqlite) "
                                           "as CSV to standard output and ends; with --device, --from and --to "
                                           "(default: every device, the last 24 hours). Runs beside a running "
                                           "monitor.",
                                           "A mérési adatbázis (Adatok/meresek.sqlite) méréseit CSV-ként a "
                                           "szabványos kimenetre írja, és kilép; a --device, --from és --to "
                                           "kapcsolókkal (alapértelmezés: minden eszköz, az utolsó 24 óra). Futó "
                                           "figyelő mellett is használható."));
    // Fills the same ExportRequest as --export, with its events flag set, which is why the two
    // exclude each other and share --device, --from and --to.
    const QCommandLineOption exportEvents(QStringLiteral("export-events"),
                                          say("Writes the event history of the measurement database (alarms, "
                                              "acknowledgements, notifications sent or failed, devices silent and "
                                              "back, reloads) as CSV to standard output, newest first, and ends; "
                                              "with --device, --from and --to as --export.",
                                              "A mérési adatbázis eseménynaplóját (riasztások, nyugtázások, kiment "
                                              "vagy elakadt értesítések, elnémult és újra válaszoló eszközök, "
                                              "újraolvasások) CSV-ként a szabványos kimenetre írja, a legújabbal "
                                              "kezdve, és kilép; a --device, --from és --to kapcsolókkal, mint a "
                                              "--export."));
    const QCommandLineOption exportDevice(QStringLiteral("device"),
                                          say("With --export: the device, by its line number as the chart lists it, "
                                              "its host, or host:port.",
                                              "A --export mellett: az eszköz a sorszámával (ahogy a grafikon "
                                              "listázza), a gépnevével vagy gép:port alakban."),
                                          say("DEVICE", "ESZKÖZ"));
    const QCommandLineOption exportFrom(QStringLiteral("from"),
                                        say("With --export: where the range starts, ISO 8601 (2026-12-01 or "
                                            "2026-12-01T08:00, local time unless an offset is given).",
                                            "A --export mellett: a tartomány kezdete, ISO 8601 szerint (2026-12-01 "
                                            "vagy 2026-12-01T08:00, helyi idő, ha nincs eltolás megadva)."),
                                        say("TIME", "IDŐ"));
    // The end of a day is the start of the next, so the same date given to --from and --to covers
    // that whole day.
    const QCommandLineOption exportTo(QStringLiteral("to"),
                                      say("With --export: where the range ends (a day alone: its end).",
                                          "A --export mellett: a tartomány vége (egy nap magában: a nap vége)."),
                                      say("TIME", "IDŐ"));
    const QCommandLineOption testAlert(QStringLiteral("test-alert"),
                                       say("Sends a test notification through every channel of beallitasok.ini "
                                           "([email], [webhook]) now, tells for each whether it went out or exactly "
                                           "why not, and ends: status 0 only when every channel delivered.",
                                           "Próbaértesítést küld a beallitasok.ini minden csatornáján ([email], "
                                           "[webhook]), mindegyikről megmondja, kiment-e, vagy pontosan miért nem, "
                                           "és kilép: csak akkor 0 a kilépési kód, ha mindegyik kiment."));
    const QCommandLineOption prometheusRules(
        QStringLiteral("prometheus-rules"),
        say("Writes riasztas.ini's limits as Prometheus alerting rules (YAML, for rule_files) to standard output and "
            "ends: the same alarms, with their delays (config.ini's period) and the monitor's name.",
            "A riasztas.ini határait Prometheus riasztási szabályokként (YAML, a rule_files számára) a szabványos "
            "kimenetre írja, és kilép: ugyanazok a riasztások, a késleltetésükkel (a config.ini időköze szerint) és "
            "a figyelő nevével."));
    const QCommandLineOption instanceName(
        QStringLiteral("instance-name"),
        say("The monitor's name, which tells it apart from other monitors: a label on every series of /metrics, "
            "in the status page's title and in every alarm (default: nev= of [figyelo] in beallitasok.ini).",
            "A figyelő neve, amely megkülönbözteti a többi figyelőtől: címke a /metrics minden sorozatán, az "
            "állapotoldal címében és minden riasztásban (alapértelmezés: a beallitasok.ini [figyelo] részének "
            "nev= sora)."),
        say("NAME", "NÉV"));
    const QCommandLineOption silence(
        QStringLiteral("silence"),
        say("Silences the alarms of a device (its line in ip.ini, or its host) or of all devices (\"all\") for the "
            "time given with --for (for example 2h, 90m, 1d; 0 ends the silence): they are still judged, shown and "
            "kept in the event history, but not sent. Left in the working folder for the monitor running there, "
            "which takes it at its next poll at the latest; ends at once.",
            "Elnémítja egy eszköz (az ip.ini-beli sorszáma vagy a címe) vagy minden eszköz (\"all\") riasztásait a "
            "--for kapcsolóval megadott ideig (például 2h, 90m, 1d; a 0 megszünteti a némítást): a riasztások "
            "ekkor is látszanak és bekerülnek az eseménynaplóba, de értesítés nem megy ki róluk. A kérés a "
            "munkamappába kerül, az ott futó figyelő legkésőbb a következő lekérdezéskor átveszi; a parancs "
            "azonnal kilép."),
        say("DEVICE", "ESZKÖZ"));
    // Has no default: --silence without --for is refused below, not given a length of its own.
    const QCommandLineOption silenceFor(QStringLiteral("for"),
                                        say("With --silence: how long (30m, 2h, 1d, 1h30m; 0 ends it).",
                                            "A --silence mellett: meddig (30m, 2h, 1d, 1h30m; 0: vége)."),
                                        say("LENGTH", "IDŐ"));
    const QCommandLineOption silenceReason(QStringLiteral("reason"),
                                           say("With --silence: why (\"karbantartás\"), kept with it.",
                                               "A --silence mellett: az oka (\"karbantartás\"), a némítással együtt "
                                               "megmarad."),
                                           say("TEXT", "SZÖVEG"));
    const QCommandLineOption discover(
        QStringLiteral("discover"),
        say("Searches RANGE (192.168.1.0/24, 192.168.1.10-192.168.1.40, at most 1024 addresses) for thermometers, "
            "prints the ip.ini lines of those found (those already in the working folder's ip.ini left out) and "
            "ends; what answered but is no thermometer is said on standard error.",
            "Hőmérőket keres a TARTOMÁNYBAN (192.168.1.0/24, 192.168.1.10-192.168.1.40, legfeljebb 1024 cím), "
            "kiírja a talált hőmérők ip.ini-sorait (a munkakönyvtár ip.ini-jében már szereplők nélkül), és kilép; "
            "ami válaszolt, de nem hőmérő, azt a szabványos hibakimenetre írja."),
        say("RANGE", "TARTOMÁNY"));
    const QCommandLineOption community(QStringLiteral("community"),
                                       say("With --discover: the SNMP community asked (default: public).",
                                           "A --discover mellett: a kérdezett SNMP community (alapértelmezés: "
                                           "public)."),
                                       say("COMMUNITY", "COMMUNITY"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  say("With --discover: the UDP port asked (default: 161).",
                                      "A --discover mellett: a kérdezett UDP-port (alapértelmezés: 161)."),
                                  say("PORT", "PORT"));
    // An option is recognised only when it is in this list, so a new one must be added here as
    // well as declared. The help prints the options in this order, not in the order of the
    // declarations above.
    parser.addOptions({help, version, dir, userDir, headless, init, metrics, web, webConfig, onAlarm, exportCsv,
                       exportDevice, exportFrom, exportTo, prometheusRules, instanceName, testAlert, exportEvents,
                       discover, community, port, silence, silenceFor, silenceReason});

    // parse() only reports a failure, where process() would print a message and end the program
    // itself; here the caller gets the answer as a value. It fails on an unknown option or a
    // missing value.
    if (!parser.parse(arguments))
        return UsageError(parser, language, parser.errorText());
    // The program takes options only. The first stray word is shown by way of its bytes, since it
    // may hold escapes from ArgumentText.
    if (!parser.positionalArguments().isEmpty())
        return UsageError(parser, language, QStringLiteral("Unexpected argument '%1'.")
                                      .arg(DisplayText(ArgumentBytes(parser.positionalArguments().first()))));
    // Help and version come before the checks on combinations, so --help --init --web :9000 still
    // shows the help. They come after the parser's own errors, and help wins when both are given.
    if (parser.isSet(help))
        return Exit(ExitOk, HelpText(parser, language), false);
    if (parser.isSet(version))
        return Exit(ExitOk, ProgramName + QLatin1Char(' ') + ProgramVersion() + QLatin1Char('\n'), false);
    // value() returns the last of several values, so a second --dir would silently replace the
    // first; counting the values catches that. Repeating --user-dir changes nothing, as it is a
    // switch.
    if (parser.values(dir).size() > 1 || (parser.isSet(dir) && parser.isSet(userDir)))
        return UsageError(parser, language, QStringLiteral("Only one working folder can be given."));

    // Names only the options of a running monitor. --init together with another option that does
    // one job and ends, such as --export or --discover, is refused in that option's own block
    // further down.
    if (parser.isSet(init)
        && (parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(web) || parser.isSet(webConfig)
            || parser.isSet(onAlarm)))
        return UsageError(parser, language,
                          QStringLiteral("--init sets a folder up and ends: it takes only --dir or --user-dir."));

    // --silence and --discover are missing from this list because their own blocks name
    // --test-alert. An option added to the program that starts a monitor or does a job of its own
    // belongs in these lists too.
    if (parser.isSet(testAlert)
        && (parser.isSet(init) || parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(web)
            || parser.isSet(webConfig) || parser.isSet(onAlarm) || parser.isSet(exportCsv) || parser.isSet(exportEvents)
            || parser.isSet(prometheusRules)))
        return UsageError(parser, language,
                          QStringLiteral("--test-alert sends a test notification and ends: it takes only --dir or "
                                         "--user-dir."));
    // Stays empty unless --silence is given and passes every check; the caller can tell from that
    // whether a silence was asked for.
    std::optional<SilenceRequest> silenceRequest;
    if (parser.isSet(silence)) {
        if (parser.isSet(init) || parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(web)
            || parser.isSet(webConfig) || parser.isSet(onAlarm) || parser.isSet(exportCsv)
            || parser.isSet(exportEvents) || parser.isSet(prometheusRules) || parser.isSet(testAlert))
            return UsageError(parser, language,
                              QStringLiteral("--silence leaves a request for the running monitor and ends: it takes "
                                             "only --dir or --user-dir, --for and --reason."));
        // A value of blanks alone counts as none. The device is not looked up here: "all", a line
        // number and a host pass alike as text.
        if (parser.values(silence).size() > 1 || parser.value(silence).trimmed().isEmpty())
            return UsageError(parser, language,
                              QStringLiteral("--silence needs one device: its line in ip.ini, its host, or all."));
        // Tested before the value is read, so a forgotten --for gets its own message, not the one
        // about a malformed length.
        if (!parser.isSet(silenceFor))
            return UsageError(parser, language, QStringLiteral("--silence needs --for: how long (2h, 90m, 1d; 0 ends it)."));
        // The test below is for the absence of a value, not for zero: a length of 0 is what ends a
        // silence and has to get through.
        const std::optional<qint64> length = ParseSilenceLength(parser.value(silenceFor));
        if (!length)
            return UsageError(parser, language,
                              QStringLiteral("--for is not a length: '%1' (30m, 2h, 1d, 1h30m; at most a year).")
                                  .arg(parser.value(silenceFor)));
        // Records who asked: USER=operator gives "operator (parancssor)", and without USER it is
        // "parancssor" alone. simplified() turns line breaks and runs of blanks in the reason into
        // single spaces, keeping it on one line; without --reason it is empty.
        const QByteArray user = qgetenv("USER");
        silenceRequest = SilenceRequest{parser.value(silence).trimmed(), *length, parser.value(silenceReason).simplified(),
                                        (user.isEmpty() ? QStringLiteral("parancssor")
                                                        : QString::fromLocal8Bit(user) + QStringLiteral(" (parancssor)"))};
    } else if (parser.isSet(silenceFor) || parser.isSet(silenceReason)) {
        // An option that only details another is refused when the other is missing; otherwise it
        // would be ignored without a word. The blocks for --discover and --export end in the same
        // way.
        return UsageError(parser, language, QStringLiteral("--for and --reason go with --silence."));
    }
    // --instance-name is left out of the list because the rules carry the monitor's name.
    // --test-alert, --silence and --discover refuse this option in their own blocks.
    if (parser.isSet(prometheusRules)
        && (parser.isSet(init) || parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(web)
            || parser.isSet(webConfig) || parser.isSet(onAlarm) || parser.isSet(exportCsv) || parser.isSet(exportEvents)))
        return UsageError(parser, language,
                          QStringLiteral("--prometheus-rules writes rules and ends: it takes only --dir or --user-dir "
                                         "and --instance-name."));
    if (parser.values(instanceName).size() > 1)
        return UsageError(parser, language, QStringLiteral("Only one instance name can be given."));
    // Empty when the option is not given, and passed on like that in the options.
    const QString name = parser.value(instanceName);
    // The name is judged only when it was given: the empty default means no name from the command
    // line, while an empty one typed by the user still goes through the check.
    if (parser.isSet(instanceName)) {
        // A value here is the reason for refusal, put into the message; no value means that the
        // name can be used.
        if (const std::optional<QString> problem = MonitorNameProblem(name))
            return UsageError(parser, language, QStringLiteral("--instance-name cannot be used: %1.").arg(*problem));
    }

    // Like the silence request, filled only after all its checks, so it never holds a half-read
    // search.
    std::optional<DiscoverRequest> discoverRequest;
    if (parser.isSet(discover)) {
        if (parser.isSet(init) || parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(web)
            || parser.isSet(webConfig) || parser.isSet(onAlarm) || parser.isSet(exportCsv) || parser.isSet(exportEvents)
            || parser.isSet(testAlert) || parser.isSet(prometheusRules))
            return UsageError(parser, language,
                              QStringLiteral("--discover searches and ends: it takes only --dir or --user-dir, "
                                             "--community and --port."));
        // Each of the three is read with value(), which would keep only the last of several.
        if (parser.values(discover).size() > 1 || parser.values(community).size() > 1
            || parser.values(port).size() > 1)
            return UsageError(parser, language,
                              QStringLiteral("--discover, --community and --port can be given once each."));
        // The community and port keep the values DiscoverRequest starts with unless their options
        // are given. The range is passed on as typed; its form is not checked here.
        DiscoverRequest request;
        request.range = parser.value(discover);
        if (parser.isSet(community)) {
            // Taken as bytes, so a community that is not valid UTF-8 is asked as it was typed. A
            // ';' would split the ip.ini line host;community;port in the wrong place, and a line
            // break would cut it in two.
            request.community = ArgumentBytes(parser.value(community));
            if (request.community.isEmpty() || request.community.contains(';') || request.community.contains('\n')
                || request.community.contains('\r'))
                return UsageError(parser, language,
                                  QStringLiteral("--community cannot be empty or hold ';' or a line break: it goes "
                                                 "into ip.ini lines."));
        }
        if (parser.isSet(port)) {
            bool ok = false;
            // ok turns false for text that is not wholly a number, such as "161x"; the range test
            // then catches 0 and 70000.
            request.port = parser.value(port).toInt(&ok);
            if (!ok || request.port < 1 || request.port > 65535)
                return UsageError(parser, language,
                                  QStringLiteral("--port is not a UDP port (1-65535): '%1'.").arg(parser.value(port)));
        }
        discoverRequest = request;
    } else if (parser.isSet(community) || parser.isSet(port)) {
        return UsageError(parser, language, QStringLiteral("--community and --port go with --discover."));
    }

    std::optional<ExportRequest> exportRequest;
    // Both write CSV to standard output, and one request can describe only one of them.
    if (parser.isSet(exportCsv) && parser.isSet(exportEvents))
        return UsageError(parser, language, QStringLiteral("--export and --export-events cannot go together."));
    if (parser.isSet(exportCsv) || parser.isSet(exportEvents)) {
        // Lists --init and the options of a running monitor; the other options that end after one
        // job have already refused an export above.
        if (parser.isSet(init) || parser.isSet(headless) || parser.isSet(metrics) || parser.isSet(web)
            || parser.isSet(webConfig) || parser.isSet(onAlarm))
            return UsageError(parser, language, QStringLiteral("--export writes CSV and ends: it takes only --dir or --user-dir, "
                                                     "--device, --from and --to."));
        ExportRequest request;
        request.events = parser.isSet(exportEvents);
        // One device or all: a second --device, or an empty one, is not
        // taken for either.
        if (parser.values(exportDevice).size() > 1)
            return UsageError(parser, language, QStringLiteral("Only one --device can be given."));
        // An empty device stands for all of them, so an empty --device has to be refused
        // explicitly; otherwise a script with an unset variable would export everything.
        request.device = parser.value(exportDevice).trimmed();
        if (parser.isSet(exportDevice) && request.device.isEmpty())
            return UsageError(parser, language,
                              QStringLiteral("--device needs a device: its line number, host or host:port."));
        // A now other than 0 fixes the clock, which makes the default range repeatable. The end is
        // settled first because the default start is counted back from it.
        request.to = now != 0 ? now : QDateTime::currentSecsSinceEpoch();
        if (parser.isSet(exportTo)) {
            // true asks for the end of a day given without a time; --from below passes false and
            // gets its start.
            const std::optional<qint64> to = ParseExportTime(parser.value(exportTo), true);
            if (!to)
                return UsageError(parser, language, QStringLiteral("--to is not a time: '%1'.").arg(parser.value(exportTo)));
            request.to = *to;
        }
        // 86400 seconds are 24 hours, counted from the end as it now stands: --to 2026-12-01T08:00
        // alone starts at 08:00 the day before. It is elapsed time, so across a clock change the
        // local hour differs by the shift.
        request.from = request.to - 86400;
        if (parser.isSet(exportFrom)) {
            const std::optional<qint64> from = ParseExportTime(parser.value(exportFrom), false);
            if (!from)
                return UsageError(parser, language, QStringLiteral("--from is not a time: '%1'.").arg(parser.value(exportFrom)));
            request.from = *from;
        }
        // An empty range is refused as well as a reversed one. As the end defaults to now, a
        // --from in the future without --to is also caught here.
        if (request.from >= request.to)
            return UsageError(parser, language, QStringLiteral("--from must come before --to."));
        exportRequest = request;
    } else if (parser.isSet(exportDevice) || parser.isSet(exportFrom) || parser.isSet(exportTo)) {
        return UsageError(parser, language, QStringLiteral("--device, --from and --to go with --export or --export-events."));
    }

    // The two options are counted together because there is one server: --web :9000 --metrics
    // :9001 gives 2 and is refused, and so is --web given twice.
    if (parser.values(metrics).size() + parser.values(web).size() > 1)
        return UsageError(parser, language, QStringLiteral("Only one metrics address can be given."));
    std::optional<ListenAddress> metricsAddress;
    if (parser.isSet(metrics) || parser.isSet(web)) {
        // At most one of the two is set by now. The option's name goes along with the address for
        // use in the error text.
        const bool isWeb = parser.isSet(web);
        metricsAddress = ParseListenAddress(parser.value(isWeb ? web : metrics),
                                             isWeb ? QStringLiteral("--web") : QStringLiteral("--metrics"));
        if (!metricsAddress->ok())
            return UsageError(parser, language, metricsAddress->error);
    }
    if (parser.values(webConfig).size() > 1)
        return UsageError(parser, language, QStringLiteral("Only one web configuration can be given."));
    // Depends on the address read just above, so it must stay after it: a web configuration
    // without a server would have no effect.
    if (parser.isSet(webConfig) && !metricsAddress)
        return UsageError(parser, language, QStringLiteral("--web-config needs --web or --metrics."));
    std::optional<WebConfig> webConfiguration;
    QString webConfigFile;
    if (parser.isSet(webConfig)) {
        // A relative name is taken from the current folder, where the user typed it, and not from
        // the folder given with --dir. The path is built in bytes and decoded only for the reader,
        // which takes a QString.
        const PathBytes named = PathBytes::fromBytes(ArgumentBytes(parser.value(webConfig)));
        const QString path =
            QFile::decodeName((named.isAbsolute() ? named : currentFolder.join(named.bytes())).bytes());
        // The file is read while the command line is still being checked, so a mistake in it ends
        // the program before any monitoring starts. It is a Failure and not a usage error: the
        // options were right, the file was not.
        WebConfigReading reading = ReadWebConfig(path);
        if (!reading.config)
            return Failure(reading.error);
        // The configuration is moved out, so reading.config must not be used after this. The path
        // is kept beside it in the options.
        webConfiguration = std::move(reading.config);
        webConfigFile = path;
    }

    if (parser.values(onAlarm).size() > 1)
        return UsageError(parser, language, QStringLiteral("Only one alarm program can be given."));
    QString alarmProgram;
    if (parser.isSet(onAlarm)) {
        // Found once, now: the program later runs from the log folder, and
        // a name without a slash is looked up on PATH as a shell would.
        const QString given = parser.value(onAlarm);
        // QProcess takes the name as text, so it is checked as that text.
        if (given.contains(QLatin1Char('/'))) {
            // A name with a slash is a path, relative to the current folder and again not to
            // --dir: "./notify" typed in /srv/a means the notify file in /srv/a.
            const PathBytes named = PathBytes::fromBytes(ArgumentBytes(given));
            alarmProgram = QFile::decodeName((named.isAbsolute() ? named : currentFolder.join(named.bytes())).bytes());
        } else {
            // Gives an empty string when nothing on PATH fits, which the check below turns into
            // the error.
            alarmProgram = QStandardPaths::findExecutable(given);
        }
        const QFileInfo program(alarmProgram);
        // isFile is needed beside isExecutable because a folder also carries the execute
        // permission. The message shows the name as typed, since the resolved path may be empty.
        if (given.isEmpty() || alarmProgram.isEmpty() || !program.isFile() || !program.isExecutable())
            return Failure(QStringLiteral("The alarm program '%1' is not an executable file.").arg(given));
        // Made absolute because a relative path would point elsewhere once the program is run from
        // another folder.
        alarmProgram = QFileInfo(alarmProgram).absoluteFilePath();
    }

    // Every option is known to be consistent from here on; only the working folder can still fail,
    // and then this result is dropped.
    CommandLine result;
    // Set for the jobs that end at once too, such as --init, --export and --discover: run means
    // that there is something to do, and the options say what.
    result.run = true;
    result.options.alarmProgram = alarmProgram;
    result.options.metrics = metricsAddress;
    result.options.webConfig = webConfiguration;
    result.options.webConfigFile = webConfigFile;
    result.options.headless = parser.isSet(headless);
    result.options.init = parser.isSet(init);
    // The requests are optionals that are empty when not asked for, so the caller tests for a
    // value and not for special contents.
    result.options.exportRequest = exportRequest;
    result.options.testAlert = parser.isSet(testAlert);
    result.options.silence = silenceRequest;
    result.options.prometheusRules = parser.isSet(prometheusRules);
    result.options.instanceName = name;
    result.options.discoverRequest = discoverRequest;
    // The folder stays in bytes from here on; only the messages decode it.
    PathBytes folder = currentFolder;
    // With neither option the current folder stands as it is, without a check.
    if (parser.isSet(dir)) {
        const PathBytes given = PathBytes::fromBytes(ArgumentBytes(parser.value(dir)));
        // A relative --dir is joined to currentFolder, which does not change the process's own
        // current folder.
        folder = (given.isAbsolute() ? given : currentFolder.join(given.bytes())).cleaned();
        // A folder given by name must exist already, so a mistyped --dir is reported instead of
        // starting an empty folder; only the --user-dir folder is created when missing.
        if (!IsFolder(folder))
            return Failure(QStringLiteral("The working folder '%1' does not exist.").arg(folder.display()));
    } else if (parser.isSet(userDir)) {
        // Empty is what DataHomeFromEnvironment returns when it finds no usable variable; joining
        // the program's name to it would not give a place of the user's own.
        if (dataHome.isEmpty())
            return Failure(QStringLiteral("There is no per-user data folder: neither XDG_DATA_HOME nor HOME is set."));
        folder = UserWorkingFolder(dataHome);
        // The one step here that makes a folder, and the last that can fail, so nothing is created
        // for a command line that is refused.
        if (!MakeFolders(folder))
            return Failure(QStringLiteral("The working folder '%1' cannot be created.").arg(folder.display()));
    }
    // Cleaned here for all three sources, since the current folder and the user's folder have not
    // been through it yet.
    result.options.workingFolder = folder.cleaned();
    return result;
}
