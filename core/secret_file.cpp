/*
 * Finds the file that a configured secret name stands for and reads it, or explains in Hungarian
 * why it could not. ReadSecret takes its path from SecretPath, which prefers a systemd credential
 * of that name and otherwise resolves the name against the caller's folder. Environment and disk
 * are looked at again on each call, as nothing is remembered here. A failure fills cause and
 * remedy and leaves value unset.
 */
#include "core/secret_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PathBytes CredentialsFolder()
{
    // A relative or unset variable counts as no credentials folder; callers see that through
    // isEmpty.
    const PathBytes folder = PathBytes::fromBytes(qgetenv("CREDENTIALS_DIRECTORY"));
    return folder.isAbsolute() ? folder : PathBytes();
}

bool IsBareName(const QString& name)
{
    // Without a slash, "." or "..", the joined path names an entry directly inside the credentials
    // folder.
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

bool IsCredentialName(const QString& name)
{
    const PathBytes folder = CredentialsFolder();
    if (folder.isEmpty() || !IsBareName(name))
        return false;
    // This only asks whether the entry exists. A credential that is there but cannot be read is
    // therefore reported by ReadSecret, not replaced by a file of the same name in the working
    // folder.
    struct stat info {};
    return ::stat(folder.join(QFile::encodeName(name)).cStr(), &info) == 0;
}

PathBytes SecretPath(const QString& name, const PathBytes& folder)
{
    if (IsCredentialName(name))
        return CredentialsFolder().join(QFile::encodeName(name));
    const PathBytes given = PathBytes::fromBytes(QFile::encodeName(name));
    return given.isAbsolute() ? given : folder.join(given.bytes());
}

SecretReading ReadSecret(const QString& name, const PathBytes& folder)
{
    SecretReading reading;
    const bool credential = IsCredentialName(name);
    const PathBytes path = SecretPath(name, folder);
    reading.where = path.display();
    const int fd = ::open(path.cStr(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Copied at once, because the calls that build the messages may change errno.
        const int error = errno;
        reading.cause = QString::fromLocal8Bit(std::strerror(error));
        if (error == EACCES)
            reading.remedy = QStringLiteral(
                "a program felhasználója nem olvashatja. Szolgáltatásként (DynamicUser=yes) adja át systemd "
                "hitelesítő adatként: LoadCredential=%1:%2 a unitban, és a beállításban csak a nevét (%1) adja "
                "meg; a fájl maradhat 0600-as, root tulajdonú.")
                                 .arg(IsBareName(name) ? name : QFileInfo(name).fileName(), reading.where);
        else if (error == ENOENT)
            reading.remedy = credential || IsBareName(name)
                                 ? QStringLiteral("hozza létre a fájlt a munkakönyvtárban, vagy szolgáltatásként adja "
                                                  "át LoadCredential=%1:/a/titok/fájlja sorral.")
                                       .arg(name)
                                 : QStringLiteral("hozza létre a fájlt, vagy javítsa a nevét a beállításban.");
        else
            reading.remedy = QStringLiteral("ellenőrizze a fájlt és a jogosultságait.");
        return reading;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reading.cause = QStringLiteral("nem közönséges fájl");
        reading.remedy = QStringLiteral("egy fájlt nevezzen meg, amely csak a titkot tartalmazza.");
        return reading;
    }
    // A password or an address is a line; 64 KiB holds a TLS key with room.
    QByteArray contents(64 * 1024, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        // A read may give less than asked, so each one goes on behind the bytes already held; one
        // interrupted by a signal is repeated.
        const ssize_t got = ::read(fd, contents.data() + size, size_t(contents.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || (size += got) == contents.size())
            break;
    }
    ::close(fd);
    contents.truncate(size);
    // Only line breaks at the end go: "abc\r\n" becomes "abc", while blanks stay part of the
    // secret. A file of nothing but line breaks ends up empty and is refused below.
    while (contents.endsWith('\n') || contents.endsWith('\r'))
        contents.chop(1);
    if (contents.isEmpty()) {
        reading.cause = QStringLiteral("a fájl üres");
        reading.remedy = QStringLiteral("írja bele a titkot (egy sorban).");
        return reading;
    }
    reading.value = contents;
    return reading;
}
