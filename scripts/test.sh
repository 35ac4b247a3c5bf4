#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. The suite runs once, built with
# AddressSanitizer + UndefinedBehaviorSanitizer, so every test is also a memory
# and undefined-behaviour check; the fuzz targets replay their seed corpora as
# tests. BW_FUZZ_SMOKE=1 adds a short libFuzzer run of each target (clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
# The compile cache lives outside the clone, so a new clone on this machine
# reuses it; paths under the clone are hashed relative to it, so a clone at
# another path hits the same entries.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== build (address and undefined-behaviour sanitizers)"
start=$SECONDS
# The test build is made with clang: unoptimised and under the sanitizers it
# compiles the project in under half of GCC's time, and its test programs start
# about three times faster (every test case runs in a process of its own). A build
# folder that an earlier version of this script configured with another
# compiler is made anew.
cache="$root/build-test/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$cache"; then
  rm -rf "$root/build-test"
fi
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-test" -j "$jobs"
echo "== build took $((SECONDS - start)) s"

echo "== tests"
start=$SECONDS
ctest --test-dir "$root/build-test" -j "$jobs" --timeout 600
echo "== tests took $((SECONDS - start)) s"

if [ "${BW_FUZZ_SMOKE:-0}" = "1" ]; then
  echo "== fuzz smoke"
  cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DBW_BENCH=OFF -DBW_TESTS=OFF >/dev/null
  cmake --build "$root/build-fuzz" -j "$jobs" --target fuzz_targets
  for f in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    work=$(mktemp -d)
    log=$(mktemp)
    # The whole output is kept: on a finding it holds the fault's report and the input's name.
    if "$f" -max_total_time=20 -timeout=5 -rss_limit_mb=2048 "$work" "$root/fuzz/corpus/${name#fuzz_}" \
        >"$log" 2>&1; then
      echo "$name: $(tail -n 1 "$log")"
      rm -rf "$work" "$log"
    else
      tail -n 60 "$log"
      echo "$name FAILED (whole output in $log)"
      exit 1
    fi
  done
fi
echo "== all tests passed"
