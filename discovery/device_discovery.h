#pragma once

#include "core/text.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class DeviceChannel;

// What an address answered the identification with. A thermometer is one
// whose description names a model of the model table.
struct DiscoveredDevice {
    std::uint32_t address = 0;   // host byte order
    Text name;
    Text description;
    Text objectId;
    Text model;        // the model's name, or the description when it names none
    Text generation;   // "old", "new" or the object identifier

    bool isThermometer() const;
};

// Asks every address of a range, on one port and with one community, what
// the poll asks to identify a device: its description, then its name and
// object identifier. At most `outstanding` addresses are asked at a time,
// each with one request on its own channel, so a silent range costs a
// time-out per batch, not per address, and never more than a few dozen
// datagrams wait for an answer. Everything runs on the event loop; Stop
// drops what is under way at once.
class DeviceDiscovery final : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultOutstanding = 32;
    static constexpr int DefaultReceiveTimeout = 1500;   // ms: a thermometer on a LAN answers in a few

    explicit DeviceDiscovery(QObject* parent = nullptr);
    ~DeviceDiscovery() override;

    // Both take effect at the next Start.
    void setOutstanding(int addresses);
    void setReceiveTimeout(int ms);

    // Drops a search under way and begins a new one.
    void start(std::vector<std::uint32_t> addresses, const Text& community, int port);
    // Drops what is under way; finished(true) follows from the event loop.
    void stop();

    bool isRunning() const { return running_; }
    int total() const { return total_; }
    int done() const { return done_; }
    // The most addresses that were waiting for an answer at once in this
    // search.
    int mostOutstanding() const { return mostOutstanding_; }

signals:
    // An address answered its description (a thermometer or not).
    void answered(const DiscoveredDevice& device);
    // Another address is done: `done` of `total`.
    void progressed(int done, int total);
    // Every address is done, or the search was stopped.
    void finished(bool stopped);

private:
    struct Asking;

    void askNext(Asking& asking);
    void askStep(Asking& asking);
    void onReply(Asking& asking, const Text& value);
    void release(Asking& asking);

    std::vector<std::unique_ptr<Asking>> asking_;
    std::deque<std::uint32_t> waiting_;
    Text community_;
    int port_ = 161;
    int outstanding_ = DefaultOutstanding;
    int receiveTimeout_ = DefaultReceiveTimeout;
    int total_ = 0;
    int done_ = 0;
    int busy_ = 0;
    int mostOutstanding_ = 0;
    bool running_ = false;
    std::uint64_t search_ = 0;   // which search a queued finish belongs to
};
