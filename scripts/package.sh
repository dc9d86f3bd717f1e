#!/usr/bin/env bash
# Build the Debian package (cpack) from the build folder. Usage: scripts/package.sh
# Prints the package's path on its last line; install it with
# apt-get install ./build/package/gasbench_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
dir=$(bash scripts/build.sh gasbench gasbench-sim gasbench-cli icon_pngs | tail -n 1)
rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB -B package >&2)
ls "$dir"/package/gasbench_*.deb
