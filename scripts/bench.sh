#!/usr/bin/env bash
# Build and run the benchmarks (never part of the tests): CRC and decoding of
# a reply, start-up to the window drawn, and the window polling the simulated
# module beside mbpoll, and gasbench-cli beside mbpoll, one module and a
# bench of them. Usage: scripts/bench.sh [seconds per polling run]
# The machine is shared: run it more than once and compare medians.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
dir=$(bash scripts/build.sh gasbench-sim gasbench-cli codec_bench startup_bench poll_bench | tail -n 1)

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$dir/bench/codec_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
"$dir/bench/startup_bench" 15
"$dir/bench/poll_bench" "${1:-60}"
bash bench/cli_bench.sh "$dir"
bash bench/bench_poll_bench.sh "$dir"
bash bench/cpu_per_reading.sh "$dir"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
