#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "measure/csv_file.h"
#include "measure/response_time.h"
#include "measure/trend_series.h"
#include "measure/wall_clock.h"

// A decoded reading of the module's ten registers, as a front shows it.
struct RecordedReading {
    WallTime at;                          // when it was decoded
    std::optional<std::uint8_t> station;  // the station that answered, when known
    // The concentration, the voltage and the eight parameters, as shown.
    std::array<std::string, 10> values;
    std::string unit;
    // The concentration and the voltage as numbers, for the trend, which
    // takes a reading only with both.
    std::optional<double> concentration;
    std::optional<double> voltage;
    // The reply it was decoded from as it came off the line, CRC included;
    // empty when the front does not have it.
    std::vector<std::uint8_t> reply;
};

// What a front keeps of its readings from start to exit: the trend of
// concentration and voltage, the response-time marks and, while the user
// records, the CSV file, a row per reading and per mark.
class ReadingRecord {
public:
    // `captions` name the ten values' columns of the file, top to bottom.
    ReadingRecord(WallClock clock, const std::array<std::string_view, 10>& captions);

    void readingTaken(const RecordedReading& reading);

    // Response time: "通气", then "稳定".
    void markGasApplied();
    void markSettled();
    std::optional<std::int64_t> gasAppliedMs() const { return gasAppliedMs_; }
    const std::optional<ResponseResult>& lastResponse() const { return lastResponse_; }

    // Recording into a CSV file. Starting gives the reason when the file cannot
    // be used; a row that cannot be written later stops recording and passes
    // the reason to the callback.
    Result<void> startRecording(const std::string& path);
    void stopRecording();
    bool recording() const { return file_.isOpen(); }
    const std::string& recordingPath() const { return file_.path(); }
    void setOnRecordingFailed(std::function<void(const Failure&)> report) {
        onRecordingFailed_ = std::move(report);
    }

    const TrendSeries& trend() const { return trend_; }
    const std::string& unit() const { return unit_; }  // of the last reading
    std::int64_t nowMs() const { return epochMs(clock_()); }

    // The file's first row: time, event, station, the ten captions, unit,
    // reply, T50 and T90.
    static std::vector<std::string> csvHeader(const std::array<std::string_view, 10>& captions);

private:
    void writeRow(const std::vector<std::string>& cells);

    WallClock clock_;
    std::vector<std::string> header_;
    TrendSeries trend_;
    std::string unit_ = "ppm";
    std::optional<std::int64_t> gasAppliedMs_;
    std::optional<ResponseResult> lastResponse_;
    CsvFile file_;
    std::function<void(const Failure&)> onRecordingFailed_;
};
