#include <QtTest>

#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <cmath>

#include "sim_session.h"

// From a click on "单次" or "循环" to the values on screen, with the window,
// QtCommPort and the simulated module on a pseudo-terminal.
class RegisterReadE2eTest : public QObject {
    Q_OBJECT

private slots:
    void singleReadShowsTheModulesTenValues();
    void concentrationFollowsTheDecimalsShown_data();
    void concentrationFollowsTheDecimalsShown();
    void pollingKeepsTheCountsTogetherAndTheValuesCurrent();
    void pollingLeavesTheWindowFreeForTheUser();
    void damagedReplyChangesNoValueAndTurnsTheLightRed();
    void unansweredReadLeavesTheValuesAndTheNextReadStartsOver();
    void moduleGoneWhilePollingIsReportedOnce();
};

namespace {

// The module as it starts: its eight parameters (registers 2 to 9), the
// carbon monoxide factory values.
const QStringList kStartParameters{"10000", "5813", "12000", "0", "10000", "1000", "2", "0"};

// Its concentration stays within a quarter of its range, give or take six
// per cent: with the range 0 to 10000, from 1900 to 3100.
constexpr int kLeastConcentration = 1900;
constexpr int kMostConcentration = 3100;

// Its output voltage follows the concentration along the range.
int voltageFor(int concentration, double voltageLow = 5813, double voltageHigh = 12000,
               double rangeLow = 0, double rangeHigh = 10000) {
    return int(std::lround(voltageLow + (concentration - rangeLow) * (voltageHigh - voltageLow) /
                                            (rangeHigh - rangeLow)));
}

QString valueField(int index) {
    return QStringLiteral("txtValue(%1)").arg(index);
}

QStringList valuesShown(const SimSession& s) {
    QStringList values;
    for (int i = 0; i < 10; ++i) {
        values << s.text(valueField(i));
    }
    return values;
}

// The concentration text as the raw register, given the decimals it was shown
// with; nothing when the text is not the shortest form of such a number (no
// sign, no leading or trailing zeros, at most `decimals` after the point).
std::optional<int> concentrationRegister(const QString& shown, int decimals) {
    static const QRegularExpression shortest(
        QStringLiteral("^(0|[1-9][0-9]*)(\\.([0-9]*[1-9]))?$"));
    const QRegularExpressionMatch match = shortest.match(shown);
    if (!match.hasMatch() || match.capturedLength(3) > decimals) {
        return std::nullopt;
    }
    return int(std::lround(shown.toDouble() * std::pow(10, decimals)));
}

}  // namespace

void RegisterReadE2eTest::singleReadShowsTheModulesTenValues() {
    SimSession s;
    QVERIFY(s.start());

    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(1));

    QCOMPARE(s.text("lblCounter"), QString("1"));
    QCOMPARE(s.text("txtCommand"), QString("01 03 00 00 00 0A C5 CD "));
    // Station 1, function 3, twenty data bytes, then the CRC: 25 bytes.
    QVERIFY2(s.text("txtState").startsWith(" 01 03 14 "), qPrintable(s.text("txtState")));
    QCOMPARE(s.text("txtState").size(), 25 * 3);
    QCOMPARE(s.frontLight(), QString("imgConnected"));

    const QStringList values = valuesShown(s);
    QCOMPARE(values.mid(2), kStartParameters);
    // The decimals field held 0 when this reply was decoded: a whole number.
    const auto concentration = concentrationRegister(values[0], 0);
    QVERIFY2(concentration, qPrintable(values[0]));
    QVERIFY2(*concentration >= kLeastConcentration && *concentration <= kMostConcentration,
             qPrintable(values[0]));
    QCOMPARE(values[1], QString::number(voltageFor(*concentration)));
}

void RegisterReadE2eTest::concentrationFollowsTheDecimalsShown_data() {
    QTest::addColumn<QString>("typed");  // into txtValue(8) before the read
    QTest::addColumn<int>("decimals");   // shown; -1: the concentration keeps its text

    QTest::newRow("0 decimals") << "0" << 0;
    QTest::newRow("1 decimal") << "1" << 1;
    QTest::newRow("2 decimals") << "2" << 2;
    QTest::newRow("2.0 reads as 2") << "2.0" << 2;
    QTest::newRow("3: not a count the field knows") << "3" << -1;
    QTest::newRow("empty: hundredths") << "" << 2;
    QTest::newRow("letters: hundredths") << "two" << 2;
}

