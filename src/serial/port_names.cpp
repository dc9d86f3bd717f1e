#include "serial/port_names.h"

#include "serial/port_links.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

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
    const std::string name = "COM" + std::to_string(number);
#ifdef _WIN32
    return name;
#else
    const fs::path link = portFolder() / name;
    std::error_code error;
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
