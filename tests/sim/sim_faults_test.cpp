/*
 * Drives simulated modules with one fault or a mix of faults and compares their replies with those
 * of a fault-free module asked the same thing at the same moment. The first tests set a
 * probability to 1 so that the outcome is certain, and also check whether the request took effect
 * on address and parameters. Later tests use fractional probabilities with fixed seeds to check
 * how often faults fall and which requests use up random draws. The comparison by shown() leaves
 * out the reply's delay, so tests that care about it compare delayMs separately.
 */
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "modbus/crc16.h"
#include "sim/module.h"
#include "sim_module_support.h"

// QTest::addColumn and QFETCH pass the request bytes through QVariant, which needs the type
// declared as a metatype. The macro specialises a Qt template, so it stands outside the
// namespaces.
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

using namespace simtest;

}  // namespace

// Each fault switched on for every request, against the reply a sound module
// with the same seed gives at the same moment.
class SimFaultTest : public QObject {
    Q_OBJECT

    static sim::Faults only(double sim::Faults::*fault) {
        // The member pointer picks the field to set to certainty; the other fields keep their
        // defaults. A test of a further probability can reuse this without a new helper.
        sim::Faults faults;
        faults.*fault = 1.0;
        return faults;
    }
    static Bytes soundReply(const Bytes& request) {
        // A new module for each call means that an address change or write in one request cannot
        // affect the next expected reply. The result is dereferenced unchecked, so the request
        // must be one that a fault-free module answers.
        auto sound = moduleWith();
        return sound.answer(request, kBaud, kNow)->bytes;
    }

private slots:
    // Shared by the tests that apply to any request. The rows cover a read, a parameter write sent
    // to address 250 and an address change, so a fault is tried both where nothing would change
    // and where something would.
    void faults_data() {
        QTest::addColumn<Bytes>("request");
        QTest::newRow("read") << readRequest(1, 0, 10);
        QTest::newRow("parameter write") << writeRequest(250, 0x0A03, 4321);
        QTest::newRow("address change") << writeRequest(1, 0x0B00, 9);
    }

    void noReply_data() { faults_data(); }
    void noReply() {
        QFETCH(Bytes, request);
        auto module = moduleWith(only(&sim::Faults::noReply));
        QVERIFY(!module.answer(request, kBaud, kNow));
        // The request was never heard: nothing changed.
        QCOMPARE(int(module.address()), 1);
        QVERIFY(std::ranges::equal(module.parameters().values, kCoPreset));
    }

    void exceptionInstead_data() { faults_data(); }
    void exceptionInstead() {
        QFETCH(Bytes, request);
        auto module = moduleWith(only(&sim::Faults::exception));
        const auto reply = module.answer(request, kBaud, kNow);
        // The exception comes from the module's own address 1, even for the write sent to 250, and
        // carries the function code of the request. The checks below show that the request was not
        // carried out.
        const Bytes expected = sim::exceptionReply(1, request[1], ExceptionCode::DeviceFailure);
        QCOMPARE(shown(reply), shown(sim::Reply{expected, 0}));
        QCOMPARE(int(module.address()), 1);
        QVERIFY(std::ranges::equal(module.parameters().values, kCoPreset));
    }

