#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

#include "cli/reports.h"
#include "cli/text_table.h"

// The command line's tables of a bench's modules.

namespace {

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};

// Where each cell of a line starts, in terminal columns: the first at 0,
// every other after two blanks or more.
std::vector<std::size_t> cellStarts(const QString& line) {
    std::vector<std::size_t> columns = {0};
    for (const QRegularExpressionMatch& gap : QRegularExpression("  +(?=\\S)").globalMatch(line)) {
        columns.push_back(displayWidth(line.left(gap.capturedEnd()).toStdString()));
    }
    return columns;
}

}  // namespace

class CliReportsTest : public QObject {
    Q_OBJECT

private slots:
    // poll --bench's lines and read --bench's table: every cell of a column
    // starts where its caption does, whatever the width of a port or a
    // serial number in Chinese.
    void benchRowsLineUp() {
        Bench bench;
        bench.lines = {{"/dev/serial/by-id/usb-0", 9600, {}}, {"COM1", 9600, {}}};
        bench.modules = {{"/dev/serial/by-id/usb-0", 3, "传感器-0003-甲乙丙", {}, {}},
                         {"COM1", 12, "SN-12", {}, {}}};
        ModuleReading reading;
        reading.concentration = 2814;
        reading.voltage = 7499;
        reading.parameters = kCoPreset;
        const std::vector<std::size_t> heading =
            cellStarts(QString::fromStdString(benchPollHeading(bench)));
        QCOMPARE(heading.size(), std::size_t{7});
        for (const BenchModule& module : bench.modules) {
            QCOMPARE(cellStarts(QString::fromStdString(
                         benchPollRow(bench, "09:05:07.042", module, reading))),
                     heading);
        }

        const QStringList table =
            QString::fromStdString(
                benchReadTable({{bench.modules[0], reading},
                                {bench.modules[1], Failure(FailureCode::NoReply)}}))
                .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 3);
        const std::vector<std::size_t> columns = cellStarts(table[0]);
        QCOMPARE(columns.size(), std::size_t{6});
        QCOMPARE(cellStarts(table[1]), columns);
        QVERIFY2(table[1].contains("传感器-0003-甲乙丙") && table[1].contains("28.14"),
                 qPrintable(table[1]));
        // The module not read: its port, station and serial in their columns,
        // why at the end.
        const std::vector<std::size_t> failed = cellStarts(table[2]);
        QCOMPARE(failed.size(), std::size_t{4});
        QCOMPARE(std::vector(failed.begin(), failed.begin() + 3),
                 std::vector(columns.begin(), columns.begin() + 3));
        QVERIFY2(table[2].endsWith("no reply"), qPrintable(table[2]));
    }
};

QTEST_GUILESS_MAIN(CliReportsTest)
#include "cli_reports_test.moc"
