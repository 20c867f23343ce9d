// "[email]" and "[webhook]" of beallitasok.ini read and written back, and
// the secrets they name read from files or systemd credentials.
#include "alarm/notification_channel.h"
#include "alarm/notification_settings.h"
#include "core/secret_file.h"
#include "support/print_to.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// These tests call the settings code directly, with no monitor running. ParseNotificationSettings
// turns text into an optional mail channel, an optional webhook channel and a list of problems,
// and WithNotificationSettings puts such settings back into existing text. The second test chains
// the two, so a key that one writes and the other does not read shows up as a difference. The last
// test reads secrets from two temporary folders and then hands SetUpChannels a webhook whose
// secret is missing. It changes CREDENTIALS_DIRECTORY for the whole test process, so the order of
// its steps matters.
TEST(NotificationSettings, EachLineIsTakenOrNamedWithWhatToDo)
{
    struct Row {
        const char* contents;
        bool mail;
        bool webhook;
        const char* problem;   // a part of the first problem told, "" for none
    };
    // Line numbers in messages count from 1 and include the section header: titkositas stands
    // below the header and three keys, hence "5. sora". The [EMAIL] row also shows that section
    // names ignore case, that CRLF endings are accepted and that critical recipients alone are
    // enough.
    const Row rows[] = {
        {"[adatbazis]\nnyers_napok = 10\n", false, false, ""},
        {"[email]\nkiszolgalo = smtp.example.com\nfelado = a@example.com\ncimzettek = b@example.com\n", true, false, ""},
        {"[EMAIL]\r\nkiszolgalo = smtp.example.com\r\nfelado = a@example.com\r\ncimzettek_kritikus = b@example.com\r\n",
         true, false, ""},
        {"[email]\nkiszolgalo = smtp.example.com\nfelado = a@example.com\n", false, false, "hiányzik: cimzettek"},
        {"[email]\nkiszolgalo = s\nfelado = a@example.com\ncimzettek = b@example.com\nfelhasznalo = x\n", false, false,
         "hiányzik: jelszo_fajl"},
        {"[email]\nkiszolgalo = s\nfelado = a@example.com\ncimzettek = b@example.com\ntitkositas = ssl\n", false, false,
         "5. sora (titkositas): starttls, tls vagy nincs"},
        {"[email]\nkiszolgalo = s\nfelado = a@example.com\ncimzettek = b@example.com>\r\nBcc: c@example.com\n", false,
         false, "nem e-mail-cím: b@example.com>"},
        {"[webhook]\nurl_fajl = hook\nforma = teams\n", false, true, ""},
        {"[webhook]\nurl = https://hooks.example.com/T0K3N\n", false, false, "a webhook címe titok"},
        {"[webhook]\nurl_fajl = hook\nforma = discord\n", false, false, "json, slack, teams vagy ntfy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.contents);
        const NotificationSettings settings = ParseNotificationSettings(row.contents);
        EXPECT_EQ(settings.mail.has_value(), row.mail);
        EXPECT_EQ(settings.webhook.has_value(), row.webhook);
        if (*row.problem == '\0') {
            EXPECT_TRUE(settings.problems.isEmpty()) << settings.problems.join('|').toStdString();
        } else {
            // ASSERT leaves the whole test, so the rows after a failing one are not checked; the
            // EXPECT lines let the loop go on.
            ASSERT_FALSE(settings.problems.isEmpty());
            // The expected text is looked for in all the problems joined together, so it may stand
            // in any of them.
            EXPECT_TRUE(settings.problems.join('|').contains(QString::fromUtf8(row.problem)))
                << settings.problems.join('|').toStdString();
            // The secret itself is never repeated in a message.
            EXPECT_FALSE(settings.problems.join(' ').contains("T0K3N"));
        }
    }
}

TEST(NotificationSettings, WrittenBackTheyReadTheSameAndTheOtherSectionsStay)
{
    NotificationSettings settings;
    MailChannelSettings mail;
    mail.server = QStringLiteral("smtp.example.com");
    mail.port = 465;
    mail.security = MailSecurity::Tls;
    mail.user = QStringLiteral("gepterem");
    mail.passwordFile = QStringLiteral("/home/a/.config/dravon5-checker/email-jelszo");
    mail.from = QStringLiteral("dravon5@example.com");
    mail.to = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    mail.criticalTo = {QStringLiteral("c@example.com")};
    settings.mail = mail;
    settings.webhook = WebhookChannelSettings{QStringLiteral("webhook-url"), WebhookForm::Ntfy, QString()};
    // The old sections stand between two foreign ones, so replacing them has to close the gap
    // without touching the comment, the blank line or [mas].
    const QByteArray before = "; a megjegyzés marad\n[adatbazis]\nnyers_napok = 10\n\n[email]\nkiszolgalo = regi\n"
                              "[webhook]\nurl_fajl = regi\n[mas]\nx = 1\n";
    const QByteArray written = WithNotificationSettings(before, settings);
    // With [mas] directly after the first section, the new sections can only come behind it.
    EXPECT_TRUE(written.startsWith("; a megjegyzés marad\n[adatbazis]\nnyers_napok = 10\n\n[mas]\nx = 1\n")) << written.toStdString();
    EXPECT_EQ(ParseNotificationSettings(written), settings);
    // Settings with no channel must remove both sections from the text, or the old channels would
    // be read again.
    NotificationSettings none;
    EXPECT_EQ(ParseNotificationSettings(WithNotificationSettings(written, none)), none);
}

TEST(NotificationSettings, ASecretComesFromACredentialByItsNameOrFromAFile)
{
    QTemporaryDir folder;
    QTemporaryDir credentials;
    ASSERT_TRUE(folder.isValid() && credentials.isValid());
    // A failed ASSERT in here returns from the lambda only, and the test runs on. The file is
    // closed when the lambda ends, so its bytes are on disk before ReadSecret looks.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The same name holds different text in each folder, so the value read tells which source was
    // used.
    write(credentials.filePath("smtp-jelszo"), "a hitelesítő adatból\n");
    write(folder.filePath("smtp-jelszo"), "a munkakönyvtárból\n");
    // Only a line end: once it is stripped nothing remains, which counts as no secret.
    write(folder.filePath("ures"), "\n");
    const PathBytes work = PathBytes::fromBytes(QFile::encodeName(folder.path()));

    qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(credentials.path()));
    EXPECT_EQ(ReadSecret("smtp-jelszo", work).value, QByteArray("a hitelesítő adatból"));
    // A name with a slash is a file, never a credential.
    EXPECT_EQ(ReadSecret("./smtp-jelszo", work).value, QByteArray("a munkakönyvtárból"));
    // Without the variable the same plain name falls back to the working folder, and so do the
    // lookups below.
    qunsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(ReadSecret("smtp-jelszo", work).value, QByteArray("a munkakönyvtárból"));

    const SecretReading empty = ReadSecret("ures", work);
    EXPECT_FALSE(empty.value);
    EXPECT_EQ(empty.cause, QStringLiteral("a fájl üres"));
    const SecretReading missing = ReadSecret("nincs-ilyen", work);
    EXPECT_FALSE(missing.value);
    EXPECT_EQ(missing.where, folder.filePath("nincs-ilyen"));
    EXPECT_TRUE(missing.remedy.contains("LoadCredential=nincs-ilyen:")) << missing.remedy.toStdString();

    // A channel whose secret cannot be read is told at once and left out.
    NotificationSettings settings;
    settings.webhook = WebhookChannelSettings{QStringLiteral("nincs-ilyen"), WebhookForm::Slack, QString()};
    const ChannelSetup setup = SetUpChannels(settings, work);
    EXPECT_TRUE(setup.channels.empty());
    // Must hold before problems[0] is read.
    ASSERT_EQ(setup.problems.size(), 1u);
    EXPECT_TRUE(setup.problems[0].detail.startsWith(folder.filePath("nincs-ilyen") + ": "))
        << setup.problems[0].detail.toStdString();
}
