#!/usr/bin/env bash
# Every speed goal of the main job, measured side by side: each round runs each
# measurement once, one after the other, so that all of them see the same load;
# the figures are the medians over the rounds, with their spread (lowest–highest).
#
#   bench/speed_goals.sh BUILD [--baseline BASE_BUILD] [--rounds N] [--kib K] [--series S]
#
# BUILD is a configured and built build folder; nothing is built here. It needs
#   quillon quillon-prog quillon-sim bench_headless_job bench_sim_core_store
# (ninja -C BUILD quillon quillon-prog quillon-sim bench_headless_job bench_sim_core_store).
# BASE_BUILD is a build folder of the commit the core figure is compared with,
# with quillon-prog and quillon-sim built; without it that goal is not judged.
#
# The goals (each printed with its figure, its limit and whether it holds):
#  1. window/cli: the window's K KiB main job started as a user starts it
#     (scripts/run.sh with its own simulator, offscreen) over quillon-sim started
#     and waited for + quillon-prog -P on the same image; at most 1.15. Judged on
#     the median of each round's ratio (both runs of a round see the same load).
#  2. prog/floor: quillon-prog -P of 512 KiB after connect over its floor (link
#     bytes over the link's throughput + the emulated core's own flash work,
#     measured in the same run by bench_headless_job); at most 1.10.
#  3. core/baseline: the processor time of the simulated chip's core thread from
#     "connected" to the job's end (erase, program, verify) per KiB, this build
#     over the baseline's, measured the same way from outside for both (the
#     busiest thread of quillon-sim, from the kernel's per-thread run time); at
#     most 0.67 (down by a third). Processor time, not wall time: the machine's
#     other work changes it least.
#  4. store share: what a store costs the core by where it lands (in the 1 KiB
#     page its code was translated from, or apart), as the share of a storing
#     loop's time (bench_sim_core_store); shown, no limit.
#  5. deps: the dependency check scripts/deps.sh, as run.sh runs it before every
#     build; at most 0.3 s.
# Other work on the machine moves every figure: the load average is printed at
# the start and the end. Defaults: 7 rounds, 512 KiB, Sylvex. About 15 s a round
# on an idle machine. Exits with 0 when every judged goal holds, 1 when one does
# not or a run failed (its output says which), 2 when used wrongly.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '5,6p' "$0" | sed 's/^# *//' >&2
  exit 2
}
build="" base="" rounds=7 kib=512 chip=Sylvex
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) base=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --kib) kib=${2:?}; shift 2 ;;
    --series) chip=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) [ -z "$build" ] || usage; build=$1; shift ;;
  esac
done
[ -n "$build" ] || usage
abs() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
build=$(abs "$build")
[ -z "$base" ] || base=$(abs "$base")
need() {
  local dir=$1 missing=""
  shift
  for t in "$@"; do [ -x "$dir/$t" ] || missing+=" $t"; done
  if [ -n "$missing" ]; then
    echo "$dir lacks:$missing (build them: ninja -C $dir$missing)" >&2
    exit 2
  fi
}
need "$build" quillon quillon-prog quillon-sim bench_headless_job bench_sim_core_store
[ -z "$base" ] || need "$base" quillon-prog quillon-sim

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
unset DISPLAY WAYLAND_DISPLAY
head -c $((kib * 1024)) /dev/urandom >"$work/image.bin"

# Processor seconds (user and system) of this shell's ended children, read with the
# shell's own read (a command substitution's shell would count its own): the
# window and cli runs' processor time, which other work on the machine moves less
# than their wall time, is printed beside it.
hz=$(getconf CLK_TCK)
cpu_ticks() {
  local -a f
  read -r -a f </proc/$$/stat
  # cutime and cstime: the 16th and 17th fields, counted from the command name's end.
  local i=0
  while [[ ${f[i]} != *')' ]]; do i=$((i + 1)); done
  ticks=$((f[i + 14] + f[i + 15]))
}
# Seconds as the shell keeps them (no process started to read the clock).
now() { echo "${EPOCHREALTIME/,/.}"; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0) ? a / b : 0 }'; }

