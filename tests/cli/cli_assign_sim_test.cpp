/*
 * Runs the real command as a child process, answers its prompts while it is still running, then
 * checks what it left behind. A Line holds the simulator, its control connection and the bench
 * file's folder; assign() starts the command on it and plays the Technician that a data row
 * describes. The test then compares the messages, the saved bench file and the modules on the
 * simulated line, in that order. The simulator has to be up before the command starts, and it
 * stays up after assign() so that later read commands can question the same modules.
 */
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include "bench/bench_file.h"
#include "control_client.h"
#include "finished_cli.h"
#include "sim_process.h"
#include "words/failure_words.h"

// gasbench-cli assign against gasbench-sim, with a technician who reads its
// standard error: plugs a new module in at station 1 through the simulator's
// control socket each time the command waits for one, and types each serial
// number once asked for it. The line holds a module the bench file names at
// 12 and one it does not at 13.

namespace {

using nlohmann::json;

constexpr int kRunMs = 120'000;
// This text and the next are counted in the command's standard error, so they must match its
// wording exactly.
constexpr const char* kWaiting = "waiting for the next module at station 1";
// The line break at the end is the form the question takes when the input is not a terminal, as
// with the pipe used here.
constexpr const char* kAsked = "(an empty line: none):\n";

struct Line {
    // Members are destroyed in reverse order, so the control connection goes before the simulator
    // it talks to.
    SimProcess sim;
    ControlClient control;
    QTemporaryDir dir;

    bool start() {
        const QString socket = sim.config.path() + "/valve";
        // The && also fixes the order: the connection is tried only once the simulator has
        // started.
        return sim.start({"--port", "1", "--address", "12,13", "--control", socket}) &&
               control.connect(socket);
    }

    void startCli(QProcess& cli, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the command at the simulator's own configuration folder; the rest of the
        // environment is inherited.
        environment.insert("XDG_CONFIG_HOME", sim.config.path());
        cli.setProcessEnvironment(environment);
        cli.start(GASBENCH_CLI, arguments);
    }

    Finished run(const QStringList& arguments) const {
        QProcess cli;
        startCli(cli, arguments);
        return finish(cli);
    }

    // The :: is needed because inside the struct the plain name finds this one-argument member,
    // not the shared function.
    static Finished finish(QProcess& cli) { return ::finish(cli, kRunMs); }
};

// What the technician does: `plugs` modules, each once the command waits for
// one; each serial number typed once asked, and when none is left, the
// input closed (Ctrl+D); Ctrl+C at the `stopAt`-th wait or question
// (0: never).
struct Technician {
    // The test fills these fields by position, so their order must stay as it is.
    int plugs = 0;
    QStringList serials;
    int stopAtWait = 0;
    int stopAtQuestion = 0;
};

// The technician is taken by value: plugs and serials are used up as the run goes on, and the
// caller still needs its own list for the checks.
Finished assign(Line& line, const QStringList& arguments, Technician technician) {
    QProcess cli;
    line.startCli(cli, arguments);
    // waitForReadyRead() watches the current read channel only, so without this it would wait for
    // standard output and not for the prompts.
    cli.setReadChannel(QProcess::StandardError);
    Finished finished;
    int waitsSeen = 0;
    int questionsSeen = 0;
    QElapsedTimer running;
    running.start();
    while (cli.state() != QProcess::NotRunning && running.elapsed() < kRunMs) {
        cli.waitForReadyRead(200);
        finished.err += cli.readAllStandardError();
        // Counts over all the text so far and not just the newest piece, so a prompt split between
        // two reads is still found, and waitsSeen keeps each one from being answered twice.
        for (; waitsSeen < int(finished.err.count(kWaiting)); ++waitsSeen) {
            // Waits are numbered from 1, so 0 matches none. With stopAtWait 2 and one plug, the
            // first wait gets the module and the second gets SIGINT.
            if (waitsSeen + 1 == technician.stopAtWait) {
                ::kill(pid_t(cli.processId()), SIGINT);
            } else if (technician.plugs > 0) {
                --technician.plugs;
                // A failed plug is only logged; the run goes on, and the checks in the test show
                // the result.
                if (!line.control.send("plug COM1 1\n") || line.control.answer() != "ok") {
                    qWarning() << "the module was not plugged in";
                }
            }
        }
        for (; questionsSeen < int(finished.err.count(kAsked)); ++questionsSeen) {
            if (questionsSeen + 1 == technician.stopAtQuestion) {
                ::kill(pid_t(cli.processId()), SIGINT);
            } else if (technician.serials.isEmpty()) {
                // Closing the input is how the command sees the end of input; an empty line would
                // mean a module without a serial number.
                cli.closeWriteChannel();
            } else {
                cli.write((technician.serials.takeFirst() + "\n").toUtf8());
            }
        }
    }
    finished.out = cli.readAllStandardOutput();
    Finished ended = Line::finish(cli);
    // What was read above goes in front of whatever finish() still collects, so neither stream
    // loses its beginning.
    ended.out = finished.out + ended.out;
    ended.err = finished.err + ended.err;
    return ended;
}

}  // namespace

