/*
 * Feeds a metrics page to the external promtool over standard input and reports its merged output
 * and exit code, and separately picks the sample lines out of a page's text.
 */
#include "promtool.h"

#include <QProcess>

PromtoolVerdict CheckWithPromtool(const QByteArray& page)
{
    PromtoolVerdict verdict;
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(10000)) {
        verdict.output = QStringLiteral("promtool could not be started (%1); scripts/install-deps.sh installs "
                                        "Debian's prometheus package, which has it")
                             .arg(promtool.errorString());
        return verdict;
    }
    promtool.write(page);
    // promtool reads its input to the end, so with the channel left open it would wait for more
    // until the time-out below.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000)) {
        promtool.kill();
        promtool.waitForFinished();
        verdict.output = QStringLiteral("promtool did not finish");
        return verdict;
    }
    verdict.ran = true;
    // After a crash the exit code means nothing, so -1 stands in and a crash can't pass for 0.
    verdict.exitCode = promtool.exitStatus() == QProcess::NormalExit ? promtool.exitCode() : -1;
    verdict.output = QString::fromUtf8(promtool.readAll());
    return verdict;
}

QList<QByteArray> SampleLines(const QByteArray& page)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : page.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << line;
    return lines;
}
