#include "measure/csv_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

Failure reasonOf(int error) {
    switch (error) {
        case ENOSPC:
            return Failure(FailureCode::DiskFull);
        case EFBIG:
            return Failure(FailureCode::FileTooLarge);
        case EACCES:
        case EPERM:
        case EROFS:
            return Failure(FailureCode::NoWritePermission);
        case ENOENT:
        case ENOTDIR:
            return Failure(FailureCode::FolderMissing);
        case EISDIR:
            return Failure(FailureCode::IsAFolder);
        default:
            return Failure(FailureCode::SystemReason, {std::strerror(error)});
    }
}

}  // namespace

CsvFile::~CsvFile() {
    close();
}

Result<void> CsvFile::open(const std::string& path, const std::vector<std::string>& header) {
    close();
    path_ = path;
    errno = 0;
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_) {
        return Failure(FailureCode::CannotOpenRecord, {path}, {reasonOf(errno)});
    }
    // Appending starts at the end; an empty file is a new record.
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        return failure(errno);
    }
    const long size = std::ftell(file_);
    if (size < 0) {
        return failure(errno);
    }
    if (size == 0) {
        // The byte order mark tells a spreadsheet that the file is UTF-8;
        // without it one on a Chinese desktop reads the header as GBK.
        return write(header, "\xEF\xBB\xBF");
    }
    return {};
}

void CsvFile::close() {
    if (file_) {
        // Every row was flushed when it was written; a failure here has
        // nothing left to lose.
        (void)std::fclose(file_);
        file_ = nullptr;
    }
}

Result<void> CsvFile::write(const std::vector<std::string>& cells) {
    return write(cells, "");
}

Result<void> CsvFile::write(const std::vector<std::string>& cells, const std::string& prefix) {
    if (!file_) {
        return Failure(FailureCode::RecordNotOpen);
    }
    const long before = std::ftell(file_);
    const std::string line = prefix + csvLine(cells);
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        const int error = errno;
        close();
        // A row cut off where the disk filled up would run into whatever a
        // later recording appends: the file keeps whole rows only.
        if (before >= 0) {
            std::error_code ignored;  // a file that cannot even be cut keeps its last part-row
            std::filesystem::resize_file(path_, std::uintmax_t(before), ignored);
        }
        return failure(error);
    }
    return {};
}

Failure CsvFile::failure(int error) {
    close();
    return Failure(FailureCode::CannotWriteRecord, {path_}, {reasonOf(error != 0 ? error : EIO)});
}

std::string csvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        const std::string& cell = cells[i];
        if (cell.find_first_of(",\"\r\n") == std::string::npos) {
            line += cell;
            continue;
        }
        line += '"';
        for (char c : cell) {
            if (c == '"') {
                line += '"';
            }
            line += c;
        }
        line += '"';
    }
    line += "\r\n";
    return line;
}

std::string besideRecordFile(std::string_view path, std::string_view what) {
    constexpr std::string_view kExtension = ".csv";
    const std::size_t folderEnd = path.rfind('/');
    const std::string_view name =
        path.substr(folderEnd == std::string_view::npos ? 0 : folderEnd + 1);
    std::string_view stem = path;
    if (name.size() > kExtension.size()) {
        std::string_view extension = name.substr(name.size() - kExtension.size());
        if (std::equal(extension.begin(), extension.end(), kExtension.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            stem.remove_suffix(kExtension.size());
        }
    }
    return std::string(stem) + "." + std::string(what) + std::string(kExtension);
}
