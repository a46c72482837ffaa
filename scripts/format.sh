#!/bin/sh
# Lays out every tracked C and C++ source with .clang-format.
# --check: change nothing; name the files that differ and fail if any does.
set -eu
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$formatter" ] || { echo "clang-format is not installed (Debian: clang-format-14)" >&2; exit 2; }
files=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = "--check" ]; then
  # Names each file that differs (with the first place) and fails if any does.
  printf '%s\n' $files | xargs -P "$(nproc)" -n 20 "$formatter" --style=file --dry-run -Werror --ferror-limit=1
  exit
fi
printf '%s\n' $files | xargs -P "$(nproc)" -n 20 "$formatter" --style=file -i
