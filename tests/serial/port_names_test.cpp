/*
 * Checks how a port name becomes a device path, using a temporary folder in place of the user's
 * configuration and a plain file in place of a serial device. The setup points XDG_CONFIG_HOME at
 * that folder before any lookup runs, and the tests then put COMn symlinks in the ports folder and
 * compare what the lookups return with the canonical path of the file. All tests share the folder
 * and the environment, so links are cleared after each one and changed variables are put back.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "serial/port_names.h"

namespace fs = std::filesystem;

class PortNamesTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    fs::path ports_;
    fs::path device_;  // stands for /dev/ttyUSB0: any file will do for naming

private slots:
    // Runs once, before the data functions too: they call fs::canonical on the device, which
    // throws if the file does not exist yet.
    void initTestCase() {
        QVERIFY(root_.isValid());
        const fs::path root = root_.path().toStdString();
        qputenv("XDG_CONFIG_HOME", root_.path().toLocal8Bit());
        ports_ = root / "gasbench" / "ports";
        fs::create_directories(ports_);
        fs::create_directories(root / "dev");
        device_ = root / "dev" / "ttyUSB0";
        // The temporary stream closes at the end of the statement, leaving a one-byte file on
        // disk.
        std::ofstream(device_).put('x');
    }

    // Runs after every data row as well as every test. Without it the next create_symlink of COM3
    // would throw, the name being taken. fs::remove deletes the link and not its target, so the
    // device file lasts through the whole run.
    void cleanup() {
        for (const auto& entry : fs::directory_iterator(ports_)) {
            fs::remove(entry.path());
        }
    }

    void folderUnderXdgConfigHome() {
        QCOMPARE(QString::fromStdString(portFolder().string()),
                 QString::fromStdString(ports_.string()));
    }

    void folderWithoutAUsableXdgConfigHome_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("unset");
        QTest::newRow("unset") << QByteArray() << true;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("relative") << QByteArray("config") << false;
    }
    void folderWithoutAUsableXdgConfigHome() {
        QFETCH(QByteArray, config);
        QFETCH(bool, unset);
        // Both variables go back before the QCOMPARE, which returns from the function on failure
        // and would leave later tests with the wrong environment.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/bench");
        if (unset) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", config);
        }
        const std::string folder = portFolder().string();
        qputenv("XDG_CONFIG_HOME", saved);
        qputenv("HOME", home);
        QCOMPARE(QString::fromStdString(folder), QString("/home/bench/.config/gasbench/ports"));
    }

    void deviceOfComN_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("link");    // where COMn points; empty: no link
        QTest::addColumn<QString>("device");  // empty: no device at all
        // Canonical because the temporary folder's own path may hold symlinks, while the lookup is
        // expected to return a fully resolved path.
        const QString usb = QString::fromStdString(fs::canonical(device_).string());
        // Without a link, COMn falls back to /dev/ttyS(n-1): 1 gives ttyS0, 12 gives ttyS11.
        QTest::newRow("COM1, no link") << 1 << QString() << "/dev/ttyS0";
        QTest::newRow("COM12, no link") << 12 << QString() << "/dev/ttyS11";
        QTest::newRow("COM3 linked") << 3 << usb << usb;
        QTest::newRow("COM3 linked through a winding path")
            << 3
            << QString::fromStdString((device_.parent_path() / ".." / "dev" / "ttyUSB0").string())
            << usb;
        // A relative target is resolved from the folder holding the link, so COM4 leads to COM3
        // beside it and on to the device.
        QTest::newRow("COM4 linked to COM3's link") << 4 << "COM3" << usb;
        QTest::newRow("COM5 dangling") << 5 << "/nonexistent/ttyUSB9" << QString();
        // A loop never resolves; the lookup must report no device, just as for a dangling link.
        QTest::newRow("COM6 linked to itself") << 6 << "COM6" << QString();
    }
    void deviceOfComN() {
        QFETCH(int, number);
        QFETCH(QString, link);
        QFETCH(QString, device);
        // Present in every row at first; the rows for number 3 replace it with their own link.
        fs::create_symlink(device_, ports_ / "COM3");  // for the link to a link
        if (!link.isEmpty() && number != 3) {
            fs::create_symlink(link.toStdString(), ports_ / ("COM" + std::to_string(number)));
        } else if (!link.isEmpty()) {
            fs::remove(ports_ / "COM3");
            fs::create_symlink(link.toStdString(), ports_ / "COM3");
        }
        const std::optional<std::string> found = portDevicePath(number);
        // Checked first, so that an unexpected device fails here in the rows that expect none.
        QCOMPARE(found.has_value(), !device.isEmpty());
        if (found) {
            QCOMPARE(QString::fromStdString(*found), device);
        }
    }

    // A bench names a line by COMn or by the device's path; either names the
    // same device when it opens it.
    void deviceOfANamedPort_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");  // empty: none
        const QString usb = QString::fromStdString(fs::canonical(device_).string());
        QTest::newRow("COM3, linked to it") << "COM3" << usb;
        QTest::newRow("its path") << QString::fromStdString(device_.string()) << usb;
        QTest::newRow("a winding path")
            << QString::fromStdString((device_.parent_path() / ".." / "dev" / "ttyUSB0").string())
            << usb;
        QTest::newRow("COM2, no link") << "COM2"
                                       << "/dev/ttyS1";
        QTest::newRow("a path to nothing") << "/nonexistent/ttyUSB9" << QString();
    }
    void deviceOfANamedPort() {
        QFETCH(QString, name);
        QFETCH(QString, device);
        fs::create_symlink(device_, ports_ / "COM3");
        const std::optional<std::string> found = namedDevicePath(name.toStdString());
        QCOMPARE(found.has_value(), !device.isEmpty());
        if (found) {
            QCOMPARE(QString::fromStdString(*found), device);
        }
    }

    // A device named by its path gets a number beyond the window's ports,
    // the same one each time; COMn and the folder stay as they were.
    void deviceByItsPath() {
        fs::create_symlink(device_, ports_ / "COM3");
        const fs::path other = device_.parent_path() / "ttyUSB1";
        std::ofstream(other).put('x');
        const std::string winding = (device_.parent_path() / ".." / "dev" / "ttyUSB0").string();

        // Numbers go by the path as spelled: the same string gives the same number again, while
        // the winding spelling gets another number that leads to the same device.
        const std::optional<int> first = devicePortNumber(device_.string());
        const std::optional<int> second = devicePortNumber(other.string());
        QVERIFY(first && second);
        QVERIFY(*first > 25 && *second > 25 && *first != *second);
        QCOMPARE(devicePortNumber(device_.string()), first);
        QCOMPARE(QString::fromStdString(portDevicePath(*first).value_or("")),
                 QString::fromStdString(fs::canonical(device_).string()));
        QCOMPARE(QString::fromStdString(portDevicePath(*second).value_or("")),
                 QString::fromStdString(fs::canonical(other).string()));
        // Another name of the same device is a number of its own, opening the same device.
        const std::optional<int> again = devicePortNumber(winding);
        QVERIFY(again && *again != *first);
        QCOMPARE(portDevicePath(*again), portDevicePath(*first));

        QCOMPARE(QString::fromStdString(portDevicePath(3).value_or("")),
                 QString::fromStdString(fs::canonical(device_).string()));
        QCOMPARE(QString::fromStdString(portDevicePath(1).value_or("")), QString("/dev/ttyS0"));
        // Only the COM3 link made above: numbering a path adds nothing to the folder.
        QCOMPARE(std::distance(fs::directory_iterator(ports_), fs::directory_iterator()), 1);

        // The number outlives the file, but the path is checked again at each lookup, so the
        // result is now empty.
        fs::remove(other);
        QVERIFY(!portDevicePath(*second));  // gone since it was named
    }
};

QTEST_GUILESS_MAIN(PortNamesTest)
#include "port_names_test.moc"
