#pragma once

#include <QString>
#include <string_view>

// The core's UTF-8 texts as Qt strings, at the edge of the window.
inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
