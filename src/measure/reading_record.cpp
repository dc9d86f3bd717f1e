/*
 * Collects readings into a trend in memory and, while a file is open, into CSV rows of 17 columns.
 * The trend grows whether or not recording is on, so the response time worked out between the two
 * marks does not depend on the file. markGasApplied must come before markSettled, which uses up
 * the start moment.
 */
#include "measure/reading_record.h"

#include <cstdio>
#include <variant>

#include "measure/local_time.h"
#include "modbus/hex_text.h"

namespace {

// Time, event, station, the ten values, unit, reply, T50 and T90.
constexpr std::size_t kColumns = 3 + 10 + 4;

// 12345 gives "12.345" and 5 gives "0.005". ms must not be negative, or the remainder would carry
// a minus sign too.
std::string secondsText(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace

ReadingRecord::ReadingRecord(WallClock clock, const std::array<std::string_view, 10>& captions)
    : clock_(std::move(clock)), header_(csvHeader(captions)) {}

std::vector<std::string> ReadingRecord::csvHeader(
    const std::array<std::string_view, 10>& captions) {
    std::vector<std::string> header = {"时间", "事件", "站号"};
    header.insert(header.end(), captions.begin(), captions.end());
    header.insert(header.end(), {"单位", "应答", "T50(s)", "T90(s)"});
    return header;
}

void ReadingRecord::readingTaken(const RecordedReading& reading) {
    const std::int64_t ms = epochMs(reading.at);
    unit_ = reading.unit;
    if (reading.concentration && reading.voltage) {
        trend_.append(ms, float(*reading.concentration), float(*reading.voltage));
    }
    if (!file_.isOpen()) {
        return;
    }
    std::vector<std::string> row = {isoLocalTime(ms), "读数",
                                    reading.station ? std::to_string(*reading.station) : ""};
    row.insert(row.end(), reading.values.begin(), reading.values.end());
    row.push_back(reading.unit);
    const std::string hex = replyHexText(reading.reply);
    // The empty case is kept apart because substr(1) throws on an empty string.
    row.push_back(hex.empty() ? hex : hex.substr(1));  // without the blank before the first byte
    // The row has 15 cells so far; T50 and T90 stay blank for a reading.
    row.resize(kColumns);
    writeRow(row);
}

void ReadingRecord::markGasApplied() {
    const std::int64_t ms = nowMs();
    gasAppliedMs_ = ms;
    lastResponse_.reset();
    std::vector<std::string> row = {isoLocalTime(ms), "通气"};
    row.resize(kColumns);
    writeRow(row);
}

void ReadingRecord::markSettled() {
    if (!gasAppliedMs_) {
        return;  // nothing to measure from
    }
    const std::int64_t ms = nowMs();
    std::vector<std::string> mark = {isoLocalTime(ms), "稳定"};
    mark.resize(kColumns);
    writeRow(mark);
    lastResponse_ = responseTimes(trend_, *gasAppliedMs_, ms);
    // Only measured times get a T90 row; another outcome is kept in lastResponse_ alone.
    if (const auto* times = std::get_if<ResponseTimes>(&*lastResponse_)) {
        std::vector<std::string> result = {isoLocalTime(ms), "T90"};
        // Padding to 15 cells puts the two times in columns 16 and 17.
        result.resize(kColumns - 2);
        result.push_back(secondsText(times->t50Ms));
        result.push_back(secondsText(times->t90Ms));
        writeRow(result);
    }
    gasAppliedMs_.reset();
}

Result<void> ReadingRecord::startRecording(const std::string& path) {
    return file_.open(path, header_);
}

void ReadingRecord::stopRecording() {
    file_.close();
}

// A failed write closes the file, so later rows return at the first test and the callback runs
// once, not for each lost row.
void ReadingRecord::writeRow(const std::vector<std::string>& cells) {
    if (!file_.isOpen()) {
        return;
    }
    if (const Result<void> written = file_.write(cells); !written && onRecordingFailed_) {
        onRecordingFailed_(written.failure());
    }
}
