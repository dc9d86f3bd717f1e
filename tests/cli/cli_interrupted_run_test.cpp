#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "history_writer_process.h"

// gasbench-cli history on a bench whose history another program writes
// (history_writer, a program of its own with a run open): the run is shown
// as running while that program is at work, and as interrupted once it was
// killed.

namespace {

using nlohmann::json;

struct Listed {
    int exitCode = -1;
    std::string verdict;  // of the newest run
    QString err;
};

}  // namespace

class CliInterruptedRunTest : public QObject {
    Q_OBJECT

    QTemporaryDir data;  // XDG_DATA_HOME

    QString database() const { return data.filePath("gasbench/history.sqlite"); }

    Listed history() const {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", data.path());
        cli.setProcessEnvironment(environment);
        cli.start(GASBENCH_CLI, {"history", "--json"});
        Listed listed;
        if (!cli.waitForFinished(-1) || cli.exitStatus() != QProcess::NormalExit) {
            qWarning() << "gasbench-cli did not end:" << cli.errorString();
            return listed;
        }
        listed.exitCode = cli.exitCode();
        listed.err = QString::fromUtf8(cli.readAllStandardError());
        const json runs = json::parse(cli.readAllStandardOutput().toStdString())["runs"];
        listed.verdict = runs.empty() ? "" : runs[0]["verdict"].get<std::string>();
        return listed;
    }

private slots:
    void aKilledProgramsRunIsShownInterrupted() {
        HistoryWriterProcess writer;
        QVERIFY(writer.startAndStop(database(), 1));

        Listed listed = history();
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.verdict, std::string("running"));
        QVERIFY2(!listed.err.contains("interrupted"), qPrintable(listed.err));

        QVERIFY(writer.kill());
        listed = history();
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.verdict, std::string("interrupted"));
        QVERIFY2(listed.err.contains("marked 1 run(s) interrupted"), qPrintable(listed.err));

        // Said once, when it was closed.
        listed = history();
        QCOMPARE(listed.verdict, std::string("interrupted"));
        QCOMPARE(listed.err, QString());
    }
};

QTEST_GUILESS_MAIN(CliInterruptedRunTest)
#include "cli_interrupted_run_test.moc"
