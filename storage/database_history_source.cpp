#include "storage/database_history_source.h"

#include "storage/csv_export.h"
#include "storage/history_merge.h"
#include "storage/measurement_reader.h"
#include "storage/turn_record.h"

#include <QPointer>
#include <QThreadPool>

#include "polling/history_csv.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// SQLite's progress handler: a non-zero answer interrupts the statement.
int AbandonedRead(void* abandoned)
{
    return (*static_cast<const HistorySource::Abandoned*>(abandoned))() ? 1 : 0;
}

// Virtual machine steps between two looks at whether the read is still
// wanted: well under a millisecond of work.
constexpr int ProgressSteps = 10000;

// The device's lines in [fromMs, toMs) from the database, reduced to about
// columns slices; nothing when the database cannot be read or does not
// have the device.
std::vector<RangeLine> ReadStored(const QByteArray& file, const DeviceAddress& address, qint64 fromMs, qint64 toMs,
                                  int columns, const HistorySource::Abandoned& abandoned)
{
    MeasurementReader reader(file);
    if (reader.open())
        return {};
    if (abandoned)
        sqlite3_progress_handler(reader.connection().handle(), ProgressSteps, AbandonedRead,
                                 const_cast<HistorySource::Abandoned*>(&abandoned));
    for (const StoredDevice& stored : reader.devices()) {
        if (!IsStoredDevice(stored, address))
            continue;
        // Whole seconds that cover the span.
        const qint64 from = fromMs >= 0 ? fromMs / 1000 : -((-fromMs + 999) / 1000);
        const qint64 to = toMs >= 0 ? (toMs + 999) / 1000 : -(-toMs / 1000);
        return reader.lines(stored.id, from, to, columns);
    }
    return {};
}

// Whole seconds since the epoch, rounded down.
qint64 FloorSeconds(qint64 ms)
{
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

DatabaseHistorySource::DatabaseHistorySource(const ReadingHistory& history, QObject* parent)
    : DatabaseHistorySource(parent)
{
    history_ = &history;
}

DatabaseHistorySource::DatabaseHistorySource(QObject* parent) : QObject(parent)
{
    pool_ = new QThreadPool(this);
    pool_->setMaxThreadCount(1);
}

DatabaseHistorySource::~DatabaseHistorySource()
{
    pool_->clear();
    pool_->waitForDone();
}

void DatabaseHistorySource::setDatabase(std::optional<PathBytes> file)
{
    database_ = std::move(file);
    chartAsked_.reset();
}

void DatabaseHistorySource::setAddresses(std::vector<DeviceAddress> addresses)
{
    addresses_ = std::move(addresses);
    chartAsked_.reset();
}

void DatabaseHistorySource::turnRecorded(const StoredTurn& turn)
{
    if (unwritten_.empty() || unwritten_.back().at != 0)
        unwritten_.push_back({});
    unwritten_.back().turns.push_back(turn);
}

void DatabaseHistorySource::pollHandedOver(qint64 at)
{
    if (unwritten_.empty() || unwritten_.back().at != 0)
        return;
    unwritten_.back().at = at;
    // The writer's queue gives way past its bound, oldest first: so do these.
    while (unwritten_.size() > MaxUnwrittenPolls)
        unwritten_.pop_front();
}

void DatabaseHistorySource::pollWritten(qint64 at)
{
    // Polls are written in the order they were handed over.
    while (!unwritten_.empty() && unwritten_.front().at != 0 && unwritten_.front().at <= at)
        unwritten_.pop_front();
    // What a chart read of the database before is older than what is in it now.
    if (!history_)
        chartAsked_.reset();
}

std::size_t DatabaseHistorySource::unwrittenTurns() const
{
    std::size_t turns = 0;
    for (const UnwrittenPoll& poll : unwritten_)
        turns += poll.turns.size();
    return turns;
}

std::optional<qint64> DatabaseHistorySource::runStartMs(int device) const
{
    // Without a history in memory the database holds this run too, up to
    // what waits for it: no part of the span is this run's alone.
    return history_ ? FirstReadingMs(*history_, device) : std::nullopt;
}

std::vector<HistoryLine> DatabaseHistorySource::runLines(int device, qint64 fromMs, qint64 toMs) const
{
    if (history_)
        return ReadingHistorySource(*history_).lines(device, fromMs, toMs);
    if (device < 0 || std::size_t(device) >= addresses_.size())
        return {};
    std::vector<const StoredTurn*> turns;
    for (const UnwrittenPoll& poll : unwritten_)
        for (const StoredTurn& turn : poll.turns)
            turns.push_back(&turn);
    return UnwrittenLines(device, addresses_[std::size_t(device)], turns, fromMs, toMs);
}

std::vector<HistoryLine> DatabaseHistorySource::merged(int device, const std::vector<RangeLine>& stored,
                                                       const std::vector<HistoryLine>& run,
                                                       std::optional<qint64> runStartMs, qint64 fromMs,
                                                       qint64 toMs) const
{
    return history_ ? MergeHistory(device, stored, run, runStartMs, fromMs, toMs)
                    : MergeUnwritten(device, stored, run, fromMs, toMs);
}

std::optional<qint64> DatabaseHistorySource::newestMs(int device) const
{
    std::optional<qint64> newest;
    if (history_) {
        newest = NewestReadingMs(*history_, device);
    } else {
        const std::vector<HistoryLine> run =
            runLines(device, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        for (const HistoryLine& line : run)
            if (!line.points.empty())
                newest = std::max(newest.value_or(line.points.back().msecs), line.points.back().msecs);
    }
    // Readings are kept to the second.
    if (newest)
        newest = FloorSeconds(*newest) * 1000;
    if (chartPart_ && chartPart_->device == device && chartPart_->newest != 0)
        newest = std::max(newest.value_or(0), chartPart_->newest * 1000);
    return newest;
}

void DatabaseHistorySource::read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                                 Abandoned abandoned) const
{
    std::vector<HistoryLine> run = runLines(device, fromMs, toMs);
    const std::optional<qint64> runStart = runStartMs(device);
    // The database is read up to this run's first reading.
    const qint64 storedEnd = std::min(toMs + 1, runStart.value_or(std::numeric_limits<qint64>::max()));
    if (!database_ || device < 0 || std::size_t(device) >= addresses_.size() || storedEnd <= fromMs || toMs < fromMs) {
        done(merged(device, {}, run, runStart, fromMs, toMs));
        return;
    }
    // The stored part gets its share of the columns, so its slices are as
    // wide as the chart's.
    const double share = double(storedEnd - fromMs) / double(toMs + 1 - fromMs);
    const int storedColumns = std::max(1, int(std::ceil(share * std::max(columns, 1))));
    const QByteArray file = database_->bytes();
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
                done(self->merged(device, stored, run, runStart, fromMs, toMs));
            },
            Qt::QueuedConnection);
    });
}

