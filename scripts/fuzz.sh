#!/bin/sh
# Long fuzzing: builds every fuzz entry point of tests/fuzz/ as a libFuzzer
# program (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for the given number of seconds (default 600) on a copy of its seed
# corpus. New inputs collect in build-fuzz/corpus/<name>/, findings in
# build-fuzz/findings/<name>/.
#   scripts/fuzz.sh [seconds] [entry point...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-600}
[ $# -gt 0 ] && shift
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2; exit 1; }

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF
names=${*:-$(cd tests/fuzz && ls fuzz_*.cpp | sed -e 's/\.cpp$//' -e '/^fuzz_support$/d' -e 's/^fuzz_//')}
for name in $names; do
  cmake --build build-fuzz --target "fuzz_$name"
done
for name in $names; do
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
  cp -n tests/fuzz/corpus/"$name"/* "build-fuzz/corpus/$name/" 2>/dev/null || true
  # A dictionary of the input's words, where there is one, leads the mutations
  # to library calls with edge arguments sooner.
  dict=
  [ -f "tests/fuzz/dict/$name.dict" ] && dict="-dict=tests/fuzz/dict/$name.dict"
  echo "== $name for $seconds s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
    "build-fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/findings/$name/" $dict "build-fuzz/corpus/$name"
done
