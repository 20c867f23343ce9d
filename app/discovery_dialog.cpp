/*
 * Checks an address range, community and port, runs a discovery over them and turns the answers
 * into table rows, the ticked ones being emitted as device addresses. startSearch() clears the
 * last results and starts discovery_, whose signals then feed onAnswered(), the progress bar and,
 * at the end, onFinished(). The community and port are copied when a search starts, so later edits
 * in the fields do not change what the found rows stand for. updateButtons() works out from
 * discovery_ and the ticks what may be pressed, and runs again when a search starts or ends and
 * when rows or ticks change.
 */
#include "app/discovery_dialog.h"

#include "discovery/address_range.h"
#include "discovery/discovery_report.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// In the order of the header labels; Columns is the number of columns and has to stay last.
enum Column { Take, Address, Name, Model, Generation, Listed, Columns };

} // namespace

DiscoveryDialog::DiscoveryDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hőmérők keresése"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    range_ = new QLineEdit(this);
    range_->setPlaceholderText(QStringLiteral("192.168.1.0/24 vagy 192.168.1.10-192.168.1.40"));
    community_ = new QLineEdit(QStringLiteral("public"), this);
    port_ = new QSpinBox(this);
    port_->setRange(1, 65535);
    port_->setValue(161);
    form->addRow(QStringLiteral("&Címtartomány:"), range_);
    form->addRow(QStringLiteral("&Közösség (community):"), community_);
    form->addRow(QStringLiteral("P&ort:"), port_);
    layout->addLayout(form);

    auto* run = new QHBoxLayout;
    search_ = new QPushButton(QStringLiteral("&Keresés"), this);
    stop_ = new QPushButton(QStringLiteral("&Leállítás"), this);
    progress_ = new QProgressBar(this);
    // An empty bar until the first search: with both ends at 0 Qt would show its busy indicator
    // instead.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    run->addWidget(search_);
    run->addWidget(stop_);
    run->addWidget(progress_, 1);
    layout->addLayout(run);

    found_ = new QTableWidget(0, Columns, this);
    found_->setHorizontalHeaderLabels({QStringLiteral("Felvétel"), QStringLiteral("Cím"), QStringLiteral("Név"),
                                       QStringLiteral("Típus"), QStringLiteral("MIB"),
                                       QStringLiteral("Már a listában")});
    found_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for the whole header, which would set this column back to its
    // contents' width.
    found_->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    found_->setSelectionBehavior(QAbstractItemView::SelectRows);
    found_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(found_, 1);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("&Hozzáadás a listához"), this);
    auto* close = new QPushButton(QStringLiteral("Bezárás"), this);
    // Push buttons in a dialog are auto-default, so one that has the focus would take Enter for
    // itself.
    for (QPushButton* button : {search_, stop_, add_, close})
        button->setAutoDefault(false);
    // Enter in the fields starts the search (and does nothing while one runs).
    search_->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(add_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(search_, &QPushButton::clicked, this, &DiscoveryDialog::startSearch);
    connect(stop_, &QPushButton::clicked, &discovery_, &DeviceDiscovery::stop);
    // Hiding keeps the table and the fields for the next time the window is shown, while
    // hideEvent() ends a search still under way.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(&discovery_, &DeviceDiscovery::answered, this, &DiscoveryDialog::onAnswered);
    connect(&discovery_, &DeviceDiscovery::progressed, this, [this](int done, int total) {
        progress_->setRange(0, total);
        progress_->setValue(done);
    });
    connect(&discovery_, &DeviceDiscovery::finished, this, &DiscoveryDialog::onFinished);
    // A tick set or cleared by the user comes as itemChanged, and may be the first or the last one
    // that makes adding possible.
    connect(found_, &QTableWidget::itemChanged, this, &DiscoveryDialog::updateButtons);
    connect(add_, &QPushButton::clicked, this, [this] {
        std::vector<DeviceAddress> devices;
        for (int row = 0; row < found_->rowCount(); ++row) {
            const QTableWidgetItem* take = found_->item(row, Take);
            // A device already in the list has a disabled tick cell and is passed over. The rest
            // go out with the values of the search that found them, the port as text: 161 becomes
            // "161".
            if (take && (take->flags() & Qt::ItemIsEnabled) && take->checkState() == Qt::Checked)
                devices.push_back(DeviceAddress{found_->item(row, Address)->text().toLatin1(), searchedCommunity_,
                                                QByteArray::number(searchedPort_)});
        }
        if (devices.empty())
            return;
        emit chosen(devices);
        hide();
    });
    resize(640, 460);
    updateButtons();
}

DiscoveryDialog::~DiscoveryDialog() = default;

void DiscoveryDialog::hideEvent(QHideEvent* event)
{
    // A closed window asks nothing more of the network.
    discovery_.stop();
    QDialog::hideEvent(event);
}

// Used for the answers that come from now on; rows already in the table keep the mark they were
// given.
void DiscoveryDialog::setListed(std::vector<DeviceAddress> listed)
{
    listed_ = std::move(listed);
}

