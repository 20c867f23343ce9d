#pragma once

#include "snmp/ber_writer.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QTemporaryDir;

#include <atomic>
#include <chrono>
#include <vector>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

// Every request a benchmark's agent knows, byte for byte (the client numbers
// no requests, so a request is fully given by its community and object
// identifier), with the reply it gets. Keyed by the request's bytes.
using AnswerTable = std::map<std::string, ByteVector>;

std::string RequestKey(const ByteVector& request);

// The community of device number `device` (from 0): "d01", "d02"...
QByteArray DeviceCommunity(int device);

// The 15 answers of a new-generation six-sensor thermometer reached with the
// given community: sysName, a sysDescr holding "<Dravon5-6>", a sysObjectID
// under 43007, six integer temperatures in tenths and six sensor names.
void AddSixSensorDevice(AnswerTable& table, const QByteArray& community, const QByteArray& name, int firstTenths);

// The requests of one device's turn in the order the poll sends them.
QList<ByteVector> SixSensorRequests(const QByteArray& community);

// The soak benchmark's six-sensor devices ("Soak 1", "Soak 2"...), added to
// the table; their communities in order.
QList<QByteArray> AddSoakDevices(AnswerTable& table, int devices);

// SIGTERM and SIGINT set a flag instead of ending the program, so a loop
// can end in order: StopRequested() tells whether one came.
void StopOnTerminationSignals();
bool StopRequested();

// A thermometer stand-in on 127.0.0.1 at a port of the system's choosing,
// answering from its table in its own thread. A request not in the table
// gets no answer at all, which is how a silent device looks.
class BenchAgent {
public:
    explicit BenchAgent(AnswerTable table);
    ~BenchAgent();
    BenchAgent(const BenchAgent&) = delete;
    BenchAgent& operator=(const BenchAgent&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits this long before each answer, as a thermometer on a LAN does.
    void setDelay(std::chrono::microseconds delay) { delayUs_ = delay.count(); }
    long answered() const { return answered_.load(); }
    long ignored() const { return ignored_.load(); }

private:
    void run();

    const AnswerTable table_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<long long> delayUs_{0};
    std::atomic<long> answered_{0};
    std::atomic<long> ignored_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The least any client can do: the datagram out and its answer back on a
// fresh socket, blocking in recv. Exits the program when no answer of the
// expected size comes.
void RawRoundTrip(std::uint16_t port, const ByteVector& request, std::size_t replySize);

// The least a poller asking every device at once can do: one connected
// socket per device, kept for every poll, one request outstanding on each,
// the next sent as soon as the answer to the previous one is in, all waited
// for in one poll(2) loop. requests[d] are device d's requests in order,
// replySizes[d] the sizes of their answers. Exits the program when an answer
// does not come or has another size.
class KeptSocketsFloor {
public:
    KeptSocketsFloor(std::uint16_t port, std::vector<std::vector<ByteVector>> requests,
                     std::vector<std::vector<std::size_t>> replySizes);
    ~KeptSocketsFloor();
    KeptSocketsFloor(const KeptSocketsFloor&) = delete;
    KeptSocketsFloor& operator=(const KeptSocketsFloor&) = delete;

    void poll();

private:
    std::vector<int> sockets_;
    std::vector<std::vector<ByteVector>> requests_;
    std::vector<std::vector<std::size_t>> replySizes_;
};

// Writes ip.ini (one 127.0.0.1 line per community, all at port), a
// caption.ini of 14 headings and config.ini with the period into folder, and
// makes its "Adatok" log folder. False when a file cannot be written.
bool WriteWorkingFolder(const QString& folder, const QList<QByteArray>& communities, std::uint16_t port,
                        int periodSeconds);

// WriteWorkingFolder into a fresh temporary folder; ends the program when
// the folder cannot be made or filled.
void PrepareWorkingFolder(const QTemporaryDir& dir, const QList<QByteArray>& communities, std::uint16_t port,
                          int periodSeconds);
