#!/usr/bin/env bash
# Install what the tests need, build, and run every test (windows offscreen),
# as many at a time as there are cores: most of a test's time is spent
# waiting for the simulated module or a child program, not computing.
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
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(nproc)" "${only[@]}"
