#pragma once

#include "core/device_queries.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <memory>

class DeviceChannel;

// The monitor's SNMP client: one channel per configured device, each
// with its own connected socket, so every device can be asked at the same
// time without waiting for the others. A socket serves one poll at most:
// each poll's first request to a device goes out from a new one.
class SnmpDevices final : public QObject, public DeviceQueries {
    Q_OBJECT

public:
    static constexpr int DefaultReceiveTimeout = 3000;   // ms
    static constexpr int Channels = 21;

    explicit SnmpDevices(QObject* parent = nullptr);
    ~SnmpDevices() override;

    void SetReceiveTimeout(int ms);
    int ReceiveTimeout() const { return receiveTimeout_; }
    // The port the client starts with; every request names its own.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    void Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override;
    void Cancel(int device) override;
    void BeginPoll() override;
    void Shutdown() override;
    bool IsShutDown() const { return shutDown_; }

    // Sockets held now, one per device asked so far (none after Shutdown).
    int OpenSockets() const;
    // The local port of the device's socket (see DeviceChannel::LocalPort).
    std::uint16_t LocalPort(int device) const;

private:
    DeviceChannel& Channel(int device);

    std::array<std::unique_ptr<DeviceChannel>, Channels> channels_;
    int receiveTimeout_ = DefaultReceiveTimeout;
    int port_ = 161;
    bool shutDown_ = false;
};
