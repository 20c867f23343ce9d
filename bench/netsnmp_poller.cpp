#include "bench/netsnmp_poller.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/select.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

struct NetSnmpPoller::Device {
    netsnmp_session* session = nullptr;
    std::vector<std::vector<oid>> oids;
    std::size_t next = 0;
    int* remaining = nullptr;
    QByteArray community;
    std::string peer;
};

namespace {

// "1.3.6" gives {1, 3, 6}. An empty or non-numeric part, such as the one before a leading dot,
// makes std::stoul throw.
std::vector<oid> ParseOid(const std::string& dotted)
{
    std::vector<oid> arcs;
    std::stringstream in(dotted);
    std::string arc;
    while (std::getline(in, arc, '.'))
        arcs.push_back(static_cast<oid>(std::stoul(arc)));
    return arcs;
}

void Send(NetSnmpPoller::Device& device)
{
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    const std::vector<oid>& name = device.oids[device.next];
    snmp_add_null_var(pdu, name.data(), name.size());
    // A sent PDU belongs to the library; only after a failed send is it still ours to free.
    if (snmp_send(device.session, pdu) == 0) {
        snmp_free_pdu(pdu);
        std::fprintf(stderr, "net-snmp could not send\n");
        std::exit(1);
    }
}

int Answered(int operation, netsnmp_session*, int, netsnmp_pdu*, void* magic)
{
    auto& device = *static_cast<NetSnmpPoller::Device*>(magic);
    if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
        std::fprintf(stderr, "net-snmp request unanswered\n");
        std::exit(1);
    }
    // With three identifiers, the first two answers send the next request and the third lowers the
    // count.
    if (++device.next < device.oids.size())
        Send(device);
    else
        --*device.remaining;
    // Tells net-snmp that the request is dealt with and can be dropped.
    return 1;
}

int remainingDevices = 0;

} // namespace

NetSnmpPoller::NetSnmpPoller(std::uint16_t port, const QList<QByteArray>& communities,
                             const std::vector<std::string>& oids)
{
    // No MIB files and no configuration: numeric identifiers only.
    setenv("MIBS", "", 1);
    // These switches must be set before init_snmp(), which would otherwise read the configuration.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    init_snmp("poll_bench");
    for (const QByteArray& community : communities) {
        auto device = std::make_unique<Device>();
        device->community = community;
        device->peer = "udp:127.0.0.1:" + std::to_string(port);
        for (const std::string& dotted : oids)
            device->oids.push_back(ParseOid(dotted));
        device->remaining = &remainingDevices;
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.version = SNMP_VERSION_1;
        settings.peername = device->peer.data();
        settings.community = reinterpret_cast<u_char*>(device->community.data());
        settings.community_len = static_cast<size_t>(device->community.size());
        settings.retries = 0;
        // In microseconds, so 3 s; with no retries, one lost datagram ends the benchmark.
        settings.timeout = 3000000;
        settings.callback = Answered;
        // The Device stays at this address when its unique_ptr moves into devices_.
        settings.callback_magic = device.get();
        device->session = snmp_open(&settings);
        if (!device->session) {
            std::fprintf(stderr, "net-snmp could not open a session\n");
            std::exit(1);
        }
        devices_.push_back(std::move(device));
    }
}

NetSnmpPoller::~NetSnmpPoller()
{
    // Closed while the devices their callbacks point to still exist.
    for (auto& device : devices_)
        snmp_close(device->session);
}

void NetSnmpPoller::poll()
{
    // Set in full before the first send. Each device needs at least one identifier, as Send reads
    // the first unchecked.
    remainingDevices = static_cast<int>(devices_.size());
    for (auto& device : devices_) {
        device->next = 0;
        Send(*device);
    }
    while (remainingDevices > 0) {
        int fds = 0;
        int block = 1;
        fd_set readable;
        FD_ZERO(&readable);
        timeval timeout{};
        // Clears block and fills in the time left when a request is pending.
        snmp_select_info(&fds, &readable, &timeout, &block);
        // Zero means time ran out, and snmp_timeout() then reports expired requests to Answered.
        // An interrupted wait just goes round again.
        const int ready = ::select(fds, &readable, nullptr, nullptr, block ? nullptr : &timeout);
        if (ready > 0)
            snmp_read(&readable);
        else if (ready == 0)
            snmp_timeout();
    }
}
