#include "storage/database_history_source.h"

#include "storage/history_merge.h"
#include "storage/measurement_reader.h"
#include "storage/turn_record.h"

#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The device's lines in [fromMs, toMs) from the database, reduced to about
// columns slices; nothing when the database cannot be read or does not
// have the device.
// SQLite's progress handler: a non-zero answer interrupts the statement.
int AbandonedRead(void* abandoned)
{
    return (*static_cast<const HistorySource::Abandoned*>(abandoned))() ? 1 : 0;
}

// Virtual machine steps between two looks at whether the read is still
// wanted: well under a millisecond of work.
constexpr int ProgressSteps = 10000;

std::vector<RangeLine> ReadStored(const QByteArray& file, const DeviceAddress& address, qint64 fromMs, qint64 toMs,
                                  int columns, const HistorySource::Abandoned& abandoned)
{
    MeasurementReader reader(file);
    if (reader.Open())
        return {};
    if (abandoned)
        sqlite3_progress_handler(reader.Connection().Handle(), ProgressSteps, AbandonedRead,
                                 const_cast<HistorySource::Abandoned*>(&abandoned));
    for (const StoredDevice& stored : reader.Devices()) {
        if (!IsStoredDevice(stored, address))
            continue;
        // Whole seconds that cover the span.
        const qint64 from = fromMs >= 0 ? fromMs / 1000 : -((-fromMs + 999) / 1000);
        const qint64 to = toMs >= 0 ? (toMs + 999) / 1000 : -(-toMs / 1000);
        return reader.Lines(stored.id, from, to, columns);
    }
    return {};
}

}  // namespace

DatabaseHistorySource::DatabaseHistorySource(const ReadingHistory& history, QObject* parent)
    : QObject(parent), history_(history), memory_(history)
{
    pool_ = new QThreadPool(this);
    pool_->setMaxThreadCount(1);
}

DatabaseHistorySource::~DatabaseHistorySource()
{
    pool_->clear();
    pool_->waitForDone();
}

void DatabaseHistorySource::SetDatabase(std::optional<PathBytes> file)
{
    database_ = std::move(file);
}

void DatabaseHistorySource::SetAddresses(std::vector<DeviceAddress> addresses)
{
    addresses_ = std::move(addresses);
}

void DatabaseHistorySource::Read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                                 Abandoned abandoned) const
{
    std::vector<HistoryLine> run = memory_.Lines(device, fromMs, toMs);
    const std::optional<qint64> runStart = FirstReadingMs(history_, device);
    // The database is read up to this run's first reading.
    const qint64 storedEnd = std::min(toMs + 1, runStart.value_or(std::numeric_limits<qint64>::max()));
    if (!database_ || device < 0 || std::size_t(device) >= addresses_.size() || storedEnd <= fromMs || toMs < fromMs) {
        done(MergeHistory(device, {}, run, runStart, fromMs, toMs));
        return;
    }
    // The stored part gets its share of the columns, so its slices are as
    // wide as the chart's.
    const double share = double(storedEnd - fromMs) / double(toMs + 1 - fromMs);
    const int storedColumns = std::max(1, int(std::ceil(share * std::max(columns, 1))));
    const QByteArray file = database_->Bytes();
    const DeviceAddress address = addresses_[std::size_t(device)];
    const DatabaseHistorySource* self = this;
    QThreadPool* pool = pool_;
    ++waiting_;
    pool_->start([self, pool, file, address, device, fromMs, toMs, storedEnd, storedColumns, runStart, run = std::move(run),
                  done = std::move(done), abandoned = std::move(abandoned)]() mutable {
        std::vector<RangeLine> stored;
        if (!abandoned || !abandoned())
            stored = ReadStored(file, address, fromMs, storedEnd, storedColumns, abandoned);
        // Answered on the owner's thread, where the pool lives. The owner
        // waits for this task before it goes, and the answer is dropped
        // with the pool if it goes before the answer is delivered.
        QMetaObject::invokeMethod(
            pool,
            [self, device, fromMs, toMs, runStart, run = std::move(run), stored = std::move(stored),
             done = std::move(done)] {
                --self->waiting_;
                done(MergeHistory(device, stored, run, runStart, fromMs, toMs));
            },
            Qt::QueuedConnection);
    });
}
