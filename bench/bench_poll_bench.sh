#!/usr/bin/env bash
# gasbench-cli poll --bench against gasbench-sim serving a bench on
# pseudo-terminals: eight modules on one 9600 line beside mbpoll reading the
# same eight stations in turn, then four such lines at once.
# Readings per second are counted from the module's trace (the time each
# reply's last byte went on the line), so the process's start and the ports'
# opening are not in them; CPU is the whole process's, per reading.
#
#   bench/bench_poll_bench.sh BUILD_DIR [rounds]     (rounds of every line, default 60)
set -euo pipefail

: "${1:?usage: bench/bench_poll_bench.sh BUILD_DIR [rounds]}"
rounds=${2:-60}
source "$(dirname "$0")/sim_work.sh"

# Starts LINES lines (COM1…) of eight modules each, stations 1 to 8, and
# writes their bench file; `devices` are the pseudo-terminals.
start_bench() {
  local lines=$1 args=() modules=() n s
  stop_sim
  for n in $(seq "$lines"); do
    args+=(--port "$n" --address 1-8)
    for s in $(seq 8); do modules+=("{\"port\": \"COM$n\", \"station\": $s, \"serial\": \"SN-$n-$s\"}"); done
  done
  : >"$work/sim.out"
  "$sim" --trace "$work/trace" "${args[@]}" >"$work/sim.out" &
  simpid=$!
  until [[ $(grep -c '^/dev/' "$work/sim.out") -ge $lines && -e $work/gasbench/ports/COM$lines ]]; do
    sleep 0.05
  done
  mapfile -t devices < <(grep '^/dev/' "$work/sim.out")
  {
    echo '{"version": 1, "lines": ['
    for n in $(seq "$lines"); do
      echo "{\"port\": \"COM$n\", \"baud\": 9600}$( ((n < lines)) && echo ,)"
    done
    echo '], "modules": ['
    local IFS=,
    echo "${modules[*]}"
    echo '], "gas": {}}'
  } >"$work/bench.json"
}

# Replies in the trace per second, from the first to the last: "N RATE".
trace_rate() {
  awk '{ if (n == 0) first = $1; last = $1; n++ }
       END { printf "%d %.2f\n", n, (n > 1 ? (n - 1) / ((last - first) / 1e6) : 0) }' "$work/trace"
}

# The command's user and system CPU time in ms, from /usr/bin/time; its
# output in $work/last.
cpu_ms() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/last" 2>&1 || true
  awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$work/time"
}

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$(dirname "$0")" rev-parse --short HEAD)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One reading of ten registers: the 8-byte request, the 25-byte reply and the
# 3.5 characters of silence before each, 11 bits a character (start, 8 data,
# parity or a second stop bit: what a real line's framing costs).
limit=$(awk 'BEGIN { printf "%.2f", 9600 / ((8 + 25 + 7) * 11) }')

# poll --bench of LINES lines, every reading answered; sets n, rate and cpu.
poll_bench() {
  start_bench "$1"
  cpu=$(cpu_ms "$cli" poll --bench "$work/bench.json" --interval 0 --count "$rounds")
  read -r n rate < <(trace_rate)
  [[ $n -eq $((rounds * 8 * $1)) ]] || { echo "gasbench-cli: $n replies, $((rounds * 8 * $1)) asked for"; cat "$work/last"; exit 1; }
}

echo
echo "== eight modules on one 9600 line, $rounds rounds (goal >= 90 % of the line's $limit readings/s)"
poll_bench 1
one_n=$n one_rate=$rate
awk -v n="$one_n" -v rate="$one_rate" -v limit="$limit" -v cpu="$cpu" 'BEGIN {
  printf "gasbench-cli poll --bench: %d replies, %.2f readings/s = %.0f %% of the line; CPU %.2f ms a reading\n", n, rate, 100 * rate / limit, cpu / n }'

# The same number of readings of one module by poll, for the CPU a reading
# costs without the bench. The module is started afresh for each program:
# it keeps writing its trace where it was, so an emptied trace would not do.
start_bench 1
cpu=$(cpu_ms "$cli" poll --station 1 --interval 0 --count "$one_n")
read -r single_n single_rate < <(trace_rate)
awk -v n="$single_n" -v rate="$single_rate" -v cpu="$cpu" 'BEGIN {
  printf "gasbench-cli poll, station 1 alone: %d replies, %.2f readings/s; CPU %.2f ms a reading\n", n, rate, cpu / n }'

# mbpoll reads the eight stations one after the other, then waits its
# shortest poll rate (10 ms) before the next turn.
start_bench 1
cpu=$(cpu_ms timeout -s INT 20 mbpoll -m rtu -b 9600 -P none -a 1:8 -t 4 -r 1 -c 10 -l 10 -o 0.2 "${devices[0]}")
read -r mb_n mb_rate < <(trace_rate)
awk -v n="$mb_n" -v rate="$mb_rate" -v limit="$limit" -v cpu="$cpu" 'BEGIN {
  printf "mbpoll -a 1:8 -l 10, 20 s: %d replies, %.2f readings/s = %.0f %% of the line; CPU %.2f ms a reading\n", n, rate, 100 * rate / limit, cpu / n }'

echo
echo "== four 9600 lines of eight modules at once, $rounds rounds (goal >= 3.6 x one line)"
poll_bench 4
awk -v n="$n" -v rate="$rate" -v one="$one_rate" -v cpu="$cpu" 'BEGIN {
  printf "gasbench-cli poll --bench, 32 modules: %d replies, %.2f readings/s = %.2f x one line; CPU %.2f ms a reading\n", n, rate, rate / one, cpu / n }'

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