void RegisterReadE2eTest::concentrationFollowsTheDecimalsShown() {
    QFETCH(QString, typed);
    QFETCH(int, decimals);

    SimSession s;
    QVERIFY(s.start());
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(1));
    const QString before = s.text(valueField(0));

    QVERIFY(s.type(valueField(8), typed));
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(2));

    // The decimals register comes after the concentration in the reply, so
    // the module's own 2 shows only once the concentration is written.
    QCOMPARE(s.text(valueField(8)), QString("2"));
    const QString shown = s.text(valueField(0));
    const int voltage = s.number(valueField(1));
    if (decimals < 0) {
        QCOMPARE(shown, before);
        return;
    }
    const auto concentration = concentrationRegister(shown, decimals);
    QVERIFY2(concentration, qPrintable(shown));
    QVERIFY2(*concentration >= kLeastConcentration && *concentration <= kMostConcentration,
             qPrintable(shown));
    // Both registers were read at one moment, so the voltage pins the
    // concentration down to its last digit.
    QCOMPARE(voltage, voltageFor(*concentration));
}

void RegisterReadE2eTest::pollingKeepsTheCountsTogetherAndTheValuesCurrent() {
    // At 9600 baud a ten-register read and its reply take some 35 ms on the
    // line alone, so on a busy machine a late tick now and then comes before
    // the reply is whole; the module and the window both go to 19200, where
    // the reply has room to spare within 50 ms.
    SimSession s;
    QVERIFY(s.start({"--baud", "19200"}));
    QVERIFY(s.choose("Combo2", "19200"));
    QCOMPARE(s.port->settings(), std::string("19200,N,8,1"));

    TickWatch watch(s);
    QVERIFY(s.type("txtTimerSet", "50"));

    // After every handler the received count equals the cycle count or is one
    // behind (a request under way). A reply lost would leave it further
    // behind for good; only a tick that came before its reply was whole may
    // do that.
    QString parted;
    QSet<QString> concentrations;
    // The received count counts serial events, and a reply may come in
    // several; a concentration is taken only when a handler changed it while
    // the decimals field already held the module's 2, the only way it was
    // scaled by them.
    QString lastShown;
    bool decimalsShown = false;
    QObject::connect(s.window, &QtMainWindow::handlerEnded, s.window, [&](const Window&) {
        const int received = s.number("lblErrCounter");
        const int cycles = s.number("lblCounter");
        if (parted.isEmpty() && (cycles < received || cycles > received + 1 + watch.overtaking)) {
            parted = QStringLiteral("received %1, cycles %2, %3 replies overtaken")
                         .arg(received)
                         .arg(cycles)
                         .arg(watch.overtaking);
        }
        const QString shown = s.text(valueField(0));
        if (decimalsShown && shown != lastShown) {
            concentrations.insert(shown);
        }
        lastShown = shown;
        decimalsShown = s.text(valueField(8)) == QLatin1String("2");
    });
    QVERIFY(s.click("cmdOneM"));
    QVERIFY(s.dialogs.shown.empty());
    QTRY_VERIFY_WITH_TIMEOUT(s.number("lblCounter") >= 60, kWaitMs * 3);
    QVERIFY(s.click("cmdStopOnce"));
    QVERIFY(!s.window->timer2().isActive());

    // The last request's reply still comes in after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(s.number("lblErrCounter") + watch.overtaking >= s.number("lblCounter"),
                             kWaitMs);
    QVERIFY2(parted.isEmpty(), qPrintable(parted));
    QCOMPARE(watch.wholeReplyLeft, 0);
    const int cycles = s.number("lblCounter");
    QVERIFY2(watch.overtaking * 10 <= cycles,
             qPrintable(QStringLiteral("%1 of %2 replies overtaken by the next tick")
                            .arg(watch.overtaking)
                            .arg(cycles)));
    for (const QString& shown : concentrations) {
        const auto concentration = concentrationRegister(shown, 2);
        QVERIFY2(concentration, qPrintable(shown));
        QVERIFY2(*concentration >= kLeastConcentration && *concentration <= kMostConcentration,
                 qPrintable(shown));
    }
    QVERIFY2(concentrations.size() >= 2, "the concentration shown never changed");
    QCOMPARE(valuesShown(s).mid(2), kStartParameters);
    QVERIFY(s.dialogs.shown.empty());
}

void RegisterReadE2eTest::pollingLeavesTheWindowFreeForTheUser() {
    SimSession s;
    QVERIFY(s.start());
    TickWatch watch(s);
    QVERIFY(s.type("txtTimerSet", "50"));
    QVERIFY(s.click("cmdOneM"));
    QTRY_VERIFY_WITH_TIMEOUT(s.number("lblErrCounter") >= 5, kWaitMs);

    // Other work of the event loop goes on between the ticks and replies.
    int probes = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&probes] { ++probes; });
    probe.start(5);
    const int receivedBefore = s.number("lblErrCounter");
    QTRY_VERIFY_WITH_TIMEOUT(s.number("lblErrCounter") >= receivedBefore + 5, kWaitMs);
    QVERIFY(probes > 0);

    // Typing goes into the form while requests and replies come and go.
    QVERIFY(s.type("txtSetID(1)", "42"));
    QCOMPARE(s.form().txtSetID[1], std::string("42"));

    // And the stop button is heard: no more cycles, and once the last reply
    // is in, no more replies.
    QVERIFY(s.click("cmdStopOnce"));
    const QString cycles = s.text("lblCounter");
    QTRY_VERIFY_WITH_TIMEOUT(s.number("lblErrCounter") + watch.overtaking >= cycles.toInt(),
                             kWaitMs);
    const QString received = s.text("lblErrCounter");
    const int ticks = watch.ticks;
    runEventLoopFor(kQuietMs);  // a quiet window: nothing may come
    QCOMPARE(watch.ticks, ticks);
    QCOMPARE(s.text("lblCounter"), cycles);
    QCOMPARE(s.text("lblErrCounter"), received);
}

