/*
 * Keeps the past readings of each device's sensors in bounded room: the newest points exactly, in
 * a ring, and older ones folded into buckets that hold a lowest value, a highest value and a gap.
 * A turn enters through record and passes by add into the ring; the point the ring displaces goes
 * on to reduce, and coarsen doubles the bucket width when the list is full. points reads the same
 * path backwards, buckets first and then the ring. All lines store seconds relative to one shared
 * origin_, which add sets before anything is stored.
 */
#include "polling/reading_history.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// NaN marks a break in a line. It compares unequal even to itself, so it has to be tested with
// isnan.
constexpr float Gap = std::numeric_limits<float>::quiet_NaN();

// Rounds down where C++ division rounds towards zero: -61 over 60 gives -2, not -1, while -120
// stays -2. Times before 1970 thus fall into the right bucket. The divisor must be positive.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

bool Missing(const Text& text)
{
    return text.isEmpty() || text == "---";
}

}  // namespace

ReadingHistory::ReadingHistory(HistoryLimits limits)
    : limits_(limits)
{
    // The ring needs one slot to overwrite, halving the bucket count must leave at least one, and
    // the width is used as a divisor.
    limits_.rawPoints = std::max(1, limits_.rawPoints);
    limits_.buckets = std::max(2, limits_.buckets);
    limits_.bucketSeconds = std::max(1, limits_.bucketSeconds);
}

void ReadingHistory::record(const DeviceTurn& turn)
{
    if (turn.device < 0 || turn.device >= TableSize || !turn.at.isValid())
        return;
    const qint64 secs = turn.at.toSecsSinceEpoch();
    const std::vector<SensorValue>& values = turn.values;

    // Collects the lines this turn fed, so that the loop below can break the others.
    std::vector<SeriesKey> given;
    for (const SensorValue& value : values) {
        const SeriesKey key{turn.device, value.sensor, value.kind};
        setSensorName(key, value.name);
        add(key, secs, value.value);
        given.push_back(key);
    }
    // A line the turn gave no value for breaks here, so a silent device's
    // lines do not join across the time it was away.
    for (const SeriesKey& key : seriesOf(turn.device)) {
        if (std::find(given.begin(), given.end(), key) == given.end())
            add(key, secs, std::nullopt);
    }
    // A silent turn keeps the name known before. An answered turn may have brought no values, so
    // the device's slot may not exist yet.
    if (turn.answered && !Missing(turn.readings[0])) {
        if (static_cast<std::size_t>(turn.device) >= devices_.size())
            devices_.resize(static_cast<std::size_t>(turn.device) + 1);
        Device& device = devices_[static_cast<std::size_t>(turn.device)];
        device.name = turn.readings[0];
        // A changed name has to show up as a new revision too.
        ++device.revision;
    }
}

void ReadingHistory::setSensorName(const SeriesKey& key, const Text& name)
{
    // A name that did not come this time keeps the one known before.
    if (!Missing(name))
        seriesFor(key).name = name;
    else
        seriesFor(key);
}

void ReadingHistory::add(const SeriesKey& key, qint64 secs, std::optional<double> value)
{
    // Checked before seriesFor, which would otherwise make room for the device.
    if (key.device < 0 || key.device >= TableSize)
        return;
    Series& series = seriesFor(key);
    // Must follow seriesFor, which makes sure the slot exists. It counts even when a repeated gap
    // is then not stored.
    ++devices_[static_cast<std::size_t>(key.device)].revision;
    if (!origin_)
        origin_ = secs;
    // Offsets are held in 32 bits, about 68 years either way of the origin; a time further off is
    // pinned to the edge.
    const qint64 relative =
        std::clamp<qint64>(secs - *origin_, std::numeric_limits<std::int32_t>::min() + 1,
                           std::numeric_limits<std::int32_t>::max());
    const auto at = static_cast<std::int32_t>(relative);
    // An absent value, a NaN and an infinity all count as a gap: 5, none, none, 7 is stored as 5,
    // gap, 7, with the gap at the first missing time.
    if (!value || !std::isfinite(*value)) {
        // One gap is enough to break a line; a device that stays away does
        // not fill its line with them.
        if (series.lastWasGap)
            return;
        series.lastWasGap = true;
        push(series, {at, Gap});
        return;
    }
    series.lastWasGap = false;
    push(series, {at, static_cast<float>(*value)});
}

