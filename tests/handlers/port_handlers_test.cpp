#include <QtTest>

#include <string>
#include <vector>

#include "handlers/port_handlers.h"
#include "qt_text.h"
#include "window_fixture.h"

namespace {

// A window as start-up leaves it (9600 baud, COM1), with COM1 open or closed,
// the yellow light in front so that "unchanged" differs from both green and
// red, PortReady false so that setting it shows, and no calls recorded yet.
struct PortFixture : WindowFixture {
    explicit PortFixture(bool open) {
        Form& f = w.form;
        f.Combo2.entries = {"2400", "4800", "9600", "19200"};
        selectEntry(f.Combo2, 2);
        selectEntry(f.Combo1, 0);
        f.CommRate = 9600;
        f.CommNum = 1;
        f.light = StatusLight::Yellow;
        f.PortReady = false;
        port.setCommPort(1);
        port.setSettings("9600,N,8,1");
        if (open) {
            port.open();
        }
        port.calls.clear();
    }
};

const char* const kBusy = "串口已打开或被占用！";

}  // namespace

class PortHandlersTest : public QObject {
    Q_OBJECT

private slots:
    void settingsText_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("2400") << 2400 << "2400,N,8,1";
        QTest::newRow("4800") << 4800 << "4800,N,8,1";
        QTest::newRow("9600") << 9600 << "9600,N,8,1";
        QTest::newRow("19200") << 19200 << "19200,N,8,1";
    }
    void settingsText() {
        QFETCH(int, rate);
        QFETCH(QString, text);
        QCOMPARE(q(::settingsText(std::int16_t(rate))), text);
    }

    // Port selection: whatever happens, no message, the light stays, PortReady
    // ends true and CommNum names the port the component holds.
    void portSelection_data() {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<int>("highestPort");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("commNum");
        QTest::addColumn<bool>("openAfter");

        QTest::newRow("COM3 while COM1 open")
            << true << false << 25 << 9600 << 2
            << QStringList{"close", "port 3", "settings 9600,N,8,1", "open", "threshold 1"} << 3
            << true;
        QTest::newRow("COM3 while closed")
            << false << false << 25 << 9600 << 2
            << QStringList{"port 3", "settings 9600,N,8,1", "open", "threshold 1"} << 3 << true;
        QTest::newRow("COM25 at 19200 baud")
            << false << false << 25 << 19200 << 24
            << QStringList{"port 25", "settings 19200,N,8,1", "open", "threshold 1"} << 25 << true;
        QTest::newRow("port that cannot be opened, COM1 open before")
            << true << true << 25 << 9600 << 4
            << QStringList{"close", "port 5", "settings 9600,N,8,1", "open", "threshold 1"} << 5
            << false;
        QTest::newRow("port that cannot be opened, closed before")
            << false << true << 25 << 9600 << 4
            << QStringList{"port 5", "settings 9600,N,8,1", "open", "threshold 1"} << 5 << false;
        // The component keeps COM1; CommNum reads that back and COM1 reopens.
        QTest::newRow("refused port number")
            << true << false << 20 << 9600 << 24
            << QStringList{"close", "port 25", "settings 9600,N,8,1", "open", "threshold 1"} << 1
            << true;
    }
    void portSelection() {
        QFETCH(bool, openBefore);
        QFETCH(bool, openFails);
        QFETCH(int, highestPort);
        QFETCH(int, rate);
        QFETCH(int, index);
        QFETCH(QStringList, calls);
        QFETCH(int, commNum);
        QFETCH(bool, openAfter);
        PortFixture fx(openBefore);
        fx.port.openFails = openFails;
        fx.port.highestPort = std::int16_t(highestPort);
        fx.w.form.CommRate = std::int16_t(rate);
        selectEntry(fx.w.form.Combo1, index);

        choosePort(fx.w);

        QCOMPARE(qtList(fx.port.calls), calls);
        QCOMPARE(int(fx.w.form.CommNum), commNum);
        QCOMPARE(int(fx.port.commPort()), commNum);
        QCOMPARE(fx.port.portOpen(), openAfter);
        QCOMPARE(fx.port.rThreshold(), std::int16_t(1));
        QCOMPARE(fx.w.form.PortReady, true);
        QCOMPARE(fx.w.form.light, StatusLight::Yellow);
        QCOMPARE(int(fx.w.form.CommRate), rate);
        QVERIFY(fx.dialogs.shown.empty());
    }

    // No entry chosen: one box without a title of its own or an icon, an open
    // port already closed, and nothing else changed.
    void portSelectionWithoutEntry_data() {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("nothing chosen, port open") << true << -1 << QStringList{"close"};
        QTest::newRow("nothing chosen, port closed") << false << -1 << QStringList{};
        QTest::newRow("index past the last entry") << true << 25 << QStringList{"close"};
    }
    void portSelectionWithoutEntry() {
        QFETCH(bool, openBefore);
        QFETCH(int, index);
        QFETCH(QStringList, calls);
        PortFixture fx(openBefore);
        fx.w.form.Combo1.listIndex = index;

        choosePort(fx.w);

        QCOMPARE(qtList(fx.port.calls), calls);
        QCOMPARE(fx.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(q(fx.dialogs.shown[0].text), QString("请选择端口"));
        QVERIFY(fx.dialogs.shown[0].title.empty());
        QCOMPARE(fx.dialogs.shown[0].icon, MessageIcon::None);
        QCOMPARE(fx.port.portOpen(), false);
        QCOMPARE(fx.w.form.CommNum, std::int16_t(1));
        QCOMPARE(fx.w.form.PortReady, false);
        QCOMPARE(fx.w.form.light, StatusLight::Yellow);
    }

    // Baud-rate selection: an open port is reopened at the new rate, a closed
    // one only takes the settings. The light, PortReady, CommNum and the
    // receive threshold are left alone unless the reopening fails.
    void baudRate_data() {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("openAfter");
        QTest::addColumn<bool>("failureShown");

        QTest::newRow("19200 while open")
            << true << false << 3 << QStringList{"close", "settings 19200,N,8,1", "open"} << 19200
            << true << false;
        QTest::newRow("2400 while open")
            << true << false << 0 << QStringList{"close", "settings 2400,N,8,1", "open"} << 2400
            << true << false;
        QTest::newRow("19200 while closed")
            << false << false << 3 << QStringList{"settings 19200,N,8,1"} << 19200 << false
            << false;
        // The port cannot be opened, but it is closed, so nothing is tried.
        QTest::newRow("4800 while closed, port gone")
            << false << true << 1 << QStringList{"settings 4800,N,8,1"} << 4800 << false << false;
        QTest::newRow("reopening fails")
            << true << true << 3 << QStringList{"close", "settings 19200,N,8,1", "open"} << 19200
            << false << true;
    }
    void baudRate() {
        QFETCH(bool, openBefore);
        QFETCH(bool, openFails);
        QFETCH(int, index);
        QFETCH(QStringList, calls);
        QFETCH(int, rate);
        QFETCH(bool, openAfter);
        QFETCH(bool, failureShown);
        PortFixture fx(openBefore);
        fx.port.openFails = openFails;
        fx.port.setRThreshold(7);
        fx.port.calls.clear();
        selectEntry(fx.w.form.Combo2, index);

        chooseBaud(fx.w);

        QCOMPARE(qtList(fx.port.calls), calls);
        QCOMPARE(int(fx.w.form.CommRate), rate);
        QCOMPARE(q(fx.port.settings()), QString::number(rate) + ",N,8,1");
        QCOMPARE(fx.port.portOpen(), openAfter);
        QCOMPARE(fx.port.rThreshold(), std::int16_t(7));
        QCOMPARE(fx.w.form.CommNum, std::int16_t(1));
        QCOMPARE(fx.w.form.PortReady, false);
        if (failureShown) {
            QCOMPARE(fx.w.form.light, StatusLight::Red);
            QCOMPARE(fx.dialogs.shown.size(), std::size_t(1));
            QCOMPARE(q(fx.dialogs.shown[0].text), QString(kBusy));
            QCOMPARE(q(fx.dialogs.shown[0].title), QString("出错提示"));
            QCOMPARE(fx.dialogs.shown[0].icon, MessageIcon::Warning);
        } else {
            QCOMPARE(fx.w.form.light, StatusLight::Yellow);
            QVERIFY(fx.dialogs.shown.empty());
        }
    }

    // An entry that gives no usable rate leaves the rate, the port and its
    // settings as they were.
    void baudRateWithoutUsableEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("index");
        QTest::newRow("nothing chosen") << "19200" << -1;
        QTest::newRow("index past the last entry") << "19200" << 5;
        QTest::newRow("empty text") << "" << 0;
        QTest::newRow("not a number") << "fast" << 0;
        QTest::newRow("fraction") << "9600.5" << 0;
        QTest::newRow("beyond CommRate") << "38400" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-2400" << 0;
    }
    void baudRateWithoutUsableEntry() {
        QFETCH(QString, entry);
        QFETCH(int, index);
        PortFixture fx(true);
        fx.w.form.Combo2.entries = {entry.toStdString()};
        fx.w.form.Combo2.listIndex = index;

        chooseBaud(fx.w);

        QVERIFY(fx.port.calls.empty());
        QCOMPARE(fx.w.form.CommRate, std::int16_t(9600));
        QCOMPARE(q(fx.port.settings()), QString("9600,N,8,1"));
        QCOMPARE(fx.port.portOpen(), true);
        QCOMPARE(fx.w.form.light, StatusLight::Yellow);
        QVERIFY(fx.dialogs.shown.empty());
    }

    // A whole number written another way still reads as that rate.
    void baudRateFromExponentText() {
        PortFixture fx(false);
        fx.w.form.Combo2.entries = {"4.8e3"};
        fx.w.form.Combo2.listIndex = 0;

        chooseBaud(fx.w);

        QCOMPARE(fx.w.form.CommRate, std::int16_t(4800));
        QCOMPARE(q(fx.port.settings()), QString("4800,N,8,1"));
    }

    // Open button: green before opening, red and the warning when a step
    // fails. A closed port takes the settings from CommRate; an open one is
    // reopened with the settings it has.
    void openButton_data() {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("openAfter");

        QTest::newRow("closed, opens")
            << false << false << QStringList{"settings 9600,N,8,1", "open"} << "9600,N,8,1" << true;
        QTest::newRow("open, reopens with its own settings")
            << true << false << QStringList{"close", "open"} << "4800,N,8,1" << true;
        QTest::newRow("closed, port busy")
            << false << true << QStringList{"settings 9600,N,8,1", "open"} << "9600,N,8,1" << false;
        QTest::newRow("open, reopening fails")
            << true << true << QStringList{"close", "open"} << "4800,N,8,1" << false;
    }
    void openButton() {
        QFETCH(bool, openBefore);
        QFETCH(bool, openFails);
        QFETCH(QStringList, calls);
        QFETCH(QString, settings);
        QFETCH(bool, openAfter);
        PortFixture fx(openBefore);
        fx.port.openFails = openFails;
        // The component holds other settings than CommRate names, so that a
        // reset of the settings shows.
        fx.port.setSettings("4800,N,8,1");
        fx.port.setCommPort(4);
        fx.port.calls.clear();

        openPort(fx.w);

        QCOMPARE(qtList(fx.port.calls), calls);
        QCOMPARE(q(fx.port.settings()), settings);
        QCOMPARE(fx.port.portOpen(), openAfter);
        QCOMPARE(fx.port.commPort(), std::int16_t(4));
        QCOMPARE(fx.w.form.CommNum, std::int16_t(1));
        QCOMPARE(fx.w.form.PortReady, false);
        if (openFails) {
            QCOMPARE(fx.w.form.light, StatusLight::Red);
            QCOMPARE(fx.dialogs.shown.size(), std::size_t(1));
            QCOMPARE(q(fx.dialogs.shown[0].text), QString(kBusy));
            QCOMPARE(q(fx.dialogs.shown[0].title), QString("出错提示"));
            QCOMPARE(fx.dialogs.shown[0].icon, MessageIcon::Warning);
        } else {
            QCOMPARE(fx.w.form.light, StatusLight::Green);
            QVERIFY(fx.dialogs.shown.empty());
        }
    }

    // Choosing 19200 on a closed port leaves it closed; the open button then
    // opens it at 19200.
    void baudRateThenOpenButton() {
        PortFixture fx(false);
        selectEntry(fx.w.form.Combo2, 3);

        chooseBaud(fx.w);
        QCOMPARE(fx.port.portOpen(), false);
        openPort(fx.w);

        QCOMPARE(qtList(fx.port.calls),
                 (QStringList{"settings 19200,N,8,1", "settings 19200,N,8,1", "open"}));
        QCOMPARE(fx.port.portOpen(), true);
        QCOMPARE(q(fx.port.settings()), QString("19200,N,8,1"));
        QCOMPARE(fx.w.form.light, StatusLight::Green);
    }

    // Close button: red whether or not there was a port to close; PortReady
    // and the other variables stay.
    void closeButton_data() {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("open") << true << QStringList{"close"};
        QTest::newRow("closed") << false << QStringList{};
    }
    void closeButton() {
        QFETCH(bool, openBefore);
        QFETCH(QStringList, calls);
        PortFixture fx(openBefore);
        fx.w.form.PortReady = true;

        closePort(fx.w);

        QCOMPARE(qtList(fx.port.calls), calls);
        QCOMPARE(fx.port.portOpen(), false);
        QCOMPARE(fx.w.form.light, StatusLight::Red);
        QCOMPARE(fx.w.form.PortReady, true);
        QCOMPARE(fx.w.form.CommNum, std::int16_t(1));
        QCOMPARE(fx.w.form.CommRate, std::int16_t(9600));
        QVERIFY(fx.dialogs.shown.empty());
    }
};

QTEST_GUILESS_MAIN(PortHandlersTest)
#include "port_handlers_test.moc"
