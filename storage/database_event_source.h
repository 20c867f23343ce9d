#pragma once

#include "core/path_bytes.h"
#include "storage/stored_event.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

// The event history as the API gives it: read on a thread of its own (one
// request at a time), the JSON made there, handed back on the owner's
// thread: {"from": s, "to": s, "events": [{"at", "time", "kind", "line",
// "host", "name", "sensor", "level", "value", "bound", "who", "text"}]},
// newest first. Without a database the list is empty.
class DatabaseEventSource final : public QObject {
    Q_OBJECT
public:
    explicit DatabaseEventSource(QObject* parent = nullptr);
    // Waits for a reading under way; what it read is dropped.
    ~DatabaseEventSource() override;

    void setDatabase(std::optional<PathBytes> file) { database_ = std::move(file); }
    void read(const EventQuery& query, std::function<void(QByteArray json)> done) const;
    // The same as the events themselves (the window's list).
    void readEvents(const EventQuery& query, std::function<void(std::vector<StoredEvent>)> done) const;

private:
    std::optional<PathBytes> database_;
    QThreadPool* pool_ = nullptr;
};

// The JSON of the events (the body Read hands back).
QByteArray EventsJson(const EventQuery& query, const std::vector<StoredEvent>& events);
