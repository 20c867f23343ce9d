// libFuzzer target for the reply decoder: every datagram a device could send.
// Built by scripts/fuzz.sh from the codec sources alone.
#include "snmp/snmp_message.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SnmpReply reply;
    const DecodeStatus status = DecodeReply(std::span<const std::uint8_t>(data, size), reply);
    if (status.offset > size)
        __builtin_trap();
    // Touch every rendered text so the sanitizers see each byte of it.
    std::size_t total = 0;
    for (const SnmpBinding& binding : reply.bindings) {
        for (char c : binding.name)
            total += static_cast<unsigned char>(c);
        for (char c : binding.value)
            total += static_cast<unsigned char>(c);
    }
    volatile std::size_t sink = total;
    (void)sink;
    return 0;
}
