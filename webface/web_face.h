#pragma once

#include "core/clock.h"
#include "http/listen_address.h"
#include "web/web_config.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Monitor;
class WebEndpoint;

// The status page, its API and /metrics as a face of the running monitor,
// as the window is one: it subscribes to the monitor's signals, keeps what
// the page and /metrics show from the values they carry, and calls the
// monitor's few commands (acknowledge, silence) for the API. The monitor
// knows nothing of it.
class WebFace final : public QObject {
    Q_OBJECT
public:
    // The clocks are the monitor's: they time the polls for /metrics.
    WebFace(Monitor& monitor, const Clock& wall, const MonotonicClock& monotonic, QObject* parent = nullptr);
    ~WebFace() override;

    // Serves the page, its API and /metrics at the address, with the TLS
    // and passwords of the web configuration when given, showing what the
    // monitor has told so far and following it from then on. False, with
    // the reason in *error and the address and what to do in *detail, when
    // it cannot be listened on; nothing is then served or followed.
    bool listen(const ListenAddress& where, const std::optional<WebConfig>& config, QString* error = nullptr,
                QString* detail = nullptr);
    // Takes another web configuration: its TLS for new connections, its
    // passwords for new requests. False, with the reason in *error and the
    // server as it was, when its certificate or key cannot be used or
    // nothing is served.
    bool reconfigure(const std::optional<WebConfig>& config, QString* error = nullptr);

    bool isServing() const { return serving_; }
    // The port served on; 0 when nothing is.
    quint16 port() const;
    // The address served on ("127.0.0.1:9464", "[::1]:9464"); empty when
    // nothing is.
    QString address() const;
    // Whether it is served with TLS (https).
    bool isTls() const { return tls_; }

private:
    void follow();
    void configureBoard();
    void updateAlarmMetrics();
    void updateSilenceMetrics();
    void showLimits();

    Monitor& monitor_;
    const Clock& wall_;
    const MonotonicClock& monotonic_;
    std::unique_ptr<WebEndpoint> endpoint_;
    QString address_;
    bool tls_ = false;
    bool serving_ = false;
    qint64 pollStartedAt_ = 0;   // monotonic ms, for the poll's duration
};
