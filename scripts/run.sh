#!/bin/sh
# Builds the program and the adapter simulator, starts a simulated Varrow adapter
# with a chip in a private folder, and starts the program against it. Arguments go
# to the program (for example: scripts/run.sh /skip /chip Sylvex).
#
#   QUILLON_RUN_CHIP   the simulated chip (default Sylvex; see build/quillon-sim)
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY) the program runs
# offscreen: it saves its first window as an image, prints where, and ends.
#
#   scripts/run.sh [FILE]   (FILE an image: .hex, .bin; default the sample image)
#
# opens the Sylvex dialog on a simulated Sylvex chip with FILE chosen for APROM.
# Without a display it presses Connect and Start as a user would, prints the
# progress and result texts, and ends with "chip flash: PATH" (the simulated
# chip's APROM as the simulator holds it) and "screenshot: PATH"; the exit
# status is 0 only when the program reported success.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quillon quillon-sim

image=""
case "${1:-}" in
  ""|/*|-*) if [ -z "${1:-}" ]; then image="$root/resources/samples/blinky.hex"; fi ;;
  *) image=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); shift ;;
esac
case "${1:-}" in /*|-*) image="" ;; esac
if [ -n "$image" ] && [ ! -f "$image" ]; then
  echo "no such image file: $image" >&2
  exit 2
fi

chip=${QUILLON_RUN_CHIP:-Sylvex}
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-run.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$run_dir"
}
trap cleanup EXIT INT TERM

# The simulated adapter; the program finds it through QUILLON_SIM. With an image
# the chip is the catalogue's Sylvex part, and its APROM is written out when the
# simulator ends.
out_dir="$root/build/test-output/run"
mkdir -p "$out_dir"
if [ -n "$image" ]; then
  rm -f "$out_dir/chip-aprom.bin"
  build/quillon-sim --folder "$run_dir/varrow" --adapter "varrow,part=Sylvex" \
    --dump "varrow,APROM,$out_dir/chip-aprom.bin" >"$run_dir/sim.out" 2>"$run_dir/sim.err" &
else
  build/quillon-sim --folder "$run_dir/varrow" --adapter "varrow,chip=$chip" >"$run_dir/sim.out" 2>"$run_dir/sim.err" &
fi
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

if [ -z "$image" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    export QUILLON_SCREENSHOT="${QUILLON_SCREENSHOT:-$out_dir/quillon.png}"
    echo "no display: the program runs offscreen and saves its first window"
  fi
  build/quillon "$@"
  exit $?
fi

# A private configuration: the default one with the image chosen for APROM and
# erase, program and verify on.
export XDG_CONFIG_HOME="$run_dir/config"
mkdir -p "$XDG_CONFIG_HOME/quillon"
escaped=$(printf '%s' "$image" | sed 's/[\\&|]/\\&/g')
sed -e "s|^axmoor_file_aprom = .*|axmoor_file_aprom = [==[$escaped]==]|" \
    -e "s|^axmoor_program_aprom = .*|axmoor_program_aprom = true|" \
    -e "s|^axmoor_program_option_erase = .*|axmoor_program_option_erase = true|" \
    -e "s|^axmoor_program_option_write = .*|axmoor_program_option_write = true|" \
    -e "s|^axmoor_program_option_verify = .*|axmoor_program_option_verify = true|" \
    "$root/config/ostrelICP-8017.lua" >"$XDG_CONFIG_HOME/quillon/ostrelICP.lua"
echo "APROM image: $image"

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export QUILLON_PROGRAM_SCREENSHOT="$root/build/test-output/screenshots/sylvex_programmed.png"
  build/quillon /skip /chip Sylvex "$@" >"$run_dir/program.out" 2>&1 || status=$?
  grep -v '^screenshot: ' "$run_dir/program.out" || true
  grep -qx "message: Programming flash, OK!" "$run_dir/program.out" || status=1
else
  build/quillon /skip /chip Sylvex "$@" || status=$?
fi
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
if [ -f "$out_dir/chip-aprom.bin" ]; then
  echo "chip flash: $out_dir/chip-aprom.bin"
  grep '^screenshot: ' "$run_dir/program.out" 2>/dev/null || true
else
  echo "the simulator wrote no chip flash" >&2
  status=1
fi
exit $status
