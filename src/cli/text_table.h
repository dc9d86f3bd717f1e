#pragma once

#include <string>
#include <string_view>
#include <vector>

// The columns a terminal gives a UTF-8 text: two for a Chinese character (and
// the other wide characters of East Asian scripts), one for the rest.
std::size_t displayWidth(std::string_view text);

// Rows of cells in columns as wide as their widest cell, two blanks apart,
// one row a line; no blanks after a row's last cell.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows);
