#include "app/program.h"
#include "core/quiet_qt_messages.h"
#include "metrics/metrics_endpoint.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <memory>

namespace {

void PrintError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);

    QCommandLineParser parser;
    const QCommandLineOption metricsOption(
        QStringLiteral("metrics"),
        QStringLiteral("Serves the latest readings for Prometheus at http://ADDRESS:PORT/metrics; "
                       "\":PORT\" listens on 127.0.0.1 only."),
        QStringLiteral("ADDRESS:PORT"));
    parser.addOption(metricsOption);
    parser.process(app);
    MetricsAddress metricsAddress;
    if (parser.isSet(metricsOption)) {
        metricsAddress = ParseMetricsAddress(parser.value(metricsOption));
        if (!metricsAddress.ok()) {
            PrintError(metricsAddress.error);
            return 2;
        }
    }

    // The configuration files and the log folder are found in the folder the
    // program was started in.
    Program program(QDir::currentPath());
    std::unique_ptr<MetricsEndpoint> metrics;
    if (parser.isSet(metricsOption)) {
        metrics = std::make_unique<MetricsEndpoint>(program.state, program.clock);
        metrics->Watch(program.form.Poll(), program.form.Timer1);
        if (!metrics->Listen(metricsAddress)) {
            PrintError(QStringLiteral("A --metrics kiszolgáló nem indítható: %1").arg(metrics->ErrorText()));
            return 1;
        }
    }
    program.form.show();
    return QApplication::exec();
}
