/*
 * Each helper reports failure only through its return value, an empty array or false, so a test
 * must check it before using the result.
 */
#include "web_support.h"

#include <QProcess>

#include <crypt.h>

#include <memory>

QByteArray BcryptHash(const QByteArray& password, int cost)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Given no random bytes, libxcrypt draws the salt from the system itself, so two calls with
    // one password give different hashes.
    if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt))
        return {};
    // crypt_data is too big to put on the stack lightly, and make_unique zeroes it, as crypt_r
    // needs before first use.
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.constData(), salt, data.get());
    // The hash points into data, so it is copied before data is freed.
    return hash ? QByteArray(hash) : QByteArray();
}

bool MakeCertificate(const QString& folder, QString* certFile, QString* keyFile, bool rsa)
{
    *certFile = folder + QStringLiteral("/server.crt");
    *keyFile = folder + QStringLiteral("/server.key");
    QProcess openssl;
    // The arguments go as a list with no shell between, so a folder with spaces in its path works.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   rsa ? QStringLiteral("rsa") : QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   rsa ? QStringLiteral("rsa_keygen_bits:2048") : QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), *keyFile,
                   QStringLiteral("-out"), *certFile});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}
