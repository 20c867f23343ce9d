/*
 * Reads stored events on a worker thread and hands them back on the thread the pool lives in, as
 * structures or as JSON. read() is readEvents() with a callback that runs EventsJson, so the JSON
 * is built where the answer is delivered. Each request opens its own reader, and the pool's single
 * thread takes requests one after another.
 */
#include "storage/database_event_source.h"

#include "storage/measurement_reader.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

QByteArray EventsJson(const EventQuery& query, const std::vector<StoredEvent>& events)
{
    QJsonArray list;
    for (const StoredEvent& event : events) {
        QJsonObject item;
        item.insert(QStringLiteral("at"), double(event.at));
        // Local time without an offset; "at" stays unambiguous when the clocks go back.
        item.insert(QStringLiteral("time"), QDateTime::fromSecsSinceEpoch(event.at).toString(Qt::ISODate));
        item.insert(QStringLiteral("kind"), event.kind);
        // Lines count from 0 here and from 1 in the JSON: 0 becomes 1, and a negative line becomes
        // null.
        item.insert(QStringLiteral("line"), event.line >= 0 ? QJsonValue(event.line + 1) : QJsonValue());
        item.insert(QStringLiteral("host"), event.host);
        item.insert(QStringLiteral("name"), event.name);
        item.insert(QStringLiteral("sensor"), event.sensor > 0 ? QJsonValue(event.sensor) : QJsonValue());
        item.insert(QStringLiteral("level"), event.level);
        // Tests presence, not size: a measured 0 stays 0, and null means there was no value.
        item.insert(QStringLiteral("value"), event.value ? QJsonValue(*event.value) : QJsonValue());
        item.insert(QStringLiteral("bound"), event.bound ? QJsonValue(*event.bound) : QJsonValue());
        item.insert(QStringLiteral("who"), event.who);
        item.insert(QStringLiteral("text"), event.text);
        list.append(item);
    }
    QJsonObject document;
    document.insert(QStringLiteral("from"), double(query.from));
    document.insert(QStringLiteral("to"), double(query.to));
    document.insert(QStringLiteral("events"), list);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

DatabaseEventSource::DatabaseEventSource(QObject* parent) : QObject(parent)
{
    pool_ = new QThreadPool(this);
    pool_->setMaxThreadCount(1);
}

DatabaseEventSource::~DatabaseEventSource()
{
    // Clearing first drops the requests not yet started, whose callbacks then never run; otherwise
    // the wait would last through the whole queue.
    pool_->clear();
    pool_->waitForDone();
}

void DatabaseEventSource::read(const EventQuery& query, std::function<void(QByteArray json)> done) const
{
    // The query is captured by copy, as the caller's may be gone when the answer comes.
    readEvents(query, [query, done = std::move(done)](std::vector<StoredEvent> events) { done(EventsJson(query, events)); });
}

void DatabaseEventSource::readEvents(const EventQuery& query, std::function<void(std::vector<StoredEvent>)> done) const
{
    // Here the callback runs before readEvents returns; with a database it comes later, through
    // the event loop.
    if (!database_) {
        done({});
        return;
    }
    const QByteArray file = database_->bytes();
    QThreadPool* pool = pool_;
    // The task holds copies and not this object, so a later setDatabase affects only new requests.
    pool_->start([pool, file, query, done = std::move(done)]() mutable {
        std::vector<StoredEvent> events;
        MeasurementReader reader(file);
        // A true result from open() means failure; the callback then still gets an empty list.
        if (!reader.open())
            events = reader.events(query);
        // Answered on the owner's thread, where the pool lives; dropped with
        // the pool if it goes first.
        QMetaObject::invokeMethod(
            pool, [events = std::move(events), done = std::move(done)]() mutable { done(std::move(events)); },
            Qt::QueuedConnection);
    });
}
