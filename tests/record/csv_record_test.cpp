/*
 * Qt tests that drive a LineRecord with made-up replies and marks, then compare the CSV file it
 * writes byte for byte with the expected text. A Recorder supplies a clock that moves only when a
 * test advances it, so the time stamps are known in advance. Failures reach the tests by two
 * paths: startRecording returns the ones met at the start, and a callback delivers the ones met
 * while rows are being written. Two further tests check the quoting of cells and the naming of
 * companion files.
 */
#include <QtTest>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "record/line_record.h"
#include "words/failure_words.h"

using namespace std::chrono_literals;

namespace {

const QByteArray kBom = "\xEF\xBB\xBF";
const QByteArray kHeader =
    "时间,事件,站号,气体浓度,电压值,量程系数,量程电压下限,量程电压上限,量程范围下限,"
    "量程范围上限,显示值校准,小数点数,单位类型,单位,应答,T50(s),T90(s)\r\n";
// 1'700'000'000'000 ms after 1970 in UTC+8.
const QByteArray kNow = "2023-11-15T06:13:20.000+08:00";

// The bytes stay the same whatever the concentration is, so a row for 50 still ends in 00 7B 4E
// 20. The ten values fill the columns from 气体浓度 to 单位类型 in header order.
ReplyEvent reading(WallTime at, const std::string& concentration) {
    ReplyEvent r;
    r.at = at;
    r.bytes = {0x02, 0x03, 0x04, 0x00, 0x7B, 0x4E, 0x20, 0x3F, 0x0A};
    r.check = ReplyCheck{ReplyVerdict::Accepted};
    r.registerReply = true;
    r.values = {concentration, "20000", "10", "1", "0", "0", "0", "0", "1", "0"};
    r.unit = "ppm";
    r.reachesConcentration = true;
    return r;
}

// Reads without text translation, so \r\n is compared exactly. The placeholder keeps an unreadable
// file from passing as an empty one.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

// The clock must be declared before the record, which is built from it. The callback captures
// this, so a Recorder must stay where it was constructed: a copy would still report into the
// original's failures.
struct Recorder {
    FakeClock clock;
    LineRecord record{clock.clock()};
    std::vector<std::string> failures;
    Recorder() {
        record.setOnRecordingFailed(
            [this](const Failure& why) { failures.push_back(inChinese(why)); });
    }
};

}  // namespace

// Qt Test runs initTestCase first and then the other slots. A slot whose name ends in _data
// supplies the table for the test of the same name.
class CsvRecordTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsAsTheyHappen();
    void appendsToAnExistingFile();
    void refusedReplyWritesNoRow();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void diskThatFills();
    void quotesCellsThatNeedIt();
    void aFileBesideTheRecord_data();
    void aFileBesideTheRecord();

private:
    // Shared by the tests and removed with its contents at the end, so a new test needs a file
    // name of its own.
    QTemporaryDir dir_;
};

void CsvRecordTest::initTestCase() {
    // POSIX counts offsets westward, so CST-8 means eight hours ahead of UTC, the +08:00 in the
    // expected rows. tzset makes the C library take up the change.
    qputenv("TZ", "CST-8");
    tzset();
    QVERIFY(dir_.isValid());
}

