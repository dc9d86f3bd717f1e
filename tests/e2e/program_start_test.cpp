#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <termios.h>

#include <optional>
#include <string_view>

#include "pseudo_terminal.h"

namespace {

// How long a check that the program goes on running watches it: a crash on
// what it was just given would have ended it by then.
constexpr int kQuietMs = 300;

// How long a wait for the program to start, set its line or end may take:
// the machine's cores are shared, so be generous.
constexpr int kWaitMs = 15000;

// The CSV record's first line; once it is in the file, start-up is over.
constexpr char kRecordHeader[] = "\xEF\xBB\xBF时间,事件,站号,";

// A pseudo-terminal for COM1: the program opens the slave by its path, the
// test reads the line settings and plays the module on the master.
class Pty : public PseudoTerminal {
public:
    QString path() const { return QString::fromStdString(PseudoTerminal::path()); }

    // Puts the line at some other setting than the program's, so that finding
    // 9600 8N1 later shows that the program set it.
    bool setLine(speed_t speed, tcflag_t character) {
        termios line{};
        if (tcgetattr(slaveFd(), &line) != 0) {
            return false;
        }
        cfmakeraw(&line);
        line.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
        line.c_cflag |= character;
        cfsetispeed(&line, speed);
        cfsetospeed(&line, speed);
        return tcsetattr(slaveFd(), TCSANOW, &line) == 0;
    }

    // The line as the master sees it, in the form "9600 8N1".
    QString lineText() const {
        const termios seen = line();
        const std::optional<int> baud = baudSeen();
        const QString speed = baud ? QString::number(*baud) : QStringLiteral("other");
        QString bits = "?";
        switch (seen.c_cflag & CSIZE) {
            case CS5:
                bits = "5";
                break;
            case CS6:
                bits = "6";
                break;
            case CS7:
                bits = "7";
                break;
            case CS8:
                bits = "8";
                break;
            default:
                break;
        }
        const QString parity = (seen.c_cflag & PARENB) == 0 ? "N"
                               : (seen.c_cflag & PARODD)    ? "O"
                                                            : "E";
        const QString stop = (seen.c_cflag & CSTOPB) ? "2" : "1";
        return speed + " " + bits + parity + stop;
    }

    bool send(const QByteArray& bytes) const {
        return PseudoTerminal::send(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
};

bool startsWith(const QString& path, const char* text) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().startsWith(text);
}

// The program, started as the user starts it, with COM1 wherever the test
// links it in a configuration folder of its own.
class Program {
public:
    QTemporaryDir config;
    QProcess process;

    bool linkCom1(const QString& target) {
        const QString ports = config.filePath("gasbench/ports");
        return QDir().mkpath(ports) && QFile::link(target, ports + "/COM1");
    }

    bool start(const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.path());
        // The history it opens at start, away from the user's own.
        environment.insert("XDG_DATA_HOME", config.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(GASBENCH_PROGRAM, arguments);
        return process.waitForStarted(kWaitMs);
    }

    // Asks it to stop as the system does at shutdown; true when it has ended.
    bool terminate() {
        process.terminate();
        return process.waitForFinished(kWaitMs);
    }

    QString errors() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }
};

}  // namespace

class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    void opensCom1At9600_8N1_data() {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("character");  // size, parity and stop bits set before
        QTest::addColumn<QString>("before");

