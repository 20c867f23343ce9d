/*
 * Converts a polled turn into the record the database keeps, and matches stored devices against
 * configured ones. Both directions prepare host, port and community in the same way; a change to
 * one alone would make known devices look new.
 */
#include "storage/turn_record.h"

#include "core/text_encoding.h"
#include "polling/sensor_values.h"

#include <QCryptographicHash>

QString CommunityTag(const Text& community)
{
    // The first 12 hex digits stand for 48 bits of the digest. Changing the prefix or the length
    // gives other tags, which no longer match those already stored.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("dravon5-community:") + community, QCryptographicHash::Sha256)
            .toHex()
            .left(12));
}

bool IsStoredDevice(const StoredDevice& stored, const DeviceAddress& address)
{
    return stored.host == DisplayText(address.host).trimmed() && stored.port == DisplayText(address.port).trimmed()
           && stored.communityTag == CommunityTag(address.community);
}

StoredTurn StoredTurnOf(const DeviceTurn& turn, const DeviceAddress& address)
{
    StoredTurn stored;
    stored.at = turn.at.toSecsSinceEpoch();
    stored.line = turn.device;
    stored.host = DisplayText(address.host).trimmed();
    stored.port = DisplayText(address.port).trimmed();
    stored.communityTag = CommunityTag(address.community);
    stored.outcome = turn.answered ? TurnOutcome::Answered : TurnOutcome::Silent;
    // A silent turn keeps only its time, place and identity. The name is read from readings[0]
    // below, so this return has to come first.
    if (!turn.answered)
        return stored;
    stored.name = DisplayText(turn.readings[0]);
    stored.model = DisplayText(turn.model);
    stored.generation = DisplayText(turn.generation);
    for (const SensorValue& value : turn.values) {
        StoredReading reading;
        reading.sensor = value.sensor;
        reading.humidity = value.kind == SensorKind::Humidity;
        reading.name = DisplayText(value.name);
        reading.value = value.value;
        stored.readings.push_back(std::move(reading));
    }
    return stored;
}
