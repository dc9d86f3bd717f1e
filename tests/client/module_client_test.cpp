/*
 * Drives the module client against a simulated module on a simulated line, covering register
 * reads, address changes and parameter writes with their rollback. Each test builds a bench, sets
 * the module's state or faults, calls the client once and then compares three things: the result
 * returned, the registers the module ends with, and the frames recorded on the line. Time is the
 * fake line's own, so timeouts and retries pass without real waiting. The write tests lean on two
 * parameter sets, one equal to the module's starting registers and one that differs from it
 * throughout.
 */
#include <QTest>

#include "client/module_client.h"
#include "english_failure.h"
#include "fake_line.h"
#include "fake_module.h"
#include "modbus/request_frames.h"

namespace {

// The CO preset as the module holds it, and a set that differs in all eight.
constexpr ParameterValues kAsFound = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
// The rollback tests need every value here to differ from kAsFound: an equal one would not be
// written at all, and the expected sequence of writes would no longer match. kAsFound in turn has
// to stay equal to registers 2 to 9 that FakeModule starts with.
constexpr ParameterValues kOther = {9000, 100, 13000, 50, 9000, 990, 1, 1};

// Fills every entry, including values the module may already hold. An entry left unset in a
// ParameterChanges means that parameter is not asked for, so tests wanting a partial change fill
// theirs by hand.
ParameterChanges changesTo(const ParameterValues& values) {
    ParameterChanges changes;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        changes[i] = values[i];
    }
    return changes;
}

// Looks straight into the module rather than through the client, so a wrong read by the client
// cannot hide a wrong register. The first two registers are concentration and voltage, hence the
// offset of 2.
ParameterValues heldBy(const FakeModule& module) {
    ParameterValues values{};
    std::copy(module.registers.begin() + 2, module.registers.end(), values.begin());
    return values;
}

// The writes on the line, as (register, value).
std::vector<std::pair<int, int>> writesOn(const FakeLine& line) {
    // Function 6 is the single-register write; register and value follow, high byte first, so
    // bytes 0x0A 0x02 0x00 0x64 become (0x0A02, 100). Every attempt is listed, so a write repeated
    // for want of an answer appears several times.
    std::vector<std::pair<int, int>> writes;
    for (const auto& written : line.written) {
        if (written.bytes[1] == 6) {
            writes.emplace_back(written.bytes[2] << 8 | written.bytes[3],
                                written.bytes[4] << 8 | written.bytes[5]);
        }
    }
    return writes;
}

// The line is passed twice because it serves as both the port and the clock. It is declared before
// the client, which is therefore destroyed first. A Bench must stay where it was built, since the
// attached responder keeps a pointer to its module.
struct Bench {
    FakeLine line;
    FakeModule module;
    ModuleClient client{line, line};
    Bench() { module.attach(line); }
};

}  // namespace

class ModuleClientTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheTenRegisters_data() {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("concentration");  // -1: cannot be scaled
        QTest::newRow("no decimals") << 0 << 2814.0;
        QTest::newRow("one") << 1 << 281.4;
        QTest::newRow("two") << 2 << 28.14;
        QTest::newRow("three: not a decimals value") << 3 << -1.0;
        QTest::newRow("the NH3 preset's 10000") << 10000 << -1.0;
    }
    void readsTheTenRegisters() {
        QFETCH(int, decimals);
        QFETCH(double, concentration);
        Bench bench;
        bench.module.station = 7;
        bench.module.registers[2 + kDecimalsParameter] = std::uint16_t(decimals);

        const Result<ModuleReading> reading = bench.client.readRegisters(7);
        QVERIFY2(reading.ok(), reading.ok() ? "" : inEnglish(reading.failure()).c_str());
        QCOMPARE(int(reading->station), 7);
        QCOMPARE(int(reading->concentration), 2814);
        QCOMPARE(int(reading->voltage), 1500);
        QCOMPARE(int(reading->parameters[0]), 10000);
        QCOMPARE(int(reading->parameters[1]), 5813);
        QCOMPARE(int(reading->parameters[kDecimalsParameter]), decimals);
        // A reading that cannot be scaled gives no value, which becomes the -1 of the data rows.
        // With one decimal, 2814 reads as 281.4.
        QCOMPARE(reading->scaledConcentration().value_or(-1.0), concentration);
        // The reply as the module sent it, for a record of what came.
        const std::optional<std::vector<std::uint8_t>> sent =
            bench.module.answer(bench.line.written.back().bytes, bench.module.baud);
        QVERIFY(sent);
        QCOMPARE(reading->reply, *sent);
    }

    void readFailureSaysWhy() {
        Bench bench;
        // The module sits at its default station 1, so requests to station 3 go unanswered until
        // the attempts run out.
        const Result<ModuleReading> reading = bench.client.readRegisters(3);
        QVERIFY(!reading.ok());
        QCOMPARE(QString::fromStdString(inEnglish(reading.failure())),
                 QString("reading the registers: no reply after 3 attempts"));
    }

    void readsTheAddressFromStation250() {
        Bench bench;
        // The module answers a request to 250 with its own station, 12, in the first byte of the
        // reply.
        bench.module.station = 12;
        const Result<std::uint8_t> address = bench.client.readAddress();
        QVERIFY(address.ok());
        QCOMPARE(int(*address), 12);
        QCOMPARE(int(bench.line.written[0].bytes[0]), 250);
    }

    void changesTheAddressAndConfirmsIt() {
        Bench bench;
        QVERIFY(bench.client.changeAddress(1, 5).ok());
        QCOMPARE(int(bench.module.station), 5);
        QCOMPARE(bench.line.written.size(), std::size_t(2));
        QCOMPARE(int(bench.line.written[1].bytes[0]), 5);  // the confirming read
    }

    void changeWhoseReplyIsLostIsConfirmedAtTheNewAddress() {
        Bench bench;
        // The capture copies the module's responder before the assignment replaces it; calling
        // line.respond from inside would recurse without end. The module still handles the request
        // and moves to 9, and only its reply is dropped.
        bench.line.respond = [&, attach = bench.line.respond](
                                 const std::vector<std::uint8_t>& request, int baud) {
            auto replies = attach(request, baud);
            if (isAddressChange(Frame{request[0], request[1], request[2], request[3], request[4],
                                      request[5], request[6], request[7]})) {
                replies.clear();
            }
            return replies;
        };
        QVERIFY(bench.client.changeAddress(1, 9).ok());
        QCOMPARE(int(bench.module.station), 9);
    }

    void changeNotConfirmedFails() {
        Bench bench;
        // The change itself is answered properly here, but the confirming read meets silence: a
        // good reply to the change is not enough for success.
        bench.module.answersChangeOnly = true;
        const Result<void> change = bench.client.changeAddress(1, 5);
        QVERIFY(!change.ok());
        QVERIFY(
            QString::fromStdString(inEnglish(change.failure())).contains("does not answer at it"));
    }

    void addressOutOfRangeSendsNothing_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::newRow("to 0") << 1 << 0;
        QTest::newRow("to 251") << 1 << 251;
        QTest::newRow("from 0") << 0 << 5;
    }
    void addressOutOfRangeSendsNothing() {
        QFETCH(int, current);
        QFETCH(int, next);
        Bench bench;
        QVERIFY(!bench.client.changeAddress(std::uint8_t(current), std::uint8_t(next)).ok());
        // The refusal has to come before anything reaches the line, not from a module failing to
        // answer.
        QVERIFY(bench.line.written.empty());
    }

    void writesOnlyWhatDiffersAndReadsItBack() {
        Bench bench;
        ParameterChanges changes;
        changes[1] = 100;
        changes[2] = kAsFound[2];  // already held: not written
        changes[7] = 1;
        const ParameterWrite write = bench.client.writeParameters(1, changes);

        QVERIFY2(write.result.ok(), inEnglish(write.result.failure()).c_str());
        QCOMPARE(write.asFound, kAsFound);
        ParameterValues wanted = kAsFound;
        wanted[1] = 100;
        wanted[7] = 1;
        QCOMPARE(write.wanted, wanted);
        QCOMPARE(write.held, std::optional(wanted));
        QCOMPARE(heldBy(bench.module), wanted);
        QVERIFY(!write.rolledBack);
        // Marks parameters written, not those asked for: index 2 was asked for but already held
        // its value, so it stays false.
        QCOMPARE(write.written, (std::array<bool, kParameterCount>{false, true, false, false, false,
                                                                   false, false, true}));
        // Read as found, two writes, read back.
        QCOMPARE(bench.line.written.size(), std::size_t(4));
        QCOMPARE(writesOn(bench.line),
                 (std::vector<std::pair<int, int>>{{0x0A02, 100}, {0x0A08, 1}}));
    }

    void nothingToChangeWritesNothing() {
        Bench bench;
        const ParameterWrite write = bench.client.writeParameters(1, changesTo(kAsFound));
        QVERIFY(write.result.ok());
        QVERIFY(writesOn(bench.line).empty());
    }

    // All eight differ; the write of one parameter fails. What went before is
    // written back, and the module ends as it was found.
    void rollsBackAfterAFailedWrite_data() {
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("refused");  // else: no reply
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            const QByteArray name(kParameters[i].name.data(),
                                  qsizetype(kParameters[i].name.size()));
            QTest::newRow(name + ": refused") << int(i) << true;
            QTest::newRow(name + ": no reply") << int(i) << false;
        }
    }
    void rollsBackAfterAFailedWrite() {
        QFETCH(int, failing);
        QFETCH(bool, refused);
        Bench bench;
        const auto index = std::size_t(failing);
        (refused ? bench.module.refusesRegister : bench.module.ignoresRegister) =
            kParameters[index].writeRegister;

        const ParameterWrite write = bench.client.writeParameters(1, changesTo(kOther));

        QVERIFY(!write.result.ok());
        QVERIFY2(QString::fromStdString(inEnglish(write.result.failure()))
                     .startsWith("writing " +
                                 QString::fromUtf8(kParameters[index].name.data(),
                                                   qsizetype(kParameters[index].name.size()))),
                 inEnglish(write.result.failure()).c_str());
        QCOMPARE(heldBy(bench.module), kAsFound);
        QCOMPARE(write.held, std::optional(kAsFound));

        // The writes up to the failing one, then the values found written
        // back (a write that got no reply may have landed: it goes back too).
        std::vector<std::pair<int, int>> expected;
        for (std::size_t i = 0; i <= index; ++i) {
            expected.emplace_back(kParameters[i].writeRegister, kOther[i]);
        }
        // A refused write left the module unchanged, so only the earlier ones are undone. Failing
        // at index 2, a refusal restores parameters 0 and 1, while silence restores 0, 1 and 2. A
        // refusal at index 0 leaves nothing to restore, and rolledBack is then false.
        const std::size_t back = refused ? index : index + 1;
        for (std::size_t i = 0; i < back; ++i) {
            expected.emplace_back(kParameters[i].writeRegister, kAsFound[i]);
        }
        auto writes = writesOn(bench.line);
        // The unanswered write and its retries: count it once.
        writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
        QCOMPARE(writes, expected);
        QCOMPARE(write.rolledBack, back > 0);
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            // The failing parameter does not count as written, even when it got no reply and was
            // restored as a precaution.
            QCOMPARE(write.written[i], i < index);
        }
    }

    // A module that echoes every write but keeps its values.
    void readBackThatDiffersRollsBack() {
        Bench bench;
        bench.module.keepsValues = true;
        ParameterChanges changes;
        changes[3] = 50;
        const ParameterWrite write = bench.client.writeParameters(1, changes);

        QVERIFY(!write.result.ok());
        QVERIFY2(QString::fromStdString(inEnglish(write.result.failure()))
                     .startsWith("the read-back differs: range-low holds 0, not 50"),
                 inEnglish(write.result.failure()).c_str());
        QVERIFY(write.rolledBack);
        QCOMPARE(write.held, std::optional(kAsFound));
        // The echo was accepted, so only the read-back reveals that 50 was not kept; the found
        // value 0 is still written back.
        QCOMPARE(writesOn(bench.line),
                 (std::vector<std::pair<int, int>>{{0x0A04, 50}, {0x0A04, 0}}));
    }

    void cancelStopsTheWritesAndRollsBack() {
        Bench bench;
        // Becomes true with the third write and stays true, so the rollback must go ahead although
        // cancel is still being signalled.
        bench.client.setCancel([&] { return writesOn(bench.line).size() >= 3; });
        const ParameterWrite write = bench.client.writeParameters(1, changesTo(kOther));

        QVERIFY(!write.result.ok());
        QVERIFY(QString::fromStdString(inEnglish(write.result.failure())).startsWith("cancelled"));
        QCOMPARE(heldBy(bench.module), kAsFound);
        QCOMPARE(write.held, std::optional(kAsFound));
        const auto writes = writesOn(bench.line);
        QCOMPARE(writes.size(), std::size_t(6));
        // Three writes out and three back, restored in the order they were made, so the last one
        // returns parameter 2 to 12000.
        QCOMPARE(writes[5], std::make_pair(int(kParameters[2].writeRegister), int(kAsFound[2])));
    }

    void noAsFoundReadWritesNothing() {
        Bench bench;
        bench.module.silent = true;
        const ParameterWrite write = bench.client.writeParameters(1, changesTo(kOther));
        QVERIFY(!write.result.ok());
        QVERIFY(writesOn(bench.line).empty());
        // Without the values found there would be nothing to roll back to, so the client stops
        // before its first write and reports no held values.
        QVERIFY(!write.held);
    }
};

QTEST_GUILESS_MAIN(ModuleClientTest)
#include "module_client_test.moc"
