/*
 * Runs the address read, the address change and the register read that follows against a fake
 * port, and compares the exact bytes, the order of port calls and the form afterwards.
 * EarlierExchangeWindow leaves traces of a previous exchange, such as station "7" and a threshold
 * of 25, so a test can tell a field that was set from one left alone. An accepted request goes
 * through discard, two threshold settings and output, while a refused one must leave port and form
 * untouched. The last test also delivers a reply, since the station for the next read comes from
 * there.
 */
#include <QtTest>

#include <string>
#include <vector>

#include "earlier_exchange.h"
#include "handlers/device_address.h"
#include "handlers/register_read.h"
#include "handlers/reply_handler.h"

namespace {

const std::string kCurrentNotANumber = "你输入的原设备地址格式有误!";
const std::string kNewNotANumber = "你输入的目标设备地址格式有误!";
// This text and the next differ by the final exclamation mark alone. That mark is how the refusal
// rows tell the zero check from the range check, so keep both exactly as they are.
const std::string kZeroAddress = "请指定正确的设备地址，正确值范围为1-250";
const std::string kBadAddress = "请指定正确的设备地址，正确值范围为1-250!";

}  // namespace

class DeviceAddressTest : public QObject {
    Q_OBJECT

private slots:
    // The read always goes to station 250, whatever the fields say.
    void addressRead_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<StatusLight>("light");
        QTest::addColumn<QStringList>("calls");
        // The two rows differ in the last call: on a closed port the thresholds are still set, but
        // no "output" follows and the light turns red.
        QTest::newRow("open port")
            << true << StatusLight::Green
            << QStringList{"discard", "threshold 0", "threshold 6", "output"};
        QTest::newRow("closed port")
            << false << StatusLight::Red << QStringList{"discard", "threshold 0", "threshold 6"};
    }
    void addressRead() {
        QFETCH(bool, open);
        QFETCH(StatusLight, light);
        QFETCH(QStringList, calls);
        // The second argument is the receive threshold before the call. 25 differs from the 6
        // expected later, so a handler that forgot to set it would be noticed.
        EarlierExchangeWindow f(open, 25);
        // Neither 9 nor 3 may turn up in the frame, which must start with FA, that is 250.
        f.w.form.txtSetID = {"9", "3"};

        readAddress(f.w);

        const Form& form = f.w.form;
        // Station FA, function 03, start 0000, count 0001, then the CRC with its low byte first,
        // as Modbus RTU sends it. The same hex text yields both the expected bytes and the text
        // expected in txtCommand.
        const QByteArray frame = "FA03000000019181";
        QCOMPARE(f.dialogs.shown.size(), std::size_t(0));
        std::vector<std::string> expectedCalls;
        for (const QString& call : calls) {
            expectedCalls.push_back(call.toStdString());
        }
        QCOMPARE(f.port.calls, expectedCalls);
        QCOMPARE(f.port.written, open ? Frames{bytesOf(frame)} : Frames{});
        QCOMPARE(f.port.rThreshold(), std::int16_t(6));
        QCOMPARE(form.txtCommand, commandText(frame));
        QCOMPARE(form.ReplyKind, std::int16_t(6));
        QCOMPARE(form.txtState, std::string());
        QCOMPARE(form.light, light);
        // The address arrives with the reply; until then the fields stay.
        QCOMPARE(form.txtSetID[0], std::string("9"));
        QCOMPARE(form.txtStationID, std::string("7"));
    }

    void addressChange_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QByteArray>("frame");
        // The current address becomes the first byte and the new one the value written to register
        // 0B00. For 1 to 5 that gives 01 06 0B00 0005 and the CRC 4B ED. Fractions are cut, not
        // rounded: 12.9 is sent as 0C.
        QTest::newRow("1 to 5") << "1"
                                << "5" << QByteArray("01060B0000054BED");
        QTest::newRow("1 to 2") << "1"
                                << "2" << QByteArray("01060B0000020A2F");
        QTest::newRow("new 250 is accepted") << "1"
                                             << "250" << QByteArray("01060B0000FA0BAD");
        QTest::newRow("new 250.5 is 250") << "1"
                                          << "250.5" << QByteArray("01060B0000FA0BAD");
        QTest::newRow("new 12.9 is sent as 12") << "1"
                                                << "12.9" << QByteArray("01060B00000C8BEB");
        // The limit of 250 holds for the new address. The current one has to fit a byte, so 251
        // goes out as FB and 255.9, cut to 255, as FF.
        QTest::newRow("current 251 goes to station 251") << "251"
                                                         << "3" << QByteArray("FB060B000003DFB5");
        QTest::newRow("current 255.9 goes to station 255") << "255.9"
                                                           << "1" << QByteArray("FF060B0000015FF0");
        // An unchanged address is no reason to refuse: the write is sent all the same.
        QTest::newRow("from 250 to 250") << "250"
                                         << "250" << QByteArray("FA060B0000FA1E26");
        QTest::newRow("blanks and exponent") << " 2 "
                                             << "1e1" << QByteArray("02060B00000A0BDA");
    }
    void addressChange() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QByteArray, frame);
        EarlierExchangeWindow f(true, 25);
        f.w.form.txtSetID = {current.toStdString(), next.toStdString()};

        changeAddress(f.w);

        const Form& form = f.w.form;
        QCOMPARE(f.dialogs.shown.size(), std::size_t(0));
        QCOMPARE(f.port.calls,
                 (std::vector<std::string>{"discard", "threshold 0", "threshold 6", "output"}));
        QCOMPARE(f.port.written, Frames{bytesOf(frame)});
        QCOMPARE(f.port.rThreshold(), std::int16_t(6));
        QCOMPARE(form.txtCommand, commandText(frame));
        // A change is marked with kind 5 and the read with kind 6, so a reply to one can be told
        // from a reply to the other.
        QCOMPARE(form.ReplyKind, std::int16_t(5));
        QCOMPARE(form.ReplyLength, std::int16_t(6));
        QCOMPARE(form.txtState, std::string());
        QCOMPARE(form.light, StatusLight::Green);
        // The fields follow only when the module confirms.
        QCOMPARE(form.txtSetID[0], current.toStdString());
        QCOMPARE(form.txtSetID[1], next.toStdString());
        QCOMPARE(form.txtStationID, std::string("7"));
    }

    void addressChangeRefused_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("message");
        const auto text = [](const std::string& s) { return QString::fromStdString(s); };
        // The rows pin the order of the checks. First the current text must be a number, then the
        // new one; next neither may be zero; last come the ranges. The first check that fails
        // gives the one message shown.
        QTest::newRow("letters in current") << "abc"
                                            << "5" << text(kCurrentNotANumber);
        QTest::newRow("empty current") << ""
                                       << "5" << text(kCurrentNotANumber);
        QTest::newRow("letters in both: only the first") << "abc"
                                                         << "xyz" << text(kCurrentNotANumber);
        QTest::newRow("letters in new") << "1"
                                        << "x" << text(kNewNotANumber);
        QTest::newRow("empty new") << "1"
                                   << "" << text(kNewNotANumber);
        QTest::newRow("new 0") << "1"
                               << "0" << text(kZeroAddress);
        QTest::newRow("new 0.5") << "1"
                                 << "0.5" << text(kZeroAddress);
        QTest::newRow("current 0") << "0"
                                   << "5" << text(kZeroAddress);
        QTest::newRow("current 0.9") << "0.9"
                                     << "5" << text(kZeroAddress);
        // Both fields are wrong here, and the zero message wins because zero is tested on both
        // addresses before the range of either.
        QTest::newRow("current 0 before new 251") << "0"
                                                  << "251" << text(kZeroAddress);
        QTest::newRow("current -3 and new 0: zero first") << "-3"
                                                          << "0" << text(kZeroAddress);
        QTest::newRow("new 251") << "1"
                                 << "251" << text(kBadAddress);
        QTest::newRow("new far above") << "1"
                                       << "1e300" << text(kBadAddress);
        QTest::newRow("current -3 does not fit a byte") << "-3"
                                                        << "5" << text(kBadAddress);
        // The integer part is taken downwards: -0.5 becomes -1, which is not zero and so gets the
        // range message, while 0.5 becomes 0 and gets the zero message.
        QTest::newRow("current -0.5 is -1") << "-0.5"
                                            << "5" << text(kBadAddress);
        QTest::newRow("current 256") << "256"
                                     << "5" << text(kBadAddress);
        QTest::newRow("current far above") << "1e300"
                                           << "5" << text(kBadAddress);
        QTest::newRow("new -1") << "1"
                                << "-1" << text(kBadAddress);
        QTest::newRow("new -0.5 is -1") << "1"
                                        << "-0.5" << text(kBadAddress);
    }
    void addressChangeRefused() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, message);
        EarlierExchangeWindow f(true, 25);
        f.w.form.txtSetID = {current.toStdString(), next.toStdString()};
        // The copy is taken after the fields are filled, so comparing the whole form at the end
        // catches a change to any compared field, not just to the address fields.
        const Form before = f.w.form;

        changeAddress(f.w);

        // This comparison must stay ahead of the next two: QCOMPARE leaves the function when it
        // fails, so shown[0] is not read if no dialog came up.
        QCOMPARE(f.dialogs.texts(), std::vector{message.toStdString()});
        QCOMPARE(f.dialogs.shown[0].title, std::string());
        QCOMPARE(f.dialogs.shown[0].icon, MessageIcon::None);
        QCOMPARE(f.port.calls, std::vector<std::string>());
        QCOMPARE(f.port.rThreshold(), std::int16_t(25));
        QCOMPARE(f.w.form, before);
    }

    // A closed port is not a refusal. The frame is built, shown and prepared for as usual, no
    // dialog appears, and just the output call is left out.
    void addressChangeOnClosedPort() {
        EarlierExchangeWindow f(false, 25);
        f.w.form.txtSetID = {"1", "5"};

        changeAddress(f.w);

        const Form& form = f.w.form;
        QCOMPARE(f.dialogs.shown.size(), std::size_t(0));
        QCOMPARE(f.port.written, Frames{});
        QCOMPARE(f.port.calls, (std::vector<std::string>{"discard", "threshold 0", "threshold 6"}));
        QCOMPARE(f.port.rThreshold(), std::int16_t(6));
        // Two hex digits and a blank per byte, with a blank after the last one too.
        QCOMPARE(form.txtCommand, std::string("01 06 0B 00 00 05 4B ED "));
        QCOMPARE(form.ReplyKind, std::int16_t(5));
        QCOMPARE(form.ReplyLength, std::int16_t(6));
        QCOMPARE(form.txtState, std::string());
        QCOMPARE(form.light, StatusLight::Red);
    }

    // The address a reply to the read names is where the next register read
    // goes; a reply that names none leaves it on the station it had.
    void nextReadGoesWhereTheReplySaid_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("nextRead");
        // The reply 0C 03 02 000C carries 12 both as its station byte and as the register value,
        // so the next read starts with 0C. Its count 000A comes from the data length "10".
        QTest::newRow("the module at 12 answers")
            << QByteArray("0C030200 0C9580") << QByteArray("0C030000000A C4 D0");
        QTest::newRow("garbage naming address 0")
            << QByteArray("008602000000") << QByteArray("07030000000A C5 AB");
        // With a matching CRC the value 0 still must not be taken as an address, so the read goes
        // to station 07, which the fixture had set.
        QTest::newRow("right CRC naming address 0")
            << QByteArray("000302000085 84") << QByteArray("07030000000A C5 AB");
    }
    void nextReadGoesWhereTheReplySaid() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, nextRead);
        EarlierExchangeWindow f(true, 25);
        // Without this callback deliver() would not lead to handleReply, and the station could not
        // change before readOnce.
        f.port.setOnComm([&f] { handleReply(f.w); });
        f.w.form.txtDataLength = "10";

        readAddress(f.w);
        f.port.deliver(bytesOf(reply));
        readOnce(f.w);

        // One frame from readAddress and one from readOnce. Checking the count first also makes
        // sure that back() has an element to return.
        QCOMPARE(f.port.written.size(), std::size_t(2));
        QCOMPARE(f.port.written.back(), bytesOf(nextRead));
    }
};

QTEST_GUILESS_MAIN(DeviceAddressTest)
#include "device_address_test.moc"
