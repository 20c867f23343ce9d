#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>

// Whether the hash is a bcrypt hash ($2a$, $2b$ or $2y$) that the system's
// crypt(3) takes.
bool IsUsableBcryptHash(const QByteArray& hash);

// Checks the credentials of HTTP basic authentication against bcrypt
// hashes with the system's crypt(3), on a thread of its own at a lowered
// priority, since one check takes tens of milliseconds by design. A name
// that is not known is checked against a hash of the same cost, so the
// work done does not tell whether it exists. Passwords are never kept: a
// set of digests (SHA-256 under a key made at start) of the credentials
// that passed answers the page's frequent requests at once, never behind
// the checks that wait.
//
// The checks wait per client address and are taken in turn, one address
// after another, so a client sending many waits for its own. An address
// whose last checks failed is served only when no other waits: a client
// that keeps failing waits, the others do not. A check whose client has
// gone is dropped before it is made.
class PasswordCheck final : public QObject {
    Q_OBJECT
public:
    using Abandoned = std::shared_ptr<const std::atomic<bool>>;

    explicit PasswordCheck(QObject* parent = nullptr);
    ~PasswordCheck() override;

    // The users of checks asked for from now on; those already asked for
    // are answered under the users they were asked under.
    void setUsers(std::map<QByteArray, QByteArray> users);
    bool hasUsers() const { return !users_.empty(); }

    // authorization: the Authorization field's value. done(true) when it
    // names a user with the right password; called later, in this thread,
    // unless the check is destroyed first, or abandoned (set once nobody
    // waits for the answer) is set before the check is made.
    void check(const QByteArray& authorization, const QHostAddress& client, Abandoned abandoned,
               std::function<void(bool)> done);

    // Checks waiting or under way.
    int pending() const { return pending_; }

private:
    struct Job {
        QByteArray password;
        QByteArray hash;
        QByteArray digest;
        bool mayPass = false;
        Abandoned abandoned;
        std::function<void(bool)> done;
    };
    struct Client {
        std::deque<Job> waiting;
        qint64 failedAtMs = -1;   // the last failure, while it counts
    };
    void next();
    void finished(const QString& client, const Job& job, bool right);
    bool failing(const Client& client, qint64 now) const;
    // The address whose turn it is, or nothing.
    std::map<QString, Client>::iterator turn();

    std::map<QByteArray, QByteArray> users_;
    QByteArray unknownUserHash_;
    QByteArray cacheKey_;
    QSet<QByteArray> passed_;
    std::map<QString, Client> clients_;   // by address
    QString lastServed_;
    bool running_ = false;
    int pending_ = 0;
    QThreadPool pool_;
};
