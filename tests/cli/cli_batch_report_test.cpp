/*
 * Fills a history database once, then runs the report command on it as a child process and
 * examines the files it writes. The combined PDF is turned into text and compared with the reports
 * of the single runs, whose numbers come from the JSON written by the same call. A second test
 * asks for a batch that does not exist and expects no file at all. initTestCase() has to run
 * first, since the tests read the history it stores, and they share the two temporary folders.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "finished_cli.h"
#include "kept_run.h"
#include "pdf_text.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"

// gasbench-cli report --batch through gasbench-report-pdf, over a bench's
// history (under a temporary XDG_DATA_HOME) holding a batch of three runs,
// one failed, and a run alone.

namespace {

using nlohmann::json;

// Indexed by station less one, which is also the order in which the report must list the modules.
const char* const kSerials[] = {"SN-0701", "SN-0702", "SN-0703"};

}  // namespace

class CliBatchReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir data;  // XDG_DATA_HOME
    // Shared by the tests, so each uses file names of its own; unknown.pdf and unknown.json must
    // not be created by any other test.
    QTemporaryDir out;

    Finished cli(const QStringList& arguments) const {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", data.path());
        program.setProcessEnvironment(environment);
        program.start(GASBENCH_CLI, arguments);
        return finish(program, -1);
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase() skips every test of the class, as the PDF checks cannot work
        // without this tool.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (Debian's poppler-utils) is not installed");
        }
        // The path below the data folder must be the one the program itself opens, or it would
        // find an empty history.
        auto store = SqlHistoryStore::openSqlite(data.filePath("gasbench/history.sqlite"));
        QVERIFY(store.ok());
        std::vector<Run> runs;
        for (int station = 1; station <= 3; ++station) {
            Run run = sampleRun(station, kSerials[station - 1]);
            run.key = "batch-run-" + std::to_string(station);
            run.batch = "0c1d";
            run.port = "COM4";
            run.station = station;
            // Only the middle run fails, so a mix-up in the order shows in the verdicts as well as
            // in the serial numbers.
            run.verdict = station == 2 ? Verdict::Failed : Verdict::Passed;
            runs.push_back(run);
        }
        // This run is given no batch here; its serial number must not turn up in the batch's PDF.
        Run alone = sampleRun(9, "SN-0900");
        alone.key = "alone";
        runs.push_back(alone);
        for (const Run& run : runs) {
            QVERIFY(keepRun(**store, run).ok());
        }
    }

    // The summary on its own first page, then each module's pages as
    // report RUN --pdf writes them, in the bench's order.
    void aBatchIsItsSummaryThenEachModulesReport() {
        const QString pdf = out.filePath("batch.pdf");
        const QString jsonFile = out.filePath("batch.json");
        const Finished report =
            cli({"report", "--batch", "0c1d", "--pdf", pdf, "--json", jsonFile});
        QVERIFY2(report.exitCode == 0, report.err.constData());

        QFile file(jsonFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const json document = json::parse(file.readAll().toStdString());
        QCOMPARE(document["batch"].get<std::string>(), std::string("0c1d"));
        QCOMPARE(document["modules"].size(), std::size_t(3));
        QCOMPARE(document["modules"][1]["verdict"].get<std::string>(), std::string("failed"));

        const QString text = pdfText(pdf);
        // pdftotext puts a form feed after each page, so the first piece is the summary page.
        const QStringList pages = text.split(QLatin1Char('\f'));
        QVERIFY2(pages.front().contains("批量标定汇总报告") && pages.front().contains("不合格"),
                 qPrintable(pages.front()));
        QString alone;
        for (std::size_t i = 0; i < 3; ++i) {
            const json& module = document["modules"][i];
            QCOMPARE(module["serial"].get<std::string>(), std::string(kSerials[i]));
            QVERIFY2(pages.front().contains(kSerials[i]), kSerials[i]);
            const QString one = out.filePath(QStringLiteral("run%1.pdf").arg(i));
            // The run's number is taken from the JSON because the database assigns it; the keys
            // set above are not what the command takes.
            const Finished single =
                cli({"report", QString::number(module["run"].get<qint64>()), "--pdf", one});
            QVERIFY2(single.exitCode == 0, single.err.constData());
            alone += pdfText(one);
        }
        QVERIFY(!text.contains("SN-0900"));
        // Skips the summary and the form feed after it: with a first page of 400 characters, the
        // comparison starts at index 401. The rest must equal the single reports joined in order,
        // page breaks included.
        QCOMPARE(text.mid(pages.front().size() + 1), alone);
    }

    void anUnknownBatchWritesNothing_data() {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<bool>("json");
        QTest::newRow("PDF") << true << false;
        QTest::newRow("JSON") << false << true;
        QTest::newRow("both") << true << true;
    }
    void anUnknownBatchWritesNothing() {
        QFETCH(bool, pdf);
        // Inside this function the name hides the json type alias.
        QFETCH(bool, json);
        const QString pdfFile = out.filePath("unknown.pdf");
        const QString jsonFile = out.filePath("unknown.json");
        // The batch asked for is the stored 0c1d without its last character, so matching by prefix
        // would wrongly find it.
        QStringList arguments = {"report", "--batch", "0c1"};
        if (pdf) {
            arguments << "--pdf" << pdfFile;
        }
        if (json) {
            arguments << "--json" << jsonFile;
        }
        const Finished report = cli(arguments);
        QCOMPARE(report.exitCode, 1);
        // The line break makes sure the message names 0c1 and ends there.
        QVERIFY2(report.err.contains("the history has no batch 0c1\n"), report.err.constData());
        // Both files are checked in every row, so a format that was not asked for must not appear
        // either.
        QVERIFY(!QFile::exists(pdfFile));
        QVERIFY(!QFile::exists(jsonFile));
    }
};

QTEST_GUILESS_MAIN(CliBatchReportTest)
#include "cli_batch_report_test.moc"
