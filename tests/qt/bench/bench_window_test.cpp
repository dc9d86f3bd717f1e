#include <QtTest>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineSeries>
#include <QLocalSocket>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "english_failure.h"
#include "form/form.h"
#include "qt/bench/bench_assignment.h"
#include "qt/bench/bench_chart.h"
#include "qt/bench/bench_table_model.h"
#include "qt/trend/trend_chart_view.h"
#include "sim_session.h"

namespace {

using Column = BenchTableModel::Column;

// The program against gasbench-sim serving the bench's lines, with 多模块
// open beside the main window, whose start-up has opened COM1.
struct BenchSession : SimSession {
    QtBenchWindow* bench = nullptr;

    bool startBench(const QStringList& arguments) {
        if (!start(arguments)) {
            return false;
        }
        program->openBench();
        bench = &program->bench();
        return QTest::qWaitForWindowExposed(bench);
    }

    QString benchFile(const QString& name, const std::string& text) {
        const QString path = config.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write(text.data(), qint64(text.size()));
        return path;
    }

    const BenchTableModel& table() const { return bench->table(); }
    int rows() const { return table().rowCount(); }
    QString cell(int row, Column column) const {
        return table().data(table().index(row, column), Qt::DisplayRole).toString();
    }
    int count(int row, Column column) const { return cell(row, column).toInt(); }

    bool press(const char* name) {
        auto* button = bench->findChild<QPushButton*>(QLatin1String(name));
        if (!button || !button->isEnabled()) {
            qWarning() << name << (button ? "is not enabled" : "is not in the window");
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // "COM1:3=SN-3" for each row, the serial number when it has one.
    QStringList shown() const {
        QStringList text;
        for (int row = 0; row < rows(); ++row) {
            const QString serial = cell(row, BenchTableModel::SerialColumn);
            text << QStringLiteral("%1:%2%3").arg(
                cell(row, BenchTableModel::PortColumn), cell(row, BenchTableModel::StationColumn),
                serial.isEmpty() ? QString() : QLatin1Char('=') + serial);
        }
        return text;
    }
};

constexpr char kThreeOnCom1[] = R"({"version": 1,
  "lines": [{"port": "COM1", "baud": 9600}],
  "modules": [{"port": "COM1", "station": 1, "serial": "SN-0001"},
              {"port": "COM1", "station": 2, "serial": "SN-0002", "model": "CO-1000"},
              {"port": "COM1", "station": 3}],
  "gas": {}}
)";

// What the technician does at 编址…: on the plan's dialog picks `line` and
// takes the stations offered; plugs a new module in at station 1 through the
// simulator's control socket before the loop starts and after each serial
// number but the last; types each serial number into its dialog (kCancel:
// presses its 取消 instead), and after the last typed presses 停止. Each of
// it happens when its dialog is shown, on the event loop the program is
// waiting in, the borrowed line's included.
const QString kCancel = QStringLiteral("<取消>");

class Technician : public QObject {
public:
    Technician(BenchSession& s, QString port, int line, QStringList serials)
        : s_(s), port_(std::move(port)), line_(line), serials_(std::move(serials)) {
        qApp->installEventFilter(this);
    }
    ~Technician() override { qApp->removeEventFilter(this); }

    bool connect(const QString& socket) {
        control_.connectToServer(socket);
        return control_.waitForConnected(kWaitMs);
    }

    bool plug() {
        control_.write(QStringLiteral("plug %1 1\n").arg(port_).toUtf8());
        if (!control_.waitForBytesWritten(kWaitMs)) {
            return false;
        }
        while (!control_.canReadLine()) {
            if (!control_.waitForReadyRead(kWaitMs)) {
                return false;
            }
        }
        const QByteArray answer = control_.readLine().trimmed();
        if (answer != "ok") {
            qWarning() << "plug answered" << answer;
            return false;
        }
        ++plugged;
        return true;
    }

