/*
 * Stores six runs once in an SQLite file in a temporary folder, four of them under one batch id,
 * then checks what the history and the report makers give back. initTestCase fills the store
 * before the tests, which only read it, so they do not depend on one another's order. The summary,
 * JSON and PDF tests load the four runs through batch(), in report order. The cells they expect
 * follow from an entry in kModules and from its place there, which is the number its run was made
 * with.
 */
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "history/batch_report.h"
#include "history/report_json.h"
#include "kept_run.h"
#include "pdf_text.h"
#include "qt_text.h"
#include "qthistory/pdf_report.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

// A batch's report from a history holding it beside a run alone and an
// older batch: the summary's rows, its JSON, and the PDF that puts the
// summary before each module's own report.

namespace {

using Json = nlohmann::json;

// What sets one module's run apart from the next; the rest comes from sampleRun. The errors are
// written over the sample run's check points by index, so a list longer than those points would
// write past them.
struct KeptModule {
    const char* port;
    int station;
    const char* serial;
    Verdict verdict;
    std::vector<double> errors;  // at the sample run's three check points
    bool measuredT90;
};

// The refusal test asks for the first four characters of this id, so the two have to change
// together.
const std::string kBatch = "7f3a9c2e-0b1d-4e5f-8a6b-1c2d3e4f5a6b";

// Kept in this order, not the bench's, runs 1 to 4. Run n's sample values:
// voltages found 400 / 2000, left 410+n%7 / 1850+n%11, T90 18.5 s.
const KeptModule kModules[] = {
    {"COM10", 1, "SN-0410", Verdict::Passed, {1.5, -2.25, 0.75}, true},
    {"COM2", 2, "SN-0202", Verdict::Failed, {3.5, 10.25, 420}, true},
    {"COM2", 1, "SN-0201", Verdict::Passed, {-0.5, 4, 12.13}, true},
    {"COM3", 1, "SN-0301", Verdict::Passed, {0, 0, 0}, false},
};

}  // namespace

class BatchReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first: the store is gone before the folder with its
    // file is removed.
    std::unique_ptr<SqlHistoryStore> store;

    // A failed check returns from this helper alone. The test is marked as failed, but
    // initTestCase goes on to its next run.
    void keep(const Run& run) {
        const auto number = keepRun(*store, run);
        QVERIFY2(number.ok(), number.ok() ? "" : inEnglish(number.failure()).c_str());
    }

    // QVERIFY cannot be used in a function that returns a value, so a failed load is printed and
    // gives an empty list. The caller's own check then fails, for instance on 0 table rows instead
    // of 4.
    std::vector<Run> batch() {
        auto runs = loadBatch(*store, kBatch);
        if (!runs) {
            qWarning() << inEnglish(runs.failure()).c_str();
            return {};
        }
        return *runs;
    }

