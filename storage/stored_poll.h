#pragma once

#include <QString>

#include <optional>
#include <vector>

// What the database keeps of one poll, in the texts a user reads (UTF-8):
// device texts are decoded before they get here.

// How a device's turn ended.
enum class TurnOutcome {
    Answered = 0,   // the name query gave a value; values that are "---" have none
    Silent = 1,     // the device did not answer
    Error = 2,      // an error ended the turn (its text is kept)
};

// One value of an answered device.
struct StoredReading {
    int sensor = 0;                 // the sensor number, 1-based, as everywhere
    bool humidity = false;          // a humidity in %, otherwise a temperature in °C
    QString name;                   // the sensor name the device sent
    std::optional<double> value;    // nothing when the device sent "---" or no number
};

struct StoredTurn {
    qint64 at = 0;                  // seconds since the epoch (UTC) when the turn ended
    int line = 0;                   // 0 for the first line of "ip.ini"
    QString host;                   // host and port: the device's identity
    QString port;
    // Tells apart devices behind one host and port (a simulator, an SNMP
    // proxy) by their community, without keeping the community itself:
    // see CommunityTag.
    QString communityTag;
    TurnOutcome outcome = TurnOutcome::Silent;
    QString name;                   // what the device answered with, empty when silent
    QString model;
    QString generation;
    QString error;                  // the error's text for TurnOutcome::Error
    std::vector<StoredReading> readings;
};

// One poll: every configured device's turn, written whole or not at all.
struct StoredPoll {
    qint64 at = 0;                  // seconds since the epoch (UTC) when the poll ended
    int periodSeconds = 0;          // the poll period then
    std::vector<StoredTurn> turns;
};
