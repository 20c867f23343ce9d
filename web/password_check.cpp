#include "web/password_check.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <crypt.h>

#include <memory>

namespace {

// More checks than this waiting fail at once: a flood of wrong passwords
// cannot queue unbounded work.
constexpr int MaxPending = 64;
// Digests of credentials that passed, kept at most.
constexpr int MaxPassed = 256;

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

PasswordCheck::PasswordCheck(std::map<QByteArray, QByteArray> users, QObject* parent)
    : QObject(parent), users_(std::move(users))
{
    pool_.setMaxThreadCount(1);
    QByteArray key(32, '\0');
    QRandomGenerator::system()->generate(key.begin(), key.end());
    cacheKey_ = key;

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
    if (unknownUserHash_.isEmpty() && !users_.empty())
        unknownUserHash_ = users_.begin()->second;
}

PasswordCheck::~PasswordCheck()
{
    pool_.clear();
    pool_.waitForDone();
}

void PasswordCheck::Check(const QByteArray& authorization, std::function<void(bool)> done)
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
    if (pending_ >= MaxPending || hash.isEmpty()) {
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }

    ++pending_;
    // The pool is waited for before this object goes, so the task may use
    // it; its answer is delivered only while it lives.
    pool_.start([this, password, hash, digest, mayPass, done]() {
        const bool right = SameBytes(Crypt(password, hash), hash) && mayPass;
        QMetaObject::invokeMethod(
            this,
            [this, right, digest, done] {
                --pending_;
                if (right) {
                    if (passed_.size() >= MaxPassed)
                        passed_.clear();
                    passed_.insert(digest);
                }
                done(right);
            },
            Qt::QueuedConnection);
    });
}
