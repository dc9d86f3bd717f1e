#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The outcome of a change to the port folder, with one line for the user.
struct FolderChange {
    enum class Result {
        Done,
        Refused,  // the request names a port or device that cannot be linked
        Failed,   // the request was sound; the folder could not be changed
    };
    Result result = Result::Done;
    std::string message;
};

// Makes COMn a link to the device, replacing any link it had. The device must
// exist and be a character device; the link keeps the name it was given (made
// absolute), so that a stable name such as /dev/serial/by-id/... stays valid
// when the adapter is plugged in again.
FolderChange linkPort(int number, const std::string& device);

// Removes COMn's link: COMn is /dev/ttyS(n-1) again. Anything there that is
// not a link is the user's own and stays.
FolderChange unlinkPort(int number);
