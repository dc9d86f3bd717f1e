#!/usr/bin/env bash
# CPU time and system calls per reading: `gasbench-cli poll` beside mbpoll,
# both reading ten registers of gasbench-sim on a pseudo-terminal at 9600 as
# fast as they will (mbpoll every 11 ms, its shortest poll rate), in turn,
# `runs` times; the medians are printed. CPU time is the whole process's
# (perf stat's task-clock, its start included) over the replies the module
# sent; context switches and system calls the same way. Then `strace -c` of
# 100 readings of each, for where the calls go.
#
#   bench/cpu_per_reading.sh BUILD_DIR [readings] [runs]   (default 300 readings, 3 runs; as root
#                                                          for the system call counts)
set -euo pipefail

build=$(realpath "${1:?usage: bench/cpu_per_reading.sh BUILD_DIR [readings] [runs]}")
readings=${2:-300}
runs=${3:-3}
sim=$build/sim/gasbench-sim
cli=$build/src/cli/gasbench-cli

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work
simpid=
trap '[[ -n $simpid ]] && kill "$simpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
"$sim" --port 1 --trace "$work/trace" >"$work/sim.out" 2>/dev/null &
simpid=$!
until [[ -s $work/sim.out && -e $work/gasbench/ports/COM1 ]]; do sleep 0.05; done
device=$(head -n 1 "$work/sim.out")

events=task-clock,context-switches
if perf stat -e raw_syscalls:sys_enter true >/dev/null 2>&1; then
  events+=,raw_syscalls:sys_enter
fi
# mbpoll's time for as many readings as gasbench-cli takes, at about 20 a second.
mbpoll_s=$(((readings + 19) / 20))

# perf stat of a command; prints "ms-per-reading switches-per-reading calls-per-reading".
per_reading() {
  : >"$work/trace"
  perf stat -x, -e "$events" -o "$work/stat" "$@" >/dev/null 2>&1 || true
  awk -F, -v replies="$(wc -l <"$work/trace")" '
    $3 == "task-clock" { ms = $1 } $3 == "context-switches" { cs = $1 } $3 ~ /sys_enter/ { calls = $1 }
    END { printf "%.3f %.1f %s\n", ms / replies, cs / replies, calls == "" ? "-" : sprintf("%.1f", calls / replies) }' "$work/stat"
}

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$(dirname "$0")" rev-parse --short HEAD)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

: >"$work/cli"
: >"$work/mbpoll"
for _ in $(seq "$runs"); do
  per_reading "$cli" poll --interval 0 --count "$readings" >>"$work/cli"
  per_reading timeout -s INT "$mbpoll_s" mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r 1 -c 10 -l 11 \
    -o 0.2 "$device" >>"$work/mbpoll"
done
cli_ms=$(cut -d' ' -f1 "$work/cli" | median)
mb_ms=$(cut -d' ' -f1 "$work/mbpoll" | median)
echo
printf '%-14s %14s %20s %18s\n' "" "CPU ms/reading" "context switches" "system calls"
printf '%-14s %14s %20s %18s\n' gasbench-cli "$cli_ms" "$(cut -d' ' -f2 "$work/cli" | median)" \
  "$(cut -d' ' -f3 "$work/cli" | median)"
printf '%-14s %14s %20s %18s\n' mbpoll "$mb_ms" "$(cut -d' ' -f2 "$work/mbpoll" | median)" \
  "$(cut -d' ' -f3 "$work/mbpoll" | median)"
awk -v a="$cli_ms" -v b="$mb_ms" 'BEGIN { printf "gasbench-cli / mbpoll: %.2f (goal <= 0.8)\n", a / b }'
echo "each run: gasbench-cli $(cut -d' ' -f1 "$work/cli" | tr '\n' ' ')/ mbpoll $(cut -d' ' -f1 "$work/mbpoll" | tr '\n' ' ')"

if command -v strace >/dev/null; then
  echo
  : >"$work/trace"
  strace -c -f -o "$work/calls" "$cli" poll --interval 0 --count 100 >/dev/null 2>&1 || true
  echo "gasbench-cli, strace -c of 100 readings ($(wc -l <"$work/trace") replies):"
  sed -n '3,12p' "$work/calls"
  : >"$work/trace"
  strace -c -f -o "$work/calls" timeout -s INT 5 mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r 1 \
    -c 10 -l 11 -o 0.2 "$device" >/dev/null 2>&1 || true
  echo "mbpoll, strace -c for 5 s ($(wc -l <"$work/trace") replies):"
  sed -n '3,12p' "$work/calls"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
