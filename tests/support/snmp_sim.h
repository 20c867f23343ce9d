#pragma once

#include <QString>

#include <memory>

class QProcess;

// A simulated agent for one test suite: snmpsimd on 127.0.0.1 at a free UDP
// port, serving the .snmprec files of one folder (the community selects the
// file: community "d4-new" is served from "d4-new.snmprec"). Started by the
// constructor, stopped by the destructor.
class SnmpSim {
public:
    explicit SnmpSim(const QString& dataDir = demoDataDir());
    ~SnmpSim();
    SnmpSim(const SnmpSim&) = delete;
    SnmpSim& operator=(const SnmpSim&) = delete;

    bool ok() const { return ok_; }
    QString error() const { return error_; }   // why it did not start
    quint16 port() const { return port_; }

    // The demo thermometers kept in the project (demo/data).
    static QString demoDataDir();

private:
    std::unique_ptr<QProcess> process_;
    QString workDir_;
    quint16 port_ = 0;
    bool ok_ = false;
    QString error_;
};