    int firstOffered = 0;
    int fromOffered = 0;
    int plugged = 0;
    QStringList asked;                   // each serial number dialog's text
    bool idleEnabledWhileAsked = false;  // 开始轮询 or 编址… while a serial number was asked
    bool failed = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (object->objectName() == QLatin1String("assignmentPlan")) {
                QTimer::singleShot(
                    0, this, [this, dialog = qobject_cast<QDialog*>(object)] { plan(*dialog); });
            } else if (object->objectName() == QLatin1String("serialNumber")) {
                QTimer::singleShot(0, this, [this, dialog = qobject_cast<QInputDialog*>(object)] {
                    serial(*dialog);
                });
            }
        }
        return QObject::eventFilter(object, event);
    }

private:
    void plan(QDialog& dialog) {
        dialog.findChild<QComboBox*>("line")->setCurrentIndex(line_);
        firstOffered = dialog.findChild<QSpinBox*>("first")->value();
        fromOffered = dialog.findChild<QSpinBox*>("from")->value();
        failed |= !plug();
        dialog.accept();
    }

    void serial(QInputDialog& dialog) {
        asked << dialog.labelText();
        for (const char* idle : {"start", "assign", "open"}) {
            idleEnabledWhileAsked |= s_.bench->findChild<QPushButton*>(idle)->isEnabled();
        }
        const QString serial = serials_.takeFirst();
        if (serial == kCancel) {
            dialog.reject();
            return;
        }
        dialog.setTextValue(serial);
        dialog.accept();
        if (!serials_.isEmpty()) {
            failed |= !plug();
        } else {
            s_.bench->findChild<QPushButton*>("stop")->click();
        }
    }

    BenchSession& s_;
    QString port_;
    int line_;
    QStringList serials_;
    QLocalSocket control_;
};

}  // namespace

class BenchWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensFromTheBackgroundMenuAndCtrlM();
    void theTableFillsFromABenchFile_data();
    void theTableFillsFromABenchFile();
    void aBadFileIsRefusedWithItsLineAndReason();
    void savingWritesTheBenchBack();
    void pollingTheMainWindowsLineUpdatesEveryRow();
    void aSilentModuleFailsAloneAndTheOthersGoOn();
    void theChartDrawsEveryModuleTheSelectedBold();
    void everyLineAtOnceTheBorrowedOneIncluded();
    void aLineThatGoesAwaySaysSo();
    void findAllSweepsEveryLineIntoTheTable();
    void theBorrowedLineIsGivenBack_data();
    void theBorrowedLineIsGivenBack();
    void assigningMovesNewModulesToTheFirstFreeStations_data();
    void assigningMovesNewModulesToTheFirstFreeStations();
};

// A right click on the main window's background offers 多模块, and Ctrl+M
// opens it; either way beside the main window, clear of it and of the
// screen's edges, the main window's size unchanged.
void BenchWindowTest::opensFromTheBackgroundMenuAndCtrlM() {
    BenchSession s;
    QVERIFY(s.start());
    QtMainWindow* main = s.window;
    const QSize size = main->size();
    QtBenchWindow* bench = &s.program->bench();
    QVERIFY(!bench->isVisible());
    const auto besideMain = [&] {
        const QRect screen = main->screen()->availableGeometry();
        const QRect frame = bench->frameGeometry();
        if (frame.intersects(main->frameGeometry()) || !screen.contains(frame)) {
            qWarning() << frame << "beside" << main->frameGeometry() << "on" << screen;
            return false;
        }
        return true;
    };

    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3),
                            main->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(main, &click);
    auto* menu = main->findChild<QMenu*>("toolMenu");
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    const QList<QAction*> actions = menu->actions();
    const auto entry = std::find_if(actions.begin(), actions.end(), [](const QAction* action) {
        return action->text() == QStringLiteral("多模块");
    });
    QVERIFY(entry != actions.end());
    (*entry)->trigger();
    menu->close();
    QVERIFY(QTest::qWaitForWindowExposed(bench));
    QCOMPARE(bench->windowTitle(), QStringLiteral("多模块"));
    QVERIFY(besideMain());

    bench->close();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_M, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(bench->isVisible(), kWaitMs);
    QVERIFY(besideMain());
    QCOMPARE(main->size(), size);
}

void BenchWindowTest::theTableFillsFromABenchFile_data() {
    QTest::addColumn<bool>("atStart");  // --bench FILE; else 打开
    QTest::newRow("--bench") << true;
    QTest::newRow("打开") << false;
}