private slots:
    // QtTest calls this once before the first test and runs none of them if it fails.
    void initTestCase() {
        auto opened = SqlHistoryStore::openSqlite(dir.filePath("history.sqlite"));
        QVERIFY(opened.ok());
        store = std::move(opened.value());
        // Goes into the sample values, the key and the seconds of both times. It has to stay a
        // single digit, since the times put a fixed 0 before it.
        int n = 1;
        for (const KeptModule& kept : kModules) {
            Run run = sampleRun(n, kept.serial);
            run.key = "batch-run-" + std::to_string(n);
            run.batch = kBatch;
            run.port = kept.port;
            run.station = kept.station;
            run.startedUtc = "2024-05-02T09:00:0" + std::to_string(n) + "Z";
            run.endedUtc = "2024-05-02T09:20:0" + std::to_string(n) + "Z";
            run.verdict = kept.verdict;
            if (kept.verdict == Verdict::Failed) {
                run.reason = Failure(FailureCode::IndicationErrorBeyondLimit, {},
                                     {Failure(FailureCode::Concentration, {"8000 ppm"})});
            }
            // Only the error is replaced. The limit and the passed mark of a point stay as
            // sampleRun made them.
            for (std::size_t i = 0; i < kept.errors.size(); ++i) {
                run.steps[3].checks[i].error = kept.errors[i];
            }
            // An empty T90 has to come out as a dash in the table and as null in the JSON.
            if (!kept.measuredT90) {
                run.steps[2].t90.reset();
            }
            keep(run);
            ++n;
        }
        // In no batch, and started later than the runs above: were it listed as a batch, it would
        // come first.
        Run alone = sampleRun(5, "SN-0500");
        alone.key = "alone";
        alone.startedUtc = "2024-05-03T08:00:00Z";
        keep(alone);
        // Kept last but started first, so a list ordered by run number instead of start time would
        // put this batch on top.
        Run older = sampleRun(6, "SN-0600");
        older.key = "older";
        older.batch = "0c1d";
        older.startedUtc = "2024-05-01T08:00:00Z";
        keep(older);
    }

    void theBatchesAreListedNewestFirst() {
        const auto batches = store->listBatches();
        QVERIFY(batches.ok());
        // The time is the earliest start in the batch. Its runs start at 09:00:01 to 09:00:04, so
        // :01 stands for the 4 of them.
        const std::vector<BatchSummary> expected = {{kBatch, "2024-05-02T09:00:01Z", 4},
                                                    {"0c1d", "2024-05-01T08:00:00Z", 1}};
        QCOMPARE(*batches, expected);
    }

    // One row a module, in the bench's order: by port, COM2 before COM10,
    // then station.
    void summaryRows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("cells");
        // Third in kModules, so n = 3: left at 410 + 3 % 7 = 413 and 1850 + 3 % 11 = 1853. The
        // stored errors -0.5 and 4 are filled up to two decimals.
        QTest::newRow("COM2 station 1") << 0 << QStringList{"SN-0201",
                                                            "COM2 / 1",
                                                            "合格",
                                                            "400 / 2000",
                                                            "413 / 1853",
                                                            "18.5 s",
                                                            "-0.50 / 4.00 / 12.13"};
        // Second in kModules, so 410 + 2 = 412 and 1850 + 2 = 1852.
        QTest::newRow("COM2 station 2, failed") << 1 << QStringList{"SN-0202",
                                                                    "COM2 / 2",
                                                                    "不合格",
                                                                    "400 / 2000",
                                                                    "412 / 1852",
                                                                    "18.5 s",
                                                                    "3.50 / 10.25 / 420.00"};
        // Errors of zero are printed as measured values, while the T90 that was never measured is
        // a dash.
        QTest::newRow("COM3, T90 not measured")
            << 2 << QStringList{"SN-0301", "COM3 / 1",          "合格", "400 / 2000", "414 / 1854",
                                "—",       "0.00 / 0.00 / 0.00"};
        // Kept first, hence 411 and 1851, but shown last. Compared as text, COM10 would come
        // before COM2, so the port's number has to count as a number.
        QTest::newRow("COM10 after COM3")
            << 3 << QStringList{"SN-0410", "COM10 / 1",          "合格", "400 / 2000", "411 / 1851",
                                "18.5 s",  "1.50 / -2.25 / 0.75"};
    }
    void summaryRows() {
        QFETCH(int, row);
        QFETCH(QStringList, cells);
        const ReportContent summary = makeBatchSummary(kBatch, batch());
        QCOMPARE(summary.tables.size(), std::size_t(1));
        const ReportTable& table = summary.tables.front();
        // Checked before the row is picked by its index below.
        QCOMPARE(table.rows.size(), std::size_t(4));
        QCOMPARE(qtList(table.columns),
                 (QStringList{"序列号", "端口 / 站号", "结论", "标定前电压 (下限 / 上限)",
                              "标定后电压 (下限 / 上限)", "T90", "示值误差 (ppm)"}));
        QCOMPARE(qtList(table.rows[static_cast<std::size_t>(row)]), cells);
    }

    void summaryCountsAndJudgesTheBatch() {
        const ReportContent summary = makeBatchSummary(kBatch, batch());
        QCOMPARE(summary.header.front(), (ReportField{"批次号", kBatch}));
        // The earliest start, not that of the first row: SN-0201 heads the table but started at
        // 09:00:03.
        QCOMPARE(summary.header[1], (ReportField{"日期", "2024-05-02 09:00:01 UTC"}));
        QCOMPARE(summary.dateUtc, std::string("2024-05-02T09:20:04Z"));  // the last run's end
        QCOMPARE(summary.sections.front().fields[0], (ReportField{"模块数", "4"}));
        QCOMPARE(summary.sections.front().fields[1], (ReportField{"合格", "3"}));
        QCOMPARE(summary.sections.front().fields[2], (ReportField{"不合格", "1"}));
        // One failed module out of four is enough to fail the batch.
        QCOMPARE(summary.verdict, (ReportField{"结论", "不合格"}));
    }

    void aBatchNotThereIsAFailure_data() {
        QTest::addColumn<QString>("batch");
        QTest::newRow("unknown") << "nope";
        // An id has to match whole; a prefix finds nothing, even when only one batch begins with
        // it.
        QTest::newRow("the start of an id") << "7f3a";
        QTest::newRow("empty, which would match every run") << "";
    }
    void aBatchNotThereIsAFailure() {
        QFETCH(QString, batch);
        const auto runs = loadBatch(*store, batch.toStdString());
        QVERIFY(!runs.ok());
        QCOMPARE(runs.failure().code, FailureCode::NoSuchBatch);
        // The id is repeated as it was asked for, so with the empty one the message ends in the
        // space after "batch".
        QCOMPARE(QString::fromStdString(inEnglish(runs.failure())),
                 "the history has no batch " + batch);
    }

    void jsonHoldsTheRowsAndEveryRun() {
        const std::vector<Run> runs = batch();
        const Json json = Json::parse(batchReportJson(kBatch, runs, inEnglish));
        QCOMPARE(json["batch"].get<std::string>(), kBatch);
        QCOMPARE(json["modules"].size(), std::size_t(4));
        // The modules follow the table's order, so index 1 is COM2 station 2, the failed one.
        const Json& failed = json["modules"][1];
        QCOMPARE(failed["serial"].get<std::string>(), std::string("SN-0202"));
        QCOMPARE(failed["port"].get<std::string>(), std::string("COM2"));
        QCOMPARE(failed["station"].get<int>(), 2);
        QCOMPARE(failed["verdict"].get<std::string>(), std::string("failed"));
        QCOMPARE(failed["as-found"], (Json{{"voltage-low", 400}, {"voltage-high", 2000}}));
        QCOMPARE(failed["as-left"], (Json{{"voltage-low", 412}, {"voltage-high", 1852}}));
        // The JSON keeps the value unrounded where the table shows 18.5 s.
        QCOMPARE(failed["t90"].get<double>(), 18.502);
        QCOMPARE(failed["errors"][2]["error"].get<double>(), 420.0);
        QVERIFY(!failed["errors"][2]["passed"].get<bool>());
        // Index 2 is COM3 station 1, whose T90 was reset.
        QVERIFY(json["modules"][2]["t90"].is_null());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // Both sides are parsed, so values are compared and not layout. Entry i must equal the
            // report of run i made alone, in the order loadBatch gave.
            QCOMPARE(json["runs"][i], Json::parse(reportJson(runs[i], inEnglish)));
        }
    }

    // The summary on the first page, then each module's report as it is
    // alone, each from a page of its own.
    void thePdfIsTheSummaryThenEachModulesReport() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (Debian's poppler-utils) is not installed");
        }
        const std::vector<Run> runs = batch();
        QVERIFY(writePdfReport(makeBatchReport(kBatch, runs), dir.filePath("batch.pdf")).ok());
        const QString text = pdfText(dir.filePath("batch.pdf"));
        // pdftotext ends a page with a form feed, so the first piece is the text of the summary
        // page.
        const QStringList pages = text.split(QLatin1Char('\f'));
        QVERIFY2(pages.size() > 1, qPrintable(text));
        QVERIFY2(pages.front().contains("批量标定汇总报告"), qPrintable(pages.front()));
        QVERIFY(pages.front().contains(QString::fromStdString(kBatch)));
        for (const KeptModule& kept : kModules) {
            QVERIFY2(pages.front().contains(kept.serial), kept.serial);
        }

        // The reports are made one by one and their texts joined in the batch's order, to stand
        // for the pages after the summary.
        QString alone;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("run%1.pdf").arg(i));
            QVERIFY(writePdfReport(makeReport(runs[i]), path).ok());
            alone += pdfText(path);
        }
        // The + 1 steps over the form feed after the first page. The texts are equal only if the
        // summary takes exactly one page and a module's report starts on a new one, because the
        // separate texts end in form feeds too.
        QCOMPARE(text.mid(pages.front().size() + 1), alone);
    }
};

QTEST_MAIN(BatchReportTest)
#include "batch_report_test.moc"
