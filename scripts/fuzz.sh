#!/usr/bin/env bash
# Build the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) and run
# each for a fixed number of inputs, starting from its committed seed corpus.
# Usage: scripts/fuzz.sh [runs]   (default 30000 each, what CI runs)
# Inputs found along the way go to a scratch folder, not into the corpus; a
# crashing input is written as crash-* in the current folder.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-30000}
dir=build-fuzz

bash scripts/install-deps.sh
cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$dir" >&2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The longest input per target: a request and a few replies, a few dozen
# handler steps, a long number. Longer inputs only slow a run down.
declare -A max_len=([reply_handler]=128 [field_number]=4096 [handler_sequence]=256)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in reply_handler field_number handler_sequence; do
  mkdir -p "$scratch/$target"
  "$dir/${target}_fuzz" -runs="$runs" -seed=1 -max_len="${max_len[$target]}" -print_final_stats=1 \
    "$scratch/$target" "fuzz/corpus/$target"
done
