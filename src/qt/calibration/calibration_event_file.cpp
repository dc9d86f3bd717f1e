/*
 * Writes a run's events as CSV rows beside a line record in progress, and keeps the last failure
 * as text instead of stopping the caller.
 */
#include "qt/calibration/calibration_event_file.h"
#include "words/failure_words.h"

std::optional<std::string> CalibrationEventFile::open(const LineRecord& record) {
    // An earlier run's failure must not be reported for this one.
    failure_.clear();
    if (!record.recording()) {
        return std::nullopt;
    }
    const std::string path = besideRecordFile(record.recordingPath(), "calibration");
    if (const Result<void> opened = file_.open(path, procedureCsvHeader()); !opened) {
        failure_ = inChinese(opened.failure());
        return failure_;
    }
    return std::nullopt;
}

void CalibrationEventFile::write(const ProcedureEvent& event) {
    // No file is open when the line was not being recorded or opening failed, so callers need not
    // check first.
    if (!file_.isOpen()) {
        return;
    }
    if (const Result<void> written = file_.write(procedureCsvRow(event, inChinese)); !written) {
        // The file closed itself; the summary says so once the run is over.
        failure_ = inChinese(written.failure());
    }
}