// Every module of the file a row, in the file's order, and nothing read yet.
void BenchWindowTest::theTableFillsFromABenchFile() {
    QFETCH(bool, atStart);
    BenchSession s;
    QVERIFY(s.start());
    const QString path = s.benchFile("bench.json", kThreeOnCom1);
    if (atStart) {
        s.program->openBench(path);  // what --bench FILE opens
        s.bench = &s.program->bench();
        QVERIFY(QTest::qWaitForWindowExposed(s.bench));
    } else {
        s.program->openBench();
        s.bench = &s.program->bench();
        QVERIFY(QTest::qWaitForWindowExposed(s.bench));
        s.toolDialogs.openPath = path;
        QVERIFY(s.press("open"));
    }
    QCOMPARE(s.shown(), (QStringList{"COM1:1=SN-0001", "COM1:2=SN-0002", "COM1:3"}));
    for (int row = 0; row < s.rows(); ++row) {
        QCOMPARE(s.table().light(std::size_t(row)), StatusLight::Yellow);
        QCOMPARE(s.cell(row, BenchTableModel::ReadingColumn), QString());
        QCOMPARE(s.count(row, BenchTableModel::SentColumn), 0);
    }
    QVERIFY(s.toolDialogs.told.isEmpty());
}

void BenchWindowTest::aBadFileIsRefusedWithItsLineAndReason() {
    BenchSession s;
    QVERIFY(s.startBench({}));
    s.toolDialogs.openPath = s.benchFile("bench.json", kThreeOnCom1);
    QVERIFY(s.press("open"));
    std::string bad = kThreeOnCom1;
    bad.replace(bad.find("\"station\": 3"), 12, "\"station\": 300");
    s.toolDialogs.openPath = s.benchFile("bad.json", bad);
    QVERIFY(s.press("open"));
    QCOMPARE(s.toolDialogs.told.size(), 1);
    const QString told = s.toolDialogs.told.constFirst();
    QVERIFY2(told.startsWith(QStringLiteral("台架文件没有打开：")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("第 5 行")) && told.contains("modules[2].station"),
             qPrintable(told));
    // The bench shown stays.
    QCOMPARE(s.rows(), 3);
}

// What was opened is saved whole, keys this program does not know and the
// gas included.
void BenchWindowTest::savingWritesTheBenchBack() {
    BenchSession s;
    QVERIFY(s.startBench({}));
    std::string text = kThreeOnCom1;
    text.replace(text.find("\"gas\": {}"), 9,
                 R"("gas": {"name": "CO", "ppm": 500}, "rack": "B-2")");
    text.replace(text.find("\"station\": 3}"), 13, R"("station": 3, "slot": 7})");
    s.toolDialogs.openPath = s.benchFile("bench.json", text);
    QVERIFY(s.press("open"));
    s.toolDialogs.savePath = s.config.filePath("saved.json");
    QVERIFY(s.press("save"));
    QVERIFY(s.toolDialogs.told.isEmpty());
    const Result<Bench> opened = loadBench(s.toolDialogs.openPath.toStdString());
    const Result<Bench> saved = loadBench(s.toolDialogs.savePath.toStdString());
    QVERIFY(opened.ok());
    QVERIFY2(saved.ok(), saved ? "" : inEnglish(saved.failure()).c_str());
    QVERIFY(*saved == *opened);
    QCOMPARE(saved->modules[2].unknown.size(), std::size_t(1));
    QCOMPARE(saved->unknown.size(), std::size_t(1));

    // A file that cannot be written is said, and nothing is left behind.
    s.toolDialogs.savePath = s.config.filePath("missing/saved.json");
    QVERIFY(s.press("save"));
    QCOMPARE(s.toolDialogs.told.size(), 1);
    QVERIFY(s.toolDialogs.told.constFirst().startsWith(QStringLiteral("台架文件没有保存：")));
}

