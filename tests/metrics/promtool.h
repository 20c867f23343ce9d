#pragma once

#include <QByteArray>
#include <QString>

// What Prometheus' own checker says of a metrics page.
struct PromtoolVerdict {
    bool ran = false;      // false when promtool could not be started
    int exitCode = -1;     // 0: the page parses and passes the checker's lint
    QString output;
};

// Runs `promtool check metrics` on the page (promtool comes with Debian's
// "prometheus" package, which scripts/install-deps.sh installs).
PromtoolVerdict CheckWithPromtool(const QByteArray& page);

// The sample lines of a page: every line that is not a comment.
QList<QByteArray> SampleLines(const QByteArray& page);
