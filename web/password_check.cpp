#include "web/password_check.h"

#include "http/background_thread.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Checks waiting at most, from all clients and from one address: a flood
// of wrong passwords cannot queue unbounded work.
constexpr int MaxPending = 64;
// Digests of credentials that passed, kept at most.
constexpr int MaxPassed = 256;
// How long a failed check puts its address behind the others, and how
// many addresses' failures are remembered at most.
constexpr qint64 FailureMemoryMs = 60 * 1000;
constexpr std::size_t MaxRemembered = 1024;

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// crypt(3) of the password with the hash's salt and cost: the hash itself
// when the password is right.
QByteArray Crypt(const QByteArray& password, const QByteArray& hash)
{
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_r(password.constData(), hash.constData(), data.get());
    // A failure is "*0" or "*1", or nothing.
    if (!result || result[0] == '*')
        return {};
    return QByteArray(result);
}

int CostOf(const QByteArray& hash)
{
    return hash.mid(4, 2).toInt();
}

}  // namespace

bool IsUsableBcryptHash(const QByteArray& hash)
{
    if (hash.size() != 60 || !(hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$")))
        return false;
    const QByteArray result = Crypt("a password that is checked only to see the hash taken", hash);
    return result.size() == hash.size() && result.first(29) == hash.first(29);
}

PasswordCheck::PasswordCheck(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
    QByteArray key(32, '\0');
    QRandomGenerator::system()->generate(key.begin(), key.end());
    cacheKey_ = key;
}

PasswordCheck::~PasswordCheck()
{
    pool_.clear();
    pool_.waitForDone();
}

void PasswordCheck::setUsers(std::map<QByteArray, QByteArray> users)
{
    users_ = std::move(users);
    unknownUserHash_.clear();
    if (users_.empty())
        return;
    // The stand-in for names that are not known: the highest cost of the
    // file's hashes, so an unknown name is never quicker to refuse.
    int cost = 4;
    for (const auto& [user, hash] : users_)
        cost = std::max(cost, CostOf(hash));
    QByteArray random(16, '\0');
    QRandomGenerator::system()->generate(random.begin(), random.end());
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), random.constData(), int(random.size()), salt,
                         sizeof salt))
        unknownUserHash_ = Crypt(random.toHex(), salt);
    if (unknownUserHash_.isEmpty())
        unknownUserHash_ = users_.begin()->second;
}

void PasswordCheck::check(const QByteArray& authorization, const QHostAddress& client, Abandoned abandoned,
                          std::function<void(bool)> done)
{
    QByteArray user;
    QByteArray password;
    bool wellFormed = false;
    if (authorization.size() > 6 && authorization.first(6).compare("Basic ", Qt::CaseInsensitive) == 0) {
        const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        const qsizetype colon = decoded ? decoded.decoded.indexOf(':') : -1;
        if (colon > 0 && !decoded.decoded.contains('\0')) {
            user = decoded.decoded.first(colon);
            password = decoded.decoded.sliced(colon + 1);
            wellFormed = true;
        }
    }

    const auto known = users_.find(user);
    const QByteArray hash = wellFormed && known != users_.end() ? known->second : unknownUserHash_;
    const QByteArray digest = QMessageAuthenticationCode::hash(user + '\0' + password + '\0' + hash, cacheKey_,
                                                               QCryptographicHash::Sha256);
    const bool mayPass = wellFormed && known != users_.end();
    if (mayPass && passed_.contains(digest)) {
        QMetaObject::invokeMethod(this, [done] { done(true); }, Qt::QueuedConnection);
        return;
    }
    if (hash.isEmpty()) {
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }

    Client& waiting = clients_[client.toString()];
    // Checks nobody waits for any more give their places up first.
    const auto left = std::remove_if(waiting.waiting.begin(), waiting.waiting.end(),
                                     [](const Job& job) { return job.abandoned && job.abandoned->load(); });
    pending_ -= int(waiting.waiting.end() - left);
    waiting.waiting.erase(left, waiting.waiting.end());
    if (pending_ >= MaxPending) {
        // Only when connections stay open waiting for many checks, more
        // than the server holds: the client's own oldest check makes room,
        // or the new one is refused.
        if (waiting.waiting.empty()) {
            QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
            return;
        }
        Job oldest = std::move(waiting.waiting.front());
        waiting.waiting.pop_front();
        --pending_;
        QMetaObject::invokeMethod(this, [done = std::move(oldest.done)] { done(false); }, Qt::QueuedConnection);
    }
    waiting.waiting.push_back(Job{password, hash, digest, mayPass, std::move(abandoned), std::move(done)});
    ++pending_;
    next();
}

bool PasswordCheck::failing(const Client& client, qint64 now) const
{
    return client.failedAtMs >= 0 && now - client.failedAtMs < FailureMemoryMs;
}

std::map<QString, PasswordCheck::Client>::iterator PasswordCheck::turn()
{
    const qint64 now = NowMs();
    // The addresses in turn, from the one after the last served: first
    // those that have not failed lately, then the others.
    for (const bool wanted : {false, true}) {
        auto at = clients_.upper_bound(lastServed_);
        for (std::size_t seen = 0; seen < clients_.size(); ++seen, ++at) {
            if (at == clients_.end())
                at = clients_.begin();
            if (!at->second.waiting.empty() && failing(at->second, now) == wanted)
                return at;
        }
    }
    return clients_.end();
}

void PasswordCheck::next()
{
    while (!running_) {
        const auto chosen = turn();
        if (chosen == clients_.end())
            return;
        Job job = std::move(chosen->second.waiting.front());
        chosen->second.waiting.pop_front();
        const QString client = chosen->first;
        lastServed_ = client;
        if (job.abandoned && job.abandoned->load()) {
            --pending_;
            continue;   // nobody waits for it
        }
        running_ = true;
        // The pool is waited for before this object goes, so the task may
        // use it; its answer is delivered only while it lives.
        pool_.start([this, client, job = std::move(job)]() mutable {
            LowerThreadPriority();
            const bool right = SameBytes(Crypt(job.password, job.hash), job.hash) && job.mayPass;
            QMetaObject::invokeMethod(
                this, [this, client, job = std::move(job), right] { finished(client, job, right); },
                Qt::QueuedConnection);
        });
    }
}

void PasswordCheck::finished(const QString& client, const Job& job, bool right)
{
    running_ = false;
    --pending_;
    const qint64 now = NowMs();
    auto at = clients_.find(client);
    if (at != clients_.end()) {
        at->second.failedAtMs = right ? -1 : now;
    }
    if (right) {
        if (passed_.size() >= MaxPassed)
            passed_.clear();
        passed_.insert(job.digest);
    }
    // Addresses with nothing waiting and no failure to remember go.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->second.waiting.empty() && !failing(it->second, now))
            it = clients_.erase(it);
        else
            ++it;
    }
    if (clients_.size() > MaxRemembered) {
        for (auto it = clients_.begin(); it != clients_.end() && clients_.size() > MaxRemembered;)
            it = it->second.waiting.empty() ? clients_.erase(it) : std::next(it);
    }
    next();
    job.done(right);
}
