#!/bin/sh
# Builds the program and the adapter simulator, starts a simulated Varrow adapter
# with a chip in a private folder, and starts the program against it. Arguments go
# to the program (for example: scripts/run.sh /skip /chip Sylvex).
#
#   QUILLON_RUN_CHIP   the simulated chip (default Sylvex; see build/quillon-sim)
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY) the program runs
# offscreen: it saves its first window as an image, prints where, and ends.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quillon quillon-sim

chip=${QUILLON_RUN_CHIP:-Sylvex}
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-run.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$run_dir"
}
trap cleanup EXIT INT TERM

# The simulated adapter; the program finds it through QUILLON_SIM.
build/quillon-sim --folder "$run_dir/varrow" --adapter "varrow,chip=$chip" >"$run_dir/sim.out" 2>"$run_dir/sim.err" &
sim_pid=$!
tries=0
until grep -q ready "$run_dir/sim.out" 2>/dev/null; do
  if ! kill -0 "$sim_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
    echo "the adapter simulator did not start:" >&2
    cat "$run_dir/sim.err" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
export QUILLON_SIM="$run_dir/varrow"
echo "simulated adapter with a $chip chip in $QUILLON_SIM"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export QUILLON_SCREENSHOT="${QUILLON_SCREENSHOT:-$root/build/test-output/run/quillon.png}"
  echo "no display: the program runs offscreen and saves its first window"
fi
build/quillon "$@"
