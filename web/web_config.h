#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// What "--web-config FILE" asks for, in the format of the Prometheus
// exporters' web configuration:
//
//     tls_server_config:
//       cert_file: server.crt     # relative to the file's folder
//       key_file: server.key
//     basic_auth_users:
//       alice: $2b$10$...         # bcrypt hashes only
//
// Either part may be left out. Fields of that format this program does not
// honour (client certificates, cipher choices, headers) are refused rather
// than ignored, so nobody believes a check is made that is not.
struct WebConfig {
    QString certFile;   // absolute, or empty without TLS
    QString keyFile;
    std::map<QByteArray, QByteArray> users;   // name -> bcrypt hash

    bool hasTls() const { return !certFile.isEmpty(); }
    bool hasPasswords() const { return !users.empty(); }
};

struct WebConfigReading {
    std::optional<WebConfig> config;
    QString error;   // why the file was not taken, when it was not
};

// Reads and checks the file: its YAML, its fields, every hash taken by the
// system's crypt(3). The certificate and key are read when the server
// starts and at each reload (web_endpoint.cpp).
WebConfigReading ReadWebConfig(const QString& path);
