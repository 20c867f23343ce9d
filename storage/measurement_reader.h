#pragma once

#include "storage/sqlite_connection.h"
#include "storage/stored_event.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// A device the database has readings of.
struct StoredDevice {
    qint64 id = 0;
    QString host;
    QString port;
    QString communityTag;
    QString name;      // the name it last answered with, empty if it never did
    int line = 0;      // its line of "ip.ini" at its last turn
    qint64 lastAt = 0; // its last turn, seconds since the epoch
};

// A point of a line: a value, or a gap (NaN) where the line breaks.
struct RangePoint {
    qint64 msecs = 0;
    double value = 0;
};

// One value of a device over a range, numbered as everywhere.
struct RangeLine {
    int sensor = 0;
    bool humidity = false;
    QString name;                    // the sensor's latest name
    std::vector<RangePoint> points;  // oldest first
};

// Reads the measurement database, while the monitor writes it, on its own
// connection: the devices it knows and a device's lines over a time range.
class MeasurementReader {
public:
    explicit MeasurementReader(QByteArray file);

    // Nothing when the database can be read; otherwise why not.
    std::optional<QString> open();

    // The devices, by their last line, then host and port.
    std::vector<StoredDevice> devices();

    // The device's lines in [from, to) (seconds since the epoch), reduced in
    // the database to the lowest and the highest value of each of columns
    // slices of the range. Raw readings are read where the slices are
    // narrower than the intervals the readings are summed in, the intervals
    // elsewhere and where the raw readings are gone. A line breaks where a
    // slice held only missing values or where readings are further apart
    // than one and a half poll periods (or a whole interval is missing).
    std::vector<RangeLine> lines(qint64 device, qint64 from, qint64 to, int columns);

    // The event history in the query's range, newest first; nothing from a
    // database written before there was one.
    std::vector<StoredEvent> events(const EventQuery& query);

    SqliteConnection& connection() { return db_; }

private:
    QByteArray file_;
    SqliteConnection db_;
};
