/*
 * Edits the mail and webhook channels of beallitasok.ini and sends test messages through them.
 * reload() fills the fields from the file and keeps what it read in loaded_; fieldSettings() turns
 * the fields back into settings, and both save() and test() start from it. The password and the
 * webhook's URL travel apart from the settings, which hold only the paths of their files. loaded_
 * therefore decides which secret file is named when nothing new is typed. A test ends later, when
 * the monitor's signal reaches showResult().
 */
#include "app/notification_dialog.h"

#include "alarm/notification_channel.h"
#include "config/file_save.h"
#include "core/regular_file.h"
#include "core/secret_file.h"
#include "monitor/monitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char MailSecretName[] = "email-jelszo";
constexpr char WebhookSecretName[] = "webhook-url";

QByteArray ReadWhole(const PathBytes& path)
{
    // Opened as every file the program reads: a pipe or a device in its
    // place cannot hold the window up.
    return ReadRegularFile(path, 64 * 1024).bytes;
}

// Takes a comma-separated list apart, dropping blanks and empty parts: "a, ,b " gives "a" and "b",
// and an empty text gives an empty list. reload() joins the lists with ", ", which this undoes.
QStringList Split(const QString& text)
{
    QStringList parts;
    for (const QString& part : text.split(u',')) {
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    }
    return parts;
}

// The order counts: the port rule in the constructor and fieldSettings() go by index, 1 for tls
// and 2 for nincs, with anything else taken as starttls. The words must also equal what
// MailSecurityName gives, since reload() finds the index by them.
const QStringList SecurityNames{QStringLiteral("starttls"), QStringLiteral("tls"), QStringLiteral("nincs")};
// fieldSettings() casts the chosen index straight to WebhookForm, so this order has to follow the
// values of that enum. A form added in one place only would save the wrong one.
const QStringList FormNames{QStringLiteral("json"), QStringLiteral("slack"), QStringLiteral("teams"),
                            QStringLiteral("ntfy")};

} // namespace

// A relative or unset XDG_CONFIG_HOME is passed over for HOME: with HOME=/home/user the result is
// /home/user/.config/dravon5-checker. When HOME is not absolute either, the path is empty, so a
// caller has to reckon with that.
PathBytes UserSecretFolder()
{
    const PathBytes xdg = PathBytes::fromBytes(qgetenv("XDG_CONFIG_HOME"));
    if (xdg.isAbsolute())
        return xdg.join("dravon5-checker");
    const PathBytes home = PathBytes::fromBytes(qgetenv("HOME"));
    return home.isAbsolute() ? home.join(".config/dravon5-checker") : PathBytes();
}

