#include "polling/device_query.h"

#include "polling/port_text.h"

namespace {

struct DeviceAddress {
    Text host;
    Text community;
    int port = 0;
};

DeviceAddress AddressOfCurrentDevice(const MonitorState& state)
{
    // at() rather than []: a device index outside the table is a fault of
    // the caller and must not read beyond it.
    const auto device = static_cast<std::size_t>(state.CurrentDevice);
    const int port = PortFromText(state.DeviceTable.at(PortField).at(device));
    return {state.DeviceTable[HostField][device], state.DeviceTable[CommunityField][device], port};
}

}  // namespace

Text QueryDeviceText(const MonitorState& state, ValueQuery& query, const QByteArray& oid)
{
    const DeviceAddress address = AddressOfCurrentDevice(state);
    return query.QueryText(address.host, address.community, oid, address.port);
}

Text QueryDeviceTenths(const MonitorState& state, ValueQuery& query, const QByteArray& oid)
{
    const DeviceAddress address = AddressOfCurrentDevice(state);
    return query.QueryTenths(address.host, address.community, oid, address.port);
}
