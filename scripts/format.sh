#!/bin/sh
# Lays out every tracked C and C++ source with .clang-format.
# --check: change nothing, list the files that differ and exit 1 if any do.
set -eu
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$formatter" ] || { echo "clang-format is not installed (Debian: clang-format)" >&2; exit 2; }
files=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = "--check" ]; then
  bad=0
  for f in $files; do
    if ! "$formatter" --style=file "$f" | cmp -s "$f" -; then echo "$f"; bad=1; fi
  done
  exit $bad
fi
printf '%s\n' $files | xargs -P "$(nproc)" -n 20 "$formatter" --style=file -i
