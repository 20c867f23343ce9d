/*
 * Builds the Hungarian texts about the state of the database from the arguments alone. Failures
 * fall into two groups: where the measurements wait in memory, the text ends with one shared
 * sentence saying so; where the file is not to be written at all, it says that nothing goes into
 * the database. Nothing is remembered between calls, so when to tell a text, and how often, is up
 * to the caller.
 */
#include "storage/store_messages.h"

namespace {

// Starts with a space because it is appended right after a message's full stop. It promises a
// later write, so it must stay off the NewerSchema, NotDatabase and NotRegularFile texts.
const QString Waiting = QStringLiteral(" A mérések a memóriában várnak, és beíródnak, amint az adatbázis újra írható; "
                                       "a lekérdezés és a napi napló közben megy tovább.");

} // namespace

QString StoreFailureMessage(const StoreFailure& failure, const QString& file)
{
    // Brings its own space and brackets, so that an empty detail leaves no "()" before the full
    // stop.
    const QString detail = failure.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(failure.detail);
    switch (failure.kind) {
    case StoreFailure::Kind::Locked:
        // Both texts go in with one arg call, which fills the places in a single pass: a "%2"
        // inside the file's name stays as it is instead of being replaced by the detail.
        return QStringLiteral("Az adatbázist egy másik program zárolja: %1%2.").arg(file, detail) + Waiting;
    case StoreFailure::Kind::DiskFull:
        return QStringLiteral("Az adatbázis nem írható, megtelt a lemez: %1%2.").arg(file, detail) + Waiting;
    case StoreFailure::Kind::ReadOnly:
        return QStringLiteral("Az adatbázis nem írható, a mappa vagy a fájl csak olvasható: %1%2.").arg(file, detail)
               + Waiting;
    case StoreFailure::Kind::NewerSchema:
        return QStringLiteral("Az adatbázist a program egy újabb változata írta, ez a változat nem módosítja: %1%2. "
                              "A mérések nem kerülnek adatbázisba; a lekérdezés és a napi napló megy tovább.")
            .arg(file, detail);
    case StoreFailure::Kind::NotDatabase:
        return QStringLiteral("A fájl nem a program adatbázisa, ezért a program nem ír bele: %1%2. "
                              "A mérések nem kerülnek adatbázisba; a lekérdezés és a napi napló megy tovább.")
            .arg(file, detail);
    case StoreFailure::Kind::NotRegularFile:
        return QStringLiteral("Az adatbázis nem nyitható meg, a program nem ír bele: %1%2. A mérések nem kerülnek "
                              "adatbázisba; a lekérdezés és a napi napló megy tovább.")
            .arg(file, detail);
    // Falls to the general text below. As there is no default label, a compiler that warns about
    // unhandled enumerators points here when a kind is added.
    case StoreFailure::Kind::Other:
        break;
    }
    return QStringLiteral("Az adatbázis nem írható: %1%2.").arg(file, detail) + Waiting;
}

QString StoreQueueFullMessage(const QString& file)
{
    return QStringLiteral("Az adatbázisba írásra váró mérések sora megtelt: %1. A legrégebbi várakozó lekérdezések "
                          "elvesznek, amíg az adatbázis nem írható.")
        .arg(file);
}

QString StoreRecoveredMessage(const QString& file)
{
    return QStringLiteral("Az adatbázis újra írható, a várakozó mérések beíródtak: %1.").arg(file);
}

QString StoreMigratingMessage(const QString& file, int percent)
{
    return QStringLiteral("Az adatbázis átalakítása a tömörebb formára: %1, %2%% kész. A mérések közben a memóriában "
                          "várnak; ha a program leáll, a következő indításkor ott folytatja, ahol abbahagyta.")
        .arg(file)
        .arg(percent);
}

QString StoreMigratedMessage(const QString& file)
{
    return QStringLiteral("Az adatbázis átalakítása kész: %1. A várakozó mérések beíródnak.").arg(file);
}
