#pragma once

#include "snmp/ber_writer.h"
#include "tests/support/loopback_udp.h"

#include <atomic>
#include <chrono>
#include <vector>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// What an agent does with a request instead of answering it properly.
enum class Fault {
    None,        // the value, or noSuchName for an identifier it does not know
    Silent,      // nothing comes back
    Garbage,     // a datagram that is no SNMP message
    Truncated,   // the proper reply with its last bytes cut off
    OtherPort,   // the proper reply, sent from another port of the same host
    Late,        // the proper reply, after the wait for it is over (the agent
                 // answers nothing else meanwhile)
};

// A thermometer on 127.0.0.1 at a port of the system's choosing, answering
// from its own thread by object identifier. Faults are set for one
// identifier or for all of them, and the agent can be told to fall silent
// after a number of requests and to come back later, so a device can fail in
// the middle of a poll.
class ScriptedAgent {
public:
    // Dotted object identifier -> the BER element of its value.
    using Values = std::map<std::string, ByteVector>;

    explicit ScriptedAgent(Values values);
    // An agent at another loopback address and a given port (0: one of the
    // system's choosing), so several devices can share a port as on a
    // network. Throws when the port is taken at that address.
    ScriptedAgent(Values values, std::uint32_t address, std::uint16_t port);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    std::uint16_t port() const { return port_; }

    // The fault for requests of one identifier; an empty identifier sets it
    // for every identifier that has no fault of its own.
    void setFault(Fault fault, const std::string& oid = {});
    // How long a late reply keeps the agent busy.
    void setLateBy(int ms);
    // Answers the next `requests` requests as set, then stays silent until
    // recover().
    void silenceAfter(int requests);
    // Answers everything properly again.
    void recover();
    // Answers this value for the identifier from now on.
    void setValue(const std::string& oid, ByteVector value);

    // Waits this long before every answer, as a device on a slower link.
    void setDelay(std::chrono::microseconds delay);

    int requests() const { return requests_.load(); }
    // Every request datagram as it arrived, in order.
    std::vector<ByteVector> received() const;
    // Requests that arrived while an earlier one still waited for its
    // answer (a proper answer, not a silent or late one).
    int overlapping() const { return overlapping_.load(); }

private:
    void run();
    void answer(const Datagram& request);

    int socket_ = -1;
    int otherSocket_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    Values values_;
    std::map<std::string, Fault> faults_;
    Fault allFault_ = Fault::None;
    int answersLeft_ = -1;   // -1: no silence pending
    std::atomic<int> lateByMs_{500};
    std::atomic<long long> delayUs_{0};
    std::vector<ByteVector> received_;
    std::atomic<int> overlapping_{0};
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Values of the agent's table, as BER elements.
ByteVector OctetString(std::string_view text);
ByteVector Integer(int value);
ByteVector ObjectId(std::string_view dotted);

// The entries of a thermometer of the new generation with the given number
// of sensors (2, 4 or 6): sensor k reads 200 + 10 k + base (tenths of a
// degree) and is named "<name> k".
ScriptedAgent::Values NewThermometer(int sensors, const std::string& name, int base = 0);
// A two-sensor thermometer of the old generation, read the same way.
ScriptedAgent::Values OldTwoSensor(const std::string& name, int base = 0);

// Object identifiers the tests aim faults at.
inline const std::string SysNameOid = "1.3.6.1.2.1.1.5.0";
inline const std::string SysDescrOid = "1.3.6.1.2.1.1.1.0";
inline const std::string SysObjectIdOid = "1.3.6.1.2.1.1.2.0";
std::string NewValueOid(int sensor);
std::string NewNameOid(int sensor);
