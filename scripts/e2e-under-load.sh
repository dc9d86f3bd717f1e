#!/usr/bin/env bash
# Runs the end-to-end tests (ctest -L e2e) several times in a row while
# `stress` keeps the processor busy, to show they wait for states and not
# for time. Too long for CI; run it after changing a test's waits or the
# line's timing.
#
# Usage: scripts/e2e-under-load.sh [--runs N] [--load WORKERS] [--build DIR]
#   --runs N        full runs of the e2e tests (default 10)
#   --load WORKERS  stress workers spinning on the processor (default: one per core)
#   --build DIR     a configured build folder (default build); its e2e tests
#                   are built first
# Every run goes on to the end; the summary names the tests that failed in
# each run, and the status is 1 when any did. Logs go to DIR/e2e-under-load/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
load=$(nproc)
dir=build
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --build) dir=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--load WORKERS] [--build DIR]" >&2; exit 2 ;;
  esac
done
command -v stress >/dev/null || { echo "needs Debian's stress: apt-get install stress" >&2; exit 2; }
[[ -f "$dir/CTestTestfile.cmake" ]] || { echo "$dir is not a configured build folder" >&2; exit 2; }

# The e2e tests are executables of the same names.
mapfile -t tests < <(ctest --test-dir "$dir" -L e2e -N | sed -n 's/^ *Test *#[0-9]*: //p')
targets=()
for test in "${tests[@]}"; do
  targets+=(--target "$test")
done
cmake --build "$dir" "${targets[@]}"  # CMAKE_BUILD_PARALLEL_LEVEL caps the jobs

logs="$dir/e2e-under-load"
mkdir -p "$logs"
stress --cpu "$load" >"$logs/stress.log" 2>&1 &
stress_pid=$!
trap 'kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null || true' EXIT
echo "stress --cpu $load as process $stress_pid; ${#tests[@]} e2e tests, $runs runs; logs in $logs"

export QT_QPA_PLATFORM=offscreen
failed_runs=0
summary=()
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  start=$SECONDS
  if ctest --test-dir "$dir" -L e2e --output-on-failure --timeout 600 >"$log" 2>&1; then
    summary+=("run $run: passed in $((SECONDS - start)) s")
  else
    failed_runs=$((failed_runs + 1))
    failed=$(sed -En 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p' "$log" | tr '\n' ' ')
    summary+=("run $run: FAILED in $((SECONDS - start)) s: $failed(see $log)")
  fi
  echo "${summary[-1]}"
done

echo "under stress --cpu $load on $(nproc) cores: $runs runs, $failed_runs with failures"
((failed_runs == 0))