# The simulator of build $1 with the series' chip; its APROM is written to $2 when it ends.
start_sim() {
  local b=$1 dump=$2 dir=$3
  rm -rf "$dir" "$dump"
  mkdir -p "$dir"
  mkfifo "$dir/out"
  "$b/quillon-sim" --folder "$dir/varrow" --adapter "varrow,chip=$chip,id=$(printf '79%06X' "$$")" \
    --dump "varrow,APROM,$dump" >"$dir/out" 2>"$dir/err" &
  sim_pid=$!
  exec 3<"$dir/out"
  local line=""
  IFS= read -r -t 30 line <&3 || true
  [ "$line" = ready ] || { echo "quillon-sim of $b did not start:" >&2; cat "$dir/err" >&2; exit 1; }
}
stop_sim() {
  kill "$sim_pid"
  wait "$sim_pid" || true
  sim_pid=""
  exec 3<&-
}
chip_holds_image() {
  cmp -s -n $((kib * 1024)) "$1" "$work/image.bin" || { echo "$2: the chip does not hold the image" >&2; exit 1; }
}

# 1. The window's job and the command line's, both with their simulator.
window_run() {
  QUILLON_RUN_NO_BUILD=1 QUILLON_BUILD_DIR="$build" QUILLON_RUN_OUTPUT="$work/window" QUILLON_RUN_CHIP="$chip" \
    "$here/scripts/run.sh" "$work/image.bin" >"$work/window.log" 2>&1 || { cat "$work/window.log" >&2; exit 1; }
  chip_holds_image "$work/window/chip-flash.bin" window
}
cli_run() {
  start_sim "$build" "$work/cli-aprom.bin" "$work/cli"
  XDG_CONFIG_HOME="$work/cli/config" QUILLON_SIM="$work/cli/varrow" \
    "$build/quillon-prog" --family "$chip" -P "$work/image.bin" >"$work/cli.log" 2>&1 3<&- ||
    { cat "$work/cli.log" >&2; exit 1; }
  stop_sim
  chip_holds_image "$work/cli-aprom.bin" cli
}

# 3. Each thread of the simulator with its run time in nanoseconds.
thread_times() {
  local t ns
  for t in /proc/"$sim_pid"/task/*; do
    read -r ns _ <"$t/schedstat" 2>/dev/null && echo "${t##*/} $ns"
  done
}
# Microseconds of the core thread per KiB from "connected" to the end, for build $1
# (in core_us).
core_run() {
  local b=$1 name=$2
  start_sim "$b" "$work/$name-aprom.bin" "$work/$name"
  : >"$work/$name/at-connect"
  XDG_CONFIG_HOME="$work/$name/config" QUILLON_SIM="$work/$name/varrow" \
    "$b/quillon-prog" --family "$chip" -P "$work/image.bin" 2>&1 >/dev/null 3<&- |
    while IFS= read -r line; do
      case "$line" in *": connected:"*) thread_times >"$work/$name/at-connect" ;; esac
      printf '%s\n' "$line"
    done >"$work/$name.log" || { cat "$work/$name.log" >&2; exit 1; }
  thread_times >"$work/$name/at-end"
  stop_sim
  chip_holds_image "$work/$name-aprom.bin" "$name"
  [ -s "$work/$name/at-connect" ] || { echo "$name: no connected line from quillon-prog" >&2; exit 1; }
  core_us=$(awk -v kib="$kib" 'NR == FNR { at[$1] = $2; next }
    ($1 in at) && $2 - at[$1] > most { most = $2 - at[$1] }
    END { printf "%.1f", most / 1000 / kib }' "$work/$name/at-connect" "$work/$name/at-end")
}