NotificationDialog::NotificationDialog(Monitor& monitor, const PathBytes& folder, const PathBytes& secretFolder,
                                       QWidget* parent)
    : QDialog(parent), monitor_(monitor), folder_(folder), secretFolder_(secretFolder)
{
    setWindowTitle(QStringLiteral("Értesítések"));
    auto* layout = new QVBoxLayout(this);

    auto* mailBox = new QGroupBox(QStringLiteral("E-mail"), this);
    auto* mailForm = new QFormLayout(mailBox);
    mailOn_ = new QCheckBox(QStringLiteral("Riasztások küldése e-mailben"), mailBox);
    server_ = new QLineEdit(mailBox);
    port_ = new QSpinBox(mailBox);
    // The range comes before the value: a spin box starts with a maximum of 99 and would cut 587
    // down to it.
    port_->setRange(1, 65535);
    port_->setValue(587);
    security_ = new QComboBox(mailBox);
    security_->addItems(SecurityNames);
    user_ = new QLineEdit(mailBox);
    password_ = new QLineEdit(mailBox);
    password_->setEchoMode(QLineEdit::Password);
    from_ = new QLineEdit(mailBox);
    to_ = new QLineEdit(mailBox);
    criticalTo_ = new QLineEdit(mailBox);
    mailCa_ = new QLineEdit(mailBox);
    mailCa_->setPlaceholderText(QStringLiteral("üresen: a rendszer tanúsítványai"));
    mailTest_ = new QPushButton(QStringLiteral("&Próba"), mailBox);
    mailResult_ = new QLabel(mailBox);
    mailResult_->setWordWrap(true);
    // Selectable, so that the cause of a failed test can be copied out.
    mailResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mailForm->addRow(mailOn_);
    mailForm->addRow(QStringLiteral("Kiszolgáló:"), server_);
    mailForm->addRow(QStringLiteral("Port:"), port_);
    mailForm->addRow(QStringLiteral("Titkosítás:"), security_);
    mailForm->addRow(QStringLiteral("Felhasználó:"), user_);
    mailForm->addRow(QStringLiteral("Jelszó:"), password_);
    mailForm->addRow(QStringLiteral("Feladó:"), from_);
    mailForm->addRow(QStringLiteral("Címzettek:"), to_);
    mailForm->addRow(QStringLiteral("Csak kritikus riasztás:"), criticalTo_);
    mailForm->addRow(QStringLiteral("CA-fájl:"), mailCa_);
    mailForm->addRow(mailTest_, mailResult_);
    layout->addWidget(mailBox);
    // Only 587, 465 and 25 give way to the new choice: going from starttls to tls turns 587 into
    // 465, while 2525 stays. The handler also runs when reload() sets the index, not just when the
    // user does.
    connect(security_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The usual port of the encryption chosen, unless one was typed.
        if (port_->value() == 587 || port_->value() == 465 || port_->value() == 25)
            port_->setValue(index == 1 ? 465 : index == 2 ? 25 : 587);
    });

    auto* hookBox = new QGroupBox(QStringLiteral("Webhook"), this);
    auto* hookForm = new QFormLayout(hookBox);
    webhookOn_ = new QCheckBox(QStringLiteral("Riasztások küldése webhookon (csevegőszobába)"), hookBox);
    url_ = new QLineEdit(hookBox);
    // The address is hidden like the password, because it is kept as a secret too.
    url_->setEchoMode(QLineEdit::Password);
    form_ = new QComboBox(hookBox);
    form_->addItems(FormNames);
    webhookCa_ = new QLineEdit(hookBox);
    webhookCa_->setPlaceholderText(QStringLiteral("üresen: a rendszer tanúsítványai"));
    // The accelerator differs from that of the mail's button, so Alt+P and Alt+R reach one button
    // each.
    webhookTest_ = new QPushButton(QStringLiteral("P&róba"), hookBox);
    webhookResult_ = new QLabel(hookBox);
    webhookResult_->setWordWrap(true);
    webhookResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hookForm->addRow(webhookOn_);
    hookForm->addRow(QStringLiteral("Cím (URL):"), url_);
    hookForm->addRow(QStringLiteral("Forma:"), form_);
    hookForm->addRow(QStringLiteral("CA-fájl:"), webhookCa_);
    hookForm->addRow(webhookTest_, webhookResult_);
    layout->addWidget(hookBox);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QStringLiteral("&Mentés"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Mégse"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The dialog closes only after a save that succeeded. Otherwise it stays open with the fields
    // as typed and the reason in problem_.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(mailTest_, &QPushButton::clicked, this, [this] { test(true); });
    connect(webhookTest_, &QPushButton::clicked, this, [this] { test(false); });
    // Tests end some time after they were started, so their outcome comes by signal. With this as
    // the context, the connection ends with the dialog.
    connect(&monitor_, &Monitor::testNotificationEnded, this,
            [this](const QString& channel, const QString&, bool delivered, const QString& cause) {
                showResult(channel, delivered, cause);
            });
    // Last, because it writes into the widgets made above.
    reload();
}

void NotificationDialog::reload()
{
    loaded_ = ParseNotificationSettings(ReadWhole(folder_.join("beallitasok.ini")));
    // A channel missing from the file shows the default settings with its box unticked, so the
    // user has something to start from.
    const MailChannelSettings mail = loaded_.mail.value_or(MailChannelSettings{});
    mailOn_->setChecked(loaded_.mail.has_value());
    server_->setText(mail.server);
    // The encryption goes in before the port. Changing the index may put a usual port in the
    // field, and the file's own port has to win: for tls with port 587 the handler sets 465, and
    // the next line puts 587 back.
    security_->setCurrentIndex(int(SecurityNames.indexOf(MailSecurityName(mail.security))));
    port_->setValue(mail.port);
    user_->setText(mail.user);
    password_->clear();
    // The password itself is never shown: only that one is kept.
    password_->setPlaceholderText(mail.passwordFile.isEmpty() ? QString()
                                                              : QStringLiteral("(mentve: %1)").arg(mail.passwordFile));
    from_->setText(mail.from);
    to_->setText(mail.to.join(QStringLiteral(", ")));
    criticalTo_->setText(mail.criticalTo.join(QStringLiteral(", ")));
    mailCa_->setText(mail.caFile);
    const WebhookChannelSettings webhook = loaded_.webhook.value_or(WebhookChannelSettings{});
    webhookOn_->setChecked(loaded_.webhook.has_value());
    url_->clear();
    url_->setPlaceholderText(webhook.urlFile.isEmpty() ? QStringLiteral("https://…")
                                                       : QStringLiteral("(mentve: %1)").arg(webhook.urlFile));
    form_->setCurrentIndex(int(FormNames.indexOf(WebhookFormName(webhook.form))));
    webhookCa_->setText(webhook.caFile);
    problem_->setText(loaded_.problems.join(u'\n'));
    mailResult_->clear();
    webhookResult_->clear();
}

