/*
 * Checks how COM numbers are tied to devices: reading a COM name, checking a request, making and
 * removing a link, and listing what each port opens. A link is a symbolic link called COMn in the
 * port folder, and a COMn without one stands for /dev/ttyS with the number one lower. The tests
 * act through the functions under test, then look at the folder itself and ask portDevicePath what
 * would be opened. They depend on init having set XDG_CONFIG_HOME first, since that decides which
 * folder is used.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pseudo_terminal.h"
#include "serial/port_links.h"
#include "serial/port_names.h"

namespace fs = std::filesystem;

namespace {

// QCOMPARE shows both values of a QString when they differ, which makes a wrong path readable in
// the test's output.
QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// COMn linked to `device` as the command line does it: the request checked,
// then carried out.
Result<std::string> link(int number, const std::string& device) {
    // A refused check ends here with its message, and linkPort is not called. Tests that must know
    // which of the two steps refused call them separately.
    const Result<PortLink> request = checkLink(number, device);
    if (!request) {
        return Failure{request.error()};
    }
    return linkPort(*request);
}

}  // namespace

// Every test starts from an empty configuration folder of its own, with two
// pseudo-terminals standing for USB adapters.
class PortLinksTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> root_;
    // Where the tests expect the port folder. init only works out the path; the folder itself
    // appears when a link is made or a test creates it.
    fs::path ports_;
    // Optional, because Qt Test runs all the test functions on one object and each needs a fresh
    // terminal.
    std::optional<PseudoTerminal> adapter_;
    std::optional<PseudoTerminal> other_;

    fs::path com(int number) const { return ports_ / ("COM" + std::to_string(number)); }

private slots:
    void init() {
        root_.emplace();
        QVERIFY(root_->isValid());
        // This holds for the whole process and keeps the tests away from the user's own links. The
        // path put together on the next line must follow the same rule as the code under test.
        qputenv("XDG_CONFIG_HOME", root_->path().toLocal8Bit());
        ports_ = fs::path(root_->path().toStdString()) / "gasbench" / "ports";
        adapter_.emplace();
        other_.emplace();
        QVERIFY(adapter_->valid() && other_->valid());
    }

    // Qt Test calls this after each test function and each data row, failed ones too. Resetting
    // root_ removes the temporary folder with whatever links and files the test left in it.
    void cleanup() {
        adapter_.reset();
        other_.reset();
        root_.reset();
    }

    void comNumber_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");  // 0: refused

        QTest::newRow("COM1") << "COM1" << 1;
        QTest::newRow("COM25") << "COM25" << 25;
        QTest::newRow("COM9") << "COM9" << 9;
        QTest::newRow("COM26, beyond the list") << "COM26" << 0;
        QTest::newRow("COM0") << "COM0" << 0;
        // COM01, like com1 and COM+1 below, is a spelling that a lenient reader would take for
        // COM1.
        QTest::newRow("leading zero") << "COM01" << 0;
        QTest::newRow("lower case") << "com1" << 0;
        QTest::newRow("no number") << "COM" << 0;
        QTest::newRow("trailing letter") << "COM1x" << 0;
        QTest::newRow("blank before") << " COM1" << 0;
        QTest::newRow("blank after") << "COM1 " << 0;
        QTest::newRow("sign") << "COM+1" << 0;
        QTest::newRow("negative") << "COM-1" << 0;
        // Must be refused, not wrapped round or cut down to a number that happens to be in range.
        QTest::newRow("overflows int") << "COM99999999999" << 0;
        QTest::newRow("a device path") << "/dev/ttyUSB0" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void comNumber() {
        QFETCH(QString, name);
        QFETCH(int, number);
        // The leading :: reaches the function under test; without it the name would mean this test
        // method.
        const std::optional<int> found = ::comNumber(name.toStdString());
        QCOMPARE(found.value_or(0), number);
    }

    void linkMakesTheWindowOpenTheDevice() {
        const Result<std::string> change = link(3, adapter_->path());
        QVERIFY(change);
        QCOMPARE(text(*change), text("COM3 -> " + adapter_->path()));
        QVERIFY(fs::is_symlink(com(3)));
        QCOMPARE(text(portDevicePath(3).value_or("")), text(adapter_->path()));
        // Nothing else was written into the folder.
        QCOMPARE(std::distance(fs::directory_iterator(ports_), fs::directory_iterator()), 1);
    }

    void linkReplacesAnEarlierLink_data() {
        QTest::addColumn<bool>("earlierDeviceGone");
        QTest::newRow("to a device that is there") << false;
        QTest::newRow("to a device that went away") << true;
    }
    void linkReplacesAnEarlierLink() {
        QFETCH(bool, earlierDeviceGone);
        QVERIFY(link(1, other_->path()));
        if (earlierDeviceGone) {
            // The link stays in the folder but now leads nowhere. The next check shows that COM1
            // then opens nothing, rather than falling back to the serial port it stands for
            // without a link.
            other_->close();
            QVERIFY(!portDevicePath(1));
        }
        QVERIFY(link(1, adapter_->path()));
        QCOMPARE(text(portDevicePath(1).value_or("")), text(adapter_->path()));
        // One entry means the new link took the old one's place and nothing was left beside it.
        QCOMPARE(std::distance(fs::directory_iterator(ports_), fs::directory_iterator()), 1);
    }

    void linkKeepsTheNameItWasGiven() {
        // A stable name for the adapter (as under /dev/serial/by-id) stays the
        // link's target; the window still opens the device behind it.
        const fs::path byId = fs::path(root_->path().toStdString()) / "by-id" / "usb-adapter";
        fs::create_directories(byId.parent_path());
        fs::create_symlink(adapter_->path(), byId);
        QVERIFY(link(2, byId.string()));
        // read_symlink goes one step only and so shows the name as given, while portDevicePath
        // follows both links to the terminal.
        QCOMPARE(text(fs::read_symlink(com(2)).string()), text(byId.string()));
        QCOMPARE(text(portDevicePath(2).value_or("")), text(adapter_->path()));
    }

    void linkMakesARelativeDeviceAbsolute() {
        const fs::path before = fs::current_path();
        fs::current_path(fs::path(adapter_->path()).parent_path());
        // The device is given by its file name alone, such as 3 for /dev/pts/3. Stored like that,
        // the link would be looked up from the port folder instead of the folder the user was in.
        const Result<std::string> change = link(4, fs::path(adapter_->path()).filename().string());
        // Restored before the first check, because a failing QVERIFY returns at once and would
        // leave the later tests in the wrong folder.
        fs::current_path(before);
        QVERIFY(change);
        QCOMPARE(text(fs::read_symlink(com(4)).string()), text(adapter_->path()));
    }

    void linkRefuses_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("device");   // "pty": a pseudo-terminal that is there
        QTest::addColumn<QString>("message");  // ROOT: the temporary folder

        QTest::newRow("COM0") << 0 << "pty"
                              << "COM0 is not a port of the window (COM1 to COM25)";
        QTest::newRow("COM26") << 26 << "pty"
                               << "COM26 is not a port of the window (COM1 to COM25)";
        QTest::newRow("no device") << 1 << ""
                                   << "no device named for COM1";
        QTest::newRow("missing device") << 1 << "ROOT/ttyUSB7"
                                        << "ROOT/ttyUSB7: no such device";
        QTest::newRow("a plain file") << 1 << "ROOT/plain"
                                      << "ROOT/plain is not a character device";
        QTest::newRow("a folder") << 1 << "ROOT"
                                  << "ROOT is not a character device";
    }
    void linkRefuses() {
        QFETCH(int, number);
        QFETCH(QString, device);
        QFETCH(QString, message);
        std::ofstream(root_->filePath("plain").toStdString()) << "not a serial line";
        // The rows are built before init has made a folder, so they carry the word ROOT and get
        // the real path here.
        device.replace("ROOT", root_->path());
        if (device == "pty") {
            device = text(adapter_->path());
        }
        message.replace("ROOT", root_->path());

        const Result<PortLink> request = checkLink(number, device.toStdString());
        QVERIFY(!request);
        QCOMPARE(text(request.error()), message);
        // A refused check leaves no trace in the port folder. Existence is asked first because
        // is_empty throws for a path that is not there.
        QVERIFY(!fs::exists(ports_) || fs::is_empty(ports_));
    }

    void linkLeavesWhatIsNotALink() {
        fs::create_directories(ports_);
        std::ofstream(com(5)) << "the user's notes";
        const Result<PortLink> request = checkLink(5, adapter_->path());
        // The check passes although a file lies at COM5; it is linkPort that refuses to replace
        // it.
        QVERIFY(request);
        const Result<std::string> change = linkPort(*request);
        QVERIFY(!change);
        QCOMPARE(text(change.error()),
                 text(com(5).string() + " exists and is not a link; it is left as it is"));
        // symlink_status does not follow links, so this proves that the entry itself is still a
        // plain file.
        QVERIFY(fs::is_regular_file(fs::symlink_status(com(5))));
    }

    void linkFailsWhereTheFolderCannotBeMade() {
        // The configuration folder is a plain file: no port folder can go under it.
        std::ofstream(ports_.parent_path().string()) << "in the way";
        const Result<PortLink> request = checkLink(1, adapter_->path());
        QVERIFY(request);
        const Result<std::string> change = linkPort(*request);
        QVERIFY(!change);
        // Only the start is compared; the reason after the colon may be worded in any way.
        QVERIFY2(
            change.error().starts_with("cannot make the port folder " + ports_.string() + ": "),
            change.error().c_str());
    }

    void unlinkMakesComNTheSerialPortAgain_data() {
        QTest::addColumn<bool>("deviceGone");
        QTest::newRow("device there") << false;
        QTest::newRow("device gone") << true;
    }
    void unlinkMakesComNTheSerialPortAgain() {
        QFETCH(bool, deviceGone);
        QVERIFY(link(7, adapter_->path()));
        QVERIFY(link(8, other_->path()));
        if (deviceGone) {
            // Removing a link must not depend on its device: with the terminal closed, COM7 leads
            // nowhere but still has to go.
            adapter_->close();
        }
        const Result<std::string> change = unlinkPort(7);
        QVERIFY(change);
        QCOMPARE(text(*change), QString("COM7 unlinked: it is /dev/ttyS6 again"));
        // Asked of the entry itself. A plain exists follows the link and would also be false for
        // one that is still there with its device gone.
        QVERIFY(!fs::exists(fs::symlink_status(com(7))));
        QCOMPARE(text(portDevicePath(7).value_or("")), QString("/dev/ttyS6"));
        // The neighbouring link must survive the removal of COM7.
        QCOMPARE(text(portDevicePath(8).value_or("")), text(other_->path()));
    }

    void unlinkRefuses_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("there");    // what is at COMn: "nothing" or "file"
        QTest::addColumn<QString>("message");  // PORTS: the port folder

        QTest::newRow("COM0") << 0 << "nothing"
                              << "COM0 is not a port of the window (COM1 to COM25)";
        QTest::newRow("COM26") << 26 << "nothing"
                               << "COM26 is not a port of the window (COM1 to COM25)";
        QTest::newRow("no link") << 2 << "nothing"
                                 << "COM2 has no link";
        QTest::newRow("a plain file") << 2 << "file"
                                      << "PORTS/COM2 is not a link; it is left as it is";
    }
    void unlinkRefuses() {
        QFETCH(int, number);
        QFETCH(QString, there);
        QFETCH(QString, message);
        // The folder is made for each row, so "has no link" is the answer to a missing entry and
        // not to a missing folder.
        fs::create_directories(ports_);
        if (there == "file") {
            std::ofstream(com(number)) << "the user's notes";
        }
        message.replace("PORTS", text(ports_.string()));

        const Result<std::string> change = unlinkPort(number);
        QVERIFY(!change);
        QCOMPARE(text(change.error()), message);
        QCOMPARE(fs::exists(com(number)), there == "file");
    }

    void tableShowsWhatEachComNOpens() {
        QVERIFY(link(1, adapter_->path()));
        // COM2's device gone: a link to a device that is no more. Not a
        // closed pseudo-terminal, whose number another program on the
        // machine may be given at once.
        const std::string gone = (fs::path(root_->path().toStdString()) / "ttyGone").string();
        // Made directly, because checkLink refuses a device that does not exist.
        fs::create_symlink(gone, com(2));

        const std::vector<PortEntry> table = portTable();
        QCOMPARE(table.size(), size_t(25));
        for (size_t i = 0; i < table.size(); ++i) {
            // The table has a row for every port, linked or not, in order: COMn is at index n - 1,
            // so COM25 is table[24].
            QCOMPARE(table[i].number, int(i) + 1);
        }
        QCOMPARE(text(table[0].link), text(adapter_->path()));
        QCOMPARE(text(table[0].device), text(adapter_->path()));
        QVERIFY(table[0].present);

        // For a link that leads nowhere, the table still shows its target but gives no device.
        QCOMPARE(text(table[1].link), text(gone));
        QCOMPARE(text(table[1].device), QString());
        QVERIFY(!table[1].present);

        QCOMPARE(text(table[24].link), QString());
        QCOMPARE(text(table[24].device), QString("/dev/ttyS24"));
        // Whether this serial port exists depends on the machine, so the expected value is asked
        // of the system.
        QCOMPARE(table[24].present, fs::exists("/dev/ttyS24"));
    }
};

QTEST_GUILESS_MAIN(PortLinksTest)
#include "port_links_test.moc"
