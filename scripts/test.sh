#!/usr/bin/env bash
# Sets everything up and runs all tests: the formatting check, the normal build with every test,
# a sanitizer build (ASan + UBSan) of the unit tests and a short run of the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/ensure-deps.sh
source scripts/env.sh
ostiv_private_env
trap 'rm -rf "$OSTIV_PRIVATE_BASE"' EXIT
jobs=$(nproc)

echo "== Formatting (clang-format-14)"
bash scripts/check-format.sh

echo "== Build"
cmake -S . -B build -G Ninja -DOSTIV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

echo "== Tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== Sanitizer build (ASan + UBSan) of the unit tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTIV_SANITIZE=ON -DOSTIV_WERROR=ON \
  -DOSTIV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs" --target unit_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit --timeout 900

echo "== Fuzz targets (short run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTIV_FUZZ=ON -DOSTIV_WERROR=ON \
  -DOSTIV_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  [[ -x "$fuzzer" ]] || continue
  corpus="$root/fuzz/corpus/$(basename "$fuzzer")"
  work=$(mktemp -d "$OSTIV_PRIVATE_BASE/corpus.XXXXXX")
  [[ -d "$corpus" ]] && cp -r "$corpus/." "$work/"
  echo "-- $(basename "$fuzzer")"
  "$fuzzer" -max_total_time="${OSTIV_FUZZ_SECONDS:-20}" -print_final_stats=0 "$work" 2>&1 | tail -n 2
done
echo "Alle Tests bestanden."
