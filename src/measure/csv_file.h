#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The record file: UTF-8, comma separated, one line per row, each row written
// and flushed as it happens so that nothing is lost when the program or the
// machine stops. An existing file is appended to, never overwritten; a new or
// empty one gets the header first. The first write that fails closes the
// file: the caller stops recording and tells the user why.
class CsvFile {
public:
    CsvFile() = default;
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Opens `path` for appending; when it fails, why.
    Result<void> open(const std::string& path, const std::vector<std::string>& header);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    // Writes one row and sends it on its way to the disk; when that fails, why
    // (the file is then closed).
    Result<void> write(const std::vector<std::string>& cells);

private:
    Result<void> write(const std::vector<std::string>& cells, const std::string& prefix);
    Failure failure(int error);

    std::FILE* file_ = nullptr;
    std::string path_;
};

// One row as a line: cells joined by commas, a cell holding a comma, a quote
// or a line break in quotes with its quotes doubled, and CR LF at the end.
std::string csvLine(const std::vector<std::string>& cells);

// The file beside the record file `path` that keeps rows of another shape (a
// calibration run's events): "record.csv" and "calibration" give
// "record.calibration.csv", in the same folder.
std::string besideRecordFile(std::string_view path, std::string_view what);
