/*
 * Writes Failure values as JSON text with storedFailure, reads them back with failureFromStored,
 * and expects nullopt for text that is not a failure. The last slot covers keptReason, which picks
 * between that stored text and plain words.
 */
#include <QtTest>

#include <set>

#include "history/stored_failure.h"

Q_DECLARE_METATYPE(std::optional<Failure>)

// A run's reason as the history keeps it: every code by a name of its own,
// read back as it was written, and the words of an earlier version kept.
class StoredFailureTest : public QObject {
    Q_OBJECT
private slots:
    void everyCodeComesBackByItsOwnName() {
        std::set<std::string_view> names;
        // Relies on the codes running from 0 without gaps up to kFailureCodeCount, so a new code
        // is covered as soon as the count includes it.
        for (std::size_t i = 0; i < kFailureCodeCount; ++i) {
            const auto code = static_cast<FailureCode>(i);
            const std::string_view name = failureCodeName(code);
            QVERIFY2(!name.empty(), std::to_string(i).c_str());
            // insert reports false for a name already present, so two codes sharing a name fail
            // here. The set holds views, not copies, so the names must outlive the loop.
            QVERIFY2(names.insert(name).second, std::string(name).c_str());
            const Failure failure(code, {"V0", "V1"}, {Failure(FailureCode::DiskFull)});
            QCOMPARE(failureFromStored(storedFailure(failure)), std::optional(failure));
        }
    }

    void causesAndFollowersComeBack() {
        // Covers depth and order together: a cause inside a cause, then two followers, the second
        // with a cause of its own. Numbers travel as texts, such as "10467".
        const Failure rolledBack =
            Failure(FailureCode::WritingParameter, {"voltage-low"},
                    {Failure(FailureCode::AfterAttempts, {"3"}, {Failure(FailureCode::NoReply)})})
                .followedBy(Failure(FailureCode::ValuesFoundWrittenBack))
                .followedBy(Failure(
                    FailureCode::NotHoldingValuesFound, {},
                    {Failure(FailureCode::ParameterHolds, {"voltage-high", "10467", "12000"})}));
        QCOMPARE(failureFromStored(storedFailure(rolledBack)), std::optional(rolledBack));
    }

    void whatIsNoFailureIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "the check failed";
        QTest::newRow("a code this program does not know") << R"({"code":"Later","values":[]})";
        QTest::newRow("values that are not texts") << R"({"code":"NoReply","values":[1]})";
        // The outer failure is well formed, but a cause without a code refuses the whole text; no
        // partial failure is returned.
        QTest::newRow("a cause that is no failure")
            << R"({"code":"ReadingRegisters","values":[],"causes":[{"values":[]}]})";
        QTest::newRow("no values") << R"({"code":"NoReply"})";
    }
    void whatIsNoFailureIsRefused() {
        QFETCH(QString, text);
        QCOMPARE(failureFromStored(text.toStdString()), std::nullopt);
    }

    void keptReasons_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<std::optional<Failure>>("reason");
        const Failure check(FailureCode::CheckFailed, {"54.1", "60", "-5.9", "3"});
        QTest::newRow("a reason kept as its code") << "" << true << std::optional(check);
        // With no stored text, the words become the single value of a KeptWords failure.
        QTest::newRow("an earlier version's words, as they were kept")
            << "8000 ppm 处误差超出允许范围" << false
            << std::optional(Failure(FailureCode::KeptWords, {"8000 ppm 处误差超出允许范围"}));
        QTest::newRow("no reason: passed or running") << "" << false << std::optional<Failure>();
    }
    void keptReasons() {
        QFETCH(QString, words);
        QFETCH(bool, stored);
        QFETCH(std::optional<Failure>, reason);
        // The reason is dereferenced only when stored is true, so a row that sets stored must also
        // give a reason.
        const std::optional<std::string> kept =
            stored ? std::optional(storedFailure(*reason)) : std::nullopt;
        QCOMPARE(keptReason(words.toStdString(), kept), reason);
    }
};

// The class is declared in a .cpp file, so its moc output is included after it; without that the
// test does not link.
QTEST_GUILESS_MAIN(StoredFailureTest)
#include "stored_failure_test.moc"