// The bench's line is the main window's port: borrowed, its modules read in
// turn; each row shows its reading, a green light and its counts.
void BenchWindowTest::pollingTheMainWindowsLineUpdatesEveryRow() {
    BenchSession s;
    QVERIFY(s.startBench({"--address", "1-3"}));
    s.toolDialogs.openPath = s.benchFile("bench.json", kThreeOnCom1);
    QVERIFY(s.press("open"));
    QVERIFY(s.press("start"));
    QVERIFY(s.bench->polling());
    for (int row = 0; row < 3; ++row) {
        QTRY_VERIFY_WITH_TIMEOUT(s.count(row, BenchTableModel::AnsweredColumn) >= 3, kWaitMs);
        QCOMPARE(s.table().light(std::size_t(row)), StatusLight::Green);
        QVERIFY2(s.cell(row, BenchTableModel::ReadingColumn).endsWith(QStringLiteral(" ppm")),
                 qPrintable(s.cell(row, BenchTableModel::ReadingColumn)));
        QVERIFY(s.bench->trace(std::size_t(row)).size() >= 3);
    }
    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
    for (int row = 0; row < 3; ++row) {
        const int sent = s.count(row, BenchTableModel::SentColumn);
        QCOMPARE(s.count(row, BenchTableModel::AnsweredColumn), sent);
        QCOMPARE(s.count(row, BenchTableModel::RefusedColumn), 0);
    }
}

// A module that never answers: its row turns red and says so, while the
// others' counts keep growing.
void BenchWindowTest::aSilentModuleFailsAloneAndTheOthersGoOn() {
    BenchSession s;
    QVERIFY(s.startBench({"--address", "1-3", "--no-reply-from", "2"}));
    s.toolDialogs.openPath = s.benchFile("bench.json", kThreeOnCom1);
    QVERIFY(s.press("open"));
    QVERIFY(s.press("start"));
    QTRY_VERIFY_WITH_TIMEOUT(s.count(1, BenchTableModel::SentColumn) >= 1, kWaitMs);
    QCOMPARE(s.table().light(1), StatusLight::Red);
    QCOMPARE(s.cell(1, BenchTableModel::StateColumn), QStringLiteral("无应答"));
    QCOMPARE(s.count(1, BenchTableModel::AnsweredColumn), 0);
    const int before0 = s.count(0, BenchTableModel::AnsweredColumn);
    const int before2 = s.count(2, BenchTableModel::AnsweredColumn);
    QTRY_VERIFY_WITH_TIMEOUT(s.count(0, BenchTableModel::AnsweredColumn) >= before0 + 10 &&
                                 s.count(2, BenchTableModel::AnsweredColumn) >= before2 + 10,
                             kWaitMs * 2);
    QCOMPARE(s.table().light(0), StatusLight::Green);
    QCOMPARE(s.table().light(2), StatusLight::Green);
    // Left out for rounds at a time, the silent one is asked far less often.
    QVERIFY(s.count(1, BenchTableModel::SentColumn) < s.count(0, BenchTableModel::SentColumn));
    QCOMPARE(s.count(1, BenchTableModel::AnsweredColumn), 0);
    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
}

// A line for each module in a colour of its own, the one chosen in the
// table drawn wider and over the others.
void BenchWindowTest::theChartDrawsEveryModuleTheSelectedBold() {
    BenchSession s;
    QVERIFY(s.startBench({"--address", "1-3"}));
    s.toolDialogs.openPath = s.benchFile("bench.json", kThreeOnCom1);
    QVERIFY(s.press("open"));
    QVERIFY(s.press("start"));
    QTRY_VERIFY_WITH_TIMEOUT(
        s.count(0, Column::AnsweredColumn) >= 3 && s.count(2, Column::AnsweredColumn) >= 3,
        kWaitMs);
    s.bench->findChild<QTableView*>("modules")->selectRow(1);
    const QtTrendChartView& view = s.bench->chart()->view();
    QCOMPARE(view.lines().size(), 3);
    QSet<QRgb> colours;
    for (qsizetype i = 0; i < view.lines().size(); ++i) {
        const QtTrendChartView::Line& line = view.lines()[i];
        QVERIFY(!line.points.isEmpty());
        colours.insert(line.series->color().rgb());
        QCOMPARE(line.width > 1, i == view.lines().size() - 1);
    }
    QCOMPARE(colours.size(), 3);
    QCOMPARE(view.lines().constLast().series->color(), QtBenchChart::colourOf(1));
    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
}

