#pragma once

#include "snmp/ber_writer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// The socket calls the test agents share: they serve on 127.0.0.1 only.

// A UDP socket bound to 127.0.0.1 at a port of the system's choosing, which
// is stored in port. Throws when the system gives none.
int BindLoopbackUdp(std::uint16_t& port);

// A UDP socket bound to another loopback address (127.0.0.2, ...: all of
// 127.0.0.0/8 is this machine) at the given port, or at one of the system's
// choosing when port is 0; the port is stored back. -1 when the bind fails
// (the port is taken there).
int BindUdpAt(std::uint32_t address, std::uint16_t& port);

// One request as it came in, with its sender so the answer can go back.
struct Datagram {
    ByteVector bytes;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
};

// Waits a short while (20 ms) for a datagram on fd, so that an agent's
// thread looks at its stop flag often. False when none came.
bool ReceiveDatagram(int fd, Datagram& datagram);

// Sends bytes from fd to 127.0.0.1:port; false when they did not all go.
bool SendToLoopback(int fd, const ByteVector& bytes, std::uint16_t port);

// Sends bytes from fd to the sender of the datagram.
void SendBack(int fd, const ByteVector& bytes, const Datagram& to);

// A port on 127.0.0.1 where nothing listens: the kernel answers a datagram
// to it with port-unreachable.
std::uint16_t ClosedPort();

// The bytes waiting in the receive queue of the UDP socket bound to this
// port on the loopback or on every address, as /proc/net/udp shows them;
// -1 when there is none.
long QueuedBytes(std::uint16_t port);
