#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <unistd.h>

#include "pseudo_terminal.h"

namespace {

// How long a wait for the program to start, write or end may take: the
// machine's cores are shared, so be generous.
constexpr int kWaitMs = 15000;

// The program as a user starts it from a terminal, with a configuration
// folder of its own. Without a display: a run that tried to open its window
// would end in Qt's "could not connect to display" abort, not with the status
// of its options.
class Program {
public:
    QTemporaryDir config;
    QProcess process;

    void start(const QStringList& arguments, const QStringList& wrapper = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        environment.insert("XDG_CONFIG_HOME", config.path());
        // The history it opens at start, away from the user's own.
        environment.insert("XDG_DATA_HOME", config.path());
        process.setProcessEnvironment(environment);
        if (wrapper.isEmpty()) {
            process.start(GASBENCH_PROGRAM, arguments);
        } else {
            process.start(wrapper.first(),
                          wrapper.mid(1) + QStringList{GASBENCH_PROGRAM} + arguments);
        }
    }

    QString out() { return QString::fromLocal8Bit(process.readAllStandardOutput()); }
    QString err() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }
};

}  // namespace

class ProgramOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void endsWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");  // PTY: a pseudo-terminal's path
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");    // the first line of the output
        QTest::addColumn<QString>("error");  // all of standard error

        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "gasbench " GASBENCH_VERSION << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "Usage: " GASBENCH_PROGRAM " [options]"
                                << "";
        QTest::newRow("--link") << QStringList{"--link", "COM2=PTY"} << 0 << "COM2 -> PTY"
                                << "";
        QTest::newRow("--ports") << QStringList{"--ports"} << 0 << "The window opens:"
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "gasbench: Unknown option 'bogus'.\n";
        QTest::newRow("bad value") << QStringList{"--unlink", "COM26"} << 2 << ""
                                   << "gasbench: --unlink: 'COM26' is not a port of the window "
                                      "(COM1 to COM25)\n";
        QTest::newRow("nothing to unlink") << QStringList{"--unlink", "COM2"} << 1 << ""
                                           << "gasbench: --unlink: COM2 has no link\n";
        QTest::newRow("--history with a password")
            << QStringList{"--history", "postgresql://bench:s3cret@db.example/gas"} << 2 << ""
            << QStringLiteral(
                   "gasbench: --history: the history address postgresql://bench@db.example/gas "
                   "cannot be used: the address must not hold a password; put the password in "
                   "~/.pgpass or in the environment variable PGPASSWORD\n");
    }
    void endsWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, error);
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        const QString ptyPath = QString::fromStdString(pty.path());
        arguments.replaceInStrings("PTY", ptyPath);
        out.replace("PTY", ptyPath);

        Program program;
        program.start(arguments);
        QVERIFY(program.process.waitForFinished(kWaitMs));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        const QString err = program.err();
        QCOMPARE(err, error);
        QCOMPARE(program.process.exitCode(), status);
        QCOMPARE(program.out().section('\n', 0, 0), out);
    }

    void saysWhyADeviceMayNotBeOpened() {
        if (geteuid() != 0) {
            QSKIP("needs root, to start the program as a user who may not open the device");
        }
        // The pseudo-terminal belongs to root alone, as /dev/ttyUSB0 belongs
        // to the dialout group: user nobody may not open it.
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        Program program;
        const QString ports = program.config.filePath("gasbench/ports");
        QVERIFY(QDir().mkpath(ports));
        QVERIFY(QFile::link(QString::fromStdString(pty.path()), ports + "/COM1"));
        for (const QString& folder :
             {program.config.path(), program.config.filePath("gasbench"), ports}) {
            QVERIFY(QFile::setPermissions(
                folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther));
        }

        program.start({}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           "/usr/bin/env", "QT_QPA_PLATFORM=offscreen", "HOME=/tmp"});
        QVERIFY(program.process.waitForStarted(kWaitMs));
        const QString expected = QStringLiteral("gasbench: cannot open %1: Permission denied")
                                     .arg(QString::fromStdString(pty.path()));
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.err()).split('\n').contains(expected), kWaitMs);
        // The line is all it adds: the window goes on as when the port is held.
        QCOMPARE(program.process.state(), QProcess::Running);
        QCOMPARE(err.count("cannot open"), 1);
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(kWaitMs));
    }

    void saysNothingOfADeviceAnotherProgramHolds() {
        // The window's message covers that case; the line is only for the
        // reason the window cannot give.
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        QSerialPort holder(QString::fromStdString(pty.path()));
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        Program program;
        const QString ports = program.config.filePath("gasbench/ports");
        QVERIFY(QDir().mkpath(ports));
        QVERIFY(QFile::link(QString::fromStdString(pty.path()), ports + "/COM1"));

        // The record starts once start-up has tried COM1: by the time its
        // header is in the file, any line about COM1 has been written.
        const QString record = program.config.filePath("record.csv");
        program.start({"--log", record}, {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen"});
        QVERIFY(program.process.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, kWaitMs);
        QCOMPARE(program.process.state(), QProcess::Running);
        // Once it has ended, all it wrote before the header has been read.
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(kWaitMs));
        QVERIFY2(!program.err().contains("cannot open"), "a line for a device that is held");
    }
};

QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "program_options_test.moc"