void CsvRecordTest::rowsAsTheyHappen() {
    Recorder r;
    const QString path = dir_.filePath("rows.csv");
    QVERIFY(r.record.startRecording(path.toStdString()).ok());
    QVERIFY(r.record.recording());
    QCOMPARE(fileText(path), kBom + kHeader);

    // Each row is in the file as soon as it happened.
    r.record.replyHandled(reading(r.clock.now, "12.3"));
    const QByteArray row =
        kNow + ",读数,2,12.3,20000,10,1,0,0,0,0,1,0,ppm,02 03 04 00 7B 4E 20 3F 0A,,\r\n";
    QCOMPARE(fileText(path), kBom + kHeader + row);

    r.clock.advance(1500ms);
    r.record.markGasApplied();
    const QByteArray gasOn = "2023-11-15T06:13:21.500+08:00,通气,,,,,,,,,,,,,,,\r\n";
    QCOMPARE(fileText(path), kBom + kHeader + row + gasOn);

    // The step from 12.3 to 50 is complete at once: both times are the first
    // reading after the mark, 2.25 s after it.
    r.clock.advance(2250ms);
    // Half of the step is reached at 31.15 and nine tenths at 46.23, so 50 passes both.
    r.record.replyHandled(reading(r.clock.now, "50"));
    r.clock.advance(20ms);
    // Settling writes two rows with the same time stamp, the event and then the result. The 20 ms
    // before this mark do not count in the result: 23.750 - 21.500 = 2.250 s.
    r.record.markSettled();
    const QByteArray later =
        "2023-11-15T06:13:23.750+08:00,读数,2,50,20000,10,1,0,0,0,0,1,0,ppm,"
        "02 03 04 00 7B 4E 20 3F 0A,,\r\n";
    const QByteArray settled = "2023-11-15T06:13:23.770+08:00,稳定,,,,,,,,,,,,,,,\r\n";
    const QByteArray result = "2023-11-15T06:13:23.770+08:00,T90,,,,,,,,,,,,,,2.250,2.250\r\n";
    QCOMPARE(fileText(path), kBom + kHeader + row + gasOn + later + settled + result);
    QVERIFY(r.failures.empty());

    r.record.stopRecording();
    r.record.replyHandled(reading(r.clock.now, "51"));
    QCOMPARE(fileText(path), kBom + kHeader + row + gasOn + later + settled + result);
}

void CsvRecordTest::appendsToAnExistingFile() {
    const QString path = dir_.filePath("existing.csv");
    {
        // The inner scope closes the file, which flushes the text before the record opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kBom + kHeader + "earlier row\r\n");
    }
    Recorder r;
    QVERIFY(r.record.startRecording(path.toStdString()).ok());
    r.record.markGasApplied();
    // Neither the byte order mark nor the header may appear a second time.
    QCOMPARE(fileText(path),
             kBom + kHeader + "earlier row\r\n" + kNow + ",通气,,,,,,,,,,,,,,,\r\n");
}

void CsvRecordTest::refusedReplyWritesNoRow() {
    const QString path = dir_.filePath("refused.csv");
    Recorder r;
    QVERIFY(r.record.startRecording(path.toStdString()).ok());
    // Only the verdict differs from a good reading, so it alone must keep the reply out of both
    // the file and the trend.
    ReplyEvent refused = reading(r.clock.now, "12.3");
    refused.check = ReplyCheck{ReplyVerdict::BadCrc};
    r.record.replyHandled(refused);
    QCOMPARE(fileText(path), kBom + kHeader);
    QCOMPARE(r.record.trend().size(), std::size_t(0));
}

void CsvRecordTest::fileThatCannotBeOpened_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("english");  // gasbench-cli's words
    QTest::newRow("no such folder")
        << "/nonexistent-folder/x.csv"
        << "无法打开记录文件 /nonexistent-folder/x.csv：文件夹不存在"
        << "cannot open the record file /nonexistent-folder/x.csv: the folder does not exist";
    QTest::newRow("a folder") << "/tmp"
                              << "无法打开记录文件 /tmp：这是一个文件夹"
                              << "cannot open the record file /tmp: it is a folder";
    // On Linux this device opens normally but fails each write with "no space left". The expected
    // words therefore speak of writing, and startRecording itself has to notice the failure.
    QTest::newRow("a full disk") << "/dev/full"
                                 << "无法写入记录文件 /dev/full：磁盘已满"
                                 << "cannot write the record file /dev/full: the disk is full";
}

