#!/usr/bin/env bash
# The window's main job against quillon-prog's on the same image, run in turns so
# that both see the same load:
#   window: scripts/run.sh IMAGE as a user starts it (its own simulator, the
#           window offscreen, Connect and Start pressed by the program)
#   cli:    quillon-sim started and waited for, quillon-prog -P IMAGE, the
#           simulator stopped (what the window job does around its program)
# Both leave the chip holding the image (checked). Prints each run's seconds, the
# medians and their ratio (goal: window/cli <= 1.15 at 512 KiB), then the
# window's peak memory in one more run (goal: at most 60 MB). On a machine
# that others load, the seconds wander with the load: each run's CPU seconds (all
# its processes, the simulator's included) and their medians' ratio are printed
# beside them.
#   bench/window_vs_cli.sh [KIB] [ROUNDS] [SERIES]   (defaults 512, 9, Sylvex; build first)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$here/build}
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
kib=${1:-512}
rounds=${2:-9}
chip=${3:-Sylvex}
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
head -c $((kib * 1024)) /dev/urandom >"$work/image.bin"
unset DISPLAY WAYLAND_DISPLAY

now() { date +%s.%N; }
# CPU seconds of this shell's ended children (user and system); read with the
# shell's own read, since a command substitution's shell would count its own.
hz=$(getconf CLK_TCK)
cpu_ticks() {
  local -a f
  read -r -a f </proc/$$/stat
  # The fields after the command name's closing parenthesis: cutime and cstime
  # are the 16th and 17th of the whole line.
  local i=0
  while [[ ${f[i]} != *')' ]]; do i=$((i + 1)); done
  echo $((f[i + 14] + f[i + 15]))
}

window_run() {
  QUILLON_RUN_NO_BUILD=1 QUILLON_BUILD_DIR="$build" QUILLON_RUN_OUTPUT="$work/window" QUILLON_RUN_CHIP="$chip" \
    "$here/scripts/run.sh" "$work/image.bin" >"$work/window.log" 2>&1 || { cat "$work/window.log" >&2; return 1; }
  cmp -s -n $((kib * 1024)) "$work/window/chip-flash.bin" "$work/image.bin" || { echo "window: chip differs" >&2; return 1; }
}

cli_run() {
  local dir="$work/cli" dump="$work/cli-aprom.bin"
  rm -rf "$dir" "$dump"
  mkdir -p "$dir"
  mkfifo "$dir/out"
  "$build/quillon-sim" --folder "$dir/varrow" --adapter "varrow,chip=$chip,id=$(printf '78%06X' "$$")" \
    --dump "varrow,APROM,$dump" >"$dir/out" 2>"$dir/err" &
  sim_pid=$!
  exec 3<"$dir/out"
  [ "$(timeout 30 head -n 1 <&3 || true)" = ready ] || { cat "$dir/err" >&2; return 1; }
  QUILLON_SIM="$dir/varrow" "$build/quillon-prog" --family "$chip" -P "$work/image.bin" >"$work/cli.log" 2>&1 3<&- ||
    { cat "$work/cli.log" >&2; return 1; }
  kill "$sim_pid"
  wait "$sim_pid" || true
  sim_pid=""
  exec 3<&-
  cmp -s -n $((kib * 1024)) "$dump" "$work/image.bin" || { echo "cli: chip differs" >&2; return 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/window.times"
: >"$work/cli.times"
: >"$work/window.cpu"
: >"$work/cli.cpu"
for ((i = 1; i <= rounds; ++i)); do
  t0=$(now)
  u0=$(cpu_ticks)
  window_run
  t1=$(now)
  u1=$(cpu_ticks)
  cli_run
  t2=$(now)
  u2=$(cpu_ticks)
  w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  c=$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')
  wu=$(awk -v a="$u0" -v b="$u1" -v hz="$hz" 'BEGIN { print (b - a) / hz }')
  cu=$(awk -v a="$u1" -v b="$u2" -v hz="$hz" 'BEGIN { print (b - a) / hz }')
  echo "$w" >>"$work/window.times"
  echo "$c" >>"$work/cli.times"
  echo "$wu" >>"$work/window.cpu"
  echo "$cu" >>"$work/cli.cpu"
  printf 'round %d: window %.3f s (CPU %.2f s), cli %.3f s (CPU %.2f s)\n' "$i" "$w" "$wu" "$c" "$cu"
done
mw=$(median <"$work/window.times")
mc=$(median <"$work/cli.times")
mwu=$(median <"$work/window.cpu")
mcu=$(median <"$work/cli.cpu")
printf '%s %d KiB, medians of %d: window %.3f s, cli %.3f s, window/cli %.2f (goal <= 1.15); load: %s\n' \
  "$chip" "$kib" "$rounds" "$mw" "$mc" "$(awk -v a="$mw" -v b="$mc" 'BEGIN { print a / b }')" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'CPU medians: window %.2f s, cli %.2f s, window/cli %.2f\n' "$mwu" "$mcu" "$(awk -v a="$mwu" -v b="$mcu" 'BEGIN { print a / b }')"

# The window's peak memory, in one more run apart from the timed ones (the
# measuring process in between would cost each run its start): the program is
# started through GNU time from a folder that has the build's files and a
# quillon of its own.
if [ -x /usr/bin/time ]; then
  shim="$work/build"
  mkdir "$shim"
  for f in "$build"/*; do ln -s "$f" "$shim/"; done
  rm "$shim/quillon"
  printf '#!/bin/sh\nexec /usr/bin/time -f %%M -o "%s" "%s" "$@"\n' "$work/window.rss" "$build/quillon" >"$shim/quillon"
  chmod +x "$shim/quillon"
  build_was=$build
  build=$shim
  window_run
  build=$build_was
  printf "window's peak memory: %.1f MB (goal <= 60 MB)\n" "$(awk '{ v = $1 } END { print v / 1024 }' "$work/window.rss")"
else
  echo "window's peak memory: not measured (no /usr/bin/time)"
fi
