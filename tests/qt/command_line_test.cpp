#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <filesystem>
#include <optional>

#include "pseudo_terminal.h"
#include "qt/command_line.h"
#include "qtserial/port_listing.h"

namespace fs = std::filesystem;

// Each row runs one command line against a port folder of its own, with two
// pseudo-terminals standing for adapters. In the rows, PTY and OTHER are their
// paths, ROOT the temporary configuration folder.
class CommandLineTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> root_;
    std::optional<PseudoTerminal> pty_;
    std::optional<PseudoTerminal> other_;

    QString expand(QString text) const {
        return text.replace("OTHER", QString::fromStdString(other_->path()))
            .replace("PTY", QString::fromStdString(pty_->path()))
            .replace("ROOT", root_->path());
    }
    fs::path ports() const { return fs::path(root_->path().toStdString()) / "gasbench" / "ports"; }

    // "COM1=PTY COM2=OTHER": the links in the port folder, in order.
    QString links() const {
        QStringList found;
        if (fs::exists(ports())) {
            for (const auto& entry : fs::directory_iterator(ports())) {
                found << QString::fromStdString(entry.path().filename().string() + "=" +
                                                fs::read_symlink(entry.path()).string());
            }
        }
        found.sort();
        return found.join(' ');
    }

    // Reads the command line as the program at /usr/bin/gasbench would, with
    // the placeholders of a row expanded; what it printed lands in out and err.
    CommandLine read(QStringList arguments, QString& out, QString& err) const {
        for (QString& argument : arguments) {
            argument = expand(argument);
        }
        arguments.prepend("/usr/bin/gasbench");
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        CommandLine command = readCommandLine(arguments, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return command;
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName("gasbench");
        QCoreApplication::setApplicationVersion("9.8");
    }

    void init() {
        root_.emplace();
        QVERIFY(root_->isValid());
        qputenv("XDG_CONFIG_HOME", root_->path().toLocal8Bit());
        pty_.emplace();
        other_.emplace();
        QVERIFY(pty_->valid() && other_->valid());
    }

    void cleanup() {
        pty_.reset();
        other_.reset();
        root_.reset();
    }

    void run_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("before");  // links made first, "COM2=ROOT/gone"
        QTest::addColumn<int>("status");          // -1: the window opens
        QTest::addColumn<QStringList>("out");  // lines that must be in the output; none: no output
        QTest::addColumn<QString>("error");    // the one line on standard error, or none
        QTest::addColumn<QString>("after");    // the links afterwards

        const QStringList none;
        QTest::newRow("no options: the window") << none << none << -1 << none << ""
                                                << "";
        QTest::newRow("no options: links stay")
            << none << QStringList{"COM1=PTY"} << -1 << none << ""
            << "COM1=PTY";

        QTest::newRow("--help") << QStringList{"--help"} << none << 0
                                << QStringList{"  -h, --help            Show this help.",
                                               "  --link <COMn=DEVICE>  Make COMn open DEVICE (a "
                                               "link in the port folder),",
                                               "  --unlink <COMn>       Remove COMn's link: "
                                               "COMn is /dev/ttyS(n-1) again."}
                                << ""
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << none << 0
                            << QStringList{"  -h, --help            Show this help."} << ""
                            << "";
        QTest::newRow("--help does nothing else")
            << QStringList{"--link", "COM1=PTY", "--help"} << none << 0
            << QStringList{"  -h, --help            Show this help."} << ""
            << "";
        QTest::newRow("--version")
            << QStringList{"--version"} << none << 0 << QStringList{"gasbench 9.8"} << ""
            << "";
        QTest::newRow("-v") << QStringList{"-v"} << none << 0 << QStringList{"gasbench 9.8"} << ""
                            << "";

        QTest::newRow("--ports")
            << QStringList{"--ports"}
            << QStringList{"COM1=PTY", "COM2=ROOT/gone", "COM25=ROOT/by-id/adapter"} << 0
            << QStringList{"The window opens:", "  COM1   PTY (linked)",
                           "  COM2   nothing (linked to ROOT/gone, which is not there)",
                           "  COM25  OTHER (linked as ROOT/by-id/adapter)"}
            << ""
            << "COM1=PTY COM25=ROOT/by-id/adapter COM2=ROOT/gone";

        QTest::newRow("--link") << QStringList{"--link", "COM1=PTY"} << none << 0
                                << QStringList{"COM1 -> PTY"} << ""
                                << "COM1=PTY";
        QTest::newRow("--link=") << QStringList{"--link=COM1=PTY"} << none << 0
                                 << QStringList{"COM1 -> PTY"} << ""
                                 << "COM1=PTY";
        QTest::newRow("--link replaces")
            << QStringList{"--link", "COM1=OTHER"} << QStringList{"COM1=PTY"} << 0
            << QStringList{"COM1 -> OTHER"} << ""
            << "COM1=OTHER";
        QTest::newRow("--link twice")
            << QStringList{"--link", "COM2=PTY", "--link", "COM25=OTHER"} << none << 0
            << QStringList{"COM2 -> PTY", "COM25 -> OTHER"} << ""
            << "COM25=OTHER COM2=PTY";
        QTest::newRow("--link then --unlink")
            << QStringList{"--link", "COM1=PTY", "--unlink", "COM1"} << none << 0
            << QStringList{"COM1 -> PTY", "COM1 unlinked: it is /dev/ttyS0 again"} << ""
            << "";
        QTest::newRow("--unlink then --link")
            << QStringList{"--unlink", "COM1", "--link", "COM1=OTHER"} << QStringList{"COM1=PTY"}
            << 0 << QStringList{"COM1 unlinked: it is /dev/ttyS0 again", "COM1 -> OTHER"} << ""
            << "COM1=OTHER";
        QTest::newRow("--unlink") << QStringList{"--unlink", "COM3"}
                                  << QStringList{"COM1=PTY", "COM3=OTHER"} << 0
                                  << QStringList{"COM3 unlinked: it is /dev/ttyS2 again"} << ""
                                  << "COM1=PTY";

        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << none << 2 << none << "gasbench: Unknown option 'bogus'."
            << "";
        QTest::newRow("single dash") << QStringList{"-ports"} << none << 2 << none
                                     << "gasbench: Unknown options: p, o, r, t, s."
                                     << "";
        QTest::newRow("stray argument")
            << QStringList{"COM1"} << none << 2 << none << "gasbench: unexpected argument 'COM1'"
            << "";
        QTest::newRow("flag with a value") << QStringList{"--ports=all"} << none << 2 << none
                                           << "gasbench: Unexpected value after '--ports'."
                                           << "";
        QTest::newRow("--link without a value") << QStringList{"--link"} << none << 2 << none
                                                << "gasbench: Missing value after '--link'."
                                                << "";
        QTest::newRow("--link without =") << QStringList{"--link", "COM1"} << none << 2 << none
                                          << "gasbench: --link: 'COM1' is not COMn=DEVICE"
                                          << "";
        QTest::newRow("--link COM26")
            << QStringList{"--link", "COM26=PTY"} << none << 2 << none
            << "gasbench: --link: 'COM26' is not a port of the window (COM1 to COM25)"
            << "";
        QTest::newRow("--link lower case")
            << QStringList{"--link", "com1=PTY"} << none << 2 << none
            << "gasbench: --link: 'com1' is not a port of the window (COM1 to COM25)"
            << "";
        QTest::newRow("--link missing device")
            << QStringList{"--link", "COM1=ROOT/ttyUSB9"} << QStringList{"COM1=PTY"} << 2 << none
            << "gasbench: --link: ROOT/ttyUSB9: no such device"
            << "COM1=PTY";
        QTest::newRow("--link no device") << QStringList{"--link", "COM1="} << none << 2 << none
                                          << "gasbench: --link: no device named for COM1"
                                          << "";
        QTest::newRow("--link a folder") << QStringList{"--link", "COM1=ROOT"} << none << 2 << none
                                         << "gasbench: --link: ROOT is not a character device"
                                         << "";
        QTest::newRow("stops at the first refusal")
            << QStringList{"--link", "COM1=PTY", "--link", "COM2=ROOT/x", "--link", "COM3=OTHER"}
            << none << 2 << QStringList{"COM1 -> PTY"} << "gasbench: --link: ROOT/x: no such device"
            << "COM1=PTY";
        QTest::newRow("--unlink COM0")
            << QStringList{"--unlink", "COM0"} << none << 2 << none
            << "gasbench: --unlink: 'COM0' is not a port of the window (COM1 to COM25)"
            << "";
        QTest::newRow("--unlink without a link")
            << QStringList{"--unlink", "COM4"} << QStringList{"COM1=PTY"} << 1 << none
            << "gasbench: --unlink: COM4 has no link"
            << "COM1=PTY";
    }

    void run() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, before);
        QFETCH(int, status);
        QFETCH(QStringList, out);
        QFETCH(QString, error);
        QFETCH(QString, after);

        const fs::path byId = fs::path(root_->path().toStdString()) / "by-id" / "adapter";
        fs::create_directories(byId.parent_path());
        fs::create_symlink(other_->path(), byId);
        fs::create_directories(ports());
        for (const QString& link : before) {
            const QStringList parts = expand(link).split('=');
            fs::create_symlink(parts[1].toStdString(), ports() / parts[0].toStdString());
        }
        QString outText;
        QString errText;
        const CommandLine command = read(arguments, outText, errText);

        QCOMPARE(command.exitStatus.value_or(-1), status);
        QCOMPARE(errText, error.isEmpty() ? QString() : expand(error) + "\n");
        const QStringList outLines = outText.split('\n');
        for (const QString& line : out) {
            QVERIFY2(outLines.contains(expand(line)), qPrintable(outText));
        }
        if (out.isEmpty()) {
            QCOMPARE(outText, QString());
        }
        QCOMPARE(links(), expand(after));
    }

    // What the window is opened with: the trend window and a record file.
    void windowOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");  // -1: the window opens
        QTest::addColumn<bool>("trend");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("error");

        QTest::newRow("none") << QStringList{} << -1 << false << ""
                              << "";
        QTest::newRow("--trend") << QStringList{"--trend"} << -1 << true << ""
                                 << "";
        QTest::newRow("--log") << QStringList{"--log", "ROOT/r.csv"} << -1 << false << "ROOT/r.csv"
                               << "";
        QTest::newRow("both, either order")
            << QStringList{"--log=ROOT/r.csv", "--trend"} << -1 << true << "ROOT/r.csv"
            << "";
        QTest::newRow("--log without a value") << QStringList{"--log"} << 2 << false << ""
                                               << "gasbench: Missing value after '--log'.";
        QTest::newRow("--log with an empty value") << QStringList{"--log="} << 2 << false << ""
                                                   << "gasbench: --log: no file named";
        QTest::newRow("--trend with --ports: no window")
            << QStringList{"--trend", "--ports"} << 0 << true << ""
            << "";
    }
    void windowOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(bool, trend);
        QFETCH(QString, log);
        QFETCH(QString, error);

        QString outText;
        QString errText;
        const CommandLine command = read(arguments, outText, errText);

        QCOMPARE(command.exitStatus.value_or(-1), status);
        QCOMPARE(errText, error.isEmpty() ? QString() : error + "\n");
        QCOMPARE(command.openTrend, trend);
        QCOMPARE(command.logFile, expand(log));
    }

    // The calibration window opens beside the main window, with the others.
    void calibrateOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");  // -1: the window opens
        QTest::addColumn<bool>("calibrate");
        QTest::addColumn<bool>("trend");

        QTest::newRow("none") << QStringList{} << -1 << false << false;
        QTest::newRow("--calibrate") << QStringList{"--calibrate"} << -1 << true << false;
        QTest::newRow("with --trend")
            << QStringList{"--trend", "--calibrate"} << -1 << true << true;
        QTest::newRow("with --ports: no window")
            << QStringList{"--calibrate", "--ports"} << 0 << true << false;
    }
    void calibrateOption() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(bool, calibrate);
        QFETCH(bool, trend);

        QString outText;
        QString errText;
        const CommandLine command = read(arguments, outText, errText);

        QCOMPARE(command.exitStatus.value_or(-1), status);
        QCOMPARE(errText, QString());
        QCOMPARE(command.openCalibration, calibrate);
        QCOMPARE(command.openTrend, trend);
    }

    // The shared history ended runs are sent to: --history, else the
    // settings file's key; a URL with a password is refused before any
    // window opens.
    void historyOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setting");  // the settings file's history key; none: no file
        QTest::addColumn<int>("status");       // -1: the window opens
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");

        const QString url = QStringLiteral("postgresql://bench@db.example/gas");
        const QString other = QStringLiteral("postgresql://line2@db.example:5433/gas");
        QTest::newRow("none") << QStringList{} << QString() << -1 << QString() << QString();
        QTest::newRow("--history")
            << QStringList{"--history", url} << QString() << -1 << url << QString();
        QTest::newRow("the settings file") << QStringList{} << other << -1 << other << QString();
        QTest::newRow("--history over the settings file")
            << QStringList{"--history=" + url} << other << -1 << url << QString();
        QTest::newRow("a password")
            << QStringList{"--history", "postgresql://bench:s3cret@db.example/gas"} << QString()
            << 2 << QString()
            << QStringLiteral(
                   "gasbench: --history: the history address postgresql://bench@db.example/gas "
                   "cannot be used: the address must not hold a password; put the password in "
                   "~/.pgpass or in the environment variable PGPASSWORD");
        QTest::newRow("an option libpq does not know")
            << QStringList{"--history", url + "?sslmod=require"} << QString() << 2 << QString()
            << QStringLiteral(
                   "gasbench: --history: the history address postgresql://bench@db.example/gas "
                   "cannot be used: the option sslmod is not a PostgreSQL connection option");
        QTest::newRow("not postgresql")
            << QStringList{"--history", "ROOT/history.sqlite"} << QString() << 2 << QString()
            << QStringLiteral(
                   "gasbench: --history: the history address ROOT/history.sqlite cannot be used: "
                   "it must be postgresql://user@host/database");
        QTest::newRow("without a value") << QStringList{"--history"} << QString() << 2 << QString()
                                         << "gasbench: Missing value after '--history'.";
    }
    void historyOption() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setting);
        QFETCH(int, status);
        QFETCH(QString, url);
        QFETCH(QString, error);

        if (!setting.isEmpty()) {
            QVERIFY(QDir().mkpath(root_->filePath("gasbench")));
            QFile settings(root_->filePath("gasbench/gasbench.conf"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("# the line's history\nhistory = " + setting.toUtf8() + "\n");
        }
        QString outText;
        QString errText;
        const CommandLine command = read(arguments, outText, errText);

        QCOMPARE(command.exitStatus.value_or(-1), status);
        QCOMPARE(errText, error.isEmpty() ? QString() : expand(error) + "\n");
        if (status < 0) {
            QCOMPARE(command.historyUrl, url);
        }
    }

    void describeDevice_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("vendor");  // -1: none
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("text");

        QTest::newRow("says nothing") << ""
                                      << ""
                                      << "" << -1 << -1 << "/dev/ttyUSB0";
        QTest::newRow("USB adapter")
            << "FT232R USB UART"
            << "FTDI"
            << "A50285BI" << 0x0403 << 0x6001
            << "/dev/ttyUSB0  FT232R USB UART (FTDI, 0403:6001, serial A50285BI)";
        QTest::newRow("identifiers only") << ""
                                          << ""
                                          << "" << 0x1a86 << 0x7523 << "/dev/ttyUSB0 (1a86:7523)";
        QTest::newRow("vendor without product")
            << "USB2.0-Serial"
            << ""
            << "" << 0x1a86 << -1 << "/dev/ttyUSB0  USB2.0-Serial";
    }
    void describeDevice() {
        QFETCH(QString, description);
        QFETCH(QString, manufacturer);
        QFETCH(QString, serial);
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(QString, text);
        SerialDevice device;
        device.location = "/dev/ttyUSB0";
        device.description = description;
        device.manufacturer = manufacturer;
        device.serialNumber = serial;
        if (vendor >= 0) {
            device.vendor = quint16(vendor);
        }
        if (product >= 0) {
            device.product = quint16(product);
        }
        QCOMPARE(::describeDevice(device), text);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
