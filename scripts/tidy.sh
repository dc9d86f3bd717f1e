#!/usr/bin/env bash
# clang-tidy with the root .clang-tidy over every source file of src/, with
# the compile commands of a build folder. Fails on any finding.
# Usage: scripts/tidy.sh [build folder]   (default: build, configured as
# scripts/build.sh does when it is not there yet)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
if [[ ! -f "$dir/compile_commands.json" ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGASBENCH_WERROR=ON >/dev/null
fi
# The Qt folders' sources include what moc and uic make; nothing else is built.
cmake --build "$dir" --target gasbench_qt_autogen gasbench_qtserial_autogen >&2
bash scripts/compile-commands.sh "$dir"  # after CMake, which may write the file again

# Our own headers are seen through the build's include roots as well as in src/.
root=$(pwd)
build=$(cd "$dir" && pwd)
run-clang-tidy -quiet -p "$dir" -j "$(nproc)" \
  -header-filter="^($root/src/|$build/include/)" "^$root/src/.*\.cpp$"
