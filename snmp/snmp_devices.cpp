#include "snmp/snmp_devices.h"

#include "snmp/device_channel.h"

SnmpDevices::SnmpDevices(QObject* parent) : QObject(parent) {}

SnmpDevices::~SnmpDevices() = default;

void SnmpDevices::SetReceiveTimeout(int ms)
{
    receiveTimeout_ = ms;
    for (auto& channel : channels_)
        if (channel)
            channel->SetReceiveTimeout(ms);
}

DeviceChannel& SnmpDevices::Channel(int device)
{
    auto& channel = channels_.at(static_cast<std::size_t>(device));
    if (!channel) {
        channel = std::make_unique<DeviceChannel>();
        channel->SetReceiveTimeout(receiveTimeout_);
    }
    return *channel;
}

void SnmpDevices::Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                      int port, Done done)
{
    if (shutDown_)
        return;
    Channel(device).Ask(kind, host, community, oid, port, std::move(done));
}

void SnmpDevices::Cancel(int device)
{
    if (auto& channel = channels_.at(static_cast<std::size_t>(device)))
        channel->Cancel();
}

void SnmpDevices::BeginPoll()
{
    for (auto& channel : channels_)
        if (channel)
            channel->Renew();
}

void SnmpDevices::Shutdown()
{
    shutDown_ = true;
    for (auto& channel : channels_)
        if (channel)
            channel->Close();
}

std::uint16_t SnmpDevices::LocalPort(int device) const
{
    const auto& channel = channels_.at(static_cast<std::size_t>(device));
    return channel ? channel->LocalPort() : 0;
}

int SnmpDevices::OpenSockets() const
{
    int open = 0;
    for (const auto& channel : channels_)
        if (channel && channel->IsOpen())
            ++open;
    return open;
}
