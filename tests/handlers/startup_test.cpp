#include <QtTest>

#include <string>
#include <vector>

#include "handlers/startup.h"
#include "qt_text.h"
#include "window_fixture.h"

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Whether COM1 opens or not, the window starts the same way and says
    // nothing; only the port's state differs.
    void leavesTheStartState_data() {
        QTest::addColumn<bool>("openFails");
        QTest::newRow("COM1 opens") << false;
        QTest::newRow("COM1 missing or held") << true;
    }
    void leavesTheStartState() {
        QFETCH(bool, openFails);
        WindowFixture fx;
        fx.port.openFails = openFails;

        startUp(fx.w);
        const Form& f = fx.w.form;

        QCOMPARE(qtList(f.Combo2.entries), (QStringList{"2400", "4800", "9600", "19200"}));
        QCOMPARE(f.Combo2.listIndex, 2);
        QCOMPARE(q(f.Combo2.text), QString("9600"));
        QCOMPARE(f.Combo1.listIndex, 0);
        QCOMPARE(q(f.Combo1.text), QString("COM1"));
        QCOMPARE(f.Combo1.entries.size(), std::size_t(25));

        QCOMPARE(f.CommRate, std::int16_t(9600));
        QCOMPARE(f.CommNum, std::int16_t(1));
        QCOMPARE(f.PortReady, true);
        QCOMPARE(f.ReplyKind, std::int16_t(0));
        QCOMPARE(f.light, StatusLight::Green);

        QCOMPARE(q(f.txtStationID), QString("1"));
        QCOMPARE(q(f.txtFunID), QString("3"));
        QCOMPARE(q(f.txtStartID), QString("0"));
        QCOMPARE(q(f.txtDataLength), QString("10"));
        QCOMPARE(q(f.txtTimerSet), QString("1000"));
        QVERIFY(f.txtCommand.empty());
        QVERIFY(f.txtState.empty());
        QCOMPARE(q(f.lblErrCounter), QString("0"));
        QCOMPARE(q(f.lblCounter), QString("0"));
        QCOMPARE(f.Timer2Enabled, false);

        QCOMPARE(fx.port.commPort(), std::int16_t(1));
        QCOMPARE(q(fx.port.settings()), QString("9600,N,8,1"));
        QCOMPARE(fx.port.rThreshold(), std::int16_t(1));
        QCOMPARE(fx.port.portOpen(), !openFails);
        QVERIFY(fx.dialogs.shown.empty());
    }

    // Choosing "9600" runs the baud-rate handler before the component is
    // configured, and it only sets the settings of the closed port; choosing
    // "COM1" afterwards runs the port selection, which opens COM1 with receive
    // events armed.
    void runsTheSelectionHandlersNestedInOrder() {
        WindowFixture fx;

        startUp(fx.w);

        const QStringList expected{
            // Combo2's handler
            "settings 9600,N,8,1",
            // the component's set-up
            "port 1",
            "discard",
            "threshold 1",
            "settings 9600,N,8,1",
            // Combo1's handler, then OpenOnComm
            "port 1",
            "settings 9600,N,8,1",
            "open",
            "threshold 1",
        };
        QCOMPARE(qtList(fx.port.calls), expected);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
