#!/usr/bin/env bash
# Where a build folder's compile time went, from ninja's own log: seconds per
# target folder (libraries and test suites), the slowest translation units and
# the total, which is about the build's time on one processor. With --inline,
# also the inline code compiled again and again: functions that several object
# files each generate (implicit copies and moves of large records, library
# templates), by bytes of code summed over the copies. Run it after a build
# from scratch (a build that compiled only a few files shows only those):
#   bench/compile_cost.sh [BUILD_DIR] [--inline] [TOP]   (defaults build-asan, 25)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-asan
inline=0
top=25
for arg in "$@"; do
  case "$arg" in
    --inline) inline=1 ;;
    [0-9]*) top=$arg ;;
    *) build=$arg ;;
  esac
done
log=$build/.ninja_log
[ -f "$log" ] || { echo "no $log: build first" >&2; exit 1; }

# The log keeps every build's lines: the last line of each output counts.
awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { ms[$4] = $2 - $1 } END { for (o in ms) printf "%.1f\t%s\n", ms[o] / 1000, o }' "$log" |
  sort -rn >"${TMPDIR:-/tmp}/compile_cost.$$"
trap 'rm -f "${TMPDIR:-/tmp}/compile_cost.$$"' EXIT
units=${TMPDIR:-/tmp}/compile_cost.$$

echo "seconds per target folder (translation units):"
awk -F'\t' '{ t = $2; sub(/\/CMakeFiles\/.*/, "", t); s[t] += $1; n[t]++ }
  END { for (t in s) printf "%8.1f  %3d  %s\n", s[t], n[t], t }' "$units" | sort -rn | head -n "$top"
echo
echo "slowest translation units (seconds):"
head -n "$top" "$units" | awk -F'\t' '{ printf "%8.1f  %s\n", $1, $2 }'
echo
awk -F'\t' '{ s += $1; n++ } END { printf "total: %.0f s in %d translation units\n", s, n }' "$units"

if [ "$inline" = 1 ]; then
  echo
  echo "inline code generated in several object files (bytes of all copies, copies, function):"
  cut -f2 "$units" | (cd "$build" && xargs nm -S --defined-only 2>/dev/null) |
    awk 'NF >= 4 && $3 == "W" { size = 0; hex = toupper($2)
           for (i = 1; i <= length(hex); i++) size = size * 16 + index("0123456789ABCDEF", substr(hex, i, 1)) - 1
           name = $4; for (i = 5; i <= NF; i++) name = name " " $i
           bytes[name] += size; copies[name]++ }
         END { for (f in bytes) if (copies[f] > 1) printf "%d\t%d\t%s\n", bytes[f], copies[f], f }' |
    sort -rn >"$units.inline"
  head -n "$top" "$units.inline" | c++filt | cut -c1-200
  awk -F'\t' '{ dup += $1 - $1 / $2 } END { printf "all but one copy of each, summed: %.1f MB\n", dup / 1e6 }' "$units.inline"
  rm -f "$units.inline"
fi
