#!/bin/sh
# Checks the layout of every source, then builds and tests in stages, each
# printing its time as it ends and all of them at the end.
#
# How much runs under the sanitizers depends on the processors there are
# (QUILLON_TEST_LEVEL=full or quick chooses):
# - full, from 8 processors on: the normal build of everything but the test
#   suites (the main job's own build folder and options), the AddressSanitizer
#   + UndefinedBehaviorSanitizer build, which builds and runs every test suite,
#   and the suites whose code runs on several threads under ThreadSanitizer
#   (scripts/tsan.sh), built while the sanitizer tests run.
# - quick, below that: every test still runs once, but the command-line and
#   window sweeps over every series (the tests that program each chip of the
#   catalogue end to end, seven tenths of the sanitizer tests' processor time)
#   run in the normal build (their suites compiled beside the sanitizer tests), and ThreadSanitizer takes only the layers that own
#   threads without the flows and windows above them (the link, the
#   simulator, the emulated cores, the thread helpers): compiled under both
#   sanitizers, the flows and windows alone are more than two processors can
#   build in CI's time. The sanitizers still run over every other suite,
#   including each family's own window tests.
#
# Every test runs once: a second, unchecked run of the sanitizer suites would
# add about a third to the command's time. The normal build's suites are there
# for quick runs by hand (ninja -C build SUITE_tests, ctest --test-dir build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/scripts/build_options.sh"
jobs=$(nproc)
level=${QUILLON_TEST_LEVEL:-}
if [ -z "$level" ]; then
  if [ "$jobs" -ge 8 ]; then level=full; else level=quick; fi
fi
case "$level" in full | quick) ;; *) echo "QUILLON_TEST_LEVEL is full or quick, not $level" >&2; exit 2 ;; esac
echo "test level: $level ($jobs processors)"
export QUILLON_TEST_LEVEL="$level"
# The sweeps over every series: in the quick level they run in the normal
# build, and the sanitizer build runs the rest of their suite.
sweep_suite=window_sweep_tests
engine_sweeps='Series/ProgSweep.*:Series/ProgOneTimeSweep.*:Series/ProgOtherFamily.*:Families/ProgFaultTable.*:Families/ProgFamilyTest.*'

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
sweeps_build=""
report() {
  status=$?
  if [ -n "$tsan_build" ]; then kill -- "-$tsan_build" 2>/dev/null || true; fi
  if [ -n "$sweeps_build" ]; then kill -- "-$sweeps_build" 2>/dev/null || true; fi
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

asan_skips=""
if [ "$level" = quick ]; then asan_skips=$sweep_suite; fi
# The target images are the cross compiler's alone: the sanitizer builds take
# them from the normal build instead of building them again.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF \
  -DQUILLON_TESTS_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUILLON_TARGET_IMAGES_FROM="$root/build" \
  -DQUILLON_SKIP_SUITES="$asan_skips"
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
# In the quick level the normal build's sweep suites are compiled beside them
# the same way.
if [ "$level" = quick ]; then
  setsid nice -n 19 cmake --build build -j "$jobs" --target "$sweep_suite" engine_tests >build/sweeps-beside.log 2>&1 &
  sweeps_build=$!
fi
# In the quick level the engine suite's sweeps are left to the normal build.
if [ "$level" = quick ]; then export GTEST_FILTER="-$engine_sweeps"; fi
# Each allocation records where it was made: ten frames say which code made
# it (a report shows them) at a fraction of the default thirty's cost, which the
# emulated cores' and the link's many small allocations pay over and over.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=10 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
  ctest --test-dir build-asan -j "$((jobs * 2))" --output-on-failure
unset GTEST_FILTER
stage_done "AddressSanitizer+UBSan tests"

if [ "$level" = quick ]; then
  # The sweeps, with the same checks against the simulated chips as in the
  # sanitizer build, while the ThreadSanitizer build goes on beside them.
  if ! wait "$sweeps_build"; then
    sweeps_build=""
    cat build/sweeps-beside.log >&2
    echo "the build of the sweep suites failed" >&2
    exit 1
  fi
  sweeps_build=""
  cmake --build build -j "$jobs" --target "$sweep_suite" engine_tests
  ctest --test-dir build -j "$((jobs * 2))" --output-on-failure -L "^$sweep_suite\$"
  GTEST_FILTER="$engine_sweeps" ctest --test-dir build -j "$((jobs * 2))" --output-on-failure -L '^engine_tests$'
  stage_done "sweeps over every series (normal build)"
fi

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
