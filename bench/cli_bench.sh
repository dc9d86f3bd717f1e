#!/usr/bin/env bash
# gasbench-cli beside mbpoll, both against gasbench-sim on a pseudo-terminal:
# the search when the module answers station 250, the full address sweep,
# the sweep for every module on a line (scan --all), eight writes with their
# read-back, and polling as fast as the line allows.
# Each figure is the whole command as a script sees it, process start included.
#
#   bench/cli_bench.sh BUILD_DIR [runs]     (runs per figure, default 3; the median is printed)
set -euo pipefail

: "${1:?usage: bench/cli_bench.sh BUILD_DIR [runs]}"
runs=${2:-3}
source "$(dirname "$0")/sim_work.sh"

# Starts the simulated module as COM1 with the given options; `device` is its pseudo-terminal.
start_sim() {
  stop_sim
  : >"$work/sim.out"
  "$sim" --port 1 --trace "$work/trace" "$@" >"$work/sim.out" &
  simpid=$!
  until [[ -s $work/sim.out && -e $work/gasbench/ports/COM1 ]]; do sleep 0.05; done
  device=$(head -n 1 "$work/sim.out")
  : >"$work/trace"
}

now_us() { echo $(($(date +%s%N) / 1000)); }

# Median wall time in ms of `runs` runs of a command; its status is ignored
# (nothing found is a result too), its output kept in $work/last.
median_ms() {
  local times=() t0
  for _ in $(seq "$runs"); do
    t0=$(now_us)
    "$@" >"$work/last" 2>&1 || true
    times+=($((($(now_us) - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# Time on the line of what the module answered since the trace was emptied:
# each reply's bytes plus the 8-byte request it answers, 10 bits a byte.
line_ms() {
  awk -v baud="$1" '{ bytes += 8 + (NF - 3) } END { printf "%.1f", bytes * 10 * 1000 / baud }' "$work/trace"
}

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$(dirname "$0")" rev-parse --short HEAD)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== the search, module at station 17 answering station 250 (goal < 1000 ms)"
printf '%-6s %18s %22s %20s\n' baud 'scan --baud B, ms' 'scan (all rates), ms' 'mbpoll -a 250, ms'
for baud in 9600 19200 4800 2400; do
  start_sim --baud "$baud" --address 17
  one=$(median_ms "$cli" scan --baud "$baud")
  grep -q "17" "$work/last" || { echo "scan at $baud did not find station 17"; cat "$work/last"; exit 1; }
  all=$(median_ms "$cli" scan)
  mb=$(median_ms mbpoll -m rtu -b "$baud" -P none -a 250 -t 4 -r 1 -c 1 -1 -o 0.2 "$device")
  printf '%-6s %18s %22s %20s\n' "$baud" "$one" "$all" "$mb"
done

echo
echo "== the full sweep at 9600, module at station 247 not answering station 250 (goal < 15000 ms)"
start_sim --baud 9600 --address 247 --no-station-250
sweep=$(median_ms "$cli" scan --baud 9600)
grep -q "247" "$work/last" || { echo "the sweep did not find station 247"; cat "$work/last"; exit 1; }
mbsweep=$(median_ms mbpoll -m rtu -b 9600 -P none -a 1:247 -t 4 -r 1 -c 1 -1 -o 0.05 "$device")
echo "gasbench-cli scan --baud 9600: $sweep ms; mbpoll -a 1:247 -o 0.05: $mbsweep ms"

echo
echo "== every module on a 9600 line, module at station 247 (goal <= 12000 ms)"
start_sim --baud 9600 --address 247
every=$(median_ms "$cli" scan --all --baud 9600)
grep -q "247" "$work/last" || { echo "scan --all did not find station 247"; cat "$work/last"; exit 1; }
echo "gasbench-cli scan --all --baud 9600: $every ms"

echo
echo "== eight writes with read-back at 9600 (goal: within twice their time on the line)"
start_sim --baud 9600
"$cli" save "$work/found.json" >/dev/null
# A set that differs from what the module holds in every parameter.
jq '.parameters |= map_values(if . == 0 then 1 else . - 1 end)' "$work/found.json" >"$work/changed.json"
times=()
lines=()
for _ in $(seq "$runs"); do
  "$cli" load "$work/found.json" >/dev/null
  : >"$work/trace"
  t0=$(now_us)
  "$cli" load "$work/changed.json" >"$work/last" 2>&1 || { cat "$work/last"; exit 1; }
  times+=($((($(now_us) - t0) / 1000)))
  lines+=("$(line_ms 9600)")
done
load_ms=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "gasbench-cli load (8 differ): $load_ms ms; its requests and replies on the line: ${lines[0]} ms"
"$cli" load "$work/found.json" >/dev/null
: >"$work/trace"
t0=$(now_us)
register=2562  # 0x0A01, counted from 1
for value in $(jq -r '.parameters[]' "$work/changed.json"); do
  mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r "$register" -1 -o 0.2 "$device" "$value" >/dev/null
  register=$((register + 1))
done
mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r 3 -c 8 -1 -o 0.2 "$device" >/dev/null
echo "mbpoll, eight writes then one read of the eight: $((($(now_us) - t0) / 1000)) ms (line: $(line_ms 9600) ms)"

echo
echo "== polling ten registers at 9600 as fast as it goes, 300 reads"
start_sim --baud 9600
t0=$(now_us)
"$cli" poll --interval 0 --count 300 >/dev/null
elapsed=$(($(now_us) - t0))
answered=$(wc -l <"$work/trace")
# One read: an 8-byte request and a 25-byte reply, each after a silence of 3.5 characters.
awk -v n="$answered" -v us="$elapsed" 'BEGIN {
  limit = 1 / ((8 + 25 + 7) * 10 / 9600)
  rate = n / (us / 1e6)
  printf "gasbench-cli poll: %d replies in %.2f s = %.1f reads/s; the line allows %.1f/s: %.0f %%\n", n, us / 1e6, rate, limit, 100 * rate / limit
}'
: >"$work/trace"
timeout 20 mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r 1 -c 10 -l 10 -o 0.2 "$device" >/dev/null || true
awk -v n="$(wc -l <"$work/trace")" 'BEGIN { printf "mbpoll -l 10: %d replies in 20 s = %.1f reads/s\n", n, n / 20 }'

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
