#include "procedures/number_text.h"

#include <cstdio>
#include <sstream>

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string dateText(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                  unsigned(day.day()));
    return text;
}