class CliAssignSimTest : public QObject {
    Q_OBJECT

private slots:
    void newModulesGetTheFreeStations_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("plugs");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<int>("stopAtWait");
        QTest::addColumn<int>("stopAtQuestion");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("stations");
        QTest::addColumn<QString>("said");
        // The search starts at 11, which is free; 12 belongs to the file's module and 13 answers
        // on the line, so the next two modules get 14 and 15.
        QTest::newRow("three, ended by the count")
            << QStringList{"--count", "3"} << 3 << QStringList{"SN-0011", "SN-0014", "SN-0015"} << 0
            << 0 << 0 << QList<int>{11, 14, 15} << "done: 3 modules moved";
        // The second question finds the list empty and closes the input, yet the module already
        // moved to 14 stays there and is saved without a serial number.
        QTest::newRow("two, the second's serial number not given: the end of input")
            << QStringList{} << 2 << QStringList{"SN-0011"} << 0 << 0 << 0 << QList<int>{11, 14}
            << "the end of input: 2 modules moved";
        QTest::newRow("one, then Ctrl+C while waiting for the next")
            << QStringList{} << 1 << QStringList{"SN-0011"} << 2 << 0 << 0 << QList<int>{11}
            << "stopped: 1 module moved";
        // The status is 1 because only one of the two modules asked for by --count was moved.
        QTest::newRow("one, Ctrl+C when asked its serial number: kept without one")
            << QStringList{"--count", "2"} << 2 << QStringList{} << 0 << 1 << 1 << QList<int>{11}
            << "stopped: 1 module moved";
    }
    void newModulesGetTheFreeStations() {
        QFETCH(QStringList, options);
        QFETCH(int, plugs);
        QFETCH(QStringList, serials);
        QFETCH(int, stopAtWait);
        QFETCH(int, stopAtQuestion);
        QFETCH(int, status);
        QFETCH(QList<int>, stations);
        QFETCH(QString, said);
        Line line;
        QVERIFY(line.start());
        const std::string file = line.dir.filePath("bench.json").toStdString();
        Bench bench;
        bench.lines = {{"COM1", 9600, {}}};
        // Station 13 is left out here although it answers on the line, so the command can learn
        // that it is taken only by asking.
        bench.modules = {{"COM1", 12, "SN-0012", std::nullopt, {}}};
        QVERIFY(saveBench(file, bench));

        const Finished run = assign(line,
                                    QStringList{"assign", "--port", "COM1", "--first", "11",
                                                "--bench", QString::fromStdString(file)} +
                                        options,
                                    {plugs, serials, stopAtWait, stopAtQuestion});

        QVERIFY2(run.normalExit, run.err.constData());
        QVERIFY2(run.exitCode == status, run.err.constData());
        QVERIFY2(run.err.contains(said.toUtf8()), run.err.constData());
        // Past 12, which the file gives its module, 13 was asked and found taken.
        QCOMPARE(run.err.contains("station 12 is taken"), false);
        // A single module goes to 11 and the search stops there; a second one has to get past 13
        // to reach 14.
        QCOMPARE(run.err.contains("station 13 is taken"), stations.size() > 1);
        QString moved;
        for (const int station : stations) {
            moved += QString("站号 station 1 -> %1\n").arg(station);
        }
        QVERIFY2(QString::fromUtf8(run.out).startsWith(moved), run.out.constData());

        // In the file, beside the module it had, each with its serial number if given.
        const Result<Bench> after = loadBench(file);
        QVERIFY2(after, after ? "" : inEnglish(after.failure()).c_str());
        Bench expected = bench;
        // Serial numbers pair with stations by position. With stations 11 and 14 and only SN-0011
        // given, index 1 is past the list and the module at 14 is expected without one.
        for (qsizetype i = 0; i < stations.size(); ++i) {
            expected.modules.push_back(
                {"COM1",
                 std::uint8_t(stations[i]),
                 i < serials.size() ? std::optional(serials[i].toStdString()) : std::nullopt,
                 std::nullopt,
                 {}});
        }
        QVERIFY(*after == expected);

        // On the line: each at its station, none left at the factory's.
        for (const int station : stations) {
            const Finished read = line.run({"read", "--station", QString::number(station)});
            QVERIFY2(read.exitCode == 0, read.err.constData());
        }
        // No answer is expected here, so the short timeout and the lack of retries keep the
        // failing read brief.
        const Finished factory =
            line.run({"read", "--station", "1", "--timeout", "50", "--retries", "0"});
        QCOMPARE(factory.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(CliAssignSimTest)
#include "cli_assign_sim_test.moc"
