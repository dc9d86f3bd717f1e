#include <QtTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/module_assignment.h"
#include "fake_line.h"
#include "fake_module.h"
#include "modbus/protocol.h"
#include "words/failure_words.h"

// New modules given their stations over the fake line: a rack of modules
// on one line, and a front that puts the next new module on the line
// whenever the loop waits for one and answers its questions from a script.

namespace {

struct Rack {
    FakeLine line;
    std::deque<FakeModule> modules;  // a deque: each module's place is kept as more come
    ModuleClient client{line, line};

    FakeModule& put(std::uint8_t station) {
        FakeModule& module = modules.emplace_back();
        module.station = station;
        module.answersStation250 = false;
        module.attach(line);
        return module;
    }

    // The stations written to (address changes and any other write).
    QList<int> writtenStations() const {
        QList<int> stations;
        for (const FakeLine::Written& written : line.written) {
            if (written.bytes[1] == kWriteSingleRegister) {
                stations << written.bytes[0];
            }
        }
        return stations;
    }

    // How many requests went to `station` from the `from`-th one written on.
    int asked(std::uint8_t station, std::size_t from = 0) const {
        int count = 0;
        for (std::size_t i = from; i < line.written.size(); ++i) {
            count += line.written[i].bytes[0] == station ? 1 : 0;
        }
        return count;
    }
};

class ScriptedFront : public AssignmentFront {
public:
    ScriptedFront(Rack& rack, std::uint8_t from) : rack_(rack), from_(from) {}

    int newModules = 0;  // put on the line at `from`, one each time the loop waits
    std::deque<std::optional<std::string>> serials;  // none left: no answer comes
    bool keeps = true;
    std::function<void(const AssignmentEvent&)> onTold;
    std::function<void()> onAsked;

    std::vector<AssignmentEvent> events;
    std::vector<AssignedModule> kept;

    void told(const AssignmentEvent& event) override {
        events.push_back(event);
        if (event.step == AssignmentStep::Waiting && newModules > 0) {
            --newModules;
            rack_.put(from_);
        }
        if (onTold) {
            onTold(event);
        }
    }