void DatabaseHistorySource::readForChart(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                                         std::function<void()> stored) const
{
    const std::optional<qint64> runStart = runStartMs(device);
    static const std::vector<RangeLine> nothingStored;
    const std::vector<RangeLine>& part = chartPart_ && chartPart_->device == device ? chartPart_->lines : nothingStored;
    done(merged(device, part, runLines(device, fromMs, toMs), runStart, fromMs, toMs));
    // Earlier runs' readings, in whole seconds, up to this run's first one.
    const qint64 from = FloorSeconds(fromMs);
    const qint64 runStartSeconds = runStart ? FloorSeconds(*runStart) : std::numeric_limits<qint64>::max();
    const qint64 storedTo = std::min(FloorSeconds(toMs) + 1, runStartSeconds);
    if (storedTo > from)
        requestChartPart(device, from, storedTo, columns, std::move(stored));
    else if (!chartAsked_)
        requestChartPart(device, from, from, columns, std::move(stored));   // only the device's last turn
}

void DatabaseHistorySource::requestChartPart(int device, qint64 from, qint64 to, int columns,
                                             std::function<void()> stored) const
{
    if (!database_ || device < 0 || std::size_t(device) >= addresses_.size())
        return;
    // A chart that moved by less than a 200th of its span keeps what was read.
    const qint64 tolerance = std::max<qint64>((to - from) / 200, 1);
    if (chartAsked_ && chartAsked_->device == device && std::abs(chartAsked_->from - from) <= tolerance
        && std::abs(chartAsked_->to - to) <= tolerance)
        return;
    chartAsked_ = ChartPart{device, from, to, {}, 0};
    const quint64 request = ++chartRequest_;
    const QByteArray file = database_->bytes();
    const DeviceAddress address = addresses_[std::size_t(device)];
    const DatabaseHistorySource* self = this;
    QThreadPool* pool = pool_;
    ++waiting_;
    pool_->start([self, pool, request, file, address, device, from, to, columns, stored = std::move(stored)] {
        ChartPart part{device, from, to, {}, 0};
        MeasurementReader reader(file);
        if (!reader.open()) {
            for (const StoredDevice& known : reader.devices()) {
                if (!IsStoredDevice(known, address))
                    continue;
                part.newest = known.lastAt;
                if (to > from)
                    part.lines = reader.lines(known.id, from, to, columns);
                break;
            }
        }
        QMetaObject::invokeMethod(
            pool,
            [self, request, part = std::move(part), stored = std::move(stored)]() mutable {
                --self->waiting_;
                // Only the last chart request's answer is kept.
                if (request != self->chartRequest_)
                    return;
                self->chartPart_ = std::move(part);
                if (stored)
                    stored();
            },
            Qt::QueuedConnection);
    });
}

void DatabaseHistorySource::readCsv(int device, qint64 from, qint64 to, const QLocale& locale, CsvRead done) const
{
    if (!database_) {
        done(history_ ? std::optional(HistoryCsv(*history_, device)) : std::nullopt);
        return;
    }
    const QByteArray file = database_->bytes();
    const std::optional<DeviceAddress> address =
        device >= 0 && std::size_t(device) < addresses_.size() ? std::optional(addresses_[std::size_t(device)])
                                                                : std::nullopt;
    const DatabaseHistorySource* self = this;
    QThreadPool* pool = pool_;
    ++waiting_;
    pool_->start([self, pool, file, address, from, to, locale, done = std::move(done)]() mutable {
        std::optional<QByteArray> text;
        MeasurementReader reader(file);
        if (!reader.open()) {
            std::optional<qint64> id;
            if (address)
                for (const StoredDevice& stored : reader.devices())
                    if (IsStoredDevice(stored, *address)) {
                        id = stored.id;
                        break;
                    }
            // A device the database never had: the header alone.
            text = id ? ExportCsv(reader, id, from, to + 1, locale) : ExportCsv(reader, -1, 0, 0, locale);
        }
        QMetaObject::invokeMethod(
            pool,
            [self, text = std::move(text), done = std::move(done)] {
                --self->waiting_;
                done(text);
            },
            Qt::QueuedConnection);
    });
}