# A counter of a benchmark's JSON output: $1 the file, $2 the benchmark's name start, $3 the counter.
counter() {
  awk -v bm="$2" -v key="\"$3\":" '
    $1 == "\"name\":" { inside = index($2, "\"" bm) == 1 }
    inside && $1 == key { v = $2; sub(",", "", v); print v; exit }' "$1"
}

# 2. quillon-prog's own code on the in-process link, with its floor (in floor_ratio
# and floor_core_us).
floor_run() {
  "$build/bench_headless_job" --benchmark_filter='BM_HeadlessJob/KiB:512/' --benchmark_format=json \
    >"$work/headless.json" 2>"$work/headless.err" || { cat "$work/headless.err" >&2; exit 1; }
  floor_ratio=$(counter "$work/headless.json" BM_HeadlessJob/KiB:512 after_connect_vs_floor)
  floor_core_us=$(counter "$work/headless.json" BM_HeadlessJob/KiB:512 core_cpu_us_per_KiB)
  if [ -z "$floor_ratio" ] || [ -z "$floor_core_us" ]; then
    echo "bench_headless_job gave no figure:" >&2
    cat "$work/headless.json" "$work/headless.err" >&2
    exit 1
  fi
}

# 4. Stores by where they land (in store_in and store_apart).
store_run() {
  "$build/bench_sim_core_store" --benchmark_format=json --benchmark_min_time=0.2 >"$work/store.json" \
    2>"$work/store.err" || { cat "$work/store.err" >&2; exit 1; }
  store_in=$(counter "$work/store.json" BM_StoreIntoCodePage store_check_share)
  store_apart=$(counter "$work/store.json" BM_StorePageApart store_check_share)
  if [ -z "$store_in" ] || [ -z "$store_apart" ]; then echo "bench_sim_core_store gave no figure" >&2; exit 1; fi
}

# 5. The dependency check as run.sh runs it (seconds in deps_s).
deps_run() {
  local t0 t1
  t0=$(now)
  "$here/scripts/deps.sh" >/dev/null
  t1=$(now)
  deps_s=$(sub "$t0" "$t1")
}

declare -A series
add() { series[$1]+="$2 "; }
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
printf 'speed goals: %s %d KiB, %d rounds, build %s%s; load at start %s\n' "$chip" "$kib" "$rounds" "$build" \
  "${base:+, baseline $base}" "$load_start"
for ((i = 1; i <= rounds; ++i)); do
  # The pairs change order every round, so neither side always runs first.
  if ((i % 2)); then
    cpu_ticks; u0=$ticks; t0=$(now); window_run; t1=$(now); cpu_ticks; u1=$ticks; cli_run; t2=$(now); cpu_ticks; u2=$ticks
    w=$(sub "$t0" "$t1") c=$(sub "$t1" "$t2") wu=$(div $((u1 - u0)) "$hz") cu=$(div $((u2 - u1)) "$hz")
  else
    cpu_ticks; u0=$ticks; t0=$(now); cli_run; t1=$(now); cpu_ticks; u1=$ticks; window_run; t2=$(now); cpu_ticks; u2=$ticks
    c=$(sub "$t0" "$t1") w=$(sub "$t1" "$t2") cu=$(div $((u1 - u0)) "$hz") wu=$(div $((u2 - u1)) "$hz")
  fi
  add window "$w"; add cli "$c"; add window_cli "$(div "$w" "$c")"
  add window_cpu "$wu"; add cli_cpu "$cu"; add window_cli_cpu "$(div "$wu" "$cu")"
  floor_run
  add floor "$floor_ratio"; add core_bench "$floor_core_us"
  core_line=""
  if [ -n "$base" ]; then
    if ((i % 2)); then
      core_run "$build" current; cur=$core_us; core_run "$base" baseline; old=$core_us
    else
      core_run "$base" baseline; old=$core_us; core_run "$build" current; cur=$core_us
    fi
    add core "$cur"; add core_base "$old"; add core_ratio "$(div "$cur" "$old")"
    core_line=$(printf ', core %s vs baseline %s us/KiB' "$cur" "$old")
  else
    core_run "$build" current
    cur=$core_us
    add core "$cur"
    core_line=$(printf ', core %s us/KiB' "$cur")
  fi
  store_run
  add store_in "$store_in"; add store_apart "$store_apart"
  deps_run
  add deps "$deps_s"
  printf 'round %d: window %.3f s, cli %.3f s, prog/floor %.3f%s, deps %.3f s; load %s\n' "$i" "$w" "$c" \
    "$floor_ratio" "$core_line" "$deps_s" "$(cut -d' ' -f1 /proc/loadavg)"
