#include <QtTest>

#include <QApplication>
#include <QChartView>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>

#include <functional>
#include <memory>

#include "qt/trend/trend_chart.h"
#include "qt/trend/trend_window.h"
#include "record/line_record.h"
#include "sim_session.h"

// The trend window and the record beside the window, while it polls
// gasbench-sim: the program's own wiring.
class TrendE2eTest : public QObject {
    Q_OBJECT
private slots:
    void pollingFillsTheTrendTheStatisticsAndTheRecord();
    void damagedRepliesAreCountedAsRefused();
    void opensFromTheBackgroundMenuAndCtrlT();
    void aRecordThatCannotBeWrittenIsReported();
};

namespace {

struct TrendSession {
    SimSession s;
    QtTrendWindow* trend = nullptr;
    std::unique_ptr<TickWatch> watch;

    bool start(const QStringList& simArguments = {}) {
        if (!s.start(simArguments)) {
            return false;
        }
        trend = &s.program->trend();
        watch = std::make_unique<TickWatch>(s);
        return true;
    }

    const LinkStatistics& statistics() const { return s.program->record().statistics(); }
    const LineRecord& record() const { return s.program->record(); }

    QString figure(const char* name) const {
        auto* label = trend->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }

    // Polls every `ms` until `enough` holds, then stops and waits until the
    // last request is answered or given up.
    bool poll(int ms, const std::function<bool()>& enough) {
        if (!s.type("txtTimerSet", QString::number(ms)) || !s.click("cmdOneM")) {
            return false;
        }
        const bool reached = QTest::qWaitFor(enough, kWaitMs * 3);
        if (!s.click("cmdStopOnce")) {
            return false;
        }
        if (!reached) {
            qWarning() << "polling never got far enough:" << statistics().sent() << "sent,"
                       << statistics().decoded() << "decoded," << statistics().refused()
                       << "refused";
            return false;
        }
        return QTest::qWaitFor([this] { return !statistics().waiting(); }, kWaitMs);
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
    t.s.program->openTrend();
    QVERIFY(QTest::qWaitForWindowExposed(t.trend));
    const QString decimalsBefore = t.s.text("txtValue(8)");

    QVERIFY(t.poll(200, [&t] { return t.statistics().decoded() >= 8; }));
    const LinkStatistics& st = t.statistics();
    const std::uint64_t decoded = st.decoded();
    // Starting to poll set the received count to 1; every reply since added
    // one, and each was decoded or refused.
    QCOMPARE(qint64(decoded + st.refused()), qint64(t.s.form().RecvCount - 1));
    // Every request is answered, but for one that a late tick overtook: its
    // reply, cut short by the next request, is never whole, and that one's
    // reply then comes after the rest of it.
    QCOMPARE(t.watch->wholeReplyLeft, 0);
    QCOMPARE(qint64(st.unanswered()), qint64(t.watch->overtaking));
    QVERIFY(st.refused() <= std::uint64_t(t.watch->overtaking));
    QCOMPARE(st.sent(), decoded + st.refused() + st.unanswered());
    QTRY_COMPARE_WITH_TIMEOUT(t.figure("decoded"), QString::number(decoded), kWaitMs);
    QCOMPARE(t.figure("sent"), QString::number(st.sent()));
    if (t.watch->overtaking == 0) {
        QCOMPARE(t.figure("successRate"), QStringLiteral("100.0 %"));
    }
    QCOMPARE(t.record().trend().size(), std::size_t(decoded));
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
    QVERIFY(t.poll(
        200, [&t] { return t.statistics().refused() >= 2 && t.statistics().decoded() >= 2; }));
    const LinkStatistics& st = t.statistics();
    // Every reply event of the window is one or the other.
    QCOMPARE(qint64(st.decoded() + st.refused()), qint64(t.s.form().RecvCount - 1));
    QCOMPARE(t.record().trend().size(), std::size_t(st.decoded()));
}

void TrendE2eTest::opensFromTheBackgroundMenuAndCtrlT() {
    TrendSession t;
    QVERIFY(t.start());
    QtMainWindow* main = t.s.window;
    const QSize size = main->size();
    QVERIFY(!t.trend->isVisible());

    // A right click on the background (between the frames) offers the window.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3),
                            main->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(main, &click);
    QMenu* menu = main->findChild<QMenu*>("toolMenu");
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("趋势与记录"));
    menu->actions().value(0)->trigger();
    menu->close();
    QVERIFY(t.trend->isVisible());
    QCOMPARE(t.trend->windowTitle(), QStringLiteral("趋势与记录"));
    // Beside the main window, never over it, on a screen with room for both.
    const auto where = [&] {
        QString text;
        QDebug(&text) << t.trend->frameGeometry() << main->frameGeometry()
                      << main->screen()->availableGeometry();
        return text.toUtf8();
    };
    QVERIFY2(!t.trend->frameGeometry().intersects(main->frameGeometry()), where().constData());
    QVERIFY2(main->screen()->availableGeometry().contains(t.trend->frameGeometry()),
             where().constData());

    t.trend->close();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(t.trend->isVisible(), kWaitMs);
    QVERIFY2(!t.trend->frameGeometry().intersects(main->frameGeometry()), where().constData());
    QCOMPARE(main->size(), size);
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
    QVERIFY(!t.trend->findChild<QChartView*>());  // the chart is built when first opened
    QCOMPARE(t.trend->findChild<QPushButton*>("record")->text(), QStringLiteral("开始记录…"));
    t.s.program->openTrend();
    QVERIFY(t.trend->findChild<QChartView*>());
    QCOMPARE(t.trend->findChild<QPushButton*>("record")->text(), QStringLiteral("开始记录…"));
    QVERIFY(t.trend->findChild<QLabel*>("recordPath")
                ->text()
                .startsWith(QStringLiteral("记录已停止：")));
    // The window goes on polling, unhindered by the box.
    QVERIFY(t.poll(200, [&t] { return t.statistics().decoded() >= 3; }));
    QVERIFY(box->isVisible());
}

QTEST_MAIN(TrendE2eTest)
#include "qt_trend_e2e_test.moc"
