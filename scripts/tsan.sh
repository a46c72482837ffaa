#!/bin/sh
# The suites whose code runs on several threads (windows and their workers,
# adapter servers, the emulated cores, the Qt host beside them) under
# ThreadSanitizer, in build-tsan. Slower than the test command; run it after
# changing threads, locks or the worker hand-overs, and to chase a flaky test.
#   scripts/tsan.sh [build|test]   (default: both; the test command builds while
#                                   the sanitizer tests run, then tests)
set -eu
step=${1:-all}
case "$step" in all | build | test) ;; *) echo "usage: scripts/tsan.sh [build|test]" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
jobs=$(nproc)

# The target images do not depend on the host's sanitizer: taken from the
# normal build when there is one (the test command made it just before).
images_from=""
if [ -f "$root/build/CMakeCache.txt" ]; then images_from="$root/build"; fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TSAN=ON -DQUILLON_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUILLON_TARGET_IMAGES_FROM="$images_from"
known=$(ninja -C build-tsan -t targets all)
tsan_suites=""
# flows_tests is not among them: the flows start no thread of their own, and a
# job's session and its simulated adapter meet through the link and the
# simulator, whose suites run here. The family windows' suite drives the same
# jobs from their workers beside the window, which is where the flows' code
# does meet another thread. Those workers are the kit's, the same for every
# family: dialogs_families_kit_tests is the kit's window tests and one or two
# families of each kind of window (the whole family suite runs in the test
# command's other builds).
suites="link dialogs_families_kit dialogs_base platform_ui sim sim_target drivers_axf dialogs_settings_qt platform_qt dialogs_qt"
# The test command's quick level (few processors) takes the layers that own
# threads without the flows and windows above them, which this build would
# otherwise compile a third time.
if [ "${QUILLON_TEST_LEVEL:-full}" = quick ]; then suites="link platform_ui sim sim_target drivers_axf"; fi
for suite in $suites; do
  if echo "$known" | grep -q "^${suite}_tests:"; then tsan_suites="$tsan_suites ${suite}_tests"; fi
done
# The programs and images those suites run beside them.
tsan_tools=""
for tool in quillon-sim target_images varrow_firmware_images; do
  if echo "$known" | grep -q "^${tool}:"; then tsan_tools="$tsan_tools $tool"; fi
done
if [ "$step" != test ]; then
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$jobs" --target $tsan_suites $tsan_tools
fi
[ "$step" != build ] || exit 0
labels=$(echo $tsan_suites | tr ' ' '|')
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L "^($labels)\$"
