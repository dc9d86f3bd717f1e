#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The links in the port folder (see port_names.h): what each COMn of the
// window opens, and making or removing a link for the user. Only the
// command line changes the folder; the window reads it.

inline constexpr int firstComNumber = 1;
inline constexpr int lastComNumber = 25;

// 7 for "COM7"; nothing for any other text or for a port the window does not
// offer (COM1 to COM25).
std::optional<int> comNumber(std::string_view name);

// What the window opens for one COMn.
struct PortEntry {
    int number = 0;
    std::string link;      // the link's target as written; empty when COMn has no link
    std::string device;    // the device opened; empty when the link points nowhere
    bool present = false;  // the device exists
};

// COM1 to COM25 in order.
std::vector<PortEntry> portTable();

// A link the port folder can take: COMn is a port the window offers and the
// device is there and is a character device.
struct PortLink {
    int number = 0;
    std::filesystem::path device;  // absolute, as it was named
};

// Checks a request to make COMn a link to `device` before the folder is
// touched, so that a request that can never work is told apart from a folder
// that could not be changed. The link keeps the name it was given (made
// absolute), so that a stable name such as /dev/serial/by-id/... stays valid
// when the adapter is plugged in again.
Result<PortLink> checkLink(int number, const std::string& device);

// Makes the link, replacing any link COMn had; one line for the user saying
// what was done.
Result<std::string> linkPort(const PortLink& link);

// Removes COMn's link: COMn is /dev/ttyS(n-1) again. Anything there that is
// not a link is the user's own and stays. One line for the user saying what
// was done.
Result<std::string> unlinkPort(int number);
