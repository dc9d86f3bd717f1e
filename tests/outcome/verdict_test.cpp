/*
 * Holds each Verdict to its written name in both directions, and checks that text which is not
 * exactly such a name gives no verdict.
 */
#include <QtTest>

#include "outcome/verdict.h"

// Makes Verdict known to Qt's meta-type system, which addColumn needs for a column of this type.
Q_DECLARE_METATYPE(Verdict)

// The spellings the history's rows, the JSON reports and scripts reading the
// command line depend on.
class VerdictTest : public QObject {
    Q_OBJECT
private slots:
    void names_data() {
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("name");
        QTest::newRow("running") << Verdict::Running << "running";
        QTest::newRow("passed") << Verdict::Passed << "passed";
        QTest::newRow("failed") << Verdict::Failed << "failed";
        QTest::newRow("cancelled") << Verdict::Cancelled << "cancelled";
        QTest::newRow("refused") << Verdict::Refused << "refused";
        QTest::newRow("interrupted") << Verdict::Interrupted << "interrupted";
    }
    void names() {
        QFETCH(Verdict, verdict);
        QFETCH(QString, name);
        QCOMPARE(QString::fromUtf8(verdictName(verdict)), name);
        // The way back must yield the same value, so no two of these verdicts can share a name.
        QCOMPARE(verdictFromName(name.toStdString()), std::optional(verdict));
    }

    void unknownNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        // The match is exact: a capital letter is enough to yield nullopt.
        QTest::newRow("capitalised") << "Passed";
        QTest::newRow("a caption") << "合格";
    }
    void unknownNames() {
        QFETCH(QString, name);
        QCOMPARE(verdictFromName(name.toStdString()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(VerdictTest)
#include "verdict_test.moc"
