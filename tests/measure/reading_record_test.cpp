/*
 * Feeds readings to a ReadingRecord and checks its two outputs, the rows of a CSV file and the
 * points of the trend. Time comes from a fake clock and the time zone is fixed, so the expected
 * rows can be written out in full. The files go into a temporary directory shared by the tests.
 */
#include <QtTest>

#include <ctime>
#include <string>

#include "fake_clock.h"
#include "measure/reading_record.h"

namespace {

constexpr std::array<std::string_view, 10> kCaptions = {"c0", "c1", "c2", "c3", "c4",
                                                        "c5", "c6", "c7", "c8", "c9"};

// Fills in the texts and the unit only. Station, reply bytes and the numeric concentration and
// voltage are left for a test to add, since a reading may lack them.
RecordedReading reading(WallTime at) {
    RecordedReading r;
    r.at = at;
    r.values = {"12.3", "20000", "10", "1", "0", "0", "0", "0", "1", "0"};
    r.unit = "%";
    return r;
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

}  // namespace

// The rows of readings in the record file, from whatever a front knows of
// the reading.
class ReadingRecordTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // In this POSIX form the sign is reversed: CST-8 means eight hours ahead of UTC, hence the
        // +08:00 in the rows. tzset makes the change take effect.
        qputenv("TZ", "CST-8");
        tzset();
        QVERIFY(dir_.isValid());
    }

    void rowOfAReading_data() {
        QTest::addColumn<int>("station");  // -1: not known
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("row");

        // Ends with a comma, so the reply follows directly. The two commas after the reply leave
        // the T50 and T90 columns empty.
        const QByteArray values = "12.3,20000,10,1,0,0,0,0,1,0,%,";
        QTest::newRow("station and reply") << 2 << QByteArray::fromHex("0203047B4E203F0A")
                                           << "2," + values + "02 03 04 7B 4E 20 3F 0A,,";
        QTest::newRow("no reply bytes") << 250 << QByteArray() << "250," + values + ",,";
        QTest::newRow("no station") << -1 << QByteArray::fromHex("FF") << "," + values + "FF,,";
    }
    void rowOfAReading() {
        QFETCH(int, station);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, row);
        FakeClock clock;
        ReadingRecord record(clock.clock(), kCaptions);
        // Naming the file after the data row gives each row a file of its own.
        const QString path = dir_.filePath(QTest::currentDataTag()) + ".csv";
        QVERIFY(record.startRecording(path.toStdString()).ok());

        RecordedReading r = reading(clock.now);
        if (station >= 0) {
            r.station = std::uint8_t(station);
        }
        r.reply.assign(reply.begin(), reply.end());
        record.readingTaken(r);
        // The file is read while recording still goes on, so the row must have been written out by
        // the time readingTaken returns. The text begins with the UTF-8 byte order mark and its
        // lines end in CR LF. The clock stands at 22:13:20 UTC on 14 November, which is 06:13:20
        // the next day in this zone.
        QCOMPARE(
            fileText(path),
            "\xEF\xBB\xBF时间,事件,站号,c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,单位,应答,T50(s),T90(s)\r\n"
            "2023-11-15T06:13:20.000+08:00,读数," +
                row + "\r\n");
    }

    // Only a reading with both numbers is a point of the trend; every one
    // names the unit.
    void trendTakesReadingsWithBothNumbers() {
        FakeClock clock;
        ReadingRecord record(clock.clock(), kCaptions);
        RecordedReading both = reading(clock.now);
        both.concentration = 12.3;
        both.voltage = 20000;
        record.readingTaken(both);
        RecordedReading noVoltage = reading(clock.now + std::chrono::seconds(1));
        noVoltage.concentration = 12.4;
        noVoltage.unit = "ppm";
        record.readingTaken(noVoltage);
        // This reading has neither number, so it adds no point, yet it changes the unit from ppm
        // back to %.
        record.readingTaken(reading(clock.now + std::chrono::seconds(2)));

        QCOMPARE(record.trend().size(), std::size_t(1));
        QCOMPARE(record.trend().lastMs(), clock.ms());
        QCOMPARE(QString::fromStdString(record.unit()), QString("%"));
    }

private:
    // Removes the directory and its files when the test object is destroyed.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(ReadingRecordTest)
#include "reading_record_test.moc"
