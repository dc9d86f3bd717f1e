# Sourced by the benchmarks written in shell, with the build folder as $1:
# `sim` and `cli` are its gasbench-sim and gasbench-cli, `work` a folder of
# the run's own that is also the port folder's XDG_CONFIG_HOME, and
# stop_sim stops the module started as `simpid`; both go at the end.
build=$(realpath "$1")
sim=$build/sim/gasbench-sim
cli=$build/src/cli/gasbench-cli

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work
simpid=
stop_sim() {
  [[ -n $simpid ]] || return 0
  kill "$simpid" 2>/dev/null || true
  wait "$simpid" 2>/dev/null || true
  simpid=
}
trap 'stop_sim; rm -rf "$work"' EXIT
