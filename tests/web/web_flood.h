#pragma once

// Clients that flood the program's web endpoint, each on a thread of its
// own with blocking sockets bound to a loopback address of the flood's
// (not 127.0.0.1, where the legitimate client is), and the legitimate
// client's requests, timed.
#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

enum class FloodKind {
    PlainToTls,       // plain HTTP requests to the TLS port
    Handshakes,       // TLS handshakes, the connection dropped after each
    RequestTls,       // the request over TLS, its answer read (or given up on)
    RequestPlain,     // the same in plain HTTP
    RequestAndLeave,  // the request in plain HTTP, the connection dropped at once
};

class Flood {
public:
    // request: what RequestTls, RequestPlain and RequestAndLeave send.
    Flood(FloodKind kind, int clients, quint16 port, const char* source, QByteArray request = {});
    ~Flood();
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void stop();
    // Connections the clients made so far.
    quint64 connections() const { return connections_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<quint64>> connections_;
    std::vector<std::thread> threads_;
};

struct TimedAnswer {
    int status = 0;   // 0: no whole answer came
    qint64 ms = 0;    // from the connection's start to the whole answer
    QByteArray head;
    QByteArray body;
};

// One request on a connection of its own from 127.0.0.1, over TLS or not,
// read until its whole answer or timeoutMs. Blocking: for a thread of the
// test's, or a test whose own event loop has nothing to do meanwhile.
TimedAnswer TimedRequest(quint16 port, bool tls, const QByteArray& request, int timeoutMs = 10000);

// The value of a sample without labels in a Prometheus page, or -1.
double SampleOf(const QByteArray& page, const QByteArray& name);

// The resident memory of a process, in KiB (0 when unknown).
qint64 ResidentKib(qint64 pid);
