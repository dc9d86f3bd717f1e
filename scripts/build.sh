#!/usr/bin/env bash
# Configure and build. Usage: scripts/build.sh [--sanitize] [target ...]
# Without targets everything is built. Prints the build folder on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
# Line tables only (-g1): a backtrace still names functions, files and lines,
# and the hundred test executables compile and link faster without the
# variables' and types' debug information (docs/performance.md). For a
# debugger's view of variables, configure a folder of your own with -g.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       -DGASBENCH_WERROR=ON)
if [[ "${1:-}" == "--sanitize" ]]; then
  shift
  dir=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DGASBENCH_WERROR=ON -DGASBENCH_SANITIZE=ON)
fi

# A second build of the same sources (the sanitizer build, a clean clone) reuses
# what the compiler made before.
flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR=$PWD
# The tests' sources include a precompiled Qt Core; ccache caches them only
# when told that the header's definitions and time stamps are its own.
export CCACHE_SLOPPINESS=pch_defines,time_macros

targets=()
for target in "$@"; do
  targets+=(--target "$target")
done

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
bash scripts/compile-commands.sh "$dir"  # a command per source for clang-tidy -p, not per batch
cmake --build "$dir" "${targets[@]}" >&2
echo "$dir"
