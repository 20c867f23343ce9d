/*
 * Opens the working folder's database and makes one of two CSV texts from it, events or readings.
 * Both branches resolve the requested device against the stored ones, but differently: events are
 * filtered by host, readings by the id of a stored device.
 */
#include "app/service/export_run.h"

#include "storage/csv_export.h"
#include "storage/event_csv.h"
#include "storage/measurement_reader.h"
#include "storage/store_file.h"

#include <QFileInfo>

ExportOutcome RunExport(const PathBytes& workingFolder, const ExportRequest& request, const QLocale& locale)
{
    const PathBytes file = StoreFileFor(workingFolder);
    // A missing file is not made: reading only.
    if (!QFileInfo::exists(QFile::decodeName(file.bytes())))
        return {ExitFailure, {}, QStringLiteral("Nincs mérési adatbázis: %1").arg(file.display())};
    MeasurementReader reader(file.bytes());
    if (const std::optional<QString> error = reader.open())
        return {ExitFailure, {}, QStringLiteral("Az adatbázis nem olvasható: %1 (%2)").arg(file.display(), *error)};

    if (request.events) {
        EventQuery query;
        query.from = request.from;
        query.to = request.to;
        query.limit = 1000000;
        if (!request.device.isEmpty()) {
            bool isLine = false;
            const int line = request.device.toInt(&isLine);
            query.host = request.device;
            for (const StoredDevice& stored : reader.devices()) {
                if (isLine && stored.line == line - 1)
                    query.host = stored.host;
            }
        }
        return {ExitOk, EventsCsv(reader.events(query), locale), {}};
    }
    std::optional<qint64> device;
    if (!request.device.isEmpty()) {
        bool isLine = false;
        const int line = request.device.toInt(&isLine);
        for (const StoredDevice& stored : reader.devices()) {
            // A number is compared only as a line, other text as host or host:port. The first
            // match wins, so a bare host stored with two ports gives just one of them.
            const bool matches = isLine ? stored.line == line - 1
                                        : request.device == stored.host
                                              || request.device == stored.host + QLatin1Char(':') + stored.port;
            if (matches) {
                device = stored.id;
                break;
            }
        }
        // Without this check an unknown device would leave the optional empty, which stands for
        // every device.
        if (!device)
            return {ExitFailure, {}, QStringLiteral("Nincs ilyen eszköz az adatbázisban: %1").arg(request.device)};
    }
    return {ExitOk, ExportCsv(reader, device, request.from, request.to, locale), {}};
}
