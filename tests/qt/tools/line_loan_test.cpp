#include <QtTest>

#include <QApplication>
#include <QPushButton>
#include <chrono>

#include "fake_comm_port.h"
#include "qt/main_window/main_window.h"
#include "qt/tools/line_loan.h"
#include "qtserial/qt_line_clock.h"
#include "record/line_record.h"
#include "record/recording_port.h"
#include "recording_dialogs.h"
#include "serial/lendable_port.h"

namespace {

// The main window over a fake port, wired as the program wires it: the
// record listening in, the port lendable to the module client.
struct LendingWindow {
    FakeCommPort port;
    RecordingDialogs dialogs;
    LineRecord record{[] { return std::chrono::system_clock::now(); }};
    RecordingPort recording{port, record};
    LendablePort lendable{recording};
    QtLineClock clock;
    QtMainWindow window{lendable, dialogs};

    LendingWindow() {
        QObject::connect(&window, &QtMainWindow::handlerEnded, &window,
                         [this](const Window& w) { record.handlerEnded(w); });
    }
    Form& form() { return window.window().form; }
    void click(const char* name) { window.findChild<QPushButton*>(QLatin1String(name))->click(); }
};

}  // namespace

class LineLoanTest : public QObject {
    Q_OBJECT
private slots:
    void theClientHoldsTheLineUntilItGivesItBack();
    void theRecordCountsTheClientsRequests();
};

void LineLoanTest::theClientHoldsTheLineUntilItGivesItBack() {
    LendingWindow l;
    QVERIFY(l.port.portOpen());
    l.click("cmdOneM");  // polling every 1000 ms
    QVERIFY(l.window.timer2().isActive());
    l.click("comDoOnce");  // a read leaves the threshold at its reply's length
    const std::int16_t windowsThreshold = l.port.rThreshold();
    QVERIFY(windowsThreshold > 1);
    const std::int32_t events = l.form().RecvCount;

    {
        LineLoan loan(l.window, l.lendable, l.record, l.clock, QStringLiteral("…"), nullptr);
        // Polling stopped as "停止" stops it, and the main window out of reach.
        QVERIFY(!l.window.timer2().isActive());
        QVERIFY(!l.form().Timer2Enabled);
        QCOMPARE(QApplication::activeModalWidget(), &loan.progress());
        QVERIFY(loan.progress().isVisible());

        // Every byte goes to the client, none to the main window.
        QCOMPARE(l.port.rThreshold(), std::int16_t(1));
        l.port.deliver({0x01, 0x02, 0x03});
        QCOMPARE(loan.client().line().strayBytes(), std::int64_t(3));
        QCOMPARE(l.form().RecvCount, events);
        QCOMPARE(l.form().txtState, std::string());
    }

    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(l.port.rThreshold(), windowsThreshold);
    QVERIFY(!l.window.timer2().isActive());  // until the user starts it again
    std::vector<std::uint8_t> reply(std::size_t(windowsThreshold), 0x11);
    l.port.deliver(reply);
    QCOMPARE(l.form().RecvCount, events + 1);
    QVERIFY(!l.form().txtState.empty());
}

void LineLoanTest::theRecordCountsTheClientsRequests() {
    LendingWindow l;
    const std::uint64_t sent = l.record.statistics().sent();
    {
        LineLoan loan(l.window, l.lendable, l.record, l.clock, QStringLiteral("…"), nullptr);
        loan.client().line().patience = {1000, 1};  // nothing answers: two short attempts
        QVERIFY(!loan.client().readParameters(1));
        QCOMPARE(l.record.statistics().sent(), sent + 2);
        QCOMPARE(l.record.statistics().unanswered(), std::uint64_t(1));
        QVERIFY(l.record.statistics().waiting());
    }
    QCOMPARE(l.port.written.size(), std::size_t(2));
}

QTEST_MAIN(LineLoanTest)
#include "line_loan_test.moc"
