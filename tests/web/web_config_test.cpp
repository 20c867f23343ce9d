// --web-config files: what is taken, and what is refused with its reason.
#include "web/web_config.h"
#include "web_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every text goes to the same web.yml, so Truncate matters: a short text must not keep the tail of
// a longer one. The file is closed on return, which puts the bytes on disk before the reader opens
// it.
QString Write(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("web.yml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// The relative certificate path is joined to the configuration's own folder, while the absolute
// key path stays as written. Quotes around a path, a name or a hash are not part of the value.
TEST(WebConfig, TakesTheExportersFormatWithPathsRelativeToTheFile)
{
    QTemporaryDir dir;
    const QByteArray alice = BcryptHash("alma");
    const QByteArray bob = BcryptHash("körte");
    const QString path = Write(dir, "# comment\ntls_server_config:\n  cert_file: tls/server.crt\n"
                                    "  key_file: \"/etc/x/server.key\"\nbasic_auth_users:\n  alice: " + alice
                                        + "\n  'bob': '" + bob + "'\n");
    const WebConfigReading reading = ReadWebConfig(path);
    ASSERT_TRUE(reading.config) << reading.error.toStdString();
    EXPECT_EQ(reading.config->certFile, QDir(dir.path()).filePath(QStringLiteral("tls/server.crt")));
    EXPECT_EQ(reading.config->keyFile, QStringLiteral("/etc/x/server.key"));
    EXPECT_EQ(reading.config->users.size(), 2u);
    EXPECT_EQ(reading.config->users.at("alice"), alice);
    EXPECT_EQ(reading.config->users.at("bob"), bob);

    // Either part alone, or neither.
    for (const QByteArray& text : {QByteArray("basic_auth_users:\n  alice: " + alice + "\n"),
                                   QByteArray("tls_server_config:\n  cert_file: a\n  key_file: b\n"),
                                   QByteArray(""), QByteArray("# nothing\n")}) {
        // An empty file and one with only a comment are accepted as well: they give a
        // configuration, not an error.
        const WebConfigReading part = ReadWebConfig(Write(dir, text));
        EXPECT_TRUE(part.config) << text.toStdString() << ": " << part.error.toStdString();
    }
}

TEST(WebConfig, RefusesWhatItCannotHonourAndSaysWhy)
{
    QTemporaryDir dir;
    const QByteArray hash = BcryptHash("alma");
    struct Case {
        QByteArray text;
        const char* reason;   // a part of the message
    };
    // A bcrypt string has 60 characters, so left(59) is one short. The last text needs its
    // explicit length of 7, because a plain C string would end at the NUL and the reader would see
    // only "a: b".
    const Case cases[] = {
        {"tls_server_config:\n  cert_file: a\n", "együtt"},
        {"tls_server_config:\n  cert_file: a\n  key_file: b\n  client_auth_type: RequireAndVerifyClientCert\n",
         "client_auth_type"},
        {"http_server_config:\n  http2: false\n", "http_server_config"},
        {"basic_auth_users:\n  alice: alma\n", "bcrypt"},
        {"basic_auth_users:\n  alice: $1$abc$defghijklmnopqrstuv\n", "bcrypt"},
        {"basic_auth_users:\n  alice: " + hash.left(59) + "\n", "bcrypt"},
        {"basic_auth_users:\n  \"a:b\": " + hash + "\n", "kettőspont"},
        {"basic_auth_users:\n  alice: " + hash + "\n  alice: " + hash + "\n", "kétszer"},
        {"basic_auth_users:\n  alice:\n", "üres"},
        {"basic_auth_users: [alice]\n", "basic_auth_users"},
        {"- a\n- b\n", "kulcs"},
        {"x: &a 1\ny: *a\n", "alias"},
        {"tls_server_config: {cert_file: [a], key_file: b}\n", "összetett"},
        {"a: [\n", "sor"},
        {QByteArray("a: b\0c\n", 7), "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const WebConfigReading reading = ReadWebConfig(Write(dir, c.text));
        EXPECT_FALSE(reading.config);
        EXPECT_TRUE(reading.error.startsWith(QStringLiteral("A --web-config fájl (")));
        // The reasons are fragments of Hungarian messages in UTF-8, so they are decoded as such
        // before the search; only the fragment and the opening words are fixed by the test.
        EXPECT_TRUE(reading.error.contains(QString::fromUtf8(c.reason))) << reading.error.toStdString();
        EXPECT_FALSE(reading.error.contains(QString::fromLatin1(hash))) << "a hash is never told";
    }
    // A path that does not exist and a path that is a folder must both end without a
    // configuration, like a text that is refused.
    const WebConfigReading missing = ReadWebConfig(dir.filePath(QStringLiteral("missing.yml")));
    EXPECT_FALSE(missing.config);
    EXPECT_FALSE(ReadWebConfig(dir.path()).config) << "a folder";
}

}  // namespace