// Finds the line or makes it. Making one can move the device's other lines, and a new device slot
// can move all devices, so a reference from an earlier call must not be kept across this one. The
// device number must not be negative.
ReadingHistory::Series& ReadingHistory::seriesFor(const SeriesKey& key)
{
    const auto index = static_cast<std::size_t>(key.device);
    if (index >= devices_.size())
        devices_.resize(index + 1);
    std::vector<Series>& lines = devices_[index].series;
    for (Series& series : lines) {
        if (series.key == key)
            return series;
    }
    Series& series = lines.emplace_back();
    series.key = key;
    series.name = "---";
    series.width = limits_.bucketSeconds;
    // A line takes the whole room of its limits at once, written through so
    // that it is resident from the start: a month-long run then holds the
    // same memory in its first minute as at its end, instead of growing for
    // the better part of a day as the buckets fill (and leaving the smaller
    // blocks it outgrew behind in the heap).
    series.raw.resize(static_cast<std::size_t>(std::max(limits_.rawPoints, 0)));
    // Clearing empties the vector but keeps its capacity, so the later push_back calls need no new
    // allocation.
    series.raw.clear();
    series.buckets.resize(static_cast<std::size_t>(std::max(limits_.buckets, 0)));
    series.buckets.clear();
    // Row order: by sensor, the humidity before the temperature.
    std::stable_sort(lines.begin(), lines.end(), [](const Series& a, const Series& b) {
        // Sensor 2 temperature, sensor 1 temperature, sensor 1 humidity become sensor 1 humidity,
        // sensor 1 temperature, sensor 2 temperature. Ties keep the order they were added in.
        if (a.key.sensor != b.key.sensor)
            return a.key.sensor < b.key.sensor;
        return a.key.kind == SensorKind::Humidity && b.key.kind != SensorKind::Humidity;
    });
    // After the sort the reference above may name another line, so the new one is looked up again
    // by its key.
    for (Series& s : lines) {
        if (s.key == key)
            return s;
    }
    return lines.back();
}

// Unlike seriesFor this never creates a line, so asking about an unknown key leaves the history
// unchanged.
const ReadingHistory::Series* ReadingHistory::find(const SeriesKey& key) const
{
    if (key.device < 0 || static_cast<std::size_t>(key.device) >= devices_.size())
        return nullptr;
    for (const Series& series : devices_[static_cast<std::size_t>(key.device)].series) {
        if (series.key == key)
            return &series;
    }
    return nullptr;
}

// Once the ring is full, head is the oldest point. With room for three and a, b, c stored, d sends
// a to the buckets, takes its place and moves head to b.
void ReadingHistory::push(Series& series, RawPoint point)
{
    const auto capacity = static_cast<std::size_t>(limits_.rawPoints);
    if (series.raw.size() < capacity) {
        // Within the room the line took when it was made.
        series.raw.push_back(point);
        return;
    }
    // Must come before the overwrite, or the oldest point would be lost.
    reduce(series, series.raw[series.head]);
    series.raw[series.head] = point;
    if (++series.head == capacity)
        series.head = 0;
}

// Any time inside a bucket leads to the same slot, so one is enough. A bucket without a lowest
// value was opened by a gap and has that time instead.
std::int32_t ReadingHistory::bucketTime(const Bucket& bucket)
{
    if (bucket.minAt != NoTime)
        return bucket.minAt;
    return bucket.gapAt;
}

void ReadingHistory::spanLastBucket(Series& series) const
{
    // Buckets are aligned to whole multiples of their width in wall time,
    // so a minute bucket is a clock minute.
    const std::int64_t index = FloorDiv(*origin_ + bucketTime(series.buckets.back()), series.width);
    // With origin 1000, width 60 and a bucket time of 50, the slot is 1050 / 60 = 17 and the span
    // runs from 20 up to, but not including, 80.
    series.lastFrom = index * series.width - *origin_;
    series.lastTo = series.lastFrom + series.width;
}

void ReadingHistory::reduce(Series& series, RawPoint point)
{
    const bool gap = std::isnan(point.value);
    // Only the last bucket is tried. A point before its span, as after the clock was set back,
    // opens a new bucket, so buckets stand in order of arrival.
    if (!series.buckets.empty() && point.at >= series.lastFrom && point.at < series.lastTo) {
        Bucket& last = series.buckets.back();
        if (gap) {
            // A bucket has room for one gap time, so a later gap replaces the earlier one.
            last.gapAt = point.at;
        } else if (last.minAt == NoTime) {
            // The bucket was opened by a gap; its first value is both lowest and highest.
            last.minAt = last.maxAt = point.at;
            last.min = last.max = point.value;
        } else {
            // Strict comparisons keep the time at which an extreme was first reached.
            if (point.value < last.min) {
                last.min = point.value;
                last.minAt = point.at;
            }
            if (point.value > last.max) {
                last.max = point.value;
                last.maxAt = point.at;
            }
        }
        return;
    }
    if (series.buckets.size() == static_cast<std::size_t>(limits_.buckets))
        coarsen(series);
    Bucket bucket{NoTime, NoTime, NoTime, Gap, Gap};
    if (gap)
        bucket.gapAt = point.at;
    else {
        bucket.minAt = bucket.maxAt = point.at;
        bucket.min = bucket.max = point.value;
    }
    // The span has to be worked out afresh after this, since both the last bucket and, after
    // coarsen, the width may have changed.
    series.buckets.push_back(bucket);
    spanLastBucket(series);
}

