#!/usr/bin/env bash
# The headless main job's peak memory and time at a small and a large image:
# the large job should stay within 1.2 times the small one's memory, since the
# views hold the images, not their hex text.
#   bench/job_memory.sh [SERIES]     (default Sylvex; build first)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$here/build}
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
chip=${1:-Sylvex}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run.sh with the program under /usr/bin/time, which reports its peak memory. The
# copy lives in the temporary folder (as scripts/run.sh there: run.sh finds the
# repository as its folder's parent, and with QUILLON_RUN_NO_BUILD and the build
# folder given it needs nothing else from there).
mkdir -p "$work/scripts"
sed 's#"\$build/quillon" /skip#/usr/bin/time -f "peak %M KB, %e s" "$build/quillon" /skip#' "$here/scripts/run.sh" \
  >"$work/scripts/run.sh"
chmod +x "$work/scripts/run.sh"
declare -A peak
for kib in 16 512; do
  head -c $((kib * 1024)) /dev/urandom >"$work/image.bin"
  line=$(QUILLON_RUN_NO_BUILD=1 QUILLON_BUILD_DIR="$build" QUILLON_RUN_OUTPUT="$work/out" QUILLON_RUN_CHIP="$chip" \
    "$work/scripts/run.sh" "$work/image.bin" 2>&1 | grep '^peak ')
  cmp -s -n $((kib * 1024)) "$work/out/chip-flash.bin" "$work/image.bin" || { echo "$kib KiB: the chip does not hold the image" >&2; exit 1; }
  echo "$chip $kib KiB: $line"
  peak[$kib]=$(echo "$line" | awk '{print $2}')
done
echo "ratio 512/16 KiB: $(awk -v a="${peak[512]}" -v b="${peak[16]}" 'BEGIN{printf "%.2f", a/b}') (goal <= 1.20); load: $(cut -d' ' -f1-3 /proc/loadavg)"
