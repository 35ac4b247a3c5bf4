#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the regular build, then the
# core libraries under AddressSanitizer + UndefinedBehaviorSanitizer, then a
# short run of the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CTEST_OUTPUT_ON_FAILURE=1

echo "== build and test"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" -j "$jobs" --timeout 300

if [ "${BW_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== sanitizers (address, undefined)"
  cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_BENCH=OFF >/dev/null
  cmake --build "$root/build-asan" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" -j "$jobs" --timeout 600 -LE nosan
fi

if [ "${BW_SKIP_FUZZ:-0}" != "1" ]; then
  echo "== fuzz smoke"
  cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DBW_BENCH=OFF -DBW_TESTS=OFF >/dev/null
  cmake --build "$root/build-fuzz" -j "$jobs" --target fuzz_targets
  for f in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$root/fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    "$f" -max_total_time=20 -timeout=5 -rss_limit_mb=2048 "$work" "$corpus" 2>&1 | tail -n 3
    rm -rf "$work"
  done
fi
echo "== all tests passed"
