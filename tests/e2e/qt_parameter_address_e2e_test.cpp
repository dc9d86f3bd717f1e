#include <QtTest>

#include <cmath>
#include <cstdint>
#include <vector>

#include "modbus/crc16.h"
#include "sim_session.h"

// Writing the module's parameters and changing its address, from the clicks
// to the module and back, with the window, QtCommPort and the simulated
// module on a pseudo-terminal.
class ParameterAddressE2eTest : public QObject {
    Q_OBJECT

private slots:
    void presetAndSetButtonsChangeTheModulesParameters();
    void typedValueReachesTheModuleAsItsRegister_data();
    void typedValueReachesTheModuleAsItsRegister();
    void refusedValueLeavesTheModuleAlone_data();
    void refusedValueLeavesTheModuleAlone();
    void readAddressFillsBothAddressFields();
    void changeAddressMovesTheModule();
};

namespace {

const QStringList kStartParameters{"10000", "5813", "12000", "0", "10000", "1000", "2", "0"};
const QStringList kOxygenPreset{"10000", "0", "14000", "0", "2600", "1000", "2", "1"};

QString valueField(int index) {
    return QStringLiteral("txtValue(%1)").arg(index);
}

QStringList parametersShown(const SimSession& s) {
    QStringList values;
    for (int i = 2; i < 10; ++i) {
        values << s.text(valueField(i));
    }
    return values;
}

std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> bytes) {
    const std::uint16_t crc = crc16Modbus(bytes);
    bytes.push_back(std::uint8_t(crc & 0xFF));
    bytes.push_back(std::uint8_t(crc >> 8));
    return bytes;
}

// A request as txtCommand shows it (a blank after every byte) and a reply as
// txtState shows it (a blank before every byte).
QString requestText(const std::vector<std::uint8_t>& bytes) {
    QString text;
    for (std::uint8_t b : bytes) {
        text += QStringLiteral("%1 ").arg(b, 2, 16, QChar('0')).toUpper();
    }
    return text;
}
QString replyText(const std::vector<std::uint8_t>& bytes) {
    QString text;
    for (std::uint8_t b : bytes) {
        text += QStringLiteral(" %1").arg(b, 2, 16, QChar('0')).toUpper();
    }
    return text;
}

// The window takes a reply once its threshold is reached, which for a write
// echo (8 bytes) and the address report (7 bytes) is before the last bytes
// are in. A user's next click comes long after those have landed; a test's
// comes at once, and on a busy machine the tail could then arrive after the
// next request emptied the buffer and be taken as the start of its reply.
// Waits until the module has sent the whole reply: its trace has a line for
// it once the last byte is on the line, and the next request throws away
// whatever of it is still buffered.
bool letTheReplyEnd(SimSession& s, int repliesBefore) {
    return s.waitForRepliesSent(repliesBefore + 1);
}

// A register read by "单次". Replies to writes and address requests count as
// received but not as cycles, and a read sends nothing while the received
// count is ahead: the user clicks until the cycle count has caught up. Waits
// for the reply; false when a silent click sent something or none came.
bool readRegisters(SimSession& s) {
    const QString lastRequest = s.text("txtCommand");
    while (s.number("lblCounter") + 1 < s.number("lblErrCounter")) {
        if (!s.click("comDoOnce") || s.text("txtCommand") != lastRequest) {
            qWarning() << "a read was sent while the received count was ahead";
            return false;
        }
    }
    const int received = s.number("lblErrCounter");
    // A read that went out shows the yellow light until its reply is in.
    if (!s.click("comDoOnce") || s.frontLight() != "ImgYellow") {
        qWarning() << "the read was not sent";
        return false;
    }
    return s.waitForReceived(received + 1);
}

}  // namespace

