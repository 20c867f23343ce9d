#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <map>

// Whether the hash is a bcrypt hash ($2a$, $2b$ or $2y$) that the system's
// crypt(3) takes.
bool IsUsableBcryptHash(const QByteArray& hash);

// Checks the credentials of HTTP basic authentication against bcrypt
// hashes with the system's crypt(3), on a thread of its own, since one
// check takes tens of milliseconds by design. A name that is not known is
// checked against a hash of the same cost, so the work done does not tell
// whether it exists. Passwords are never kept: a set of digests (SHA-256
// under a key made at start) of the credentials that passed spares the
// page's frequent requests a bcrypt each.
class PasswordCheck final : public QObject {
    Q_OBJECT
public:
    explicit PasswordCheck(std::map<QByteArray, QByteArray> users, QObject* parent = nullptr);
    ~PasswordCheck() override;

    // authorization: the Authorization field's value. done(true) when it
    // names a user with the right password; called later, in this thread,
    // unless the check is destroyed first.
    void Check(const QByteArray& authorization, std::function<void(bool)> done);

    // Checks waiting or under way.
    int Pending() const { return pending_; }

private:
    std::map<QByteArray, QByteArray> users_;
    QByteArray unknownUserHash_;
    QByteArray cacheKey_;
    QSet<QByteArray> passed_;
    QThreadPool pool_;
    int pending_ = 0;
};