done

# The median and the spread of a series: "median lowest highest".
stats() {
  tr ' ' '\n' <<<"${series[$1]}" | awk 'NF' | sort -g |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
judge() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "holds" : "does not hold" }'; }
verdicts=""
goal() {
  local name=$1 key=$2 limit=$3 unit=$4 m lo hi verdict
  read -r m lo hi < <(stats "$key")
  verdict=$(judge "$m" "$limit")
  verdicts+="$verdict"$'\n'
  printf '%-15s %8.3f%s (spread %.3f-%.3f)  limit %s%s  %s\n' "$name" "$m" "$unit" "$lo" "$hi" "$limit" "$unit" "$verdict"
}
echo
echo "medians of $rounds rounds (spread: lowest-highest)"
read -r mw lw hw < <(stats window)
read -r mc lc hc < <(stats cli)
printf '  window job %.3f s (%.3f-%.3f), quillon-sim + quillon-prog -P %.3f s (%.3f-%.3f)\n' "$mw" "$lw" "$hw" "$mc" "$lc" "$hc"
read -r mw lw hw < <(stats window_cpu)
read -r mc lc hc < <(stats cli_cpu)
read -r mr lr hr < <(stats window_cli_cpu)
printf '  their processor time: window %.2f s (%.2f-%.2f), cli %.2f s (%.2f-%.2f), window/cli %.3f (%.3f-%.3f)\n' \
  "$mw" "$lw" "$hw" "$mc" "$lc" "$hc" "$mr" "$lr" "$hr"
read -r mb lb hb < <(stats core_bench)
printf '  emulated core after connect (bench_headless_job, in process) %.1f us/KiB (%.1f-%.1f)\n' "$mb" "$lb" "$hb"
if [ -n "$base" ]; then
  read -r mo lo ho < <(stats core_base)
  read -r mn ln hn < <(stats core)
  printf '  emulated core after connect (from outside): this build %.1f us/KiB (%.1f-%.1f), baseline %.1f (%.1f-%.1f)\n' \
    "$mn" "$ln" "$hn" "$mo" "$lo" "$ho"
fi
echo
goal "window/cli" window_cli 1.15 ""
goal "prog/floor" floor 1.10 ""
if [ -n "$base" ]; then
  goal "core/baseline" core_ratio 0.67 ""
else
  read -r mn ln hn < <(stats core)
  printf '%-15s %8.1f us/KiB (spread %.1f-%.1f)  limit 0.67 of a baseline  not judged: no --baseline\n' \
    "core" "$mn" "$ln" "$hn"
fi
read -r si li hi < <(stats store_in)
read -r sa la ha < <(stats store_apart)
printf '%-15s in the code page %.2f (%.2f-%.2f), a page apart %.2f (%.2f-%.2f) of a storing loop  shown, no limit\n' \
  "store share" "$si" "$li" "$hi" "$sa" "$la" "$ha"
goal "deps" deps 0.3 " s"
echo
printf 'load at start %s, at end %s (on %s processors)\n' "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
if grep -q 'does not hold' <<<"$verdicts"; then exit 1; fi