void ParameterAddressE2eTest::presetAndSetButtonsChangeTheModulesParameters() {
    SimSession s;
    QVERIFY(s.start());
    QVERIFY(readRegisters(s));
    QCOMPARE(parametersShown(s), kStartParameters);

    // The preset only fills the fields: nothing goes out.
    const QString lastRequest = s.text("txtCommand");
    QVERIFY(s.click("cmdDefault(4)"));
    QCOMPARE(parametersShown(s), kOxygenPreset);
    QCOMPARE(s.text("lblDanWei(0)"), QString("%"));
    QCOMPARE(s.text("txtCommand"), lastRequest);

    for (int i = 0; i < 8; ++i) {
        const auto value = std::uint16_t(kOxygenPreset[i].toInt());
        const std::vector<std::uint8_t> fields{0x0A, std::uint8_t(i + 1), std::uint8_t(value >> 8),
                                               std::uint8_t(value & 0xFF)};
        std::vector<std::uint8_t> request{0xFA, 0x06};
        request.insert(request.end(), fields.begin(), fields.end());
        std::vector<std::uint8_t> echo{0x01, 0x06};
        echo.insert(echo.end(), fields.begin(), fields.end());

        const int received = s.number("lblErrCounter");
        const int replies = s.repliesSent();
        QVERIFY(s.click(QStringLiteral("cmdSet(%1)").arg(i)));
        QCOMPARE(s.text("txtCommand"), requestText(withCrc(request)));
        QVERIFY(s.waitForReceived(received + 1));
        QVERIFY(letTheReplyEnd(s, replies));
        // The module echoes the write from its own station, which both
        // address fields then show. The window takes the reply once six
        // bytes are in, so the last of the eight may come too late for it.
        const QString echoText = replyText(withCrc(echo));
        QVERIFY2(s.text("txtState").size() >= 6 * 3 && echoText.startsWith(s.text("txtState")),
                 qPrintable(s.text("txtState")));
        QCOMPARE(s.text("txtStationID"), QString("1"));
        QCOMPARE(s.text("txtSetID(0)"), QString("1"));
        QCOMPARE(s.frontLight(), QString("imgConnected"));
    }

    // Other values in the fields, so that what the read shows can only come
    // from the module.
    QVERIFY(s.click("cmdDefault(0)"));
    QCOMPARE(parametersShown(s), kStartParameters);

    QVERIFY(readRegisters(s));
    QCOMPARE(parametersShown(s), kOxygenPreset);
    // The module now measures along its new range (0 to 2600, a quarter of it
    // give or take six per cent) and its voltage along 0 to 14000.
    const QString shown = s.text(valueField(0));
    bool isNumber = false;
    const auto concentration = int(std::lround(shown.toDouble(&isNumber) * 100));
    QVERIFY2(isNumber && concentration >= 494 && concentration <= 806, qPrintable(shown));
    QCOMPARE(s.number(valueField(1)), int(std::lround(concentration * 14000.0 / 2600)));
    QVERIFY(s.dialogs.shown.empty());
}

void ParameterAddressE2eTest::typedValueReachesTheModuleAsItsRegister_data() {
    QTest::addColumn<int>("button");  // cmdSet(button) writes txtValue(button + 2)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("whole number") << 5 << "1234"
                                  << "1234";
    QTest::newRow("half rounds to even, down") << 5 << "2.5"
                                               << "2";
    QTest::newRow("half rounds to even, up") << 5 << "3.5"
                                             << "4";
    QTest::newRow("blanks and exponent") << 5 << " 7e2 "
                                         << "700";
    QTest::newRow("largest shown as itself") << 5 << "65534"
                                             << "65534";
    // -1 is sent as FFFF, and a register holding FFFF is shown as 0.
    QTest::newRow("-1 goes in as FFFF") << 5 << "-1"
                                        << "0";
    QTest::newRow("-2 goes in as FFFE") << 5 << "-2"
                                        << "65534";
    QTest::newRow("unit type") << 7 << "1"
                               << "1";
    QTest::newRow("range coefficient") << 0 << "9999"
                                       << "9999";
}

void ParameterAddressE2eTest::typedValueReachesTheModuleAsItsRegister() {
    QFETCH(int, button);
    QFETCH(QString, typed);
    QFETCH(QString, readBack);

    SimSession s;
    QVERIFY(s.start());
    const QString field = valueField(button + 2);
    QVERIFY(s.type(field, typed));
    const int replies = s.repliesSent();
    QVERIFY(s.click(QStringLiteral("cmdSet(%1)").arg(button)));
    QCOMPARE(s.dialogs.texts(), std::vector<std::string>{});
    QVERIFY2(s.text("txtCommand")
                 .startsWith(QStringLiteral("FA 06 0A %1 ").arg(button + 1, 2, 10, QChar('0'))),
             qPrintable(s.text("txtCommand")));
    QVERIFY(s.waitForReceived(1));
    QVERIFY(letTheReplyEnd(s, replies));
    QVERIFY2(s.text("txtState").startsWith(" 01 06 0A"), qPrintable(s.text("txtState")));

    QVERIFY(s.type(field, "999"));
    QVERIFY(readRegisters(s));
    QCOMPARE(s.text(field), readBack);
    QVERIFY(s.dialogs.shown.empty());
}

void ParameterAddressE2eTest::refusedValueLeavesTheModuleAlone_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    const QString notANumber = "你输入的值有误，请输入0-9的数据，不能含字母！";
    const QString outOfRange = "你输入的值超出范围，请输入0-65535的数据！";
    QTest::newRow("empty") << "" << notANumber;
    QTest::newRow("letters") << "12a" << notANumber;
    QTest::newRow("grouping") << "1,000" << notANumber;
    QTest::newRow("above 65535") << "65536" << outOfRange;
    QTest::newRow("rounds to 65536") << "65535.5" << outOfRange;
    // Below zero but above -0.5 would be 65535.5 or more after the wrap.
    QTest::newRow("just below zero") << "-0.25" << outOfRange;
    QTest::newRow("below -65536") << "-65537" << outOfRange;
}

