#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, once in a
# plain build (there also the Debian package, the install script and the
# bash completion), once with CMDBUILD_PLAIN_SCAN (every search byte by
# byte, no wide search, the requests through the C library: the plain twin
# of every fast path) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (there with the fuzz targets replaying their seed
# corpora); then runs the README's commands on a clean clone, and fuzzes each
# target for a short while. The tests are required: a missing GoogleTest
# stops the configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --tests
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMDBUILD_WERROR=ON \
    -DCMDBUILD_REQUIRE_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build/test
run_suite build/plain -DCMDBUILD_PLAIN_SCAN=ON
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/sanitize -DCMDBUILD_SANITIZE=ON -DCMDBUILD_FUZZ=ON
bash tests/packaging/readme_test.sh
bash scripts/fuzz.sh
