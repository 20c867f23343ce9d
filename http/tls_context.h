#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct ssl_ctx_st;

// One server TLS context: the certificate chain, the private key and the
// protocol settings, made once (at start and at each reload) and shared by
// every connection. Building a context costs far more than a connection
// needs; the connections take a reference to it, so one that began under
// the last configuration ends under it.
class TlsContext {
public:
    // The context for a PEM certificate chain (the server's first) and its
    // unencrypted PEM private key; nothing with *error set (in Hungarian)
    // when they cannot be used together.
    static std::shared_ptr<const TlsContext> fromPem(const QByteArray& chainPem, const QByteArray& keyPem,
                                                     QString* error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    ssl_ctx_st* handle() const { return context_; }

private:
    explicit TlsContext(ssl_ctx_st* context) : context_(context) {}
    ssl_ctx_st* context_;
};
