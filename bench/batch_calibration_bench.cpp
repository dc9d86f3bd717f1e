// gasbench-cli calibrate zero-span --bench of 32 simulated modules (four
// lines of eight in one chamber, the relay board on the first line) with the
// gas switched by the program, against the same run on a bench of one
// module: the whole run's time (goal: at most 1.2 times the one module's),
// and each module's T90 against its own sensor's tau x ln 10 (goal: within
// 15 %), the sensors' time constants drawn as gasbench-sim draws them.
//
//   batch_calibration_bench [runs]    (runs of each bench, default 1)

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "sim/bench.h"
#include "sim/options.h"

namespace {

using nlohmann::json;

// Goes to the simulator as --tau and is only the base value: tauOf multiplies it by each sensor's
// own factor before any T90 is judged.
constexpr double kTauSeconds = 8;  // gasbench-sim's own
constexpr double kFlushTauSeconds = 0.3;
constexpr double kFlushSeconds = 3;  // ten of the chamber's time constants

// The 1, 5 and 15 minute averages, the first three fields of /proc/loadavg; where that file cannot
// be opened a "?" is printed and the benchmark goes on.
std::string loadAverage() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) {
        return "?";
    }
    return file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

// A module whose result has no numeric T90 still counts in modules but adds nothing to t90Errors,
// so the vector can be shorter than that count.
struct BenchRun {
    double seconds = 0;
    int passed = 0;
    int modules = 0;
    // Each module's T90 over its own tau x ln 10, less 1.
    std::vector<double> t90Errors;
};

// The simulator's options for `lines` lines of `perLine` modules each.
QStringList simArguments(int lines, int perLine) {
    QStringList arguments;
    for (int line = 1; line <= lines; ++line) {
        arguments << "--port" << QString::number(line) << "--address"
                  << (perLine == 1 ? QString("1") : QString("1-%1").arg(perLine));
        if (line == 1) {
            arguments << "--valves"
                      << "100";
        }
    }
    // Channels 0 and 1 are the ones runBench maps to "zero" and "span", so a change here needs the
    // same change there.
    arguments << "--channel"
              << "0=0"
              << "--channel"
              << "1=5000"
              << "--flush-tau" << QString::number(kFlushTauSeconds) << "--tau"
              << QString::number(kTauSeconds) << "--sensor-zero"
              << "30.94"
              << "--sensor-gain"
              << "1.1";
    return arguments;
}

// Each module's time constant, "COMn station" to seconds, as gasbench-sim
// draws it from the same options.
std::map<std::string, double> tauOf(const QStringList& arguments) {
    // Runs the simulator's own option parser and module setup on the very arguments its process
    // was given, so the time constants need not be asked of that process.
    std::vector<std::string> words;
    for (const QString& word : arguments) {
        words.push_back(word.toStdString());
    }
    const sim::ParsedOptions parsed = sim::parseOptions(words);
    std::map<std::string, double> taus;
    for (std::size_t line = 0; line < parsed.options.lines.size(); ++line) {
        for (const sim::Settings& module : sim::lineModules(parsed.options, line)) {
            taus["COM" + std::to_string(parsed.options.lines[line].port) + " " +
                 std::to_string(module.address)] =
                module.sensor->tauSeconds * module.sensor->tauFactor;
        }
    }
    return taus;
}