    void damagedByte_data() { faults_data(); }
    void damagedByte() {
        QFETCH(Bytes, request);
        const Bytes sound = soundReply(request);
        auto module = moduleWith(only(&sim::Faults::damage));
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Answering on a copy keeps the address change to 9 away from the original, which must
            // still hear address 1 when its draws are moved on below.
            auto copy = module;
            const auto reply = copy.answer(request, kBaud, kNow);
            QVERIFY(reply);
            // Equal lengths are settled first because the loop uses one index for both replies.
            QCOMPARE(reply->bytes.size(), sound.size());
            int differing = 0;
            for (std::size_t i = 0; i < sound.size(); ++i) {
                differing += reply->bytes[i] != sound[i];
            }
            QCOMPARE(differing, 1);
            // One wrong byte must also break the checksum, otherwise the receiver could not tell
            // that the reply was damaged.
            QVERIFY(!endsWithCrc(reply->bytes));
            module.answer(readRequest(1, 0, 1), kBaud, kNow);  // move the draws on
        }
    }

    void cutShort_data() { faults_data(); }
    void cutShort() {
        QFETCH(Bytes, request);
        const Bytes sound = soundReply(request);
        auto module = moduleWith(only(&sim::Faults::shortReply));
        const auto reply = module.answer(request, kBaud, kNow);
        QVERIFY(reply);
        QVERIFY(!reply->bytes.empty());
        // This must come before std::equal, which walks the whole reply and would run past the end
        // of the sound one if the reply were longer.
        QVERIFY(reply->bytes.size() < sound.size());
        QVERIFY(std::equal(reply->bytes.begin(), reply->bytes.end(), sound.begin()));
    }

    void late_data() { faults_data(); }
    void late() {
        QFETCH(Bytes, request);
        sim::Faults faults = only(&sim::Faults::late);
        faults.lateMs = 750;
        auto module = moduleWith(faults);
        const auto reply = module.answer(request, kBaud, kNow);
        QVERIFY(reply);
        // The bytes must be those of a sound reply; only the delay differs, and it must be exactly
        // the lateMs set above.
        QCOMPARE(shown(reply), shown(sim::Reply{soundReply(request), 0}));
        QCOMPARE(reply->delayMs, 750);
    }

    void noiseBefore_data() { faults_data(); }
    void noiseBefore() {
        QFETCH(Bytes, request);
        const Bytes sound = soundReply(request);
        auto module = moduleWith(only(&sim::Faults::noise));
        const auto reply = module.answer(request, kBaud, kNow);
        QVERIFY(reply);
        // The subtraction is unsigned, so a reply shorter than the sound one wraps to a huge
        // number and fails the upper limit below. A read of 10 registers normally takes 25 bytes,
        // so 26 to 29 are accepted.
        const std::size_t stray = reply->bytes.size() - sound.size();
        QVERIFY(stray >= 1 && stray <= 4);
        QVERIFY(std::equal(sound.begin(), sound.end(), reply->bytes.begin() + long(stray)));
    }

    void refusedWrite() {
        auto module = moduleWith(only(&sim::Faults::refuseWrites));
        const auto reply = module.answer(writeRequest(250, 0x0A03, 4321), kBaud, kNow);
        QCOMPARE(shown(reply),
                 shown(sim::Reply{sim::exceptionReply(1, 6, ExceptionCode::IllegalDataValue), 0}));
        QVERIFY(std::ranges::equal(module.parameters().values, kCoPreset));
    }

    void ignoredWrite() {
        auto module = moduleWith(only(&sim::Faults::ignoreWrites));
        const Bytes request = writeRequest(250, 0x0A03, 4321);
        // The master sees a normal echo, as if the value had been stored. Only the parameters and
        // a later read show that it was not.
        QCOMPARE(shown(module.answer(request, kBaud, kNow)),
                 shown(sim::Reply{soundReply(request), 0}));
        QVERIFY(std::ranges::equal(module.parameters().values, kCoPreset));
        const auto read = module.answer(readRequest(1, 4, 1), kBaud, kNow);
        QCOMPARE(shown(read), shown(sim::Reply{soundReply(readRequest(1, 4, 1)), 0}));
    }

    // The write faults are about the parameters: reads and the address
    // change go on as on a sound module.
    void writeFaultsSpareTheRest_data() {
        QTest::addColumn<Bytes>("request");
        QTest::newRow("read") << readRequest(1, 0, 10);
        QTest::newRow("address change") << writeRequest(1, 0x0B00, 9);
        // The eight parameters lie at 0x0A01 to 0x0A08, so 0x0A09 is the first address past them
        // and must not count as a parameter write.
        QTest::newRow("write past the parameters") << writeRequest(1, 0x0A09, 9);
    }
    void writeFaultsSpareTheRest() {
        QFETCH(Bytes, request);
        sim::Faults faults;
        faults.refuseWrites = 1;
        faults.ignoreWrites = 1;
        auto module = moduleWith(faults);
        QCOMPARE(shown(module.answer(request, kBaud, kNow)),
                 shown(sim::Reply{soundReply(request), 0}));
    }

    // Only parameter writes draw the write faults, so with them on, the other
    // faults fall on the same replies as without them.
    void writeFaultsLeaveTheOtherDraws() {
        // Six probabilities of 0.3 and a lateness of 300 ms. The write faults stay at their
        // defaults until the first module has been built.
        sim::Faults faults{0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 300};
        auto plain = moduleWith(faults, 5);
        faults.refuseWrites = 0.5;
        faults.ignoreWrites = 0.5;
        auto withWriteFaults = moduleWith(faults, 5);
        for (int i = 0; i < 200; ++i) {
            // The address change writes the address the module already has, so both modules go on
            // hearing address 1 for all 200 rounds.
            const Bytes request = i % 2 ? readRequest(1, 0, 10) : writeRequest(1, 0x0B00, 1);
            const auto a = plain.answer(request, kBaud, kNow + std::uint64_t(i));
            const auto b = withWriteFaults.answer(request, kBaud, kNow + std::uint64_t(i));
            QCOMPARE(shown(b), shown(a));
            // A missing reply counts as -1, which keeps it apart from a reply without delay.
            QCOMPARE(b ? b->delayMs : -1, a ? a->delayMs : -1);
        }
    }

    void writeFaultProbabilityIsHonoured_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refuse") << true;
        QTest::newRow("ignore") << false;
    }
    void writeFaultProbabilityIsHonoured() {
        QFETCH(bool, refuse);
        sim::Faults faults;
        (refuse ? faults.refuseWrites : faults.ignoreWrites) = 0.25;
        auto module = moduleWith(faults, 77);
        constexpr int kWrites = 4000;
        int taken = 0;
        for (int i = 0; i < kWrites; ++i) {
            // Every write carries a new value, so finding it in values[0] proves that this very
            // write was taken and not an earlier one.
            const int value = i + 1;
            const auto reply = module.answer(writeRequest(250, 0x0A01, value), kBaud, kNow);
            QVERIFY(reply);
            // A refused write is answered by an exception of 5 bytes. A taken or ignored one gets
            // the 8-byte echo, so in the ignore row the length is always 8.
            QCOMPARE(reply->bytes.size(),
                     std::size_t(refuse && module.parameters().values[0] != value ? 5 : 8));
            taken += module.parameters().values[0] == value;
        }
        // A fault rate of 0.25 leaves about 3000 of 4000 writes taken, and the tolerance allows
        // fewer than 120 either way. The standard deviation is about 27, and the fixed seed makes
        // the count repeatable.
        QVERIFY2(std::abs(double(taken) / kWrites - 0.75) < 0.03,
                 qPrintable(QString::number(taken)));
    }

    void faultsOffChangeNothing() {
        auto module = moduleWith(sim::Faults{});
        for (int i = 0; i < 200; ++i) {
            const Bytes request = readRequest(1, 0, 10);
            QCOMPARE(shown(module.answer(request, kBaud, kNow)),
                     shown(sim::Reply{soundReply(request), 0}));
        }
    }

    void sameSeedSameRun() {
        sim::Faults faults{0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 300};
        auto first = moduleWith(faults, 99);
        auto second = moduleWith(faults, 99);
        // The third module differs only in its seed. Without it the test would also pass if the
        // seed were ignored and every run were the same.
        auto other = moduleWith(faults, 100);
        int differences = 0;
        for (int i = 0; i < 100; ++i) {
            const Bytes request = readRequest(1, i % 10, 1 + i % 10);
            const auto a = first.answer(request, kBaud, kNow + std::uint64_t(i));
            const auto b = second.answer(request, kBaud, kNow + std::uint64_t(i));
            QCOMPARE(shown(a), shown(b));
            QCOMPARE(a ? a->delayMs : -1, b ? b->delayMs : -1);
            // The other module is asked once in every round as well, so all three stay at the same
            // point of the request sequence.
            differences += shown(a) != shown(other.answer(request, kBaud, kNow + std::uint64_t(i)));
        }
        QVERIFY(differences > 0);
    }

    // Requests the module does not hear draw no faults: a stream of foreign
    // and broken requests does not change which replies are damaged.
    void unheardRequestsDrawNothing() {
        sim::Faults faults;
        faults.damage = 0.5;
        auto quiet = moduleWith(faults);
        auto busy = moduleWith(faults);
        const Bytes mine = readRequest(1, 0, 10);
        Bytes broken = mine;
        // One flipped bit is enough: the CRC catches every single-bit error, so the request no
        // longer checks out.
        broken[3] ^= 0x40;
        for (int i = 0; i < 50; ++i) {
            QVERIFY(!busy.answer(readRequest(2, 0, 10), kBaud, kNow));
            QVERIFY(!busy.answer(broken, kBaud, kNow));
            QVERIFY(!busy.answer(mine, 19200, kNow));
            // Before each shared request the busy module has been sent three it must not hear: a
            // foreign address, a bad checksum and the wrong baud rate. Had any of them used a
            // draw, the two modules would soon damage different replies.
            QCOMPARE(shown(busy.answer(mine, kBaud, kNow)), shown(quiet.answer(mine, kBaud, kNow)));
        }
    }

    void probabilityIsHonoured_data() {
        QTest::addColumn<double>("probability");
        QTest::newRow("0.1") << 0.1;
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("0.9") << 0.9;
    }
    void probabilityIsHonoured() {
        QFETCH(double, probability);
        sim::Faults faults;
        faults.noReply = probability;
        auto module = moduleWith(faults, 2024);
        constexpr int kRequests = 4000;
        int silent = 0;
        for (int i = 0; i < kRequests; ++i) {
            // An empty optional counts as 1. With a probability of 0.5 about 2000 of the 4000
            // requests go unanswered, with a standard deviation of about 32 against a tolerance of
            // 120.
            silent += !module.answer(readRequest(1, 0, 1), kBaud, kNow);
        }
        QVERIFY2(std::abs(double(silent) / kRequests - probability) < 0.03,
                 qPrintable(QString::number(silent)));
    }
};

QTEST_GUILESS_MAIN(SimFaultTest)
#include "sim_faults_test.moc"
