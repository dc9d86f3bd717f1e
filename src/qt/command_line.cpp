/*
 * Turns the program's arguments into a CommandLine: what to open the window with, or the status to
 * end with instead. The rows of options[] both describe the options to Qt's parser and name the
 * function that does each one's work. Those functions are called in the order the options were
 * given. One may fill in the command, do a job at once and set `stop`, or return a status, which
 * ends the reading there. Help, version and malformed arguments are dealt with before any of them
 * is called.
 */
#include "qt/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <map>

#include "qthistory/history_location.h"
#include "qtserial/port_listing.h"
#include "serial/port_links.h"

namespace {

// What the options of one run share.
struct ProgramRun {
    QTextStream& out;
    QTextStream& err;
    QString program;       // as named in messages
    CommandLine& command;  // what the window is opened with
    bool stop = false;     // an option did its work and the window stays shut
};
// One option's work, given its long name and its value (empty for a flag). It
// ends the run with a status, or returns nothing to let the run go on.
using Work = std::optional<int> (*)(ProgramRun& run, const QString& option, const QString& value);

// One row of options[]. The last of the names is the long one, which messages and value look-ups
// use.
struct Option {
    QStringList names;
    QString valueName;  // empty for a flag
    QString description;
    Work work;
};

// Hands the status back so that a caller can print and end in one return. An empty --bench gives,
// after the program's name, ": --bench: no file named".
std::optional<int> refuse(ProgramRun& run, const QString& option, const QString& why, int status) {
    run.err << run.program << ": --" << option << ": " << why << Qt::endl;
    return status;
}

// The change has been tried by the time this is called. Success returns no status but sets `stop`,
// so further options still run before the program ends without a window.
std::optional<int> reportChange(ProgramRun& run, const QString& option,
                                const Result<std::string>& change) {
    if (!change) {
        return refuse(run, option, QString::fromStdString(change.error()), ExitStatus::Failed);
    }
    run.out << QString::fromStdString(*change) << Qt::endl;
    run.stop = true;
    return std::nullopt;
}

std::optional<int> notAComName(ProgramRun& run, const QString& option, const QString& name) {
    return refuse(run, option,
                  QStringLiteral("'%1' is not a port of the window (COM1 to COM25)").arg(name),
                  ExitStatus::BadRequest);
}

// Only `stop` is set, so options after it still take effect, and a --link given before it is
// already made when the ports are listed.
std::optional<int> listPortsOption(ProgramRun& run, const QString&, const QString&) {
    listPorts(run.out);
    run.stop = true;
    return std::nullopt;
}

std::optional<int> linkOption(ProgramRun& run, const QString& option, const QString& value) {
    // Split at the first '=', so the device may hold more of them: COM3=/dev/ttyUSB0 gives COM3
    // and /dev/ttyUSB0.
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return refuse(run, option, QStringLiteral("'%1' is not COMn=DEVICE").arg(value),
                      ExitStatus::BadRequest);
    }
    const QString name = value.left(equals);
    const auto number = comNumber(name.toStdString());
    if (!number) {
        return notAComName(run, option, name);
    }
    // Checked before anything is changed: what checkLink() turns down is a bad request, while an
    // error from linkPort() is reported as a failure.
    const Result<PortLink> link = checkLink(*number, value.mid(equals + 1).toStdString());
    if (!link) {
        return refuse(run, option, QString::fromStdString(link.error()), ExitStatus::BadRequest);
    }
    return reportChange(run, option, linkPort(*link));
}

std::optional<int> unlinkOption(ProgramRun& run, const QString& option, const QString& value) {
    const auto number = comNumber(value.toStdString());
    if (!number) {
        return notAComName(run, option, value);
    }
    return reportChange(run, option, unlinkPort(*number));
}

std::optional<int> trendOption(ProgramRun& run, const QString&, const QString&) {
    run.command.openTrend = true;
    return std::nullopt;
}

std::optional<int> calibrateOption(ProgramRun& run, const QString&, const QString&) {
    run.command.openCalibration = true;
    return std::nullopt;
}

std::optional<int> benchOption(ProgramRun& run, const QString& option, const QString& value) {
    // The parser accepts an empty value, as in --bench "". Given twice, the later file replaces
    // the earlier.
    if (value.isEmpty()) {
        return refuse(run, option, QStringLiteral("no file named"), ExitStatus::BadRequest);
    }
    run.command.benchFile = value;
    return std::nullopt;
}

std::optional<int> logOption(ProgramRun& run, const QString& option, const QString& value) {
    if (value.isEmpty()) {
        return refuse(run, option, QStringLiteral("no file named"), ExitStatus::BadRequest);
    }
    run.command.logFile = value;
    return std::nullopt;
}

// Refused here, before any window opens, as gasbench-cli refuses it: a URL
// with a password in it would stand in the shell's history and the list of
// processes.
std::optional<int> historyOption(ProgramRun& run, const QString& option, const QString& value) {
    // The parsed target serves as a check and is dropped; the command keeps the URL as typed.
    if (const Result<PostgresTarget> target = postgresTarget(value); !target) {
        return refuse(run, option, QString::fromStdString(target.error()), ExitStatus::BadRequest);
    }
    run.command.historyUrl = value;
    return std::nullopt;
}

