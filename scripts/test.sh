#!/bin/sh
# Checks the layout of every source, then builds and tests in three stages: the
# normal build of everything but the test suites (warnings are errors; the main
# job's own build folder and options), the AddressSanitizer +
# UndefinedBehaviorSanitizer build, which builds and runs every test suite, and
# the suites whose code runs on several threads under ThreadSanitizer
# (scripts/tsan.sh), built while the sanitizer tests run. Ends with each
# stage's time and the total.
#
# Every test runs once, under the address and undefined-behaviour checks: a
# second, unchecked run of the suites would add about a third to the command's
# time. The normal build's suites are there for quick runs by hand
# (ninja -C build SUITE_tests, ctest --test-dir build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/scripts/build_options.sh"
jobs=$(nproc)

started=$(date +%s)
stage_started=$started
times=""
# Each stage's time is printed as it ends (a log cut short still has the
# stages before) and again in the summary at the end.
stage_done() {
  now=$(date +%s)
  line=$(printf '  %-44s %3d:%02d' "$1" $(((now - stage_started) / 60)) $(((now - stage_started) % 60)))
  printf 'stage done (min:s):%s\n' "$line"
  times="$times$line
"
  stage_started=$now
}
tsan_build=""
report() {
  status=$?
  if [ -n "$tsan_build" ]; then kill -- "-$tsan_build" 2>/dev/null || true; fi
  now=$(date +%s)
  printf '\nstage times (min:s):\n%s' "$times"
  printf '  %-44s %3d:%02d%s\n' "total" $(((now - started) / 60)) $(((now - started) % 60)) \
    "$([ "$status" -eq 0 ] || echo " (failed)")"
}
trap report EXIT

scripts/deps.sh
scripts/format.sh --check || { echo "these sources are not laid out by .clang-format: run scripts/format.sh" >&2; exit 1; }
stage_done "dependencies and layout check"

# shellcheck disable=SC2086
cmake -S . -B build $normal_build_options
cmake --build build -j "$jobs" --target programs
stage_done "normal build (all but the test suites)"

# The target images are the cross compiler's alone: the sanitizer builds take
# them from the normal build instead of building them again.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF \
  -DQUILLON_TESTS_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUILLON_TARGET_IMAGES_FROM="$root/build"
cmake --build build-asan -j "$jobs"
stage_done "AddressSanitizer+UBSan build"
# A shard spends much of its time waiting, not computing: on the programs and
# simulators it starts, on the locks the adapters are claimed under, on the
# threads of a job. Twice as many shards as processors keep the processors busy
# (on two processors a shard of the command-line suites took about twice its
# processor time).
# The ThreadSanitizer build goes on beside them at the lowest priority, on the
# processor time the waiting shards leave: it takes none from a test that is
# running, so no test's waits get tighter for it.
mkdir -p build-tsan
setsid nice -n 19 scripts/tsan.sh build >build-tsan/beside.log 2>&1 &
tsan_build=$!
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
  ctest --test-dir build-asan -j "$((jobs * 2))" --output-on-failure
stage_done "AddressSanitizer+UBSan tests"

if ! wait "$tsan_build"; then
  tsan_build=""
  cat build-tsan/beside.log >&2
  echo "the ThreadSanitizer build failed" >&2
  exit 1
fi
tsan_build=""
stage_done "ThreadSanitizer build (the rest of it)"
scripts/tsan.sh test
stage_done "ThreadSanitizer tests"