    std::optional<std::string> serialOf(std::uint8_t) override {
        if (onAsked) {
            onAsked();
        }
        if (serials.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = serials.front();
        serials.pop_front();
        return answer;
    }

    bool keep(const AssignedModule& module) override {
        kept.push_back(module);
        return keeps;
    }

    QList<int> stationsTold(AssignmentStep step) const {
        QList<int> stations;
        for (const AssignmentEvent& event : events) {
            if (event.step == step) {
                stations << event.station;
            }
        }
        return stations;
    }

private:
    Rack& rack_;
    std::uint8_t from_;
};

// The writes a module heard (its address change among them).
int writesHeard(const FakeModule& module) {
    return int(std::ranges::count_if(
        module.heard, [](const auto& request) { return request[1] == kWriteSingleRegister; }));
}

QList<int> stationsOf(const std::vector<AssignedModule>& modules) {
    QList<int> stations;
    for (const AssignedModule& module : modules) {
        stations << module.station;
    }
    return stations;
}

QList<int> stationsOf(const std::vector<AssignmentEvent>& events) {
    QList<int> stations;
    for (const AssignmentEvent& event : events) {
        stations << event.station;
    }
    return stations;
}

AssignmentPlan planOf(int from, int first, std::optional<int> count) {
    AssignmentPlan plan;
    plan.from = std::uint8_t(from);
    plan.first = std::uint8_t(first);
    plan.count = count;
    return plan;
}

}  // namespace

Q_DECLARE_METATYPE(AssignmentEnd)

class ModuleAssignmentTest : public QObject {
    Q_OBJECT
private slots:
    // Each new module goes to the next station nothing answers at; a module
    // already on the line is asked once, never written to, and its station
    // skipped; `from` itself is never given.
    void movesEachToTheNextFreeStation_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("onTheLine");
        QTest::addColumn<QList<int>>("moved");
        QTest::newRow("three from 1") << 1 << 11 << QList<int>{} << QList<int>{11, 12, 13};
        QTest::newRow("12 taken") << 1 << 11 << QList<int>{12} << QList<int>{11, 13, 14};
        QTest::newRow("from the first station")
            << 11 << 11 << QList<int>{} << QList<int>{12, 13, 14};
        QTest::newRow("from among the stations given, the first taken")
            << 12 << 11 << QList<int>{11} << QList<int>{13, 14, 15};
        QTest::newRow("several taken") << 1 << 5 << QList<int>{5, 7, 8} << QList<int>{6, 9, 10};
    }
    void movesEachToTheNextFreeStation() {
        QFETCH(int, from);
        QFETCH(int, first);
        QFETCH(QList<int>, onTheLine);
        QFETCH(QList<int>, moved);
        Rack rack;
        std::vector<FakeModule*> present;
        for (const int station : onTheLine) {
            present.push_back(&rack.put(std::uint8_t(station)));
        }
        rack.put(std::uint8_t(from));
        ScriptedFront front(rack, std::uint8_t(from));
        front.newModules = int(moved.size()) - 1;
        front.serials = {"SN-1", "SN-2", "SN-3"};

        const AssignmentRun run =
            assignModules(rack.client, rack.line, planOf(from, first, 3), front);

        QCOMPARE(run.end, AssignmentEnd::Counted);
        QCOMPARE(stationsOf(run.moved), moved);
        QCOMPARE(front.stationsTold(AssignmentStep::Moved), moved);
        QCOMPARE(front.stationsTold(AssignmentStep::Taken), onTheLine);
        QVERIFY(run.notConfirmed.empty());
        QCOMPARE(run.moved, front.kept);
        for (std::size_t i = 0; i < run.moved.size(); ++i) {
            QCOMPARE(run.moved[i].serial,
                     std::optional<std::string>("SN-" + std::to_string(i + 1)));
        }
        // The new modules are where they were moved to; the others were asked
        // once, and only the module at `from` was written to.
        QList<int> newAt;
        for (std::size_t i = present.size(); i < rack.modules.size(); ++i) {
            newAt << rack.modules[i].station;
        }
        QCOMPARE(newAt, moved);
        for (std::size_t i = 0; i < present.size(); ++i) {
            QCOMPARE(int(present[i]->station), onTheLine[qsizetype(i)]);
            QCOMPARE(int(present[i]->heard.size()), 1);
        }
        QCOMPARE(rack.writtenStations(), QList<int>(moved.size(), from));
    }

    // Stations the bench file gives other modules are not asked at all.
    void reservedStationsAreNotAsked() {
        Rack rack;
        rack.put(1);
        ScriptedFront front(rack, 1);
        front.serials = {"SN-1"};
        AssignmentPlan plan = planOf(1, 11, 1);
        plan.reserved = {11, 12};
        const AssignmentRun run = assignModules(rack.client, rack.line, plan, front);
        QCOMPARE(stationsOf(run.moved), QList<int>{13});
        QCOMPARE(rack.asked(11), 0);
        QCOMPARE(rack.asked(12), 0);
    }