// Three lines: COM1 the main window's, borrowed; COM2 the simulated
// bench's second line, polled on a thread of its own, with a module that
// never answers; COM9 linked to nothing. Each row says how its module is
// doing, and a line that fails or a module that is silent holds no other
// back.
void BenchWindowTest::everyLineAtOnceTheBorrowedOneIncluded() {
    BenchSession s;
    QVERIFY(s.startBench(
        {"--address", "1-3", "--port", "2", "--address", "4,5", "--no-reply-from", "5"}));
    s.toolDialogs.openPath = s.benchFile("bench.json", R"({"version": 1,
  "lines": [{"port": "COM1", "baud": 9600}, {"port": "COM2", "baud": 9600},
            {"port": "COM9", "baud": 9600}],
  "modules": [{"port": "COM2", "station": 4}, {"port": "COM1", "station": 1},
              {"port": "COM9", "station": 1}, {"port": "COM2", "station": 5},
              {"port": "COM1", "station": 2}, {"port": "COM1", "station": 3}],
  "gas": {}})");
    QVERIFY(s.press("open"));
    QVERIFY(s.click("cmdOneM"));
    QVERIFY(s.press("start"));
    QVERIFY(!s.window->timer2().isActive());
    QCOMPARE(s.bench->windowModality(), Qt::ApplicationModal);

    const std::vector<int> answering = {0, 1, 4, 5};
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(answering.begin(), answering.end(),
                    [&](int row) { return s.count(row, Column::AnsweredColumn) >= 5; }),
        kWaitMs * 2);
    for (const int row : answering) {
        QCOMPARE(s.table().light(std::size_t(row)), StatusLight::Green);
        QVERIFY2(s.cell(row, Column::ReadingColumn).endsWith(QStringLiteral(" ppm")),
                 qPrintable(s.cell(row, Column::ReadingColumn)));
        QCOMPARE(s.count(row, Column::RefusedColumn), 0);
        QVERIFY(s.bench->trace(std::size_t(row)).size() >= 5);
    }
    // The silent module of the threaded line: red, asked, never answered.
    QVERIFY(s.count(3, Column::SentColumn) >= 1);
    QCOMPARE(s.count(3, Column::AnsweredColumn), 0);
    QCOMPARE(s.table().light(3), StatusLight::Red);
    QCOMPARE(s.cell(3, Column::StateColumn), QStringLiteral("无应答"));
    // The line that cannot be opened: its module says why, nothing sent.
    QCOMPARE(s.table().light(2), StatusLight::Red);
    QCOMPARE(s.cell(2, Column::StateColumn), QStringLiteral("端口无法打开"));
    QVERIFY(!s.table()
                 .data(s.table().index(2, Column::StateColumn), Qt::ToolTipRole)
                 .toString()
                 .isEmpty());
    QCOMPARE(s.count(2, Column::SentColumn), 0);
    QCOMPARE(s.bench->trace(2).size(), std::size_t(0));

    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
    QCOMPARE(s.bench->windowModality(), Qt::NonModal);
    // Nothing comes after the stop.
    const int answered = s.count(0, Column::AnsweredColumn);
    runEventLoopFor(kQuietMs);
    QCOMPARE(s.count(0, Column::AnsweredColumn), answered);
}

// The simulated bench unplugged while polling: the line on a thread of its
// own says it went away, and polling ends when asked.
void BenchWindowTest::aLineThatGoesAwaySaysSo() {
    BenchSession s;
    QVERIFY(s.startBench({"--address", "1", "--port", "2", "--address", "4"}));
    s.toolDialogs.openPath = s.benchFile("bench.json", R"({"version": 1,
  "lines": [{"port": "COM1", "baud": 9600}, {"port": "COM2", "baud": 9600}],
  "modules": [{"port": "COM1", "station": 1}, {"port": "COM2", "station": 4}],
  "gas": {}})");
    QVERIFY(s.press("open"));
    QVERIFY(s.press("start"));
    QTRY_VERIFY_WITH_TIMEOUT(
        s.count(0, Column::AnsweredColumn) >= 2 && s.count(1, Column::AnsweredColumn) >= 2,
        kWaitMs);
    s.stopModule();
    QTRY_COMPARE_WITH_TIMEOUT(s.cell(1, Column::StateColumn), QStringLiteral("线路已断开"),
                              kWaitMs);
    QCOMPARE(s.table().light(1), StatusLight::Red);
    QTRY_COMPARE_WITH_TIMEOUT(s.table().light(0), StatusLight::Red, kWaitMs);
    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
}