void ReadingHistory::coarsen(Series& series)
{
    // Widen until at most half the buckets are in use, so this runs once
    // per half a bucket list of readings.
    const std::size_t target = static_cast<std::size_t>(limits_.buckets) / 2;
    // Sparse buckets may need several doublings before neighbours meet. The second condition keeps
    // the width within 32 bits.
    while (series.buckets.size() > target && series.width < std::numeric_limits<std::int32_t>::max() / 2) {
        series.width *= 2;
        std::size_t kept = 0;
        // Compacts in place; kept never passes i, so no bucket is overwritten before it is read.
        // Slots 10, 11, 12, 13 at width 60 become 5, 5, 6, 6 at width 120, leaving two buckets.
        for (std::size_t i = 0; i < series.buckets.size(); ++i) {
            const Bucket& next = series.buckets[i];
            if (kept > 0) {
                Bucket& into = series.buckets[kept - 1];
                if (FloorDiv(*origin_ + bucketTime(into), series.width)
                    == FloorDiv(*origin_ + bucketTime(next), series.width)) {
                    // The NoTime tests are needed because a bucket with only a gap holds NaN, and
                    // comparing with NaN is always false.
                    if (next.minAt != NoTime && (into.minAt == NoTime || next.min < into.min)) {
                        into.min = next.min;
                        into.minAt = next.minAt;
                    }
                    if (next.maxAt != NoTime && (into.maxAt == NoTime || next.max > into.max)) {
                        into.max = next.max;
                        into.maxAt = next.maxAt;
                    }
                    if (next.gapAt != NoTime)
                        into.gapAt = next.gapAt;
                    continue;
                }
            }
            series.buckets[kept++] = next;
        }
        series.buckets.resize(kept);
    }
}

// Returns copies of the keys, so record can add points while it walks them.
std::vector<SeriesKey> ReadingHistory::seriesOf(int device) const
{
    std::vector<SeriesKey> keys;
    if (device < 0 || static_cast<std::size_t>(device) >= devices_.size())
        return keys;
    for (const Series& series : devices_[static_cast<std::size_t>(device)].series)
        keys.push_back(series.key);
    return keys;
}

Text ReadingHistory::sensorName(const SeriesKey& key) const
{
    const Series* series = find(key);
    return series ? series->name : Text("---");
}

Text ReadingHistory::deviceName(int device) const
{
    if (device < 0 || static_cast<std::size_t>(device) >= devices_.size())
        return {};
    return devices_[static_cast<std::size_t>(device)].name;
}

// A higher number says the device was fed since, not that a point was necessarily stored.
quint64 ReadingHistory::revision(int device) const
{
    if (device < 0 || static_cast<std::size_t>(device) >= devices_.size())
        return 0;
    return devices_[static_cast<std::size_t>(device)].revision;
}

std::vector<HistoryPoint> ReadingHistory::points(const SeriesKey& key) const
{
    std::vector<HistoryPoint> points;
    const Series* series = find(key);
    if (!series)
        return points;
    const auto toPoint = [this](std::int32_t at, float value) {
        // Stored seconds become milliseconds since 1970: origin 1000 and offset 20 give 1020000.
        // Any stored point implies that origin_ is set.
        return HistoryPoint{(*origin_ + at) * 1000, static_cast<double>(value)};
    };
    points.reserve(series->buckets.size() * 2 + series->raw.size());
    for (const Bucket& bucket : series->buckets) {
        std::array<std::pair<std::int32_t, float>, 3> parts{};
        std::size_t count = 0;
        if (bucket.minAt != NoTime)
            parts[count++] = {bucket.minAt, bucket.min};
        // Equal times mean that one reading was both extremes, so it is given once.
        if (bucket.maxAt != NoTime && bucket.maxAt != bucket.minAt)
            parts[count++] = {bucket.maxAt, bucket.max};
        if (bucket.gapAt != NoTime)
            parts[count++] = {bucket.gapAt, Gap};
        // Highest at 20, lowest at 50 and gap at 70 come out in that order, so the line follows
        // time within the bucket.
        std::stable_sort(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < count; ++i)
            points.push_back(toPoint(parts[i].first, parts[i].second));
    }
    for (std::size_t i = 0; i < series->raw.size(); ++i) {
        // Starts at the oldest point and wraps round. An empty ring never gets here, so the
        // remainder has no zero divisor.
        const RawPoint& raw = series->raw[(series->head + i) % series->raw.size()];
        points.push_back(toPoint(raw.at, raw.value));
    }
    return points;
}

std::size_t ReadingHistory::memoryBytes() const
{
    // Counts capacity rather than size, since lines reserve their room before they fill it.
    std::size_t bytes = sizeof(*this) + devices_.capacity() * sizeof(Device);
    for (const Device& device : devices_) {
        bytes += static_cast<std::size_t>(device.name.capacity()) + device.series.capacity() * sizeof(Series);
        for (const Series& series : device.series) {
            bytes += series.raw.capacity() * sizeof(RawPoint) + series.buckets.capacity() * sizeof(Bucket)
                     + static_cast<std::size_t>(series.name.capacity());
        }
    }
    return bytes;
}