void ParameterAddressE2eTest::refusedValueLeavesTheModuleAlone() {
    QFETCH(QString, typed);
    QFETCH(QString, message);

    SimSession s;
    QVERIFY(s.start());
    QVERIFY(s.type(valueField(7), typed));
    QVERIFY(s.click("cmdSet(5)"));
    QCOMPARE(s.dialogs.texts(), std::vector<std::string>{message.toStdString()});
    QCOMPARE(s.text("txtCommand"), QString());

    // The module still holds its own value: a read brings it back.
    QVERIFY(readRegisters(s));
    QCOMPARE(s.text("lblErrCounter"), QString("1"));
    QCOMPARE(parametersShown(s), kStartParameters);
}

void ParameterAddressE2eTest::readAddressFillsBothAddressFields() {
    SimSession s;
    QVERIFY(s.start({"--address", "7"}));
    QCOMPARE(s.text("txtStationID"), QString("1"));

    const int replies = s.repliesSent();
    QVERIFY(s.click("cmdReadAdd"));
    QCOMPARE(s.text("txtCommand"), QString("FA 03 00 00 00 01 91 81 "));
    QTRY_COMPARE_WITH_TIMEOUT(s.text("txtSetID(0)"), QString("7"), kWaitMs);
    QCOMPARE(s.text("txtStationID"), QString("7"));
    QVERIFY2(s.text("txtState").startsWith(" 07 03 02"), qPrintable(s.text("txtState")));
    QCOMPARE(s.frontLight(), QString("imgConnected"));
    QVERIFY(letTheReplyEnd(s, replies));

    // The next read goes to the address found, and is answered.
    QVERIFY(readRegisters(s));
    QVERIFY2(s.text("txtCommand").startsWith("07 03 00 00 00 0A "),
             qPrintable(s.text("txtCommand")));
    QVERIFY2(s.text("txtState").startsWith(" 07 03 14"), qPrintable(s.text("txtState")));
    QCOMPARE(parametersShown(s), kStartParameters);
    QVERIFY(s.dialogs.shown.empty());
}

void ParameterAddressE2eTest::changeAddressMovesTheModule() {
    SimSession s;
    QVERIFY(s.start({"--address", "7"}));
    const int replies = s.repliesSent();
    QVERIFY(s.click("cmdReadAdd"));
    QTRY_COMPARE_WITH_TIMEOUT(s.text("txtSetID(0)"), QString("7"), kWaitMs);
    QVERIFY(letTheReplyEnd(s, replies));

    QVERIFY(s.type("txtSetID(1)", "12"));
    const int received = s.number("lblErrCounter");
    QVERIFY(s.click("cmdChangeID"));
    QCOMPARE(s.text("txtCommand"), requestText(withCrc({0x07, 0x06, 0x0B, 0x00, 0x00, 0x0C})));
    QVERIFY(s.waitForReceived(received + 1));
    QCOMPARE(s.text("txtState"), replyText(withCrc({0x07, 0x06, 0x0B, 0x0C})));
    QCOMPARE(s.text("txtSetID(0)"), QString("12"));
    QCOMPARE(s.text("txtStationID"), QString("12"));
    QCOMPARE(s.frontLight(), QString("imgConnected"));

    // Nobody answers at the old address any more.
    QVERIFY(s.type("txtStationID", "7"));
    const int before = s.number("lblErrCounter");
    while (s.number("lblCounter") + 1 < before) {
        QVERIFY(s.click("comDoOnce"));
    }
    QVERIFY(s.click("comDoOnce"));
    QVERIFY2(s.text("txtCommand").startsWith("07 03 "), qPrintable(s.text("txtCommand")));
    const int sent = s.repliesSent();
    runEventLoopFor(kQuietMs);  // a quiet window: nothing may come
    QCOMPARE(s.repliesSent(), sent);
    QCOMPARE(s.number("lblErrCounter"), before);
    QCOMPARE(s.frontLight(), QString("ImgYellow"));

    // At the new one the module answers.
    QVERIFY(s.type("txtStationID", "12"));
    QVERIFY(readRegisters(s));
    QVERIFY2(s.text("txtState").startsWith(" 0C 03 14"), qPrintable(s.text("txtState")));
    QCOMPARE(parametersShown(s), kStartParameters);
    QCOMPARE(s.frontLight(), QString("imgConnected"));
    QVERIFY(s.dialogs.shown.empty());
}

QTEST_MAIN(ParameterAddressE2eTest)
#include "qt_parameter_address_e2e_test.moc"
