#!/bin/bash
# Builds the program, the adapter simulator and the files the program loads at
# run time (flash-algorithm images, adapter firmware images), starts a simulated
# Varrow adapter with a chip in a private folder, and starts the program against it.
#
#   scripts/run.sh [FILE] [SWITCHES...]   the main job (FILE: an image, .hex or .bin;
#                                         default the sample image, its binary
#                                         form when QUILLON_RUN_CHIP is set)
#   scripts/run.sh SWITCHES...            the program as usual (scripts/run.sh /skip /chip Sylvex)
#
#   QUILLON_RUN_CHIP    the chip series (as the chooser lists it without " Series",
#                       or a family name), or a catalogue part number (the window
#                       of its series on that part); letter case ignored; default
#                       Sylvex
#   QUILLON_BUILD_DIR   the build folder (default: build in the repository)
#   QUILLON_RUN_OUTPUT  where the job leaves the chip flash and the screenshot
#                       (default: test-output/run in the build folder)
#   QUILLON_RUN_NO_BUILD=1  use the build folder as it is (the tests do, from
#                       their own build)
#
# The main job opens the series' family window on the simulated chip of the
# series' default catalogue part, with FILE chosen for its main flash (APROM). A
# FILE is an existing file, absolute or relative to the current folder. With a
# display you press Connect and Start yourself; without one (neither DISPLAY nor
# WAYLAND_DISPLAY) the program runs offscreen, presses Connect and Start as a user
# would and prints the progress, the message texts and every question with
# the answer it got; a question only its user can answer ends the run. Once
# the program reported success the job prints "chip flash: PATH" (the chip's
# main flash, where the image went, as the simulator holds it) and
# "screenshot: PATH", and exits with 0; otherwise it says why and exits with
# another status.
#
# Without an image the program starts as usual; without a display it saves its
# first window as an image, prints where, and ends.
#
# Every process started costs tens of milliseconds on a busy machine, on every
# run: the script uses the shell's own commands where they do the same.
set -eu
here=$PWD
case "$0" in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH='' cd -- "$root"
root=$PWD
cd -- "$here"
build=${QUILLON_BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac

# The first argument is the image when it names a file; an argument that starts
# with '-', or with '/' and is one word (no further '/', no '.'), is a program
# switch; anything else is an image that is not there.
image=""
if [ $# -eq 0 ]; then
  # The sample's HEX form is linked at address 0; a series named by
  # QUILLON_RUN_CHIP may keep its main flash elsewhere, so it takes the binary
  # form, which goes at the start of the main flash wherever that lies.
  image="$root/resources/samples/blinky.hex"
  if [ -n "${QUILLON_RUN_CHIP:-}" ]; then image="$root/resources/samples/blinky.bin"; fi
else
  case "$1" in
    -*) ;;
    *)
      if [ -f "$1" ]; then
        case "$1" in /*) image=$1 ;; *) image="$here/$1" ;; esac
        shift
      else
        case "$1" in
          "" | /*/* | /*.* | [!/]*)
            if [ -e "$1" ]; then echo "not an image file: $1" >&2; else echo "no such image file: $1" >&2; fi
            exit 2 ;;
        esac
      fi ;;
  esac
fi

cd "$root"
if [ "${QUILLON_RUN_NO_BUILD:-0}" != 1 ]; then
  installed=$(mktemp "${TMPDIR:-/tmp}/quillon-deps.XXXXXX")
  QUILLON_DEPS_INSTALLED=$installed scripts/deps.sh || { rm -f "$installed"; exit 1; }
  # A build folder keeps its own build type. It is configured again only when
  # packages came just now (a cross compiler installed since is found); a
  # changed CMakeLists reconfigures by itself when the build runs.
  . "$root/scripts/build_options.sh"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$build" $normal_build_options >/dev/null
  elif [ -s "$installed" ] || [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" >/dev/null
  fi
  rm -f "$installed"
  # The program target brings the images and files it loads at run time. A
  # build with nothing to do says nothing; one with work shows its steps.
  set -o pipefail
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target quillon quillon-sim |
    { grep -v -e 'Re-checking globbed directories' -e '^ninja: no work to do\.$' || true; }
  set +o pipefail
fi

chip=${QUILLON_RUN_CHIP:-Sylvex}
out_dir=${QUILLON_RUN_OUTPUT:-$build/test-output/run}
case "$out_dir" in /*) ;; *) out_dir="$here/$out_dir" ;; esac
dump="$out_dir/chip-flash.bin"
shot="$out_dir/window.png"
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-run.XXXXXX")
sim_pid=""
program_pid=""
# Whether this run wrote the job's chip flash and screenshot: files there from an
# earlier run are removed at the end, never passed off as this run's.
dumped=false
shot_line=""
# Ends the simulator and reads what it said after "ready": "dumped FILE" once the
# chip flash is written.
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  # A stopped simulator (SIGSTOP, a debugger) takes the signal only once it
  # runs again. Its output ends when it does: what it says is read until then,
  # and one that stays silent for 5 s without ending is killed, so that a run
  # the program gave up on ends too.
  kill -CONT "$sim_pid" 2>/dev/null || true
  local said status=0
  while :; do
    said=""
    IFS= read -r -t 5 said <&3 || status=$?
    if [ "$said" = "dumped $dump" ]; then dumped=true; fi
    [ "$status" -eq 0 ] || break
  done
  if [ "$status" -gt 128 ]; then
    echo "the adapter simulator did not end; it is killed" >&2
    kill -KILL "$sim_pid" 2>/dev/null || true
  fi
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then stop_sim; fi
  local stale=()
  if [ -n "$image" ]; then
    $dumped || stale+=("$dump")
    [ -n "$shot_line" ] || stale+=("$shot")
  fi
  rm -rf "$run_dir" "${stale[@]}"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulated adapter; the program finds it through QUILLON_SIM. Its id is the
# run's own: programs claim adapters by id across processes, and runs side by
# side must not find each other's adapter in use. For the job the chip's main
# flash is written out when the simulator ends.
printf -v adapter 'varrow,chip=%s,id=77%06X' "$chip" "$$"
# The program makes its private configuration folder itself (see below).
[ -d "$out_dir" ] || mkdir -p "$out_dir"
# Every process started costs milliseconds: the simulator's output comes through a
# pipe of the shell's own. It says "ready" as its first line once its sockets
# exist; the pipe stays open while it runs, so what it says later never finds it
# closed.
start_sim() {
  local sim_args=(--folder "$run_dir/varrow" --adapter "$adapter")
  if [ -n "$image" ]; then sim_args+=(--dump "varrow,APROM,$dump"); fi
  exec 3< <("$build/quillon-sim" "${sim_args[@]}" 2>"$run_dir/sim.err")
  sim_pid=$!
}
export QUILLON_SIM="$run_dir/varrow"
# An end without the line (the simulator failed) or 30 s without it fails the run.
wait_for_sim() {
  local said=""
  IFS= read -r -t 30 said <&3 || true
  if [ "$said" != ready ]; then
    echo "the adapter simulator did not start:" >&2
    cat "$run_dir/sim.err" >&2
    exit 1
  fi
  echo "simulated adapter with a $chip chip in $QUILLON_SIM"
}

headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=true
  # A screen of a desktop's size: the offscreen one is 800 pixels high, and a
  # family window taller than its screen is fitted to it, its last lines cut
  # off in the screenshot.
  printf '{"screens":[{"name":"run","x":0,"y":0,"width":1920,"height":1200,"logicalDpi":96}]}\n' \
    >"$run_dir/screen.json"
  export QT_QPA_PLATFORM="offscreen:configfile=$run_dir/screen.json"
fi

if [ -z "$image" ]; then
  start_sim
  wait_for_sim
  if $headless; then
    export QUILLON_SCREENSHOT="${QUILLON_SCREENSHOT:-$out_dir/quillon.png}"
    echo "no display: the program runs offscreen and saves its first window"
  fi
  status=0
  "$build/quillon" "$@" 3<&- || status=$?
  exit $status
fi

# A private configuration: the program starts from its default one. The program
# chooses the image in the family window itself (QUILLON_PROGRAM_FILE).
export XDG_CONFIG_HOME="$run_dir/config"
export QUILLON_PROGRAM_FILE="$image"

status=0
if $headless; then
  export QUILLON_PROGRAM_SCREENSHOT="$shot"
  # The program starts first (it takes longer), the simulator beside it, and the
  # program's run presses Connect once the simulator is ready (the file
  # QUILLON_ADAPTER_READY names is there).
  export QUILLON_ADAPTER_READY="$run_dir/adapter.ready"
  "$build/quillon" /skip /chip "$chip" "$@" >"$run_dir/program.out" &
  program_pid=$!
  start_sim
  wait_for_sim
  : >"$QUILLON_ADAPTER_READY"
  wait "$program_pid" || status=$?
  program_pid=""
  # The program's output without its screenshot line (told at the end), and its
  # own word as well as its status.
  said_ok=false
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      "screenshot: "*) shot_line=$line ;;
      *)
        printf '%s\n' "$line"
        if [ "$line" = "message: Programming flash, OK!" ]; then said_ok=true; fi ;;
    esac
  done <"$run_dir/program.out"
  if [ "$status" -eq 0 ] && ! $said_ok; then status=1; fi
else
  start_sim
  wait_for_sim
  "$build/quillon" /skip /chip "$chip" "$@" 3<&- || status=$?
fi
stop_sim
if [ "$status" -ne 0 ]; then
  echo "the job failed (the program ended with status $status); the chip was not programmed as asked" >&2
  exit "$status"
fi
if ! $dumped; then
  echo "the simulator wrote no chip flash:" >&2
  cat "$run_dir/sim.err" >&2
  exit 1
fi
echo "chip flash: $dump"
if [ -n "$shot_line" ]; then printf '%s\n' "$shot_line"; fi
exit 0