// Builds the settings the fields describe, without checking them. A channel whose box is unticked
// is left out altogether, and a secret appears only as the path of its file.
NotificationSettings NotificationDialog::fieldSettings() const
{
    NotificationSettings settings;
    if (mailOn_->isChecked()) {
        MailChannelSettings mail;
        mail.server = server_->text().trimmed();
        mail.port = port_->value();
        mail.security = security_->currentIndex() == 1 ? MailSecurity::Tls
                        : security_->currentIndex() == 2 ? MailSecurity::None
                                                         : MailSecurity::StartTls;
        mail.user = user_->text().trimmed();
        if (!mail.user.isEmpty()) {
            // A typed password goes to the program's own secret file, as does a first one. With
            // nothing typed, the file already named in the settings stays, wherever it is, so
            // changing only the recipients does not move the password.
            mail.passwordFile = !password_->text().isEmpty() || !loaded_.mail || loaded_.mail->passwordFile.isEmpty()
                                    ? secretFolder_.join(MailSecretName).display()
                                    : loaded_.mail->passwordFile;
        }
        mail.from = from_->text().trimmed();
        mail.to = Split(to_->text());
        mail.criticalTo = Split(criticalTo_->text());
        mail.caFile = mailCa_->text().trimmed();
        settings.mail = mail;
    }
    if (webhookOn_->isChecked()) {
        WebhookChannelSettings webhook;
        // The same choice for the URL: what is typed now goes to the program's own file, and an
        // untouched field keeps the file that was loaded.
        webhook.urlFile = !url_->text().isEmpty() || !loaded_.webhook ? secretFolder_.join(WebhookSecretName).display()
                                                                      : loaded_.webhook->urlFile;
        webhook.form = WebhookForm(form_->currentIndex());
        webhook.caFile = webhookCa_->text().trimmed();
        settings.webhook = webhook;
    }
    return settings;
}

QString NotificationDialog::problem() const
{
    return problem_->text();
}

bool NotificationDialog::save()
{
    const NotificationSettings settings = fieldSettings();
    // What the file will say is read back as the program will read it: a
    // field it would refuse keeps the file as it is.
    const PathBytes file = folder_.join("beallitasok.ini");
    // The file is read anew here, so the new contents start from what it holds now and not from
    // what it held when the dialog was filled.
    const QByteArray contents = WithNotificationSettings(ReadWhole(file), settings);
    const NotificationSettings reread = ParseNotificationSettings(contents);
    if (!reread.problems.isEmpty()) {
        problem_->setText(reread.problems.join(u'\n'));
        return false;
    }
    // An empty password field is fine as long as the named file already yields a password. Without
    // this check a user name could be saved with nothing to log in with.
    if (settings.mail && !settings.mail->user.isEmpty() && password_->text().isEmpty() &&
        !ReadSecret(settings.mail->passwordFile, folder_).value) {
        problem_->setText(QStringLiteral("Adja meg a jelszót."));
        return false;
    }
    if (settings.webhook && url_->text().isEmpty() && !ReadSecret(settings.webhook->urlFile, folder_).value) {
        problem_->setText(QStringLiteral("Adja meg a webhook címét."));
        return false;
    }
    // Writes one secret to its file in the secret folder. An empty value means that the stored one
    // is kept, and counts as success.
    const auto secret = [this](const char* name, const QString& value) -> bool {
        if (value.isEmpty())
            return true;
        // ~/.config itself may not be there yet (a new user); the folder of
        // the secrets is the owner's alone, whatever made it before.
        QDir().mkpath(QFileInfo(secretFolder_.display()).absolutePath());
        // mkdir makes just the last folder, so its parents have to exist by now; if mkpath failed,
        // this fails too and tells it. A folder that is already there is accepted, and chmod then
        // brings its mode to 0700, which mkdir alone would not change.
        if ((::mkdir(secretFolder_.cStr(), 0700) != 0 && errno != EEXIST) || ::chmod(secretFolder_.cStr(), 0700) != 0) {
            problem_->setText(QStringLiteral("A %1 könyvtár nem hozható létre.").arg(secretFolder_.display()));
            return false;
        }
        const PathBytes path = secretFolder_.join(name);
        if (const std::optional<QString> failure = SavePrivateFileWhole(path, value.toUtf8() + '\n')) {
            problem_->setText(QStringLiteral("A %1 fájl nem írható: %2").arg(path.display(), *failure));
            return false;
        }
        return true;
    };
    if (settings.mail && !settings.mail->user.isEmpty() && !secret(MailSecretName, password_->text()))
        return false;
    // The URL loses the blanks around it, which pasting easily brings along. The password above is
    // stored as typed, since a blank can be part of it.
    if (settings.webhook && !secret(WebhookSecretName, url_->text().trimmed()))
        return false;
    if (const std::optional<QString> failure = SaveFileWhole(file, contents)) {
        problem_->setText(QStringLiteral("A beallitasok.ini fájl nem írható: %1").arg(*failure));
        return false;
    }
    problem_->clear();
    // From here on the saved settings are the ones to compare with: a later save with empty secret
    // fields keeps the files just named.
    loaded_ = reread;
    password_->clear();
    url_->clear();
    // Sent only once the files are written and loaded_ is up to date, so a receiver can read the
    // new settings at once.
    emit saved();
    return true;
}

