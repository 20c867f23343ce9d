/*
 * Turns errno values into the two texts that tell of a failed log write: a short English message
 * with a code, carried by a LogError, and a longer Hungarian explanation with advice. Both are
 * chosen from the errno itself, which LogError keeps beside the code, because the code is coarser:
 * EACCES and EISDIR both become 5 but need different advice.
 */
#include "log/log_error.h"

#include "core/message_detail.h"

#include <cerrno>
#include <cstring>

IoErrorText IoErrorFor(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
        return {2, QStringLiteral("File not found")};
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return {3, QStringLiteral("Invalid filename")};
    case EMFILE:
    case ENFILE:
        return {4, QStringLiteral("Too many open files")};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:   // a folder where the file belongs
    case ENXIO:    // a pipe with no reader where the file belongs
        return {5, QStringLiteral("File access denied")};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {101, QStringLiteral("Disk full")};
    default:
        // The number serves as both code and text, so errno 28 without a case of its own would
        // read "I/O error 28".
        return {errorNumber, QStringLiteral("I/O error %1").arg(errorNumber)};
    }
}

LogError LogErrorFor(int errorNumber)
{
    // Callers pass errno as an argument, so it is read before the strings built here could change
    // it.
    IoErrorText text = IoErrorFor(errorNumber);
    return LogError(text.code, std::move(text.message), errorNumber);
}

QString LogFailureDetail(const QString& path, int systemError)
{
    // Starts with a space because it is appended straight after the last sentence of each advice.
    const QString restart = QStringLiteral(" Az eddigi mérések megmaradtak; javítás után indítsa újra a programot.");
    switch (systemError) {
    case EACCES:
    case EPERM:
    case EROFS:
        return FaultDetail(path, QStringLiteral("a fájl nem írható, a könyvtárra vagy a fájlra nincs írási jog"),
                           QStringLiteral("Adjon írási jogot a programot futtató felhasználónak a könyvtárra és "
                                          "a fájlra (például chmod u+w), vagy indítsa a programot egy írható "
                                          "munkakönyvtárban.") +
                               restart);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FaultDetail(path, QStringLiteral("elfogyott a hely a lemezen, vagy a fájl elérte a méretkorlátot"),
                           QStringLiteral("Szabadítson fel helyet (df -h mutatja, hol fogyott el), vagy emelje a "
                                          "fájlméret-korlátot.") +
                               restart);
    case EISDIR:
    case ENXIO:
        return FaultDetail(path, QStringLiteral("a napi fájl helyén könyvtár, cső vagy eszköz áll"),
                           QStringLiteral("Vigye el onnan, hogy a program közönséges fájlt írhasson a helyére.") +
                               restart);
    // The writer creates a missing day's file itself, so ENOENT from its open points at the
    // folder, not the file.
    case ENOENT:
    case ENOTDIR:
        return FaultDetail(path, QStringLiteral("a fájl könyvtára nem létezik (elvitték vagy átnevezték)"),
                           QStringLiteral("Hozza létre újra a könyvtárat.") + restart);
    // DailyLog passes 0 for failures that are not a LogError, such as running out of memory, so no
    // system reason is named.
    case 0:
        return FaultDetail(path, QStringLiteral("a mérés nem írható a fájlba"),
                           QStringLiteral("Ellenőrizze a könyvtárat és a fájlt.") + restart);
    default:
        return FaultDetail(path,
                           QStringLiteral("a fájl nem írható (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError))),
                           QStringLiteral("Ellenőrizze a könyvtárat és a fájlt.") + restart);
    }
}
