#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QtDebug>

#include <signal.h>

#include <cstdint>

// tests/qthistory/history_writer at work: a program of its own with a run
// open in a history, stopped after a chosen step until the test kills it or
// lets it end the run.
class HistoryWriterProcess {
public:
    // Starts it on `database`, to stop after step `stop` (-1: right after the
    // run began), and waits until it has committed that much, however long
    // a loaded machine takes. False when it ended or failed before.
    bool startAndStop(const QString& database, int stop) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(HISTORY_WRITER), {database, QString::number(stop)});
        if (!process_.waitForStarted()) {
            qWarning() << "history_writer did not start:" << process_.errorString();
            return false;
        }
        // "run N" comes first, then "step 0", "step 1" …
        const QByteArray last =
            stop < 0 ? QByteArray("\n") : "step " + QByteArray::number(stop) + "\n";
        while (!said_.contains(last)) {
            if (process_.state() != QProcess::Running && process_.bytesAvailable() == 0) {
                qWarning() << "history_writer ended having said:" << said_;
                return false;
            }
            process_.waitForReadyRead(1000);
            said_ += process_.readAllStandardOutput();
        }
        return true;
    }

    // The number of the run it began.
    std::int64_t run() const { return said_.mid(4, said_.indexOf('\n') - 4).toLongLong(); }

    // SIGKILL: nothing flushed or closed on the way out.
    bool kill() {
        return ::kill(static_cast<pid_t>(process_.processId()), SIGKILL) == 0 &&
               process_.waitForFinished(-1) && process_.exitStatus() == QProcess::CrashExit;
    }

    // Lets it go on: it commits the rest of its steps and ends the run.
    bool endRun() {
        process_.closeWriteChannel();
        return process_.waitForFinished(-1) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

    ~HistoryWriterProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
    QByteArray said_;
};
