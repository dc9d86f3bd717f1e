/*
 * Checks where a run's report lands on disk and what is written there. reportPathIn picks a free
 * PDF name in a folder, jsonBeside derives the JSON path from it, and writeReport is then run for
 * both files, once into a real folder and once into a missing one. Qt Test runs each slot ending
 * in _data first and calls the test of the same name once per row. Tests that touch the disk each
 * use their own temporary folder, so they share no files.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "history/report_json.h"
#include "qt/history/report_files.h"
#include "sample_run.h"
#include "words/failure_words.h"

// A run's report as files: the PDF, the JSON beside it, and the names they
// get in a report folder.
class ReportFilesTest : public QObject {
    Q_OBJECT

    static QString localStem(const char* startedUtc) {
        // The trailing Z marks the start as UTC, but file names carry local time, so the expected
        // name depends on the machine's zone: 02:30Z gives 0230 in UTC and 1030 at UTC+8.
        return QDateTime::fromString(QString::fromLatin1(startedUtc), Qt::ISODate)
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd_HHmm"));
    }

private slots:
    void namedBySerialAndLocalStart_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("stem");  // before the date

        QTest::newRow("plain") << "SN-17"
                               << "SN-17";
        // Each dot and slash becomes one underscore, so "../" gives three and the serial cannot
        // lead out of the folder.
        QTest::newRow("a path") << "../SN/17"
                                << "___SN_17";
        QTest::newRow("a Windows path") << "C:\\SN\\17"
                                        << "C__SN_17";
        QTest::newRow("only dots") << ".."
                                   << "__";
        QTest::newRow("blanks and Chinese") << "甲 01"
                                            << "甲_01";
        QTest::newRow("underscores stay") << "SN_17"
                                          << "SN_17";
    }
    void namedBySerialAndLocalStart() {
        QFETCH(QString, serial);
        QFETCH(QString, stem);

        QTemporaryDir folder;
        const QString path =
            reportPathIn(folder.path(), serial.toStdString(), "2026-12-14T02:30:00Z");
        QCOMPARE(QFileInfo(path).dir().path(), folder.path());
        QCOMPARE(QFileInfo(path).fileName(),
                 stem + '_' + localStem("2026-12-14T02:30:00Z") + ".pdf");
    }

    // A report already in the folder (two runs of one module in a minute)
    // stays, whether as its PDF or its JSON.
    void aTakenNameIsNotOverwritten() {
        QTemporaryDir folder;
        const std::string started = "2026-12-14T02:30:00Z";
        const QString first = reportPathIn(folder.path(), "SN-17", started);
        // The temporary QFile closes at the end of the statement and leaves an empty file, which
        // is enough to take the name.
        QFile(first).open(QIODevice::WriteOnly);
        const QString second = reportPathIn(folder.path(), "SN-17", started);
        QCOMPARE(QFileInfo(second).fileName(),
                 "SN-17_" + localStem("2026-12-14T02:30:00Z") + "_2.pdf");
        // Only the JSON of "_2" exists now, not its PDF, so reaching "_3" proves that both names
        // are checked.
        QFile(jsonBeside(second)).open(QIODevice::WriteOnly);
        QCOMPARE(QFileInfo(reportPathIn(folder.path(), "SN-17", started)).fileName(),
                 "SN-17_" + localStem("2026-12-14T02:30:00Z") + "_3.pdf");
    }

    void theJsonGoesBesideThePdf_data() {
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("json");

        QTest::newRow("pdf") << "/r/SN-17.pdf"
                             << "/r/SN-17.json";
        QTest::newRow("PDF") << "/r/SN-17.PDF"
                             << "/r/SN-17.json";
        QTest::newRow("no suffix") << "/r/SN-17"
                                   << "/r/SN-17.json";
        // Only a pdf suffix, in either case, is replaced; any other stays and .json is added after
        // it.
        QTest::newRow("another suffix") << "/r/SN-17.txt"
                                        << "/r/SN-17.txt.json";
    }
    void theJsonGoesBesideThePdf() {
        QFETCH(QString, pdf);
        QFETCH(QString, json);
        QCOMPARE(jsonBeside(pdf), json);
    }

    void bothFilesAreWritten() {
        QTemporaryDir folder;
        const Run run = sampleRun(3, "SN-17");
        const QString path = folder.filePath("report.pdf");
        QVERIFY(writeReport(run, path).ok());
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QFile json(folder.filePath("report.json"));
        QVERIFY(json.open(QIODevice::ReadOnly));
        QCOMPARE(json.readAll(), QByteArray::fromStdString(reportJson(run, inEnglish)));
    }

    void aFolderThatIsNotThereIsSaid() {
        QTemporaryDir folder;
        // The subfolder is never created, so the write has to fail, and the message must name the
        // full path.
        const QString path = folder.filePath("gone/report.pdf");
        const Result<void> written = writeReport(sampleRun(3), path);
        QVERIFY(!written.ok());
        QVERIFY2(QString::fromStdString(inChinese(written.failure())).contains(path),
                 inChinese(written.failure()).c_str());
        QVERIFY(!QFile::exists(jsonBeside(path)));
    }
};

QTEST_MAIN(ReportFilesTest)
#include "report_files_test.moc"