// Starts the simulator, writes a bench file that matches it, times the command line program
// against both and reads its JSON. Empty when there is no result to read; modules that failed
// calibration are still a result. On an early return the QProcess destructors end whatever is
// still running.
std::optional<BenchRun> runBench(int lines, int perLine) {
    QTemporaryDir config;
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both children get throwaway XDG folders, which keeps the user's own settings and data out of
    // the run. The folders are declared before the processes and so outlive them.
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("XDG_DATA_HOME", data.path());

    const QStringList arguments = simArguments(lines, perLine);
    QProcess sim;
    sim.setProcessEnvironment(environment);
    sim.start(GASBENCH_SIM, arguments);
    // Takes one line of the simulator's output for each simulated line before going on. Testing
    // canReadLine first matters because several lines may arrive in one read, and waiting again
    // would then time out. The 10 s apply to each wait, not to the whole start.
    for (int line = 0; line < lines; ++line) {
        while (!sim.canReadLine()) {
            if (!sim.waitForReadyRead(10'000)) {
                std::fprintf(stderr, "gasbench-sim did not start: %s\n",
                             sim.readAllStandardError().constData());
                return std::nullopt;
            }
        }
        sim.readLine();
    }

    Bench bench;
    for (int line = 1; line <= lines; ++line) {
        const std::string port = "COM" + std::to_string(line);
        bench.lines.push_back({port, 9600, {}});
        for (int station = 1; station <= perLine; ++station) {
            bench.modules.push_back({port,
                                     std::uint8_t(station),
                                     "SN-" + std::to_string(line * 100 + station),
                                     {},
                                     {}});
        }
    }
    // Counted from today so that the cylinder is always in date; the same text goes into the bench
    // file and onto the command line.
    const QString expiry = QDate::currentDate().addDays(30).toString(Qt::ISODate);
    bench.gas.valves = GasValves{"COM1", 100, {{"zero", 0}, {"span", 1}}, {}};
    bench.gas.cylinders = {{"span", 50, "CY-42", expiry.toStdString(), {}}};
    bench.gas.flushSeconds = kFlushSeconds;
    const QString benchFile = config.filePath("bench.json");
    if (!saveBench(benchFile.toStdString(), bench)) {
        return std::nullopt;
    }

    QProcess cli;
    cli.setProcessEnvironment(environment);
    // With the null device as input, a read from standard input meets end of file at once instead
    // of holding up the timed run.
    cli.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer took;
    // Started before the process, so the time includes the program's own start and exit, but not
    // the simulator's start.
    took.start();
    cli.start(GASBENCH_CLI, {"calibrate", "zero-span", "--bench", benchFile, "--gas", "50",
                             "--cylinder", "CY-42", "--expiry", expiry, "--yes", "--json"});
    if (!cli.waitForFinished(30 * 60'000)) {
        return std::nullopt;
    }
    BenchRun run;
    run.seconds = double(took.nsecsElapsed()) / 1e9;
    const QByteArray out = cli.readAllStandardOutput();
    sim.terminate();
    sim.waitForFinished(10'000);
    // With exceptions turned off, output that is not JSON comes back as a discarded value, tested
    // next.
    const json result = json::parse(out.toStdString(), nullptr, false);
    if (result.is_discarded()) {
        std::fprintf(stderr, "no JSON from gasbench-cli: %s\n",
                     cli.readAllStandardError().right(2000).constData());
        return std::nullopt;
    }
    const std::map<std::string, double> taus = tauOf(arguments);
    for (const json& module : result["modules"]) {
        ++run.modules;
        if (module["verdict"] == "passed") {
            ++run.passed;
        } else {
            std::printf("  failed: %s %d: %s\n", module["port"].get<std::string>().c_str(),
                        module["station"].get<int>(), module["reason"].dump().c_str());
        }
        const std::string who =
            module["port"].get<std::string>() + " " + std::to_string(module["station"].get<int>());
        if (module["t90"].is_number()) {
            // A first-order sensor reaches 90 % of a step after tau x ln 10: 8 s gives 18.42 s, so
            // a measured 20 s is an error of +0.086 and 22 s, at +0.194, gets printed. at() throws
            // for a module that tauOf does not know.
            const double own = taus.at(who) * std::log(10.0);
            run.t90Errors.push_back(module["t90"].get<double>() / own - 1);
            if (std::abs(run.t90Errors.back()) > 0.15) {
                std::printf("  T90 of %s: %.2f s against %.2f s\n", who.c_str(),
                            module["t90"].get<double>(), own);
            }
        }
    }
    return run;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values, 3 for 1, 2, 3, 4, and an empty list gives 0.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

// The exit status tells only whether every run ended and every module passed; the time and T90
// goals are printed, not enforced.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Line buffering shows each line as it is printed, even when the output goes to a pipe or a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Zero, a negative number or text that atoi reads as 0 still gives one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::printf("machine: %d CPUs, %s\n", QThread::idealThreadCount(),
                QSysInfo::prettyProductName().toUtf8().constData());
    std::printf("date: %s UTC\n",
                QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd hh:mm").toUtf8().constData());
    std::printf(
        "sensor tau %.1f s (each of 32 within 25 %% of it), chamber flush tau %.1f s, "
        "flush %.0f s\n",
        kTauSeconds, kFlushTauSeconds, kFlushSeconds);

    std::vector<double> ones;
    std::vector<double> benches;
    std::vector<double> errors;
    int failed = 0;
    for (int k = 0; k < runs; ++k) {
        std::printf("load average before: %s\n", loadAverage().c_str());
        // The two benches run back to back in each round, so that their ratio compares times taken
        // under similar load.
        const std::optional<BenchRun> one = runBench(1, 1);
        const std::optional<BenchRun> all = runBench(4, 8);
        std::printf("load average after: %s\n", loadAverage().c_str());
        if (!one || !all) {
            std::printf("a run did not end\n");
            return 1;
        }
        std::printf(
            "run %d: 1 module %.1f s (%d of %d passed), 32 modules %.1f s (%d of %d "
            "passed): %.2f x\n",
            k + 1, one->seconds, one->passed, one->modules, all->seconds, all->passed, all->modules,
            all->seconds / one->seconds);
        failed += (one->modules - one->passed) + (all->modules - all->passed);
        ones.push_back(one->seconds);
        benches.push_back(all->seconds);
        // Errors of both benches are pooled, up to 33 a round.
        errors.insert(errors.end(), one->t90Errors.begin(), one->t90Errors.end());
        errors.insert(errors.end(), all->t90Errors.begin(), all->t90Errors.end());
    }
    // The signed errors show in their median whether T90 leans long or short; the largest error
    // and the count within the goal need magnitudes, or -12 % would rank below +10 %.
    std::vector<double> magnitudes;
    for (double error : errors) {
        magnitudes.push_back(std::abs(error));
    }
    const auto within = std::ranges::count_if(magnitudes, [](double m) { return m <= 0.15; });
    // This is the ratio of the two medians, which over several runs can differ from every ratio
    // printed above.
    std::printf(
        "whole run: 32 modules %.1f s against 1 module %.1f s (medians): %.2f x "
        "(goal <= 1.2)\n",
        median(benches), median(ones), median(benches) / median(ones));
    std::printf(
        "T90 against tau x ln 10: median %+.1f %%, largest %.1f %%, %ld of %zu within "
        "15 %% (goal: all)\n",
        100 * median(errors),
        100 * (magnitudes.empty() ? 0 : *std::ranges::max_element(magnitudes)), long(within),
        errors.size());
    return failed == 0 ? 0 : 1;
}
