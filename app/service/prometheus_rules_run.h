#pragma once

#include "core/path_bytes.h"

#include <QByteArray>
#include <QString>

// --prometheus-rules: the folder's riasztas.ini, config.ini's period and the
// monitor's name made into a Prometheus rule file.
struct PrometheusRulesOutcome {
    int status = 0;
    QByteArray rules;     // the YAML, for standard output
    QString messages;     // lines for standard error: why nothing was made, or what of the limits was left out
};

// instanceName: --instance-name, or empty for beallitasok.ini's name.
PrometheusRulesOutcome RunPrometheusRules(const PathBytes& folder, const QString& instanceName);
