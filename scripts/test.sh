#!/bin/sh
# Checks the layout of every source, then builds everything and runs the tests
# three times: a normal build (warnings are errors there), the
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the suites whose code
# runs on several threads under ThreadSanitizer (scripts/tsan.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
jobs=$(nproc)

scripts/format.sh --check || { echo "these sources are not laid out by .clang-format: run scripts/format.sh" >&2; exit 1; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

scripts/tsan.sh
