/*
 * Stores one failed sample run in a temporary SQLite history and checks the PDF reports made from
 * it after loading it back: by the text pdftotext extracts, by the JSON of the same report and by
 * raw bytes. initTestCase must run first, since it fills the store and the run number that the
 * next two tests read. Those tests write differently named files into one shared temporary folder.
 * The last test needs neither store nor number, just a run in memory and a path whose folder does
 * not exist.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "history/report.h"
#include "history/report_json.h"
#include "qthistory/pdf_report.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so two absent files would compare equal;
    // callers first check that the report was written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString pdfText(const QString& path) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, "-"});
    // Also false when pdftotext could not be started, so a failure of any kind ends as an empty
    // text.
    if (!pdftotext.waitForFinished(-1) || pdftotext.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

}  // namespace

// A report made again later from the history is the same document.
class PdfReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::int64_t number = 0;
    // Declared after dir and so destroyed before it: the database is closed before its folder is
    // removed.
    std::unique_ptr<SqlHistoryStore> store;

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            // A skip in initTestCase skips the whole class, the test of the unwritable file
            // included.
            QSKIP("pdftotext (Debian's poppler-utils) is not installed");
        }
        auto opened = SqlHistoryStore::openSqlite(dir.filePath("history.sqlite"));
        QVERIFY(opened.ok());
        store = std::move(opened.value());
        number = store->beginRun(sampleRunHeader(4)).value();
        for (const auto& step : sampleRunSteps(4)) {
            QVERIFY(store->commitStep(number, step).ok());
        }
        QVERIFY(store->endRun(number, Verdict::Failed, sampleRun(4).reason, "2024-05-01T08:36:05Z")
                    .ok());
    }

    void theSameRunGivesTheSameDocument() {
        const Run first = store->loadRun(number).value();
        QVERIFY(writePdfReport(makeReport(first), dir.filePath("first.pdf")).ok());
        const Run again = store->loadRun(number).value();
        QVERIFY(writePdfReport(makeReport(again), dir.filePath("again.pdf")).ok());

        // Compared from loaded content to text to bytes, so the first failing line tells whether
        // the history or the PDF writing differs.
        QCOMPARE(reportJson(again, inEnglish), reportJson(first, inEnglish));
        const QString text = pdfText(dir.filePath("first.pdf"));
        QVERIFY(!text.isEmpty());
        QCOMPARE(pdfText(dir.filePath("again.pdf")), text);
        QCOMPARE(fileBytes(dir.filePath("again.pdf")), fileBytes(dir.filePath("first.pdf")));
    }

    void holdsTheChineseCaptionsAndTheRun() {
        const Run run = store->loadRun(number).value();
        QVERIFY(writePdfReport(makeReport(run), dir.filePath("report.pdf")).ok());
        const QString text = pdfText(dir.filePath("report.pdf"));
        for (const QString& expected :
             {QStringLiteral("气体传感器模块标定报告"), QStringLiteral("报告编号"),
              QString::fromStdString(run.key), QStringLiteral("软件版本"), QStringLiteral("操作员"),
              QStringLiteral("张三"), QStringLiteral("气瓶编号"), QStringLiteral("标定前后参数"),
              QStringLiteral("量程电压下限"), QStringLiteral("检查点"), QStringLiteral("不合格"),
              QStringLiteral("量程标定曲线"), QStringLiteral("通气"), QStringLiteral("T90"),
              QStringLiteral("18.5 s"), QStringLiteral("结论"),
              QStringLiteral("示值误差超出允差：8000 ppm"), QStringLiteral("检验员签字")}) {
            QVERIFY2(text.contains(expected), qPrintable(expected));
        }
        const QByteArray pdf = fileBytes(dir.filePath("report.pdf"));
        // The end time given to endRun, 2024-05-01T08:36:05Z, and not the clock: a time of writing
        // would make two reports of one run differ.
        QVERIFY(pdf.contains("/CreationDate (D:20240501083605Z"));
        QVERIFY(pdf.contains("WenQuanYi"));
    }

    void anUnwritableFileIsReported() {
        const auto done =
            writePdfReport(makeReport(sampleRun(1)), dir.filePath("missing/folder/report.pdf"));
        QVERIFY(!done.ok());
        QVERIFY2(QString::fromStdString(inChinese(done.failure())).contains("report.pdf"),
                 inChinese(done.failure()).c_str());
    }
};

// Drawing text with fonts needs a GUI application, so the guiless main would not do here.
QTEST_MAIN(PdfReportTest)
#include "pdf_report_test.moc"
