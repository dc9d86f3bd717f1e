/*
 * Builds the port names and keeps a list's chosen index and text in step.
 */
#include "form/form.h"

std::vector<std::string> Form::portEntries() {
    std::vector<std::string> entries;
    // choosePort uses listIndex + 1 as the port number, so the names must start at COM1 without
    // gaps.
    for (int n = 1; n <= 25; ++n) {
        entries.push_back("COM" + std::to_string(n));
    }
    return entries;
}

void selectEntry(ListBox& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.entries.size()) {
        return;
    }
    list.listIndex = index;
    list.text = list.entries[static_cast<std::size_t>(index)];
}
