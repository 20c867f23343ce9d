#include "http/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Sessions remembered for resumption at most: a client that comes back
// skips the costly part of the handshake, and a flood of new clients
// cannot grow the cache.
constexpr long SessionCacheSize = 256;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

std::unique_ptr<BIO, BioFree> MemoryBio(const QByteArray& bytes)
{
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// An encrypted key would ask for a passphrase on the terminal: refused.
int NoPassphrase(char*, int, int, void*)
{
    return -1;
}

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::fromPem(const QByteArray& chainPem, const QByteArray& keyPem,
                                                      QString* error)
{
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        *error = QStringLiteral("a TLS-környezet nem hozható létre");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Renegotiation asks the server for a handshake's cost again and again
    // on one connection; compression leaks secrets.
    SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections give their buffers back; writes may be taken in part.
    SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE
                                        | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_sess_set_cache_size(context.get(), SessionCacheSize);

    auto chain = MemoryBio(chainPem);
    std::unique_ptr<X509, X509Free> leaf(PEM_read_bio_X509(chain.get(), nullptr, NoPassphrase, nullptr));
    if (!leaf || SSL_CTX_use_certificate(context.get(), leaf.get()) != 1) {
        *error = QStringLiteral("nem olvasható PEM-tanúsítvány");
        return nullptr;
    }
    // The rest of the chain, sent with the server's own certificate.
    while (X509* next = PEM_read_bio_X509(chain.get(), nullptr, NoPassphrase, nullptr)) {
        if (SSL_CTX_add0_chain_cert(context.get(), next) != 1) {
            X509_free(next);
            *error = QStringLiteral("a tanúsítványlánc nem használható");
            return nullptr;
        }
    }
    ERR_clear_error();

    auto keyBio = MemoryBio(keyPem);
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr));
    if (!key || SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1) {
        ERR_clear_error();
        *error = QStringLiteral("nem titkosítatlan PEM magánkulcs");
        return nullptr;
    }
    if (SSL_CTX_check_private_key(context.get()) != 1) {
        ERR_clear_error();
        *error = QStringLiteral("a magánkulcs nem a tanúsítványhoz tartozik");
        return nullptr;
    }
    return std::shared_ptr<const TlsContext>(new TlsContext(context.release()));
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(context_);
}
