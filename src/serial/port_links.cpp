/*
 * Lists, makes and removes the COMn symbolic links in the port folder. Making one takes two steps:
 * checkLink tests the number and the device without touching the folder, and linkPort acts on the
 * PortLink it returns without testing either again. Nothing is remembered between calls, so each
 * reads the folder as it then stands.
 */
#include "serial/port_links.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "serial/port_names.h"

namespace fs = std::filesystem;

namespace {

std::string comName(int number) {
    return "COM" + std::to_string(number);
}

bool offered(int number) {
    return number >= firstComNumber && number <= lastComNumber;
}

Failure notOffered(int number) {
    return Failure(FailureCode::NotWindowPort, {comName(number)});
}

}  // namespace

std::optional<int> comNumber(std::string_view name) {
    constexpr std::string_view prefix = "COM";
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    // Plain digits only: from_chars would take "COM1x" as COM1.
    if (name.empty() || name.front() == '0') {
        return std::nullopt;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // "COM1x" stops the parse at the x, so end falls short of the text; "COM26" and "COM-1" parse
    // whole and fail the range.
    if (error != std::errc() || end != name.data() + name.size() || !offered(number)) {
        return std::nullopt;
    }
    return number;
}

std::vector<PortEntry> portTable() {
    const fs::path folder = portFolder();
    std::vector<PortEntry> table;
    for (int number = firstComNumber; number <= lastComNumber; ++number) {
        PortEntry entry;
        entry.number = number;
        std::error_code error;
        const fs::path link = folder / comName(number);
        // True also for a link whose target is gone: the entry then shows the link's text while
        // device stays empty.
        if (fs::is_symlink(link, error)) {
            entry.link = fs::read_symlink(link, error).string();
        }
        const auto device = portDevicePath(number);
        if (device) {
            entry.device = *device;
            entry.present = fs::exists(*device, error);
        }
        table.push_back(std::move(entry));
    }
    return table;
}

Result<PortLink> checkLink(int number, const std::string& device) {
    if (!offered(number)) {
        return notOffered(number);
    }
    if (device.empty()) {
        return Failure(FailureCode::NoDeviceNamed, {comName(number)});
    }
    std::error_code error;
    // A relative name is resolved against the current directory here, because a relative target
    // inside a link would be read from the port folder instead.
    const fs::path target = fs::absolute(device, error).lexically_normal();
    if (error || !fs::exists(target, error)) {
        return Failure(FailureCode::NoSuchDevice, {device});
    }
    // Anything else (a folder, a plain file) the window could never open as a
    // serial line: better to say so now than with a red light later.
    if (!fs::is_character_file(target, error)) {
        return Failure(FailureCode::NotCharacterDevice, {device});
    }
    return PortLink{number, target};
}

Result<std::string> linkPort(const PortLink& request) {
    const fs::path folder = portFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return Failure(FailureCode::CannotMakePortFolder, {folder.string(), error.message()});
    }
    const std::string name = comName(request.number);
    const fs::path link = folder / name;
    // Looks at the link itself, not through it, so a link to an unplugged device still counts as
    // there and gets replaced.
    const fs::file_status existing = fs::symlink_status(link, error);
    if (fs::exists(existing) && !fs::is_symlink(existing)) {
        return Failure(FailureCode::NotALinkLeft, {link.string()});
    }
    // A new link renamed over the old one: the window never finds COMn
    // missing halfway through.
    const fs::path fresh = folder / ("." + name + ".new");
    // Clears what an interrupted attempt may have left, since create_symlink fails on a name
    // already taken. COM7 is prepared as .COM7.new in the same folder, which keeps the rename
    // within one file system.
    fs::remove(fresh, error);
    fs::create_symlink(request.device, fresh, error);
    if (!error) {
        fs::rename(fresh, link, error);
    }
    if (error) {
        // The cleanup has its own error code so that the message below still tells why linking
        // failed.
        std::error_code ignored;
        fs::remove(fresh, ignored);  // the half-made link is of no use to anyone
        return Failure(FailureCode::CannotLink, {link.string(), error.message()});
    }
    return name + " -> " + request.device.string();
}

Result<std::string> unlinkPort(int number) {
    if (!offered(number)) {
        return notOffered(number);
    }
    const fs::path link = portFolder() / comName(number);
    std::error_code error;
    const fs::file_status existing = fs::symlink_status(link, error);
    if (!fs::exists(existing)) {
        return Failure(FailureCode::HasNoLink, {comName(number)});
    }
    if (!fs::is_symlink(existing)) {
        return Failure(FailureCode::IsNotALink, {link.string()});
    }
    fs::remove(link, error);
    if (error) {
        return Failure(FailureCode::CannotRemoveLink, {link.string(), error.message()});
    }
    std::string message = comName(number) + " unlinked";
    // Asked only after the removal, so the lookup no longer meets the link: for COM7 outside
    // Windows it normally gives /dev/ttyS6.
    if (const auto device = portDevicePath(number)) {
        message += ": it is " + *device + " again";
    }
    return message;
}
