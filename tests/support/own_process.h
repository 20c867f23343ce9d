#pragma once

#include <QProcess>

// A process a test starts, ended when the test ends: asked to terminate,
// then killed if it does not.
struct OwnProcess {
    QProcess process;

    ~OwnProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};
