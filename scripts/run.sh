#!/usr/bin/env bash
# Install, build and start gasbench. When no COM1 is linked in the port folder,
# a simulated module is started on COM1 first (link a real adapter as COM1 to
# use it instead; see the README).
# Without a display the window opens on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
dir=$(bash scripts/build.sh gasbench gasbench-sim | tail -n 1)

ports="${XDG_CONFIG_HOME:-$HOME/.config}/gasbench/ports"
sim_pid=
cleanup() { [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [[ ! -e "$ports/COM1" ]]; then
  echo "No sensor linked as COM1: starting the simulated module on COM1." >&2
  "$dir/sim/gasbench-sim" --port 1 &
  sim_pid=$!
  for _ in $(seq 50); do [[ -e "$ports/COM1" ]] && break; sleep 0.1; done
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display: running the window on a virtual display (xvfb-run)." >&2
  xvfb-run -a "$dir/src/qt/gasbench"
else
  "$dir/src/qt/gasbench"
fi