// Sends a test over one channel from the fields as they stand, saving nothing. A problem found
// beforehand goes to that channel's result label, and the monitor is not asked.
void NotificationDialog::test(bool mail)
{
    QLabel* result = mail ? mailResult_ : webhookResult_;
    NotificationSettings settings = fieldSettings();
    if (mail ? !settings.mail : !settings.webhook) {
        result->setText(QStringLiteral("Előbb kapcsolja be ezt a csatornát."));
        return;
    }
    // Only this channel, with the secret as typed, or as saved.
    if (mail)
        settings.webhook.reset();
    else
        settings.mail.reset();
    // Checked against an empty file, so that faults elsewhere in beallitasok.ini do not hold up
    // the test of this channel.
    const NotificationSettings reread =
        ParseNotificationSettings(WithNotificationSettings(QByteArray(), settings));
    if (!reread.problems.isEmpty()) {
        result->setText(reread.problems.join(u'\n'));
        return;
    }
    ChannelSetup setup;
    const bool typed = mail ? !password_->text().isEmpty() : !url_->text().isEmpty();
    if (typed) {
        // The typed secret stands in for its file, which is not written yet.
        NotificationSettings withoutSecret = settings;
        if (mail)
            withoutSecret.mail->user.clear();
        setup = SetUpChannels(withoutSecret, folder_);
        // The user was taken out for the setup because the password file may not exist yet. Now
        // that the channel is made, the user goes back in along with the typed password.
        if (mail && !setup.channels.empty()) {
            setup.channels.front().mail.user = settings.mail->user;
            setup.channels.front().password = password_->text().toUtf8();
        }
        // With a typed URL the channel is put together by hand, replacing what SetUpChannels gave.
        // Its problems are dropped too, as they may concern the URL file that is not written yet.
        if (!mail) {
            setup.problems.clear();
            NotificationChannel channel;
            channel.kind = NotificationChannel::Kind::Webhook;
            channel.name = QStringLiteral("webhook");
            channel.webhook = *settings.webhook;
            if (!channel.webhook.caFile.isEmpty())
                channel.webhook.caFile = SecretPath(channel.webhook.caFile, folder_).display();
            channel.url = url_->text().trimmed().toUtf8();
            channel.server = QUrl(QString::fromUtf8(channel.url)).host();
            setup.channels = {channel};
        }
    } else {
        setup = SetUpChannels(settings, folder_);
    }
    // Without a channel there is nothing to send, so the first problem is shown with its detail.
    // The button has not been disabled yet and can be pressed again.
    if (setup.channels.empty()) {
        result->setText(setup.problems.empty() ? QStringLiteral("Nincs mit kipróbálni.")
                                               : setup.problems.front().text + u'\n' + setup.problems.front().detail);
        return;
    }
    // The label and the button are set before sending, so even an outcome that came at once would
    // not be overwritten. The button stays disabled until showResult(), which keeps a second test
    // of the same channel from starting meanwhile.
    result->setText(QStringLiteral("Küldés…"));
    (mail ? mailTest_ : webhookTest_)->setEnabled(false);
    monitor_.sendTestNotification(setup.channels.front());
}

void NotificationDialog::showResult(const QString& channel, bool delivered, const QString& cause)
{
    // Any name other than "email" is taken for the webhook, so a third kind of channel would need
    // its own case here.
    const bool mail = channel == QLatin1String("email");
    (mail ? mailTest_ : webhookTest_)->setEnabled(true);
    (mail ? mailResult_ : webhookResult_)
        ->setText(delivered ? QStringLiteral("Kiment: a próbaértesítés elküldve.")
                            : QStringLiteral("Nem ment ki: %1").arg(cause));
}
