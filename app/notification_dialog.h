#pragma once

#include "alarm/notification_settings.h"
#include "core/path_bytes.h"

#include <QDialog>

class Monitor;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct NotificationChannel;

// "Beállítások → Értesítések…": the mail and webhook channels of the
// working folder's "beallitasok.ini". The file is written as the device
// editor writes ip.ini (whole, in one step); the password and the webhook's
// address go to files of their own in the user's configuration folder, mode
// 0600, which the settings name. "Próba" sends a test through the values as
// they stand in the dialog, on the monitor's sending thread, and shows
// what came of it. No modal loop of its own: polling goes on.
class NotificationDialog final : public QDialog {
    Q_OBJECT
public:
    // secretFolder: where the window keeps its secrets (made 0700 when
    // first needed).
    NotificationDialog(Monitor& monitor, const PathBytes& folder, const PathBytes& secretFolder,
                       QWidget* parent = nullptr);

    // Fills the fields from the file as it is now.
    void reload();
    // Writes the file (and a secret typed in); false, with the reason
    // shown, when a field is missing or a file cannot be written.
    bool save();

    QCheckBox* mailEnabled() const { return mailOn_; }
    QLineEdit* mailServer() const { return server_; }
    QSpinBox* mailPort() const { return port_; }
    QComboBox* mailSecurityBox() const { return security_; }
    QLineEdit* mailUser() const { return user_; }
    QLineEdit* mailPassword() const { return password_; }
    QLineEdit* mailFrom() const { return from_; }
    QLineEdit* mailTo() const { return to_; }
    QLineEdit* mailCriticalTo() const { return criticalTo_; }
    QLineEdit* mailCaFile() const { return mailCa_; }
    QPushButton* mailTestButton() const { return mailTest_; }
    QLabel* mailResult() const { return mailResult_; }
    QCheckBox* webhookEnabled() const { return webhookOn_; }
    QLineEdit* webhookUrl() const { return url_; }
    QComboBox* webhookFormBox() const { return form_; }
    QLineEdit* webhookCaFile() const { return webhookCa_; }
    QPushButton* webhookTestButton() const { return webhookTest_; }
    QLabel* webhookResult() const { return webhookResult_; }
    QPushButton* saveButton() const { return save_; }
    QString problem() const;

signals:
    void saved();

private:
    // The settings the fields say; the secrets' files as they will be.
    NotificationSettings fieldSettings() const;
    void test(bool mail);
    void showResult(const QString& channel, bool delivered, const QString& cause);

    Monitor& monitor_;
    PathBytes folder_;
    PathBytes secretFolder_;
    NotificationSettings loaded_;
    QCheckBox* mailOn_ = nullptr;
    QLineEdit* server_ = nullptr;
    QSpinBox* port_ = nullptr;
    QComboBox* security_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* criticalTo_ = nullptr;
    QLineEdit* mailCa_ = nullptr;
    QPushButton* mailTest_ = nullptr;
    QLabel* mailResult_ = nullptr;
    QCheckBox* webhookOn_ = nullptr;
    QLineEdit* url_ = nullptr;
    QComboBox* form_ = nullptr;
    QLineEdit* webhookCa_ = nullptr;
    QPushButton* webhookTest_ = nullptr;
    QLabel* webhookResult_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The folder the window keeps its secrets in: "dravon5-checker" under
// $XDG_CONFIG_HOME (~/.config).
PathBytes UserSecretFolder();
