#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_port.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "cli/reports.h"
#include "qtserial/port_listing.h"
#include "qtserial/qt_line_clock.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    QCoreApplication application(argc, argv);

    ParsedCommandLine parsed = parseCommandLine(arguments);
    std::cout << parsed.out;
    std::cerr << parsed.err;
    if (!parsed.invocation) {
        return parsed.exitStatus;
    }
    Invocation& invocation = *parsed.invocation;

    QtLineClock clock;
    Interrupts interrupts([&clock] { clock.wake(); });
    Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                    [&interrupts] { return interrupts.interrupted(); }};

    if (invocation.command == Command::Ports) {
        if (invocation.json) {
            console.print(portsJson(portTable()));
        } else {
            QTextStream out(stdout);
            listPorts(out);
        }
        return ExitStatus::Done;
    }
    if (const std::optional<std::string> bad = readFiles(invocation)) {
        console.complain(*bad);
        return ExitStatus::Usage;
    }
    CliPort port;
    if (const std::optional<std::string> closed = port.open(invocation.port)) {
        console.complain(*closed);
        return ExitStatus::PortClosed;
    }
    return runModuleCommand(invocation, port.port(), clock, console);
}
