/*
 * Lines up table cells by the columns they fill on a terminal, not by their bytes, so that Chinese
 * and English captions can be mixed. alignedTable goes over the rows twice, first to find each
 * column's width and then to pad, and displayWidth does the measuring both times.
 */
#include "cli/text_table.h"

#include <algorithm>
#include <cstdint>

namespace {

bool isWide(std::uint32_t code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte says how many bytes the character takes; a stray
        // continuation byte counts as one column, as a terminal shows it.
        std::size_t length = 1;
        std::uint32_t code = lead;
        if (lead >= 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        }
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            // Each further byte adds six bits. "时" is E6 97 B6: 6, then 0x197, then 0x65F6, which
            // isWide counts as two columns. The loop's bound stops at the end of a text that
            // breaks off inside a character.
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        width += isWide(code) ? 2u : 1u;
        i += length;
    }
    return width;
}

std::string alignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the list of widths only ever grows to the longest.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                // The width is the largest in its column, so this unsigned subtraction cannot go
                // below zero.
                line.append(widths[c] - displayWidth(row[c]) + 2, ' ');
            }
        }
        text += line + "\n";
    }
    return text;
}
