/*
 * Drives a history window through its own widgets and checks what it lists and writes. Runs are
 * put into an SQLite file in a temporary folder through one store, and the window opens the same
 * file itself through a callback that counts the openings. Tests keep the runs first, then show
 * the window, work its filters, table and buttons, and compare run numbers or the files written.
 * Numbers follow the order of keeping, so expected lists rely on an emptied history before each
 * test. Dialogs are scripted: a test sets the path to save to beforehand and reads afterwards what
 * the user was told.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include "kept_run.h"
#include "pdf_text.h"
#include "qt/history/history_window.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "scripted_tool_dialogs.h"
#include "words/failure_words.h"

namespace {

// The fields of a run that the filter tests tell runs apart by; keptRun() lays them over a sample
// run, which supplies the rest.
struct Kept {
    const char* startedUtc;
    const char* serial;
    const char* operatorName;
    const char* gas;
    Verdict verdict;
};

// Numbered 1 to 6 in this order. Local time is China's (UTC+8): run 3
// started on 4 March there.
const Kept kRuns[] = {
    {"2024-03-01T02:00:00Z", "SN-100", "张三", "CH4", Verdict::Passed},
    {"2024-03-02T10:00:00Z", "SN-101", "李四", "CH4", Verdict::Failed},
    {"2024-03-03T17:30:00Z", "SN-100", "张三", "CO", Verdict::Passed},
    {"2024-03-04T01:00:00Z", "SN-200", "王五", "CO", Verdict::Cancelled},
    {"2024-03-05T08:00:00Z", "SN-1000", "李四", "CH4", Verdict::Interrupted},
    {"2024-03-06T08:00:00Z", "SN-100", "李四", "H2S", Verdict::Passed},
};

// Marks the run sent, which makes keep() store it through receiveRun(). A test that wants a run
// recorded as the bench does clears the mark afterwards, as the CSV test does for its third run.
Run keptRun(int n, const Kept& kept) {
    Run run = sampleRun(n, kept.serial);
    run.startedUtc = kept.startedUtc;
    run.operatorName = kept.operatorName;
    run.gas = kept.gas;
    run.verdict = kept.verdict;
    run.sent = true;
    return run;
}

// Two batches after the six, numbered 7 to 9 and 10, 11; the older batch
// was kept last.
struct KeptBatch {
    const char* batch;
    const char* startedUtc;  // its runs start a second apart from it
    // Serial and verdict in station order: the first pair becomes station 1.
    std::vector<std::pair<const char*, Verdict>> modules;
};
const KeptBatch kBatches[] = {
    {"b-new",
     "2024-03-07T08:00:00Z",
     {{"SN-700", Verdict::Passed}, {"SN-701", Verdict::Failed}, {"SN-702", Verdict::Passed}}},
    {"b-old", "2024-02-20T08:00:00Z", {{"SN-800", Verdict::Passed}, {"SN-801", Verdict::Passed}}},
};

// Builds one run for each module, with stations counted from 1 and starts from the batch's own
// start on. In b-new, SN-700 starts at 08:00:00Z, SN-701 at 08:00:01Z and SN-702 at 08:00:02Z, so
// newest first lists the batch in reverse station order.
std::vector<Run> batchRuns(const KeptBatch& batch) {
    std::vector<Run> runs;
    int station = 1;
    for (const auto& [serial, verdict] : batch.modules) {
        Run run = sampleRun(10 + station, serial);
        // Both batches pass sampleRun() the same numbers from 11 on, so the key is built from
        // batch and serial to differ for each run, as in b-new-SN-700.
        run.key = std::string(batch.batch) + "-" + serial;
        run.batch = batch.batch;
        run.station = station;
        run.startedUtc = QDateTime::fromString(batch.startedUtc, Qt::ISODate)
                             .addSecs(station - 1)
                             .toString(Qt::ISODate)
                             .toStdString();
        run.verdict = verdict;
        runs.push_back(run);
        ++station;
    }
    return runs;
}

QStringList itemsOf(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.itemText(i);
    }
    return items;
}

// Run numbers in row order, for the rows loaded so far only. The model loads 100 at a time, so a
// longer history needs fetchMore() first; the tests calling this keep at most 11 runs.
QList<qint64> listed(const HistoryRunsModel& model) {
    QList<qint64> numbers;
    for (int row = 0; row < model.rowCount(); ++row) {
        numbers << model.run(row).number;
    }
    return numbers;
}

// Types `text` a character at a time, as keys carrying it: QTest::keyClicks
// knows only ASCII.
void type(QWidget* field, const QString& text) {
    // Each event carries its character as text under an unknown key, so the field takes it as
    // typed input. sendEvent() delivers at once and leaves the event to its caller, which is why
    // it can live on the stack. Empty text sends nothing and leaves the field untouched.
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(field, &press);
    }
}

}  // namespace

// QtTest runs the private slots in the order they are declared, on one object, so the folder, the
// dialogs and the counter are shared by all tests and init() has to reset what one test leaves to
// the next. Slots ending in _data supply the rows for the test of the same name.
class HistoryWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // savePath is the answer the window gets when it asks where to save; told gathers the messages
    // it shows. An empty told after a save therefore means that no failure was reported.
    ScriptedToolDialogs dialogs;
    // Counts calls of the window's open callback, failed ones included.
    int opened = 0;

    QString path() const { return dir.filePath(QStringLiteral("history.sqlite")); }

    // A run marked sent as received from the shared history, any other as
    // the bench records one.
    void keep(const std::vector<Run>& runs) {
        // A store of its own, closed when this returns. The window reads the same file through
        // another one, so runs can be added while a window exists.
        auto store = SqlHistoryStore::openSqlite(path());
        // failure() is asked for only when opening failed, since a store that opened has none. A
        // failed check returns from this helper alone, not from the test that called it.
        QVERIFY2(store.ok(), store.ok() ? "" : inChinese(store.failure()).c_str());
        for (const auto& run : runs) {
            if (run.sent) {
                QVERIFY((*store)->receiveRun(run).value());
                continue;
            }
            QVERIFY(keepRun(**store, run).ok());
        }
    }

    void keepTheSix() {
        std::vector<Run> runs;
        for (int i = 0; i < 6; ++i) {
            runs.push_back(keptRun(i, kRuns[i]));
        }
        keep(runs);
    }

    // The six come first so that they keep the numbers 1 to 6. b-new then gets 7 to 9 and b-old 10
    // and 11, although b-old started before all the others: order by start and order by number
    // differ here.
    void keepTheSixAndTheBatches() {
        keepTheSix();
        for (const KeptBatch& batch : kBatches) {
            keep(batchRuns(batch));
        }
    }

    // Makes the window without showing it. The callback opens the store only when the window calls
    // it, and passes a failure on for the window to report. It holds on to this test object, so
    // the window must not outlive it.
    std::unique_ptr<QtHistoryWindow> window() {
        auto made = std::make_unique<QtHistoryWindow>(
            [this]() -> Result<std::unique_ptr<HistoryStore>> {
                // Counted before the attempt, so that an opening that fails counts too.
                ++opened;
                auto store = SqlHistoryStore::openSqlite(path());
                if (!store) {
                    return store.failure();
                }
                return std::unique_ptr<HistoryStore>(std::move(store.value()));
            },
            dialogs);
        return made;
    }

    // Replaces the selection with whole rows of the list as it stands, so filters must be set
    // before this is called. Widgets are found by object name here and throughout; renaming one in
    // the window makes findChild() return null.
    static void selectRows(QtHistoryWindow& window, const QList<int>& rows) {
        auto* table = window.findChild<QTableView*>(QStringLiteral("runs"));
        table->clearSelection();
        for (const int row : rows) {
            // Select adds to what is already selected, which lets several rows gather after the
            // one clearing above; Rows widens the cell in column 0 to its full row.
            table->selectionModel()->select(
                table->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

private slots:
    // Runs once before the first test. The expected days and times are written for UTC+8, so the
    // zone is fixed here whatever the machine uses, and tzset() makes the C library read it again
    // before any time is converted.
    void initTestCase() {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }

    // Runs before each test and each data row. Removing the file makes numbering start at 1 again,
    // which the expected lists depend on.
    void init() {
        QFile::remove(path());
        dialogs = {};
        opened = 0;
    }

    void filtersApplyAsOneTypes_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("gas");
        QTest::addColumn<QString>("verdict");  // as the list names it; empty: 全部
        QTest::addColumn<QDate>("since");      // null: 不限
        QTest::addColumn<QDate>("until");
        QTest::addColumn<QList<qint64>>("expected");  // newest first
        const QDate any;
        QTest::newRow("no filter") << ""
                                   << ""
                                   << ""
                                   << "" << any << any << QList<qint64>{6, 5, 4, 3, 2, 1};
        // The filter matches the start of a serial, so SN-100 also brings run 5, whose serial is
        // SN-1000.
        QTest::newRow("serial, typed whole") << "SN-100"
                                             << ""
                                             << ""
                                             << "" << any << any << QList<qint64>{6, 5, 3, 1};
        QTest::newRow("serial, half typed") << "SN-10"
                                            << ""
                                            << ""
                                            << "" << any << any << QList<qint64>{6, 5, 3, 2, 1};
        QTest::newRow("serial with blanks around") << " SN-200 "
                                                   << ""
                                                   << ""
                                                   << "" << any << any << QList<qint64>{4};
        QTest::newRow("serial nobody has") << "SN-3"
                                           << ""
                                           << ""
                                           << "" << any << any << QList<qint64>{};
        QTest::newRow("operator") << ""
                                  << "李四"
                                  << ""
                                  << "" << any << any << QList<qint64>{6, 5, 2};
        QTest::newRow("gas") << ""
                             << ""
                             << "CO"
                             << "" << any << any << QList<qint64>{4, 3};
        QTest::newRow("verdict passed") << ""
                                        << ""
                                        << ""
                                        << "合格" << any << any << QList<qint64>{6, 3, 1};
        QTest::newRow("verdict interrupted") << ""
                                             << ""
                                             << ""
                                             << "中断" << any << any << QList<qint64>{5};
        // Run 3 started at 17:30 UTC on 3 March, which is 01:30 on 4 March local time, so it
        // belongs to this range. Comparing UTC days would drop it.
        QTest::newRow("from a local day on")
            << ""
            << ""
            << ""
            << "" << QDate(2024, 3, 4) << any << QList<qint64>{6, 5, 4, 3};
        // The other side of the same boundary: run 2 began at 18:00 local time on 2 March and
        // stays, while run 3 is already on 4 March and goes.
        QTest::newRow("up to a local day, that day included")
            << ""
            << ""
            << ""
            << "" << any << QDate(2024, 3, 3) << QList<qint64>{2, 1};
        QTest::newRow("one local day")
            << ""
            << ""
            << ""
            << "" << QDate(2024, 3, 4) << QDate(2024, 3, 4) << QList<qint64>{4, 3};
        // Serial leaves 6, 5, 3 and 1, the operator 3 and 1, and both passed; run 1 started on 1
        // March, before the range, so 3 remains.
        QTest::newRow("combined") << "SN-100"
                                  << "张三"
                                  << ""
                                  << "合格" << QDate(2024, 3, 2) << any << QList<qint64>{3};
        // Of runs 3 and 1, which serial and operator leave, only run 1 used CH4, and the date
        // rules it out.
        QTest::newRow("combined, nothing left")
            << "SN-100"
            << "张三"
            << "CH4"
            << "" << QDate(2024, 3, 2) << any << QList<qint64>{};
    }
    void filtersApplyAsOneTypes() {
        QFETCH(QString, serial);
        QFETCH(QString, operatorName);
        QFETCH(QString, gas);
        QFETCH(QString, verdict);
        QFETCH(QDate, since);
        QFETCH(QDate, until);
        QFETCH(QList<qint64>, expected);
        keepTheSix();
        auto history = window();
        history->show();
        // runs() is null when the history could not be opened, so this stops the test before the
        // model is used.
        QVERIFY(history->runs());

        type(history->findChild<QLineEdit*>(QStringLiteral("serialFilter")), serial);
        type(history->findChild<QLineEdit*>(QStringLiteral("operatorFilter")), operatorName);
        type(history->findChild<QLineEdit*>(QStringLiteral("gasFilter")), gas);
        if (!verdict.isEmpty()) {
            auto* verdicts = history->findChild<QComboBox*>(QStringLiteral("verdictFilter"));
            verdicts->setCurrentIndex(verdicts->findText(verdict));
            // Entry 0 is no filter, and findText() gives -1 for a name the list lacks. Either
            // would leave the verdict unfiltered, so both fail here.
            QVERIFY(verdicts->currentIndex() > 0);
        }
        if (since.isValid()) {
            history->findChild<QDateEdit*>(QStringLiteral("sinceFilter"))->setDate(since);
        }
        if (until.isValid()) {
            history->findChild<QDateEdit*>(QStringLiteral("untilFilter"))->setDate(until);
        }
        // Compared with no wait in between: the list has to be up to date as soon as the last
        // filter has changed.
        QCOMPARE(listed(*history->runs()), expected);
    }

    // The batches newest first, each with its start in local time and its
    // count of modules; a batch chosen lists its runs only, with the other
    // filters as they are.
    void aBatchListsOnlyItsRuns_data() {
        QTest::addColumn<QList<int>>("chosen");  // the batch list's entries chosen in turn
        QTest::addColumn<QString>("verdict");    // empty: 全部
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("the newest batch") << QList<int>{1} << "" << QList<qint64>{9, 8, 7};
        QTest::newRow("an older batch") << QList<int>{2} << "" << QList<qint64>{11, 10};
        QTest::newRow("a batch's failed run") << QList<int>{1} << "不合格" << QList<qint64>{8};
        // Choosing 全部 after a batch must lift the batch filter. Runs 11 and 10 come last because
        // they started in February, though they were kept last.
        QTest::newRow("every run again")
            << QList<int>{2, 0} << "" << QList<qint64>{9, 8, 7, 6, 5, 4, 3, 2, 1, 11, 10};
    }
    void aBatchListsOnlyItsRuns() {
        QFETCH(QList<int>, chosen);
        QFETCH(QString, verdict);
        QFETCH(QList<qint64>, expected);
        keepTheSixAndTheBatches();
        auto history = window();
        history->show();
        auto* batches = history->findChild<QComboBox*>(QStringLiteral("batchFilter"));
        // Entries follow the batches' starts, not the order of keeping. The time is that of the
        // batch's first run: 08:00 UTC shows as 16:00.
        QCOMPARE(itemsOf(*batches), (QStringList{"全部", "2024-03-07 16:00:00  3 个模块  b-new",
                                                 "2024-02-20 16:00:00  2 个模块  b-old"}));
        if (!verdict.isEmpty()) {
            auto* verdicts = history->findChild<QComboBox*>(QStringLiteral("verdictFilter"));
            verdicts->setCurrentIndex(verdicts->findText(verdict));
        }
        for (const int entry : chosen) {
            batches->setCurrentIndex(entry);
        }
        QCOMPARE(listed(*history->runs()), expected);
    }

    // Shown again, the window lists a batch kept meanwhile and keeps the
    // one chosen.
    void aBatchKeptMeanwhileIsListedWhenShownAgain() {
        keepTheSix();
        keep(batchRuns(kBatches[1]));
        auto history = window();
        history->show();
        auto* batches = history->findChild<QComboBox*>(QStringLiteral("batchFilter"));
        batches->setCurrentIndex(1);
        // In this test b-old is kept straight after the six, so its runs are 7 and 8.
        QCOMPARE(listed(*history->runs()), (QList<qint64>{8, 7}));
        history->hide();
        keep(batchRuns(kBatches[0]));
        history->show();
        QCOMPARE(batches->count(), 3);
        // b-new is newer and takes entry 1, which moves b-old to entry 2. The choice must
        // therefore be carried over by the batch's name; keeping the index would switch to the
        // other batch.
        QCOMPARE(batches->currentData().toString(), QStringLiteral("b-old"));
        QCOMPARE(listed(*history->runs()), (QList<qint64>{8, 7}));
        // Showing the window again reads the batches afresh from the store already open, without a
        // second opening.
        QCOMPARE(opened, 1);
    }

    // With a batch chosen, 保存报告… writes the batch's report, its summary
    // first, and its JSON beside; a run of it double-clicked, its own.
    void aBatchSavesItsReport() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (Debian's poppler-utils) is not installed");
        }
        keepTheSixAndTheBatches();
        auto history = window();
        history->show();
        history->findChild<QComboBox*>(QStringLiteral("batchFilter"))->setCurrentIndex(1);
        // Given without a suffix: the window adds .pdf for the report and .json for the data
        // beside it.
        dialogs.savePath = dir.filePath(QStringLiteral("batch"));
        history->findChild<QPushButton*>(QStringLiteral("saveReport"))->click();
        QVERIFY2(dialogs.told.isEmpty(), qPrintable(dialogs.told.join('\n')));

        // pdftotext ends each page with a form feed, so the first piece is the summary page and
        // the rest are the pages after it. Each serial must be found in both parts.
        const QStringList pages = pdfText(dialogs.savePath + ".pdf").split(QLatin1Char('\f'));
        QVERIFY2(pages.front().contains("批量标定汇总报告"), qPrintable(pages.front()));
        for (const QString serial : {"SN-700", "SN-701", "SN-702"}) {
            QVERIFY2(pages.front().contains(serial), qPrintable(serial));
            QVERIFY2(pages.mid(1).join('\f').contains(serial), qPrintable(serial));
        }
        QVERIFY(!pages.join('\f').contains("SN-800"));
        QFile json(dir.filePath(QStringLiteral("batch.json")));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QByteArray document = json.readAll();
        QVERIFY2(document.contains("\"batch\": \"b-new\"") && document.contains("SN-701"),
                 document.constData());

        auto* table = history->findChild<QTableView*>(QStringLiteral("runs"));
        dialogs.savePath = dir.filePath(QStringLiteral("one.pdf"));
        // Row 1 of b-new's list 9, 8, 7. The signal is emitted directly, so no mouse position has
        // to be worked out. The batch is still chosen, yet only this run's report may be written.
        emit table->doubleClicked(table->model()->index(1, 0));  // run 8
        const QString one = pdfText(dialogs.savePath);
        QVERIFY2(
            one.contains("SN-701") && !one.contains("SN-700") && !one.contains("批量标定汇总报告"),
            qPrintable(one));
    }

    void newestFirstAPageAtATime() {
        // Some runs share their start: the later kept is listed first.
        std::vector<Run> runs;
        for (int i = 0; i < 250; ++i) {
            Run run = keptRun(i, kRuns[i % 6]);
            run.key = "run-" + std::to_string(i);
            // 37 and 200 share no factor, so the first 200 runs take each hour from 0 to 199 once,
            // in mixed order, and the last 50 repeat the hours of the first 50. Runs 1 and 201,
            // for example, both start at hour 0, and 201 must be listed first.
            run.startedUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)
                                 .addSecs(3600 * ((i * 37) % 200))
                                 .toString(Qt::ISODate)
                                 .toStdString();
            runs.push_back(run);
        }
        keep(runs);
        auto history = window();
        history->show();
        HistoryRunsModel& model = *history->runs();
        // Only the first page is loaded at the start; fetching goes on to 200 and then 250, where
        // canFetchMore() turns false and ends the loop.
        QCOMPARE(model.rowCount(), 100);
        QVERIFY(model.canFetchMore({}));
        while (model.canFetchMore({})) {
            model.fetchMore({});
        }
        QCOMPARE(model.rowCount(), 250);
        for (int row = 1; row < model.rowCount(); ++row) {
            const auto& newer = model.run(row - 1);
            const auto& older = model.run(row);
            // The starts are UTC texts of one fixed ISO form, so comparing them as text compares
            // them as times. Equal starts fall back on the number, higher first.
            QVERIFY2(newer.startedUtc > older.startedUtc ||
                         (newer.startedUtc == older.startedUtc && newer.number > older.number),
                     qPrintable(QString::number(row)));
        }
        // Shown in local time.
        QCOMPARE(model.data(model.index(0, HistoryRunsModel::Started)).toString(),
                 QDateTime::fromString(QString::fromStdString(model.run(0).startedUtc), Qt::ISODate)
                     .toLocalTime()
                     .toString("yyyy-MM-dd HH:mm:ss"));
    }

    void selectedRunsExportToCsv() {
        std::vector<Run> runs;
        for (int i = 0; i < 3; ++i) {
            runs.push_back(keptRun(i, kRuns[i]));
        }
        // A comma and quotes force CSV quoting: the field must come out in quotes with each inner
        // quote doubled.
        runs[2].model = "GS-100, \"甲烷\"";
        // keep() now stores this run through keepRun() instead of receiveRun(). In the file it
        // shows as 未发送, while run 2, which was received, has an empty last field.
        runs[2].sent = false;
        keep(runs);
        auto history = window();
        history->show();
        selectRows(*history, {0, 1});  // runs 3 and 2
        dialogs.savePath = dir.filePath(QStringLiteral("runs.csv"));
        history->findChild<QPushButton*>(QStringLiteral("exportCsv"))->click();
        QVERIFY2(dialogs.told.isEmpty(), qPrintable(dialogs.told.join('\n')));

        QFile csv(dialogs.savePath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The three bytes checked above are the UTF-8 byte order mark and are skipped here. Run 1
        // is not selected and so is absent, the rows keep the list's order, and each line, the
        // last one too, ends in CR LF.
        QCOMPARE(QString::fromUtf8(bytes.mid(3)),
                 QStringLiteral("编号,开始时间,序列号,型号,操作员,气体,结论,发送\r\n"
                                "3,2024-03-04 01:30:00,SN-100,\"GS-100, \"\"甲烷\"\"\",张三,CO,"
                                "合格,未发送\r\n"
                                "2,2024-03-02 18:00:00,SN-101,GS-100 甲烷,李四,CH4,不合格,\r\n"));
    }

    // With neither a row selected nor a batch chosen, each button gives one message and writes
    // nothing. A path is scripted all the same, so a file that did get written would be found.
    void nothingSelectedIsSaid() {
        keepTheSix();
        auto history = window();
        history->show();
        dialogs.savePath = dir.filePath(QStringLiteral("nothing.csv"));
        history->findChild<QPushButton*>(QStringLiteral("exportCsv"))->click();
        history->findChild<QPushButton*>(QStringLiteral("saveReport"))->click();
        QCOMPARE(dialogs.told.size(), 2);
        QVERIFY(!QFile::exists(dialogs.savePath));
    }

    void aRunOpensItsReport() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (Debian's poppler-utils) is not installed");
        }
        keepTheSix();
        auto history = window();
        history->show();
        type(history->findChild<QLineEdit*>(QStringLiteral("serialFilter")), "SN-200");
        // The filter has left run 4 alone, so it is row 0. Selected before filtering, row 0 would
        // be run 6.
        selectRows(*history, {0});
        dialogs.savePath = dir.filePath(QStringLiteral("report.pdf"));
        history->findChild<QPushButton*>(QStringLiteral("saveReport"))->click();
        QVERIFY2(dialogs.told.isEmpty(), qPrintable(dialogs.told.join('\n')));
        const QString text = pdfText(dialogs.savePath);
        QVERIFY2(text.contains("SN-200") && text.contains("王五") && text.contains("已取消"),
                 qPrintable(text));
    }

    // Making the window opens nothing and runs() stays null until the first show. Hiding and
    // showing it again keeps the store already open.
    void theHistoryIsOpenedWhenFirstShown() {
        keepTheSix();
        auto history = window();
        QCOMPARE(opened, 0);
        QVERIFY(!history->runs());
        history->show();
        history->hide();
        history->show();
        QCOMPARE(opened, 1);
        QCOMPARE(history->runs()->rowCount(), 6);
    }

    void aHistoryThatCannotBeOpenedIsSaidInTheWindow() {
        {
            // The block closes the file before the window tries it, so that all 8192 bytes have
            // been written out by then.
            QFile garbage(path());
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(8192, 'x'));
        }
        auto history = window();
        history->show();
        auto* message = history->findChild<QLabel*>(QStringLiteral("message"));
        QVERIFY(!history->runs());
        QVERIFY(message->isVisible());
        QVERIFY2(message->text().contains(path()), qPrintable(message->text()));
        QVERIFY(!history->findChild<QTableView*>(QStringLiteral("runs"))->isVisible());
        // The file is left as it was.
        QFile left(path());
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), QByteArray(8192, 'x'));
        // Closed before the file is removed below, which some platforms refuse while it is open.
        left.close();

        // Shown again once the file is mended, the list is there.
        history->hide();
        QVERIFY(QFile::remove(path()));
        keepTheSix();
        // After a failed opening, showing the window tries again. The message must then give way
        // to the list.
        history->show();
        QVERIFY(history->runs());
        QVERIFY(!message->isVisible());
        QCOMPARE(history->runs()->rowCount(), 6);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