QString DiscoveryDialog::status() const
{
    return status_->text();
}

void DiscoveryDialog::startSearch()
{
    const AddressRange range = ParseAddressRange(range_->text());
    // The last results are cleared only after both checks have passed, so a mistyped range or
    // community leaves the table as it was.
    if (!range.ok()) {
        status_->setText(range.error);
        range_->setFocus();
        return;
    }
    // Checked in the same UTF-8 bytes that are searched with and later emitted. No multi-byte
    // character contains the byte of a semicolon, so accented letters cannot trip the test.
    const QByteArray community = community_->text().toUtf8();
    if (community.isEmpty() || community.contains(';')) {
        status_->setText(QStringLiteral("A közösség (community) nem lehet üres, és nem tartalmazhat pontosvesszőt."));
        community_->setFocus();
        return;
    }
    searchedCommunity_ = community;
    searchedPort_ = port_->value();
    // Cleared before start(), so that no answer of the new search is counted or listed among those
    // of the last one.
    found_->setRowCount(0);
    others_.clear();
    thermometers_ = 0;
    progress_->setRange(0, int(range.addresses.size()));
    progress_->setValue(0);
    status_->setText(QStringLiteral("Keresés: %1 cím…").arg(range.addresses.size()));
    discovery_.start(range.addresses, searchedCommunity_, searchedPort_);
    // After start(), because it reads isRunning() to swap the search and stop buttons.
    updateButtons();
}

void DiscoveryDialog::onAnswered(const DiscoveredDevice& device)
{
    // Other devices get no row: their text waits in others_ until onFinished() adds it to the
    // status.
    if (!device.isThermometer()) {
        others_ << AnswerText(device);
        return;
    }
    ++thermometers_;
    // Zero stands for not listed. Any other number is shown as the line, so 3 gives "igen (3.
    // sor)" and a row that cannot be ticked.
    const int line = ListedLine(listed_, device.address, searchedPort_);
    // In address order, whichever answered first.
    int row = 0;
    // Compared as numbers, since as text an address ending in .12 would come before .5. With rows
    // ending in .5 and .20, an answer from .12 passes the first, stops at the second and goes in
    // as row 1.
    std::uint32_t shown = 0;
    while (row < found_->rowCount() && ParseIpv4(found_->item(row, Address)->text(), shown) && shown < device.address)
        ++row;
    // Each setItem() would emit itemChanged and run updateButtons() on a half-filled row; the call
    // at the end does it once. Only the widget's signals are blocked, so the model still tells the
    // view to redraw.
    const QSignalBlocker quiet(found_);
    found_->insertRow(row);
    auto* take = new QTableWidgetItem;
    // New devices start ticked, so adding without touching the table takes all of them. The
    // enabled flag is also what the add handler and updateButtons() test, so the three must agree.
    take->setFlags(Qt::ItemIsUserCheckable | (line ? Qt::NoItemFlags : Qt::ItemIsEnabled));
    take->setCheckState(line ? Qt::Unchecked : Qt::Checked);
    found_->setItem(row, Take, take);
    found_->setItem(row, Address, new QTableWidgetItem(Ipv4Text(device.address)));
    found_->setItem(row, Name, new QTableWidgetItem(DeviceSaid(device.name)));
    found_->setItem(row, Model, new QTableWidgetItem(DeviceSaid(device.model)));
    found_->setItem(row, Generation, new QTableWidgetItem(DeviceSaid(device.generation)));
    found_->setItem(row, Listed,
                    new QTableWidgetItem(line ? QStringLiteral("igen (%1. sor)").arg(line) : QString()));
    updateButtons();
}

void DiscoveryDialog::onFinished(bool stopped)
{
    // A stopped search gives the addresses it got through, such as 40 of 254; a completed one
    // gives the whole range.
    QString text = stopped ? QStringLiteral("Leállítva: %1 cím átnézve, %2 hőmérő.")
                                 .arg(discovery_.done())
                                 .arg(thermometers_)
                           : QStringLiteral("Kész: %1 cím, %2 hőmérő.").arg(discovery_.total()).arg(thermometers_);
    if (!others_.isEmpty())
        text += QStringLiteral("\nVálaszolt, de nem hőmérő:\n") + others_.join(QLatin1Char('\n'));
    status_->setText(text);
    updateButtons();
}

void DiscoveryDialog::updateButtons()
{
    const bool running = discovery_.isRunning();
    search_->setEnabled(!running);
    stop_->setEnabled(running);
    bool any = false;
    // One row that can be added is enough, so the loop ends at the first. Adding depends on the
    // ticks alone and is possible while a search is still running.
    for (int row = 0; row < found_->rowCount() && !any; ++row) {
        const QTableWidgetItem* take = found_->item(row, Take);
        any = take && (take->flags() & Qt::ItemIsEnabled) && take->checkState() == Qt::Checked;
    }
    add_->setEnabled(any);
}