// 查找全部 over two lines, the main window's among them: what answers is
// in the table, what the bench knew of a module found is kept, and a module
// no longer there is taken out and named.
void BenchWindowTest::findAllSweepsEveryLineIntoTheTable() {
    BenchSession s;
    QVERIFY(s.startBench({"--address", "1-3", "--port", "2", "--address", "4,5"}));
    s.toolDialogs.openPath = s.benchFile("bench.json", R"({"version": 1,
  "lines": [{"port": "COM1", "baud": 9600}, {"port": "COM2", "baud": 9600}],
  "modules": [{"port": "COM1", "station": 9, "serial": "SN-0009"},
              {"port": "COM1", "station": 1, "serial": "SN-0001"}],
  "gas": {}})");
    QVERIFY(s.press("open"));
    const std::string settings = s.port->settings();
    QVERIFY(s.press("findAll"));
    QStringList shown = s.shown();
    shown.sort();
    QCOMPARE(shown, (QStringList{"COM1:1=SN-0001", "COM1:2", "COM1:3", "COM2:4", "COM2:5"}));
    const QString status = s.bench->findChild<QLabel*>("status")->text();
    QVERIFY2(status.contains(QStringLiteral("COM1 站 9 没有应答，已从表中去掉。")),
             qPrintable(status));
    QVERIFY(s.toolDialogs.told.isEmpty());
    // The main window's port is its own again, as it was.
    QCOMPARE(s.port->settings(), settings);
    const int received = s.number("lblErrCounter");
    QVERIFY(s.click("comDoOnce"));
    QVERIFY(s.waitForReceived(received + 1));
}

void BenchWindowTest::theBorrowedLineIsGivenBack_data() {
    QTest::addColumn<int>("baud");  // the bench line's; the main window opened COM1 at 9600
    QTest::newRow("at the main window's rate") << 9600;
    QTest::newRow("at another rate") << 19200;
}

// While the bench polls the main window's port the main window stops
// polling and takes no input; afterwards its own reads go out on its own
// handler again, at the rate it had.
void BenchWindowTest::theBorrowedLineIsGivenBack() {
    QFETCH(int, baud);
    BenchSession s;
    QVERIFY(s.startBench({"--address", "1-3", "--baud", QString::number(baud)}));
    std::string text = kThreeOnCom1;
    text.replace(text.find("9600"), 4, std::to_string(baud));
    s.toolDialogs.openPath = s.benchFile("bench.json", text);
    QVERIFY(s.press("open"));
    const std::string settings = s.port->settings();
    QVERIFY(s.click("cmdOneM"));  // the main window polling every second
    QVERIFY(s.window->timer2().isActive());
    QVERIFY(s.press("start"));
    QVERIFY(!s.window->timer2().isActive());
    QCOMPARE(s.bench->windowModality(), Qt::ApplicationModal);
    QTRY_VERIFY_WITH_TIMEOUT(s.count(2, BenchTableModel::AnsweredColumn) >= 2, kWaitMs);
    // The window's own 停止 ends the loan: no progress dialog comes over it.
    QVERIFY(!s.bench->findChild<QProgressDialog*>());
    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
    QCOMPARE(s.bench->windowModality(), Qt::NonModal);
    QCOMPARE(s.port->settings(), settings);
    // Polling stays stopped, as after any loan, and a read of the main
    // window's is its own again: sent, and answered when the module speaks
    // the window's rate.
    QVERIFY(!s.window->timer2().isActive());
    const int sent = s.number("lblCounter");
    const int received = s.number("lblErrCounter");
    QVERIFY(s.click("comDoOnce"));
    QTRY_COMPARE_WITH_TIMEOUT(s.number("lblCounter"), sent + 1, kWaitMs);
    if (baud == 9600) {
        QVERIFY(s.waitForReceived(received + 1));
    }
}

