#include <QtTest>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>

#include <chrono>
#include <memory>

#include "qt/trend_chart_view.h"
#include "qt/trend_window.h"
#include "record/line_record.h"
#include "record/recording_port.h"
#include "sim_session.h"

// The trend window and the record beside the window, while it polls
// gasbench-sim: the window wired as the program wires it.
class TrendE2eTest : public QObject {
    Q_OBJECT
private slots:
    void pollingFillsTheTrendTheStatisticsAndTheRecord();
    void damagedRepliesAreCountedAsRefused();
    void opensFromTheBackgroundMenuAndCtrlT();
    void aRecordThatCannotBeWrittenIsReported();
};

namespace {

constexpr int kWaitMs = 10000;

struct TrendSession {
    LineRecord record{[] { return std::chrono::system_clock::now(); }};
    std::unique_ptr<RecordingPort> recording;
    SimSession s;
    QtTrendWindow* trend = nullptr;

    bool start(const QStringList& simArguments = {}) {
        s.between = [this](QtCommPort& port) -> CommPort& {
            recording = std::make_unique<RecordingPort>(port, record);
            return *recording;
        };
        if (!s.start(simArguments)) {
            return false;
        }
        trend = new QtTrendWindow(record, s.window.get());
        trend->follow(*s.window);
        return true;
    }

    QString figure(const char* name) const {
        auto* label = trend->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }

    // Polls every `ms` for about `forMs`, then stops and waits for the last reply.
    bool poll(int ms, int forMs) {
        if (!s.type("txtTimerSet", QString::number(ms)) || !s.click("cmdOneM")) {
            return false;
        }
        QTest::qWait(forMs);
        if (!s.click("cmdStopOnce")) {
            return false;
        }
        QTest::qWait(ms * 3);
        return true;
    }
};

// The rows of a record file that begins with the UTF-8 byte order mark.
QStringList csvRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        return {};
    }
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Register n of a reply's hex text ("01 03 14 0B B8 …"), high byte first.
int registerIn(const QString& hex, int n) {
    const QStringList bytes = hex.split(' ');
    return bytes.value(3 + 2 * n).toInt(nullptr, 16) * 256 +
           bytes.value(4 + 2 * n).toInt(nullptr, 16);
}

}  // namespace

void TrendE2eTest::pollingFillsTheTrendTheStatisticsAndTheRecord() {
    TrendSession t;
    QVERIFY(t.start());
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    QVERIFY(t.trend->startRecording(path));
    t.trend->open();
    QVERIFY(QTest::qWaitForWindowExposed(t.trend));
    const QString decimalsBefore = t.s.text("txtValue(8)");

    QVERIFY(t.poll(200, 3000));
    const std::uint64_t decoded = t.record.statistics().decoded();
    // Starting to poll set the received count to 1; every reply since added one.
    QCOMPARE(qint64(decoded), qint64(t.s.form().RecvCount - 1));
    QVERIFY2(decoded >= 8, qPrintable(QString::number(decoded)));
    QCOMPARE(t.record.statistics().refused(), std::uint64_t(0));
    QCOMPARE(t.record.statistics().sent(), decoded);
    QTRY_COMPARE_WITH_TIMEOUT(t.figure("decoded"), QString::number(decoded), kWaitMs);
    QCOMPARE(t.figure("sent"), QString::number(decoded));
    QCOMPARE(t.figure("successRate"), QStringLiteral("100.0 %"));
    QCOMPARE(t.record.trend().size(), std::size_t(decoded));
    QVERIFY(t.trend->chart().concentrationPoints().size() >= 2);
    QVERIFY(t.trend->chart().voltagePoints().size() >= 2);
    QCOMPARE(t.trend->findChild<QPushButton*>("record")->text(), QStringLiteral("停止记录"));

    // One row per decoded reading, each with the values its reply holds as
    // the window shows them, but the concentration with the decimals of its
    // own reply; the last one is what the window shows now.
    const QStringList rows = csvRows(path);
    QCOMPARE(qsizetype(rows.size()), qsizetype(decoded + 1));
    QVERIFY(rows[0].startsWith(QStringLiteral("时间,事件,站号,气体浓度,电压值,")));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(',');
        QCOMPARE(cells.size(), 17);
        QCOMPARE(cells[1], QStringLiteral("读数"));
        QCOMPARE(cells[2], QStringLiteral("1"));
        QCOMPARE(cells[3].toDouble(),
                 registerIn(cells[14], 0) / std::pow(10.0, registerIn(cells[14], 8)));
        QCOMPARE(cells[4], QString::number(registerIn(cells[14], 1)));
        QCOMPARE(cells[13], QStringLiteral("ppm"));
    }
    // The first reading came before the window showed the module's decimals.
    QVERIFY(decimalsBefore != rows[1].split(',')[11]);
    const QStringList last = rows.last().split(',');
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(last[3 + i], t.s.text(QStringLiteral("txtValue(%1)").arg(i)));
    }
    QCOMPARE(" " + last[14], t.s.text("txtState"));
}

void TrendE2eTest::damagedRepliesAreCountedAsRefused() {
    TrendSession t;
    QVERIFY(t.start({"--damage", "0.4", "--seed", "7"}));
    QVERIFY(t.poll(200, 3000));
    const LinkStatistics& st = t.record.statistics();
    QVERIFY2(st.refused() >= 2, qPrintable(QString::number(st.refused())));
    QVERIFY(st.decoded() >= 2);
    // Every reply event of the window is one or the other.
    QCOMPARE(qint64(st.decoded() + st.refused()), qint64(t.s.form().RecvCount - 1));
    QCOMPARE(t.record.trend().size(), std::size_t(st.decoded()));
}

void TrendE2eTest::opensFromTheBackgroundMenuAndCtrlT() {
    TrendSession t;
    QVERIFY(t.start());
    const QSize size = t.s.window->size();
    QVERIFY(!t.trend->isVisible());

    // A right click on the background (between the frames) offers the window.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3),
                            t.s.window->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(t.s.window.get(), &click);
    QMenu* menu = t.s.window->findChild<QMenu*>("trendMenu");
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("趋势与记录"));
    menu->actions().value(0)->trigger();
    menu->close();
    QVERIFY(t.trend->isVisible());
    QCOMPARE(t.trend->windowTitle(), QStringLiteral("趋势与记录"));

    t.trend->close();
    t.s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.s.window.get()));
    QTest::keyClick(t.s.window.get(), Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(t.trend->isVisible(), kWaitMs);
    QCOMPARE(t.s.window->size(), size);
}

void TrendE2eTest::aRecordThatCannotBeWrittenIsReported() {
    TrendSession t;
    QVERIFY(t.start());
    QVERIFY(!t.trend->startRecording(QStringLiteral("/dev/full")));
    auto* box = t.trend->findChild<QMessageBox*>("recordingFailed");
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(box->text().contains(QStringLiteral("磁盘已满")));
    // The window, opened after the failure, still says why the record stopped.
    QVERIFY(!t.trend->findChild<QPushButton*>("record"));  // built when first opened
    t.trend->open();
    QCOMPARE(t.trend->findChild<QPushButton*>("record")->text(), QStringLiteral("开始记录…"));
    QVERIFY(t.trend->findChild<QLabel*>("recordPath")
                ->text()
                .startsWith(QStringLiteral("记录已停止：")));
    // The window goes on polling, unhindered by the box.
    QVERIFY(t.poll(200, 1000));
    QVERIFY(t.record.statistics().decoded() >= 3);
}

QTEST_MAIN(TrendE2eTest)
#include "qt_trend_e2e_test.moc"
