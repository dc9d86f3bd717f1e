#include "cli/poll_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cli/exit_status.h"
#include "cli/reports.h"
#include "client/reading_text.h"
#include "form/form.h"
#include "handlers/register_decoding.h"
#include "measure/local_time.h"
#include "modbus/crc16.h"
#include "modbus/request_frames.h"
#include "record/line_record.h"

namespace {

// The reply a reading came in. An answered read of the ten registers is
// exactly these bytes: the client took it only whole and with its CRC.
std::vector<std::uint8_t> replyOf(const ModuleReading& reading) {
    std::vector<std::uint8_t> reply = {reading.station, kReadHoldingRegisters,
                                       std::uint8_t{2 * kReadableRegisters}};
    const auto append = [&reply](std::uint16_t value) {
        reply.push_back(static_cast<std::uint8_t>(value >> 8));
        reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    };
    append(reading.concentration);
    append(reading.voltage);
    for (const std::uint16_t value : reading.parameters) {
        append(value);
    }
    appendCrc(reply);
    return reply;
}

// Tells the record a read and its reply, with the value fields as the window
// shows them after that reply, its concentration scaled by the decimals the
// same reply holds.
void record(LineRecord& record, WallTime asked, WallTime answered, std::uint8_t station,
            const ModuleReading& reading) {
    const Frame request = registerReadRequest(station, kReadHoldingRegisters,
                                              kConcentrationRegister, kReadableRegisters);
    record.requestWritten(
        {asked, station, RequestKind::RegisterRead, {request.begin(), request.end()}});

    ReplyEvent reply;
    reply.at = answered;
    reply.kind = RequestKind::RegisterRead;
    reply.bytes = replyOf(reading);
    reply.check = ReplyCheck{ReplyVerdict::Accepted};
    reply.registerReply = true;
    reply.reachesConcentration = true;
    Form form;  // its start address is 0: the registers land in the fields of the window's read
    form.txtValue[8] = scaledNumberText(reading.parameters[kDecimalsParameter], 0);
    decodeRegisterData(form, reply.bytes);
    reply.values = form.txtValue;
    reply.unit = std::string(unitText(reading.parameters[kUnitTypeParameter]));
    record.replyHandled(reply);
}

}  // namespace

int runPoll(const Invocation& invocation, ModuleClient& client, const CommPort& port,
            LineClock& clock, const Console& console) {
    LineRecord file([] { return std::chrono::system_clock::now(); });
    std::optional<std::string> fileFailure;
    file.setOnRecordingFailed([&fileFailure](const std::string& why) { fileFailure = why; });
    if (!invocation.csv.empty()) {
        if (const Result<void> started = file.startRecording(invocation.csv); !started) {
            console.complain(invocation.csv + ": " + started.error());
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
        const WallTime asked = std::chrono::system_clock::now();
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
            record(file, asked, answered, invocation.station, *reading);
        } else {
            allAnswered = false;
            if (invocation.json) {
                console.print(
                    {{"time", time}, {"station", invocation.station}, {"error", reading.error()}});
            }
            console.complain(reading.error());
        }
        // A read that took longer than the interval is followed at once, not
        // by a burst that catches up.
        dueUs = std::max(dueUs + intervalUs, clock.nowUs());
    }
    if (fileFailure) {
        console.complain(invocation.csv + ": " + *fileFailure);
        return ExitStatus::Failed;
    }
    if (!port.portOpen()) {
        console.complain("the port closed: the device failed or went away");
        return ExitStatus::Failed;
    }
    return allAnswered ? ExitStatus::Done : ExitStatus::Failed;
}