void BenchWindowTest::assigningMovesNewModulesToTheFirstFreeStations_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("kept");  // the new rows
    // A scanner's carriage return is not the serial number's.
    QTest::newRow("a line of its own") << 1 << "COM2" << QStringList{"SN-A\r", "SN-B"}
                                       << QStringList{"COM2:12=SN-A", "COM2:14=SN-B"};
    QTest::newRow("the main window's line, borrowed")
        << 0 << "COM1" << QStringList{"SN-A", "SN-B"}
        << QStringList{"COM1:12=SN-A", "COM1:14=SN-B"};
    // Nothing typed: none; 取消 ends the loop, the module kept without one.
    QTest::newRow("none, then 取消")
        << 1 << "COM2" << QStringList{"", kCancel} << QStringList{"COM2:12", "COM2:14"};
}

// 编址… on a line whose bench holds station 11 and where a module the bench
// does not name answers at 13: two new modules, plugged in one at a time at
// the factory's station, go to 12 and 14 with the serial numbers typed; the
// bench gains them, unsaved until 保存.
void BenchWindowTest::assigningMovesNewModulesToTheFirstFreeStations() {
    QFETCH(int, line);
    QFETCH(QString, port);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, kept);
    BenchSession s;
    const QString socket = s.config.filePath(QStringLiteral("control"));
    QVERIFY(s.startBench(
        {"--address", "11,13", "--port", "2", "--address", "11,13", "--control", socket}));
    s.toolDialogs.openPath = s.benchFile("bench.json", R"({"version": 1,
  "lines": [{"port": "COM1", "baud": 9600}, {"port": "COM2", "baud": 9600}],
  "modules": [{"port": "COM1", "station": 11, "serial": "SN-0011"},
              {"port": "COM2", "station": 11, "serial": "SN-0211"}],
  "gas": {}})");
    QVERIFY(s.press("open"));
    QVERIFY(!s.bench->unsaved());
    const std::string settings = s.port->settings();
    Technician technician(s, port, line, typed);
    QVERIFY(technician.connect(socket));

    QVERIFY(s.press("assign"));
    // The loop on the borrowed line runs inside the wait's own event loop.
    QTRY_VERIFY_WITH_TIMEOUT(technician.asked.size() == 2 && !s.bench->assigning(), kWaitMs * 4);
    QVERIFY(!technician.failed);
    QCOMPARE(technician.firstOffered, 12);
    QCOMPARE(technician.fromOffered, 1);
    QCOMPARE(technician.plugged, 2);
    QVERIFY(!technician.idleEnabledWhileAsked);
    QCOMPARE(technician.asked.size(), 2);
    QVERIFY2(technician.asked[0].contains(port + QStringLiteral(" 站 12")),
             qPrintable(technician.asked[0]));
    QVERIFY2(technician.asked[1].contains(port + QStringLiteral(" 站 14")),
             qPrintable(technician.asked[1]));

    QCOMPARE(s.shown(), QStringList({"COM1:11=SN-0011", "COM2:11=SN-0211"}) + kept);
    QVERIFY(s.bench->unsaved());
    QCOMPARE(s.bench->bench().modules.size(), std::size_t(4));
    const QString status = s.bench->findChild<QLabel*>("status")->text();
    QVERIFY2(status.startsWith(QStringLiteral("编址结束：2 个模块已移动。")), qPrintable(status));
    QVERIFY(s.bench->findChild<QPushButton*>("start")->isEnabled());
    QCOMPARE(s.bench->windowModality(), Qt::NonModal);
    QCOMPARE(s.port->settings(), settings);

    // The modules answer where they were put; saved, the bench has them.
    s.toolDialogs.savePath = s.config.filePath("saved.json");
    QVERIFY(s.press("save"));
    QVERIFY(!s.bench->unsaved());
    const Result<Bench> saved = loadBench(s.toolDialogs.savePath.toStdString());
    QVERIFY(saved.ok());
    QCOMPARE(saved->modules, s.bench->bench().modules);
    QVERIFY(s.press("start"));
    QTRY_VERIFY_WITH_TIMEOUT(
        s.count(2, Column::AnsweredColumn) >= 1 && s.count(3, Column::AnsweredColumn) >= 1,
        kWaitMs);
    QVERIFY(s.press("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.bench->polling(), kWaitMs);
}

QTEST_MAIN(BenchWindowTest)
#include "bench_window_test.moc"
