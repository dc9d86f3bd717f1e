#pragma once

#include <QByteArray>
#include <QDebug>
#include <QProcess>

// How a gasbench-cli the test started ended, and what it printed.
struct Finished {
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to `ms` for it to end; one that does not is told and reads as
// not having exited normally.
inline Finished finish(QProcess& cli, int ms) {
    Finished finished;
    if (!cli.waitForFinished(ms) && cli.state() != QProcess::NotRunning) {
        qWarning() << "gasbench-cli did not end:" << cli.errorString();
        return finished;
    }
    finished.normalExit = cli.exitStatus() == QProcess::NormalExit;
    finished.exitCode = cli.exitCode();
    finished.out = cli.readAllStandardOutput();
    finished.err = cli.readAllStandardError();
    return finished;
}
