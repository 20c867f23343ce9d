#pragma once

#include <QByteArray>
#include <QString>

// A bcrypt hash of the password made with the system's crypt(3), at the
// lowest cost, so tests stay quick.
QByteArray BcryptHash(const QByteArray& password, int cost = 4);

// A self-signed certificate for 127.0.0.1 and its key (P-256, or RSA 2048
// bits, whose handshakes cost the server far more), made by openssl in
// folder: false when openssl is missing or fails.
bool MakeCertificate(const QString& folder, QString* certFile, QString* keyFile, bool rsa = false);
