#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "form/window.h"
#include "measure/reading_record.h"
#include "measure/response_time.h"
#include "measure/trend_series.h"
#include "measure/wall_clock.h"
#include "record/line_events.h"
#include "record/link_statistics.h"

// What happened on the line from start to exit: the statistics, and the
// readings in a ReadingRecord (the trend of concentration and voltage, the
// response-time marks and, while the user records, the CSV file).
//
// It learns what the window does without taking part: a RecordingPort between
// the window and its port reports every frame written and every reply taken,
// and the window calls handlerEnded() after each handler, when the fields,
// the light and the kind of the last request show how the reply was taken.
class LineRecord {
public:
    explicit LineRecord(WallClock clock);

    // From the RecordingPort, while a handler runs.
    void frameWritten(std::span<const std::uint8_t> frame);
    void replyTaken(std::span<const std::uint8_t> bytes);

    // After every handler of the window.
    void handlerEnded(const Window& w);

    // After every attempt of the module client while it holds the line: the
    // frame written since the last call is the attempt's request, the bytes
    // taken after it its reply, which the client judged `check` (nothing:
    // no reply, or the answer to another request). Bytes taken before the
    // frame answered no request.
    void clientAttemptEnded(const std::optional<ReplyCheck>& check);
    // When the client gives the line back: bytes taken after its last
    // attempt answered no request.
    void clientDone();

    // The value fields (txtValue(0) to txtValue(9)) that a decoded register
    // reply has filled since the start.
    const std::array<bool, 10>& fieldsRead() const { return fieldsRead_; }

    // The two events everything else is built from; handlerEnded() makes them.
    void requestWritten(const RequestEvent& request);
    void replyHandled(const ReplyEvent& reply);
    void portClosed();

    // Response time: "通气", then "稳定".
    void markGasApplied() { readings_.markGasApplied(); }
    void markSettled() { readings_.markSettled(); }
    std::optional<std::int64_t> gasAppliedMs() const { return readings_.gasAppliedMs(); }
    const std::optional<ResponseResult>& lastResponse() const { return readings_.lastResponse(); }

    // Recording into a CSV file. Starting gives the reason when the file cannot
    // be used; a row that cannot be written later stops recording and passes
    // the reason to the callback.
    Result<void> startRecording(const std::string& path) { return readings_.startRecording(path); }
    void stopRecording() { readings_.stopRecording(); }
    bool recording() const { return readings_.recording(); }
    const std::string& recordingPath() const { return readings_.recordingPath(); }
    void setOnRecordingFailed(std::function<void(const Failure&)> report) {
        readings_.setOnRecordingFailed(std::move(report));
    }

    const LinkStatistics& statistics() const { return statistics_; }
    const TrendSeries& trend() const { return readings_.trend(); }
    const std::string& unit() const { return readings_.unit(); }
    std::int64_t nowMs() const { return readings_.nowMs(); }

    static std::vector<std::string> csvHeader();

private:
    void noteFieldsRead(const Form& f, std::span<const std::uint8_t> reply);

    struct Note {
        WallTime at;
        bool written;  // else taken
        std::vector<std::uint8_t> bytes;
    };

    WallClock clock_;
    std::vector<Note> notes_;  // what the running handler did on the line
    RequestKind lastRequestKind_ = RequestKind::RegisterRead;
    LinkStatistics statistics_;
    std::array<bool, 10> fieldsRead_{};
    ReadingRecord readings_;
};
