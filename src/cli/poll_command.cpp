#include "cli/poll_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cli/exit_status.h"
#include "cli/reports.h"
#include "client/reading_text.h"
#include "measure/local_time.h"
#include "measure/reading_record.h"
#include "words/failure_words.h"

namespace {

// A reading as the record's file takes it: the value fields as the main
// window shows them after reading the ten registers, and the reply as the
// client received it. The command line draws no trend, so it gives the
// record no numbers for one.
RecordedReading recorded(WallTime answered, const ModuleReading& reading) {
    RecordedReading row;
    row.at = answered;
    row.station = reading.station;
    row.values = shownValueTexts(reading);
    row.unit = std::string(unitText(reading.parameters[kUnitTypeParameter]));
    row.reply = reading.reply;
    return row;
}

}  // namespace

int runPoll(const Invocation& invocation, ModuleClient& client, const CommPort& port,
            LineClock& clock, const Console& console) {
    ReadingRecord file([] { return std::chrono::system_clock::now(); }, kRegisterCaptions);
    std::optional<Failure> fileFailure;
    file.setOnRecordingFailed([&fileFailure](const Failure& why) { fileFailure = why; });
    if (!invocation.csv.empty()) {
        if (const Result<void> started = file.startRecording(invocation.csv); !started) {
            console.complain(invocation.csv + ": " + inEnglish(started.failure()));
            return ExitStatus::Usage;
        }
    }

    const std::int64_t intervalUs = std::int64_t{invocation.intervalMs} * 1000;
    std::optional<std::int64_t> endUs;
    if (invocation.durationS) {
        endUs = clock.nowUs() + std::llround(*invocation.durationS * 1e6);
    }
    const auto stopped = [&] { return client.cancelled() || (endUs && clock.nowUs() >= *endUs); };
    int taken = 0;
    bool allAnswered = true;
    if (!invocation.json) {
        console.out << pollHeading() << '\n' << std::flush;
    }
    for (std::int64_t dueUs = clock.nowUs();;) {
        while (!stopped() && clock.nowUs() < dueUs) {
            clock.waitUntil(endUs ? std::min(dueUs, *endUs) : dueUs);
        }
        if (stopped() || !port.portOpen() || (invocation.count && taken == *invocation.count) ||
            fileFailure) {
            break;
        }
        const Result<ModuleReading> reading = client.readRegisters(invocation.station);
        const WallTime answered = std::chrono::system_clock::now();
        ++taken;
        const std::string time = isoLocalTime(epochMs(answered));
        if (reading) {
            if (invocation.json) {
                nlohmann::json line = readingJson(*reading);
                line["time"] = time;
                console.print(line);
            } else {
                // Hours to milliseconds of the local time.
                console.out << pollRow(time.substr(11, 12), *reading) << '\n' << std::flush;
            }
            file.readingTaken(recorded(answered, *reading));
        } else {
            allAnswered = false;
            if (invocation.json) {
                console.print({{"time", time},
                               {"station", invocation.station},
                               {"error", inEnglish(reading.failure())}});
            }
            console.complain(inEnglish(reading.failure()));
        }
        // A read that took longer than the interval is followed at once, not
        // by a burst that catches up.
        dueUs = std::max(dueUs + intervalUs, clock.nowUs());
    }
    if (fileFailure) {
        console.complain(invocation.csv + ": " + inEnglish(*fileFailure));
        return ExitStatus::Failed;
    }
    if (!port.portOpen()) {
        console.complain("the port closed: the device failed or went away");
        return ExitStatus::Failed;
    }
    return allAnswered ? ExitStatus::Done : ExitStatus::Failed;
}
