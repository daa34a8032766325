#!/usr/bin/env bash
# usage: configure_test.sh SOURCE_DIR [CMAKE]
#
# Configures the project in scratch trees and checks how it treats
# GoogleTest: not looked for when the tests are off; when it is missing (the
# search pointed at an empty root), the tests are turned off with one
# message, or, with CMDBUILD_REQUIRE_TESTS, the configuration fails. Also the
# build type: Release when none is given, the one given otherwise, and none
# chosen for a generator of many configurations.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$1" && pwd)
cmake=${2:-cmake}
source "$here/checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
hide_gtest=(-DCMAKE_FIND_ROOT_PATH="$scratch/empty" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY)

configure_with() {  # configure_with GENERATOR NAME ARGS...: status, and the output in NAME.log
  local generator=$1 name=$2
  shift 2
  "$cmake" -S "$source" -B "$scratch/$name" -G "$generator" "$@" >"$scratch/$name.log" 2>&1
}
configure() { configure_with Ninja "$@"; }  # configure NAME ARGS...
# cached NAME VARIABLE: the value of VARIABLE in the cache of the tree NAME.
cached() { sed -n "s/^$2:[A-Z]*=//p" "$scratch/$1/CMakeCache.txt"; }

configure without-gtest "${hide_gtest[@]}"
check "without GoogleTest: configured" 0 "$?"
check "without GoogleTest: one message" 1 "$(grep -c 'GoogleTest not found' "$scratch/without-gtest.log")"
check_that "without GoogleTest: no tests" test ! -e "$scratch/without-gtest/CTestTestfile.cmake"
for program in cmdbuild cmddump; do
  check_that "without GoogleTest: $program is still built" \
    grep -q "^build bin/$program: " "$scratch/without-gtest/build.ninja"
done

configure required "${hide_gtest[@]}" -DCMDBUILD_REQUIRE_TESTS=ON
check_that "required but missing: the configuration fails" test $? -ne 0
check_that "required but missing: GoogleTest named" grep -q 'Could NOT find GTest' "$scratch/required.log"

configure tests-off -DCMDBUILD_TESTS=OFF
check "tests off: configured" 0 "$?"
check "tests off: GoogleTest not looked for" "" "$(grep -i '^GTEST' "$scratch/tests-off/CMakeCache.txt")"

configure tests-on -DCMDBUILD_REQUIRE_TESTS=ON
check "tests on, GoogleTest there: configured" 0 "$?"
check_that "tests on, GoogleTest there: tests" test -e "$scratch/tests-on/CTestTestfile.cmake"
check "tests on, GoogleTest there: no message" 0 "$(grep -c 'GoogleTest not found' "$scratch/tests-on.log")"

check "no build type given: Release" Release "$(cached tests-off CMAKE_BUILD_TYPE)"
check_that "no build type given: the programs are optimised" grep -q -- '^  FLAGS = .*-O3' \
  "$scratch/tests-off/build.ninja"
configure debug -DCMDBUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
check "a build type given: configured" 0 "$?"
check "a build type given: kept" Debug "$(cached debug CMAKE_BUILD_TYPE)"
configure_with "Ninja Multi-Config" multi -DCMDBUILD_TESTS=OFF
check "many configurations: configured" 0 "$?"
check "many configurations: no build type chosen" "" "$(cached multi CMAKE_BUILD_TYPE)"

finish
