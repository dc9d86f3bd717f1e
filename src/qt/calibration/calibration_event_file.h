#pragma once

#include <optional>
#include <string>

#include "measure/csv_file.h"
#include "procedures/procedure_event.h"
#include "record/line_record.h"

// A calibration run's events while the user records the line: part of that
// record, in a file of their own beside it (their columns are not the
// line's), one row each. The run matters more than its record: a file that
// cannot be opened or written stops the record, not the run.
class CalibrationEventFile {
public:
    // Opens the file beside the record when it is recording; why not, when
    // it was and the file could not be opened.
    std::optional<std::string> open(const LineRecord& record);
    void write(const ProcedureEvent& event);
    void close() { file_.close(); }
    // Why the events stopped being recorded, when they did.
    const std::string& failure() const { return failure_; }

private:
    CsvFile file_;
    std::string failure_;
};