void CsvRecordTest::fileThatCannotBeOpened() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    Recorder r;
    const Result<void> started = r.record.startRecording(path.toStdString());
    QVERIFY(!started);
    QCOMPARE(QString::fromStdString(inChinese(started.failure())), message);
    // QTEST fetches the "english" column by name, so it needs no QFETCH.
    QTEST(QString::fromStdString(inEnglish(started.failure())), "english");
    QVERIFY(!r.record.recording());
    r.record.replyHandled(reading(r.clock.now, "1"));  // no crash, no callback
    QVERIFY(r.failures.empty());
}

// A file size limit stands in for a disk that fills up: the rows before the
// one that does not fit are whole in the file, that one leaves nothing behind,
// the user is told once and recording stops.
void CsvRecordTest::diskThatFills() {
    const QString path = dir_.filePath("filling.csv");
    Recorder r;
    QVERIFY(r.record.startRecording(path.toStdString()).ok());
    const qint64 headerBytes = fileText(path).size();

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the record can report.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A row here takes 98 bytes: two need 196, and a third would need 294. A change to the columns
    // or to reading() changes this sum. Only the soft limit is lowered, so it can be raised again
    // afterwards.
    small.rlim_cur = rlim_t(headerBytes + 250);  // room for two rows and a part of a third
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    for (int i = 0; i < 5; ++i) {
        r.record.replyHandled(reading(r.clock.now, std::to_string(i)));
        r.clock.advance(50ms);
    }
    // The limit holds for the whole process, so it is lifted before the comparisons, which leave
    // the function when they fail.
    QVERIFY(setrlimit(RLIMIT_FSIZE, &saved) == 0);
    std::signal(SIGXFSZ, savedHandler);

    QCOMPARE(r.failures.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(r.failures[0]), "无法写入记录文件 " + path + "：文件太大");
    QVERIFY(!r.record.recording());
    const QList<QByteArray> lines = fileText(path).split('\n');
    QCOMPARE(lines.size(), 4);  // header, two rows, nothing after the last line break
    QVERIFY(lines[1].contains(",读数,2,0,"));
    QVERIFY(lines[2].contains(",读数,2,1,"));
    QCOMPARE(lines[3], QByteArray());
    QCOMPARE(r.record.trend().size(), std::size_t(5));  // the trend goes on
}

void CsvRecordTest::quotesCellsThatNeedIt() {
    // A comma, a quote or a line break puts a cell in quotes, and inner quotes are doubled. An
    // empty cell stays bare, and the line ends in \r\n.
    QCOMPARE(QByteArray::fromStdString(csvLine({"a", "b,c", "say \"x\"", "1\n2", ""})),
             QByteArray("a,\"b,c\",\"say \"\"x\"\"\",\"1\n2\",\r\n"));
}

// Only a final .csv of the file name, in either case, is dropped before the new ending is added.
// Another extension stays, and points in folder names do not count.
void CsvRecordTest::aFileBesideTheRecord_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("beside");
    QTest::newRow("a CSV file") << "/data/line.csv"
                                << "/data/line.calibration.csv";
    QTest::newRow("the extension in capitals") << "/data/LINE.CSV"
                                               << "/data/LINE.calibration.csv";
    QTest::newRow("no extension") << "/data/line"
                                  << "/data/line.calibration.csv";
    QTest::newRow("another extension") << "/data/line.txt"
                                       << "/data/line.txt.calibration.csv";
    QTest::newRow("a point in the folder only") << "/data.d/line"
                                                << "/data.d/line.calibration.csv";
    QTest::newRow("a folder named .csv") << "/data/x.csv/line"
                                         << "/data/x.csv/line.calibration.csv";
    QTest::newRow("in the working folder") << "记录.csv"
                                           << "记录.calibration.csv";
}

void CsvRecordTest::aFileBesideTheRecord() {
    QFETCH(QString, record);
    QFETCH(QString, beside);
    QCOMPARE(QString::fromStdString(besideRecordFile(record.toStdString(), "calibration")), beside);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(CsvRecordTest)
#include "csv_record_test.moc"
