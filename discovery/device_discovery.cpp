/*
 * Searches a queue of addresses with a fixed set of channels, each asking one address at a time.
 * start hands every channel its first address; askStep sends a question, and onReply stores the
 * answer, then asks the next question or moves on to the next address. A channel that finds the
 * queue empty is released, and the last one to go queues the finish. start and stop both raise
 * search_, by which replies, queued timers and code returning from a signal notice that their
 * search is over.
 */
#include "discovery/device_discovery.h"

#include "discovery/address_range.h"
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "snmp/device_channel.h"

#include <QTimer>

#include <algorithm>

bool DiscoveredDevice::isThermometer() const
{
    return IsKnownModel(model);
}

// One channel and the address it is asking now.
struct DeviceDiscovery::Asking {
    std::unique_ptr<DeviceChannel> channel;
    DiscoveredDevice device;
    int step = 0;   // 0 description, 1 name, 2 object identifier
    // Stays set from one address to the next, so busy_ counts channels still at work.
    bool busy = false;
};

DeviceDiscovery::DeviceDiscovery(QObject* parent) : QObject(parent) {}

DeviceDiscovery::~DeviceDiscovery()
{
    // The callbacks of pending questions hold this object, so they are called off while its
    // members still exist.
    for (auto& asking : asking_)
        asking->channel->cancel();
}

void DeviceDiscovery::setOutstanding(int addresses)
{
    // At least one, since a search with addresses but no channel would never finish.
    outstanding_ = std::clamp(addresses, 1, 64);
}

void DeviceDiscovery::setReceiveTimeout(int ms)
{
    receiveTimeout_ = std::max(ms, 1);
}

void DeviceDiscovery::start(std::vector<std::uint32_t> addresses, const Text& community, int port)
{
    for (auto& asking : asking_)
        asking->channel->cancel();
    asking_.clear();
    // Raised before anything is asked, so that whatever the previous search left queued no longer
    // matches.
    ++search_;
    waiting_.assign(addresses.begin(), addresses.end());
    community_ = community;
    port_ = port;
    total_ = int(addresses.size());
    done_ = 0;
    busy_ = 0;
    mostOutstanding_ = 0;
    running_ = true;
    // Five addresses with 32 allowed need only five channels.
    const int channels = std::min(outstanding_, total_);
    for (int i = 0; i < channels; ++i) {
        auto asking = std::make_unique<Asking>();
        asking->channel = std::make_unique<DeviceChannel>();
        asking->channel->setReceiveTimeout(receiveTimeout_);
        asking_.push_back(std::move(asking));
    }
    for (auto& asking : asking_)
        askNext(*asking);
    // With no channels release never runs, so an empty search has to queue its own finish.
    if (total_ == 0) {
        // Said from the event loop, as every other outcome.
        const std::uint64_t search = search_;
        QTimer::singleShot(0, this, [this, search] {
            if (search != search_ || !running_)
                return;
            running_ = false;
            emit finished(false);
        });
    }
}

void DeviceDiscovery::stop()
{
    if (!running_)
        return;
    // Cancelled, not closed: Stop may be called from a slot of answered,
    // inside a channel's own reply.
    for (auto& asking : asking_) {
        asking->channel->cancel();
        asking->busy = false;
    }
    waiting_.clear();
    busy_ = 0;
    running_ = false;
    // Late replies fail the comparison from here on. If a new search starts before the timer
    // fires, this finish is dropped too.
    const std::uint64_t search = ++search_;
    QTimer::singleShot(0, this, [this, search] {
        if (search == search_)
            emit finished(true);
    });
}

void DeviceDiscovery::askNext(Asking& asking)
{
    if (waiting_.empty()) {
        release(asking);
        return;
    }
    // Only a channel's first address raises the count; later ones take over the place it already
    // holds.
    if (!asking.busy) {
        asking.busy = true;
        mostOutstanding_ = std::max(mostOutstanding_, ++busy_);
    }
    asking.device = DiscoveredDevice{};
    asking.device.address = waiting_.front();
    waiting_.pop_front();
    asking.step = 0;
    askStep(asking);
}

void DeviceDiscovery::askStep(Asking& asking)
{
    static const QByteArray* const Steps[] = {&DescriptionOid, &NameOid, &ObjectIdOid};
    const std::uint64_t search = search_;
    // A plain pointer is enough because each Asking is allocated on its own and does not move when
    // the vector grows. The callback compares the search number before using it, as start destroys
    // the old ones.
    Asking* const target = &asking;
    asking.channel->ask(QueryKind::Text, Ipv4Text(asking.device.address).toLatin1(), community_, *Steps[asking.step],
                        port_, [this, search, target](const QueryReply& reply) {
                            if (search != search_)
                                return;
                            // A socket error is no answer either: the address is passed by.
                            onReply(*target, reply.error ? NoValue : reply.value);
                        });
}

void DeviceDiscovery::onReply(Asking& asking, const Text& value)
{
    DiscoveredDevice& device = asking.device;
    switch (asking.step) {
    case 0:
        // Only a missing description ends the questioning. A missing name or object identifier is
        // stored as NoValue and the address still counts as answered.
        if (value == NoValue) {
            // Nothing there, or nothing that takes this community.
            ++done_;
            const std::uint64_t search = search_;
            emit progressed(done_, total_);
            // A slot may have stopped the search or started another, which destroys this Asking;
            // it is touched again only if the number is unchanged.
            if (search == search_)
                askNext(asking);
            return;
        }
        device.description = value;
        break;
    case 1:
        device.name = value;
        break;
    default: {
        device.objectId = value;
        DeviceIdentity known;
        const DeviceIdentity identity = RecogniseDevice(known, device.description, device.objectId);
        device.model = identity.model;
        device.generation = identity.generation;
        ++done_;
        // The device is copied out: a slot of the signal may stop the search.
        const DiscoveredDevice found = device;
        const std::uint64_t search = search_;
        emit answered(found);
        if (search != search_)
            return;
        emit progressed(done_, total_);
        if (search != search_)
            return;
        askNext(asking);
        return;
    }
    }
    ++asking.step;
    askStep(asking);
}

void DeviceDiscovery::release(Asking& asking)
{
    if (asking.busy) {
        asking.busy = false;
        --busy_;
    }
    // With three channels the first two releases leave busy_ at 2 and 1; the third brings it to 0
    // and ends the search. Clearing running_ here keeps the finish from being queued twice.
    if (busy_ == 0 && waiting_.empty() && running_) {
        running_ = false;
        const std::uint64_t search = search_;
        // After the last progress, from the event loop.
        QTimer::singleShot(0, this, [this, search] {
            if (search == search_)
                emit finished(false);
        });
    }
}