void RegisterReadE2eTest::damagedReplyChangesNoValueAndTurnsTheLightRed() {
    SimSession s;
    QVERIFY(s.start());
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(1));
    const QStringList good = valuesShown(s);
    QCOMPARE(good.mid(2), kStartParameters);

    QVERIFY(s.switchFault(SIGUSR1, "damage every reply on"));
    // Several reads, so the damage falls on different bytes of the reply.
    for (int read = 2; read <= 6; ++read) {
        QVERIFY(s.click("comDoOnce"));
        QVERIFY(s.waitForReceived(read));
        // The reply is still shown as it came, whole in length.
        QCOMPARE(s.text("txtState").size(), 25 * 3);
        QCOMPARE(valuesShown(s), good);
        QCOMPARE(s.frontLight(), QString("imgNotConnected"));
    }

    QVERIFY(s.switchFault(SIGUSR1, "damage every reply off"));
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(7));
    QCOMPARE(s.frontLight(), QString("imgConnected"));
    QCOMPARE(valuesShown(s).mid(2), kStartParameters);
    QVERIFY(s.dialogs.shown.empty());
}

void RegisterReadE2eTest::unansweredReadLeavesTheValuesAndTheNextReadStartsOver() {
    SimSession s;
    QVERIFY(s.start());
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(1));
    const QStringList answered = valuesShown(s);

    QVERIFY(s.switchFault(SIGUSR2, "answer nothing on"));
    QVERIFY(s.click("comDoOnce"));
    QCOMPARE(s.frontLight(), QString("ImgYellow"));
    // Nothing is coming: the module says so in its trace, which has a line
    // for every reply it sends, and the window shows nothing new.
    const int sent = s.repliesSent();
    runEventLoopFor(kQuietMs);  // a quiet window: nothing may come
    QCOMPARE(s.repliesSent(), sent);
    QCOMPARE(s.text("lblErrCounter"), QString("1"));
    QCOMPARE(s.text("lblCounter"), QString("2"));
    QCOMPARE(s.text("txtState"), QString());
    QCOMPARE(valuesShown(s), answered);
    QCOMPARE(s.frontLight(), QString("ImgYellow"));

    QVERIFY(s.switchFault(SIGUSR2, "answer nothing off"));
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(2));
    QCOMPARE(s.text("lblCounter"), QString("3"));
    QCOMPARE(s.frontLight(), QString("imgConnected"));
    QCOMPARE(valuesShown(s).mid(2), kStartParameters);
    QVERIFY(s.dialogs.shown.empty());
}

void RegisterReadE2eTest::moduleGoneWhilePollingIsReportedOnce() {
    SimSession s;
    QVERIFY(s.start());
    QVERIFY(s.type("txtTimerSet", "50"));
    QVERIFY(s.click("cmdOneM"));
    QTRY_VERIFY_WITH_TIMEOUT(s.number("lblErrCounter") >= 5, kWaitMs);
    QVERIFY(s.dialogs.shown.empty());

    s.stopModule();

    QTRY_VERIFY_WITH_TIMEOUT(!s.dialogs.shown.empty(), kWaitMs);
    QCOMPARE(s.dialogs.texts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
    QCOMPARE(s.frontLight(), QString("imgNotConnected"));
    QVERIFY(!s.port->portOpen());
    QVERIFY(!s.form().PortReady);

    // The timer keeps ticking until stopped, but the ticks are silent now:
    // no more messages, no more cycles.
    const QString cycles = s.text("lblCounter");
    TickWatch watch(s);
    QTRY_VERIFY_WITH_TIMEOUT(watch.ticks >= 5, kWaitMs);
    QVERIFY(s.window->timer2().isActive());
    QCOMPARE(s.dialogs.shown.size(), std::size_t(1));
    QCOMPARE(s.text("lblCounter"), cycles);
    QCOMPARE(s.frontLight(), QString("imgNotConnected"));
}

QTEST_MAIN(RegisterReadE2eTest)
#include "qt_register_read_e2e_test.moc"
