/*
 * Checks how sim::parseGasSchedule turns text such as "0@0,5000@30" into steps of concentration
 * and start in seconds, and how it words its refusals. The result carries both the steps and an
 * error text, and an empty error stands for success. Each test is driven by a table from its _data
 * slot, which Qt Test runs first, so a new case needs just a new row.
 */
#include <QtTest>

#include <string>

#include "sim/gas_schedule.h"

class SimScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void goodSchedules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("steps");  // concentration, seconds, ...
        QTest::newRow("open and close")
            << "0@0,5000@30,0@150" << QList<double>{0, 0, 5000, 30, 0, 150};
        QTest::newRow("one step") << "2500@0" << QList<double>{2500, 0};
        QTest::newRow("starting late") << "800@12.5" << QList<double>{800, 12.5};
        QTest::newRow("fractions") << "0.5@0.25,1e3@1" << QList<double>{0.5, 0.25, 1000, 1};
        // A concentration above 65535, the most 16 bits can hold, is still accepted and kept as it
        // is.
        QTest::newRow("beyond the register") << "100000@3" << QList<double>{100000, 3};
    }
    void goodSchedules() {
        QFETCH(QString, text);
        QFETCH(QList<double>, steps);
        const auto parsed = sim::parseGasSchedule(text.toStdString());
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        // The expected list is flat, two numbers to a step, so this count must match before the
        // loop may index it.
        QCOMPARE(qsizetype(parsed.steps.size() * 2), steps.size());
        for (std::size_t i = 0; i < parsed.steps.size(); ++i) {
            QCOMPARE(parsed.steps[i].concentration, steps[qsizetype(2 * i)]);
            QCOMPARE(parsed.steps[i].atSeconds, steps[qsizetype(2 * i + 1)]);
        }
    }

    void badSchedules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("complaint");
        // Empty text counts as one empty step and is refused, not taken as a schedule without
        // steps.
        QTest::newRow("empty") << ""
                               << "not ''";
        QTest::newRow("no time") << "5000"
                                 << "not '5000'";
        QTest::newRow("no concentration") << "@30"
                                          << "not '@30'";
        QTest::newRow("no time after @") << "5000@"
                                         << "not '5000@'";
        QTest::newRow("negative gas") << "-5@0"
                                      << "not '-5@0'";
        QTest::newRow("negative time") << "5@-1"
                                       << "not '5@-1'";
        QTest::newRow("units") << "5000ppm@30"
                               << "not '5000ppm@30'";
        // Blanks are not trimmed: the step is quoted with its leading blank.
        QTest::newRow("blank inside") << "0@0, 5000@30"
                                      << "not ' 5000@30'";
        QTest::newRow("trailing comma") << "0@0,"
                                        << "not ''";
        QTest::newRow("two @") << "0@0@1"
                               << "not '0@0@1'";
        QTest::newRow("infinite") << "inf@0"
                                  << "not 'inf@0'";
        // Only a comma separates steps, so the whole text is quoted as one bad step.
        QTest::newRow("semicolons") << "0@0;5@1"
                                    << "not '0@0;5@1'";
        // Times must strictly increase; an equal time is refused like an earlier one, and the
        // message names both steps.
        QTest::newRow("time standing still") << "0@0,5000@30,0@30"
                                             << "'0@30' does not come after '5000@30'";
        QTest::newRow("time going back") << "0@10,5000@5"
                                         << "'5000@5' does not come after '0@10'";
    }
    void badSchedules() {
        QFETCH(QString, text);
        QFETCH(QString, complaint);
        const auto parsed = sim::parseGasSchedule(text.toStdString());
        // Only a part of the message is compared, so the words around it may change. Text that
        // parses by mistake leaves the error empty and fails here.
        QVERIFY2(QString::fromStdString(parsed.error).contains(complaint), parsed.error.c_str());
    }
};

QTEST_GUILESS_MAIN(SimScheduleTest)
#include "sim_schedule_test.moc"
