#include "cli/cli_port.h"

#include "qtserial/named_port.h"

std::optional<std::string> CliPort::open(const std::string& name) {
    if (const Result<void> opened = openNamedPort(port_, name); !opened) {
        return opened.error();
    }
    return std::nullopt;
}