// Options that are not --help or --version, one line each.
// clang-format off
const Option options[] = {
    {{"ports"}, {}, "List COM1 to COM25 with the device each opens, and the serial devices of this system.", listPortsOption},
    {{"link"}, "COMn=DEVICE", "Make COMn open DEVICE (a link in the port folder), replacing an earlier link.", linkOption},
    {{"unlink"}, "COMn", "Remove COMn's link: COMn is /dev/ttyS(n-1) again.", unlinkOption},
    {{"trend"}, {}, "Open the trend window (趋势与记录) beside the main window.", trendOption},
    {{"calibrate"}, {}, "Open the calibration window (标定与测试) beside the main window.", calibrateOption},
    {{"bench"}, "FILE", "Open the bench window (多模块) beside the main window with the bench file FILE.", benchOption},
    {{"log"}, "FILE", "Record every decoded reading into FILE (CSV, appended to) from the start.", logOption},
    {{"history"}, "URL", "Send each calibration run, once ended, to the shared history postgresql://user@host/db (the password from ~/.pgpass or PGPASSWORD, never in the URL); default: the history key of $XDG_CONFIG_HOME/gasbench/gasbench.conf. Runs are kept in $XDG_DATA_HOME/gasbench/history.sqlite first.", historyOption},
};
// clang-format on

QCommandLineOption toParserOption(const Option& option) {
    return option.valueName.isEmpty()
               ? QCommandLineOption(option.names, option.description)
               : QCommandLineOption(option.names, option.description, option.valueName);
}

// Null for a name outside options[]. help and version are such names, but readCommandLine()
// returns on them before looking any up.
const Option* findOption(const QString& name) {
    for (const Option& option : options) {
        if (option.names.contains(name)) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    CommandLine command;
    ProgramRun run{out, err, QFileInfo(arguments.value(0)).fileName(), command};

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads and configures a gas sensor module over a serial line (Modbus RTU).\n"
                       "Without options the window opens. COMn opens the device linked as COMn in\n"
                       "$XDG_CONFIG_HOME/gasbench/ports (default ~/.config/gasbench/ports), else "
                       "/dev/ttyS(n-1)."));
    const QCommandLineOption help({"h", "help"}, QStringLiteral("Show this help."));
    const QCommandLineOption version({"v", "version"}, QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    for (const Option& option : options) {
        parser.addOption(toParserOption(option));
    }

    // parse() leaves the error to this function, where process() would end the program itself.
    if (!parser.parse(arguments)) {
        err << run.program << ": " << parser.errorText() << Qt::endl;
        command.exitStatus = ExitStatus::BadRequest;
        return command;
    }
    // A stray word is refused before any option does its work, so no link has been changed by
    // then.
    if (!parser.positionalArguments().isEmpty()) {
        err << run.program << ": unexpected argument '" << parser.positionalArguments().constFirst()
            << "'" << Qt::endl;
        command.exitStatus = ExitStatus::BadRequest;
        return command;
    }
    // Asking for help or the version does nothing else, wherever it stands.
    if (parser.isSet(help)) {
        out << parser.helpText();
        command.exitStatus = ExitStatus::Done;
        return command;
    }
    if (parser.isSet(version)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
            << Qt::endl;
        command.exitStatus = ExitStatus::Done;
        return command;
    }

    // In the order given: --unlink COM1 --link COM1=... is not the reverse.
    std::map<QString, qsizetype> taken;  // values of each option used so far
    // An option given twice is listed twice, once for each time it was found.
    for (const QString& name : parser.optionNames()) {
        const Option* option = findOption(name);
        const QString longName = option->names.constLast();
        // With --link COM1=a --link COM2=b, the count is 0 for the first and 1 for the second, so
        // each call gets its own value.
        const QString value = option->valueName.isEmpty()
                                  ? QString()
                                  : parser.values(longName).value(taken[longName]++);
        // A status stops the loop, but what earlier options have done stays done.
        if (const auto status = option->work(run, longName, value)) {
            command.exitStatus = status;
            return command;
        }
    }
    // Looked at after the loop, so that --unlink and --link in one command both run.
    if (run.stop) {
        command.exitStatus = ExitStatus::Done;
    }
    // The command line goes before the setting, which is read only when no URL was given.
    if (command.historyUrl.isEmpty()) {
        command.historyUrl = historySetting();
    }
    return command;
}

CommandLine readCommandLine(int argc, char* argv[]) {
    // Only for the arguments as the system encodes them; the window's
    // application comes after, when there is a window to open.
    const QCoreApplication application(argc, argv);
    // Destroyed on return, which flushes what was written without an endl, such as the help text.
    QTextStream out(stdout);
    QTextStream err(stderr);
    return readCommandLine(QCoreApplication::arguments(), out, err);
}
