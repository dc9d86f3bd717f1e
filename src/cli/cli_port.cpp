/*
 * Opens the held port through openNamedPort and passes its result on.
 */
#include "cli/cli_port.h"

#include "qtserial/named_port.h"

Result<void> CliPort::open(const std::string& name) {
    return openNamedPort(port_, name);
}
