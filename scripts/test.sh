#!/usr/bin/env bash
# Install what the tests need, build, and run every test (windows offscreen),
# two at a time per core: most of a test's time is spent waiting for the
# simulated module or a child program, not computing. The tests that compute
# each take one of the `cpus` slots below, one per core (tests/CMakeLists.txt),
# so no more of them run at once than there are cores.
# Usage: scripts/test.sh [--sanitize]
#   --sanitize: an AddressSanitizer + UBSan build of the core and the
#   simulated module, and their tests (ctest -L core)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=$(bash scripts/build.sh --sanitize core_tests | tail -n 1)
  only=(-L core)
else
  dir=$(bash scripts/build.sh | tail -n 1)
  only=()
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cores=$(nproc)
slots="$(cd "$dir" && pwd)/cpus.json"  # ctest reads it from inside the build folder
echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"cpus\": [{\"id\": \"0\", \"slots\": $cores}]}]}" >"$slots"
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$((2 * cores))" \
  --resource-spec-file "$slots" "${only[@]}"
