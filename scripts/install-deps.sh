#!/usr/bin/env bash
# Debian packages for building, running and testing gasbench (run as root).
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache mold
  qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  libqt6sql6-sqlite libqt6sql6-psql libpq-dev postgresql poppler-utils
  qt6-qpa-plugins
  fonts-wqy-microhei
  xvfb xauth x11-apps imagemagick
  nlohmann-json3-dev libcli11-dev
  mbpoll libmodbus-dev socat jq
  librsvg2-bin desktop-file-utils appstream groff-base bash-completion
  dpkg-dev file
  libbenchmark-dev linux-perf
  clang-14 libclang-rt-14-dev
  clang-format clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
