#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "qthistory/sql_history_store.h"
#include "sample_run.h"

// A run whose program is killed (SIGKILL, nothing flushed on the way out)
// right after a step was committed is found at the next start as
// interrupted, with every step up to that one.
class InterruptedRunTest : public QObject {
    Q_OBJECT

private slots:
    void killedAfterAStep_data() {
        QTest::addColumn<int>("stop");
        QTest::newRow("before any step") << -1;
        const auto steps = sampleRunSteps(1);
        for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
            QTest::newRow(steps[static_cast<std::size_t>(i)].name.c_str()) << i;
        }
    }
    void killedAfterAStep() {
        QFETCH(int, stop);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");

        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(HISTORY_WRITER), {path, QString::number(stop)});
        QVERIFY(writer.waitForStarted());
        // "run N" comes first, then "step 0", "step 1" …
        const QByteArray last =
            stop < 0 ? QByteArray("\n") : "step " + QByteArray::number(stop) + "\n";
        QByteArray said;
        // Waits for the line that says the step is committed, however long
        // a loaded machine takes.
        while (!said.contains(last)) {
            QVERIFY2(writer.state() == QProcess::Running || writer.bytesAvailable() > 0,
                     said.constData());
            writer.waitForReadyRead(1000);
            said += writer.readAllStandardOutput();
        }
        QCOMPARE(::kill(static_cast<pid_t>(writer.processId()), SIGKILL), 0);
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        const auto number = said.mid(4, said.indexOf('\n') - 4).toLongLong();
        QVERIFY(number > 0);

        auto store = SqlHistoryStore::openSqlite(path);
        QVERIFY2(store.ok(), store.ok() ? "" : store.error().c_str());
        QCOMPARE((*store)->closeInterruptedRuns().value(), 1);
        const auto run = (*store)->loadRun(number);
        QVERIFY(run.ok());
        QCOMPARE(run->verdict, RunVerdict::Interrupted);
        auto expected = sampleRunSteps(1);
        expected.resize(static_cast<std::size_t>(stop + 1));
        QCOMPARE(run->steps, expected);
        QCOMPARE(run->endedUtc, stop < 0 ? run->startedUtc : expected.back().endedUtc);
    }
};

QTEST_GUILESS_MAIN(InterruptedRunTest)
#include "interrupted_run_test.moc"
