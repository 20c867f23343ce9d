#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The same GETs as the program's poll, sent by net-snmp's library the way the
// poll engine sends them: one session per device kept for every poll, every
// device at once, one request outstanding per device, SNMP v1, no retry.
// Only the benchmark links net-snmp; its requests are numbered and carry
// NULL values, so the agent answers them by community and identifier.
class NetSnmpPoller {
public:
    NetSnmpPoller(std::uint16_t port, const QList<QByteArray>& communities, const std::vector<std::string>& oids);
    ~NetSnmpPoller();
    NetSnmpPoller(const NetSnmpPoller&) = delete;
    NetSnmpPoller& operator=(const NetSnmpPoller&) = delete;

    // One poll; exits the program when a request goes unanswered.
    void poll();

    struct Device;

private:
    std::vector<std::unique_ptr<Device>> devices_;
};
