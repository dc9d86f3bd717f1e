#include "serial/port_names.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "serial/port_links.h"

namespace fs = std::filesystem;

namespace {

// The paths devicePortNumber gave a number, by number. Lines open on threads
// of their own, so the table is read and written under its lock.
struct DeviceNumbers {
    std::mutex lock;
    std::map<int, std::string> paths;
};

DeviceNumbers& deviceNumbers() {
    static DeviceNumbers numbers;
    return numbers;
}

constexpr int kLastPortNumber = 255;

std::optional<std::string> numberedDevice(int number) {
    DeviceNumbers& numbers = deviceNumbers();
    const std::lock_guard held(numbers.lock);
    const auto found = numbers.paths.find(number);
    if (found == numbers.paths.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

fs::path portFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as for every program
    // following the base directory convention.
    if (config != nullptr && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "") / ".config";
    }
    return base / "gasbench" / "ports";
}

std::optional<std::string> portDevicePath(int number) {
    std::error_code error;
    if (const std::optional<std::string> named = numberedDevice(number)) {
        const fs::path device = fs::canonical(*named, error);
        if (error) {
            return std::nullopt;  // gone since it was named
        }
        return device.string();
    }
    const std::string name = "COM" + std::to_string(number);
#ifdef _WIN32
    return name;
#else
    const fs::path link = portFolder() / name;
    if (!fs::is_symlink(link, error) && !fs::exists(link, error)) {
        return "/dev/ttyS" + std::to_string(number - 1);
    }
    const fs::path device = fs::canonical(link, error);
    if (error) {
        return std::nullopt;  // a link that points nowhere names no device
    }
    return device.string();
#endif
}

std::optional<std::string> namedDevicePath(std::string_view name) {
    if (const std::optional<int> number = comNumber(name)) {
        return portDevicePath(*number);
    }
    std::error_code error;
    const fs::path device = fs::canonical(fs::path(name), error);
    if (error) {
        return std::nullopt;
    }
    return device.string();
}

std::optional<int> devicePortNumber(const std::string& path) {
    DeviceNumbers& numbers = deviceNumbers();
    const std::lock_guard held(numbers.lock);
    int next = lastComNumber + 1;
    for (const auto& [number, named] : numbers.paths) {
        if (named == path) {
            return number;
        }
        next = number + 1;
    }
    if (next > kLastPortNumber) {
        return std::nullopt;
    }
    numbers.paths.emplace(next, path);
    return next;
}