        // A pseudo-terminal always carries 8 bits without parity, whatever is
        // asked of it: only the speed and the stop bits can show the program's
        // own setting here.
        QTest::newRow("from 19200 8N1") << int(B19200) << int(CS8) << QString("19200 8N1");
        QTest::newRow("from 2400 8N2") << int(B2400) << int(CS8 | CSTOPB) << QString("2400 8N2");
        QTest::newRow("from 4800 7E2, carried as 8N2")
            << int(B4800) << int(CS7 | PARENB | CSTOPB) << QString("4800 8N2");
    }

    void opensCom1At9600_8N1() {
        QFETCH(int, speed);
        QFETCH(int, character);
        QFETCH(QString, before);

        Pty pty;
        QVERIFY(pty.valid());
        QVERIFY(pty.setLine(speed_t(speed), tcflag_t(character)));
        QCOMPARE(pty.lineText(), before);

        Program program;
        QVERIFY(program.linkCom1(pty.path()));
        QVERIFY2(program.start(), qPrintable(program.process.errorString()));

        QTRY_COMPARE_WITH_TIMEOUT(pty.lineText(), QStringLiteral("9600 8N1"), kWaitMs);

        // The program reads what arrives on COM1 (bytes before any request
        // are counted and shown, nothing more) and goes on running.
        QVERIFY(pty.send(QByteArray::fromHex("0203087B4E2000")));
        // Start-up sets the line; the event loop that reads it runs only once
        // the window is up, which on a loaded machine takes a while.
        QTRY_COMPARE_WITH_TIMEOUT(pty.waitingOnSlave(), std::optional<int>(0), kWaitMs);
        QTest::qWait(kQuietMs);  // that it keeps running: nothing to wait for

        QCOMPARE(program.process.state(), QProcess::Running);

        QVERIFY2(program.terminate(), "the program did not end on SIGTERM");
    }

    void opensCom1AgainAfterBeingTerminated() {
        // A program ended by a signal leaves its port's lock file behind; the
        // next run must not take that for another program holding COM1.
        Pty pty;
        QVERIFY(pty.valid());
        Program first;
        QVERIFY(first.linkCom1(pty.path()));
        QVERIFY(first.start());
        QTRY_COMPARE_WITH_TIMEOUT(pty.lineText(), QStringLiteral("9600 8N1"), kWaitMs);
        QVERIFY(first.terminate());

        QVERIFY(pty.setLine(B19200, CS8));
        QCOMPARE(pty.lineText(), QStringLiteral("19200 8N1"));
        Program second;
        QVERIFY(second.linkCom1(pty.path()));
        QVERIFY(second.start());
        QTRY_COMPARE_WITH_TIMEOUT(pty.lineText(), QStringLiteral("9600 8N1"), kWaitMs);
        QVERIFY(second.terminate());
    }

    void startsWithoutCom1_data() {
        QTest::addColumn<QString>("com1");

        QTest::newRow("link points nowhere") << "nowhere";
        QTest::newRow("not a terminal") << "plain file";
        QTest::newRow("held by another program") << "held";
    }

    void startsWithoutCom1() {
        QFETCH(QString, com1);

        Program program;
        Pty pty;
        QSerialPort holder;
        if (com1 == "nowhere") {
            QVERIFY(program.linkCom1(program.config.filePath("no-such-device")));
        } else if (com1 == "plain file") {
            QFile file(program.config.filePath("plain"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a serial line");
            file.close();
            QVERIFY(program.linkCom1(file.fileName()));
        } else {
            QVERIFY(pty.valid());
            holder.setPortName(pty.path());
            QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
            QVERIFY(holder.setBaudRate(19200));
            QCOMPARE(pty.lineText(), QStringLiteral("19200 8N1"));
            QVERIFY(program.linkCom1(pty.path()));
        }

        // The record starts once start-up is over: its header shows how far
        // the program has got.
        const QString record = program.config.filePath("record.csv");
        QVERIFY2(program.start({"--log", record}), qPrintable(program.process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(startsWith(record, kRecordHeader), kWaitMs);
        QTest::qWait(kQuietMs);  // that it keeps running: nothing to wait for
        QVERIFY2(program.process.state() == QProcess::Running, qPrintable(program.errors()));
        if (com1 == "held") {
            // The other program's line is left as it set it.
            QCOMPARE(pty.lineText(), QStringLiteral("19200 8N1"));
        }
        QVERIFY2(program.terminate(), "the program did not end on SIGTERM");
    }

    void startsTheTrendWindowAndRecording_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("writable");
        QTest::newRow("a new file") << "record.csv" << true;
        QTest::newRow("a full disk") << "/dev/full" << false;
    }

    // --trend opens the trend window and --log starts the record at start-up;
    // a record that cannot be written is a message, and the program runs on.
    void startsTheTrendWindowAndRecording() {
        QFETCH(QString, file);
        QFETCH(bool, writable);
        Pty pty;
        QVERIFY(pty.valid());
        Program program;
        QVERIFY(program.linkCom1(pty.path()));
        const QString path = writable ? program.config.filePath(file) : file;
        QVERIFY(program.start({"--trend", "--log", path}));
        QTRY_COMPARE_WITH_TIMEOUT(pty.lineText(), QStringLiteral("9600 8N1"), kWaitMs);
        if (writable) {
            QTRY_VERIFY_WITH_TIMEOUT(startsWith(path, kRecordHeader), kWaitMs);
        }
        QTest::qWait(kQuietMs);  // that it keeps running: nothing to wait for
        QVERIFY2(program.process.state() == QProcess::Running, qPrintable(program.errors()));
        QVERIFY2(program.terminate(), "the program did not end on SIGTERM");
    }
};

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_test.moc"