    // The stations run out at 247: the module found stays where it is, and
    // nothing is written to it.
    void stationsRunOutAt247_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("onTheLine");
        QTest::addColumn<QList<int>>("moved");
        QTest::newRow("246, 247 taken") << 246 << QList<int>{247} << QList<int>{246};
        QTest::newRow("247 the only one") << 247 << QList<int>{} << QList<int>{247};
        QTest::newRow("247 taken") << 247 << QList<int>{247} << QList<int>{};
    }
    void stationsRunOutAt247() {
        QFETCH(int, first);
        QFETCH(QList<int>, onTheLine);
        QFETCH(QList<int>, moved);
        Rack rack;
        for (const int station : onTheLine) {
            rack.put(std::uint8_t(station));
        }
        rack.put(1);
        ScriptedFront front(rack, 1);
        front.newModules = 1;
        front.serials = {"SN-1", "SN-2"};

        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, first, 2), front);

        QCOMPARE(run.end, AssignmentEnd::NoStationLeft);
        QCOMPARE(stationsOf(run.moved), moved);
        const FakeModule& left = rack.modules.back();
        QCOMPARE(int(left.station), 1);
        QCOMPARE(rack.writtenStations(), QList<int>(moved.size(), 1));
        QCOMPARE(writesHeard(left), 0);
    }

    // A move that no read at the new station confirms is told and not kept;
    // its station is never asked or given again, and the module found at
    // `from` is not asked to move again: the next is the one there once
    // nothing answered (here five requests after, the operator takes the
    // module off).
    void aMoveNotConfirmed_data() {
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<QString>("failure");
        QTest::newRow("silent at its new station")
            << false << "the module took the address 11 but does not answer at it";
        QTest::newRow("the change refused") << true << "changing the address: refused";
    }
    void aMoveNotConfirmed() {
        QFETCH(bool, refuses);
        QFETCH(QString, failure);
        Rack rack;
        FakeModule& broken = rack.put(1);
        broken.answersChangeOnly = !refuses;
        if (refuses) {
            broken.refusesRegister = kAddressRegister;
        }
        ScriptedFront front(rack, 1);
        front.newModules = 1;
        front.serials = {"SN-2"};
        std::optional<std::size_t> since;
        front.onTold = [&](const AssignmentEvent& event) {
            if (event.step == AssignmentStep::NotConfirmed) {
                since = rack.line.written.size();
            }
        };
        rack.client.setCancel([&] {
            if (since && rack.line.written.size() >= *since + 5) {
                broken.silent = true;
            }
            return false;
        });

        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, 1), front);

        QCOMPARE(run.end, AssignmentEnd::Counted);
        QCOMPARE(stationsOf(run.notConfirmed), QList<int>{11});
        const std::string said = inEnglish(run.notConfirmed[0].failure.value());
        QVERIFY2(QString::fromStdString(said).startsWith(failure), said.c_str());
        QCOMPARE(front.stationsTold(AssignmentStep::NotConfirmed), QList<int>{11});
        QCOMPARE(stationsOf(run.moved), QList<int>{12});
        QCOMPARE(stationsOf(front.kept), QList<int>{12});
        QCOMPARE(writesHeard(broken), 1);
        QVERIFY(since);
        QCOMPARE(rack.asked(11, *since), 0);
    }

    // Two modules at `from`: their replies collide, so nothing is written
    // until one is taken off and the other answers alone.
    void twoModulesAtFrom() {
        Rack rack;
        FakeModule& first = rack.put(1);
        rack.put(1);
        ScriptedFront front(rack, 1);
        front.serials = {"SN-1"};
        front.onTold = [&](const AssignmentEvent& event) {
            if (event.step == AssignmentStep::Unreadable) {
                first.silent = true;
            }
        };

        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, 1), front);

        QCOMPARE(front.stationsTold(AssignmentStep::Unreadable), QList<int>{1});
        QVERIFY(rack.asked(1) > kUnreadableReads);
        QCOMPARE(stationsOf(run.moved), QList<int>{11});
        QCOMPARE(int(first.station), 1);
        QCOMPARE(int(rack.modules[1].station), 11);
        QCOMPARE(rack.writtenStations(), QList<int>{1});
    }

    // A serial number without the blanks and the carriage return a scanner
    // or a hand adds; a blank answer gives none, and the loop goes on.
    void serialNumbers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("serial");
        QTest::newRow("as typed") << "SN-0011"
                                  << "SN-0011";
        QTest::newRow("a scanner's carriage return") << "SN-0011\r"
                                                     << "SN-0011";
        QTest::newRow("blanks around") << "  SN 11\t"
                                       << "SN 11";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << " \t "
                                     << "";
    }
    void serialNumbers() {
        QFETCH(QString, answer);
        QFETCH(QString, serial);
        Rack rack;
        rack.put(1);
        ScriptedFront front(rack, 1);
        front.newModules = 1;
        front.serials = {answer.toStdString(), "SN-2"};
        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, 2), front);
        QCOMPARE(run.end, AssignmentEnd::Counted);
        QCOMPARE(run.moved.size(), std::size_t(2));
        const std::optional<std::string> expected =
            serial.isEmpty() ? std::nullopt : std::optional(serial.toStdString());
        QCOMPARE(run.moved[0].serial, expected);
        QCOMPARE(front.kept[0].serial, expected);
    }

    // No answer to the question (the end of input, Ctrl+C while asked): the
    // module moved is kept without a serial number and the loop ends.
    void noAnswerEnds_data() {
        QTest::addColumn<bool>("stopAsked");
        QTest::addColumn<AssignmentEnd>("end");
        QTest::newRow("the end of input") << false << AssignmentEnd::InputEnded;
        QTest::newRow("a stop while asked") << true << AssignmentEnd::Cancelled;
    }
    void noAnswerEnds() {
        QFETCH(bool, stopAsked);
        QFETCH(AssignmentEnd, end);
        Rack rack;
        rack.put(1);
        ScriptedFront front(rack, 1);
        front.newModules = 1;
        bool stopped = false;
        front.onAsked = [&] { stopped = stopAsked; };
        rack.client.setCancel([&] { return stopped; });

        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, {}), front);

        QCOMPARE(run.end, end);
        QCOMPARE(run.moved, (std::vector<AssignedModule>{{11, std::nullopt}}));
        QCOMPARE(front.kept, run.moved);
        // The next module was never looked for.
        QCOMPARE(front.newModules, 1);
    }

    // A stop while waiting for a module ends the loop there.
    void stopWhileWaiting() {
        Rack rack;
        ScriptedFront front(rack, 1);
        rack.client.setCancel([&] { return rack.line.written.size() >= 3; });
        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, 3), front);
        QCOMPARE(run.end, AssignmentEnd::Cancelled);
        QVERIFY(run.moved.empty());
        QCOMPARE(front.stationsTold(AssignmentStep::Waiting), QList<int>{1});
        QCOMPARE(int(rack.line.written.size()), 3);
        // One read each kAssignmentPollUs while nothing answers.
        const auto& written = rack.line.written;
        QCOMPARE(written[2].atUs - written[1].atUs, kAssignmentPollUs);
    }

    // A module the front cannot keep (its bench file not written) ends the loop.
    void notKeptEnds() {
        Rack rack;
        rack.put(1);
        ScriptedFront front(rack, 1);
        front.newModules = 2;
        front.serials = {"SN-1", "SN-2"};
        front.keeps = false;
        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, 3), front);
        QCOMPARE(run.end, AssignmentEnd::NotKept);
        QCOMPARE(stationsOf(run.moved), QList<int>{11});
        QCOMPARE(front.newModules, 2);
    }

    // The adapter pulled out while the loop waits for a module: it ends, saying why.
    void portLostWhileWaiting() {
        Rack rack;
        ScriptedFront front(rack, 1);
        rack.line.loseDeviceAt(rack.line.nowUs() + 1'000'000);
        const AssignmentRun run = assignModules(rack.client, rack.line, planOf(1, 11, 3), front);
        QCOMPARE(run.end, AssignmentEnd::PortLost);
        QCOMPARE(run.portFailure, std::optional(Failure(FailureCode::NotSent)));
        QVERIFY(run.moved.empty());
    }
};

QTEST_GUILESS_MAIN(ModuleAssignmentTest)
#include "module_assignment_test.moc"
