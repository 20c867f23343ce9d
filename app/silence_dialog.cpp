/*
 * Lets the user silence one device or all of them for a chosen time, and words an existing silence
 * as a line. The constructor stores in each combo box row the value the monitor needs, and
 * accept() hands those values over, closing the dialog only if the monitor takes them. The monitor
 * is held by reference, so it must outlive the dialog.
 */
#include "app/silence_dialog.h"

#include "alarm/silences.h"
#include "core/text_encoding.h"
#include "monitor/monitor.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SilenceDialog::SilenceDialog(Monitor& monitor, const QString& who, int device, QWidget* parent)
    : QDialog(parent), monitor_(monitor), who_(who)
{
    setWindowTitle(QStringLiteral("Némítás"));
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("A riasztások ez alatt is látszanak és bekerülnek az eseménynaplóba, "
                                           "de értesítés és riasztóprogram nem indul.\nNémító: %1")
                                .arg(who),
                            this));
    device_ = new QComboBox(this);
    // Row data is what accept() passes on: "all" here, and the device's number counted from 1 in
    // the rows below.
    device_->addItem(QStringLiteral("Minden eszköz"), QStringLiteral("all"));
    const std::vector<DeviceTurn> turns = monitor.lastTurns();
    for (const DeviceTurn& turn : turns) {
        const QString name = turn.answered ? DisplayText(turn.readings[0]) : QString();
        device_->addItem(QStringLiteral("%1. %2 %3").arg(turn.device + 1).arg(DisplayText(turn.host), name).trimmed(),
                         QString::number(turn.device + 1));
    }
    // Row 0 means all devices, so device 0 is row 1. A negative device leaves row 0 chosen, and a
    // number past the end is held to the last row.
    if (device >= 0)
        device_->setCurrentIndex(std::min(device + 1, device_->count() - 1));
    form->addRow(QStringLiteral("Eszköz:"), device_);
    length_ = new QComboBox(this);
    const std::pair<const char*, int> lengths[] = {{"30 perc", 1800},  {"1 óra", 3600},  {"2 óra", 7200},
                                                   {"4 óra", 14400},   {"8 óra", 28800}, {"1 nap", 86400}};
    for (const auto& [text, seconds] : lengths)
        length_->addItem(QString::fromUtf8(text), seconds);
    // Index 2 is the two-hour row, 7200 seconds; it must follow if the list changes.
    length_->setCurrentIndex(2);
    form->addRow(QStringLiteral("Időtartam:"), length_);
    reason_ = new QLineEdit(this);
    reason_->setPlaceholderText(QStringLiteral("karbantartás"));
    reason_->setMaxLength(500);
    form->addRow(QStringLiteral("Ok:"), reason_);
    error_ = new QLabel(this);
    error_->setStyleSheet(QStringLiteral("QLabel { color: #b00020; }"));
    error_->hide();
    form->addRow(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Némítás"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Mégse"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SilenceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SilenceDialog::reject);
    form->addRow(buttons);
}

void SilenceDialog::accept()
{
    // simplified() trims the reason and joins runs of white space, so one made only of spaces
    // arrives empty.
    const std::optional<QString> error = monitor_.silence(device_->currentData().toString(),
                                                          length_->currentData().toLongLong(), who_,
                                                          reason_->text().simplified());
    if (error) {
        // The dialog stays open with the entries kept, so the user can correct them and try again.
        error_->setText(*error);
        error_->show();
        return;
    }
    QDialog::accept();
}

QString SilenceLine(const Silence& silence, const QString& device)
{
    // The end is given in local time, without a year.
    QString line = QStringLiteral("Némítva: %1, %2-ig")
                       .arg(device, QDateTime::fromSecsSinceEpoch(silence.until).toString(QStringLiteral("MM.dd. HH:mm")));
    if (!silence.reason.isEmpty())
        line += QStringLiteral(" (%1)").arg(silence.reason);
    return line;
}
