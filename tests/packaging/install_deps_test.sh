#!/usr/bin/env bash
# Runs scripts/install-deps.sh with PATH pointed at a scratch view of this
# machine: stand-ins for id, dpkg-query, apt-cache, apt-get, sudo and
# clang++, and only the tools a case says are there. apt-get and sudo record
# how they were called, so each case checks the packages asked for, and
# through whom, for root and for a user with and without sudo.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../../scripts/install-deps.sh
source "$here/checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

stand_in() {  # stand_in NAME BODY: a bash script on the scratch PATH
  printf '#!/bin/bash\n%s\n' "$2" >"$scratch/bin/$1"
  chmod +x "$scratch/bin/$1"
}

# A fresh view. FAKE_UID is the user; FAKE_PACKAGES the installed packages;
# FAKE_LISTS=fresh when apt-cache knows the archive before apt-get update.
new_view() {
  rm -rf "$scratch/bin" "$scratch/log" "$scratch/updated"
  mkdir "$scratch/bin"
  : >"$scratch/log"
  stand_in id '[ "$1" = -u ] && echo "$FAKE_UID"'
  stand_in dpkg-query 'for p in $FAKE_PACKAGES; do
  [ "$p" = "${!#}" ] && { printf "install ok installed"; exit 0; }; done
echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1'
  stand_in apt-get "echo \"apt-get \$* (DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-})\" >>'$scratch/log'
[ \"\$1\" = update ] && : >'$scratch/updated'; exit 0"
  stand_in apt-cache "[ \"\$*\" = 'depends clang' ] || exit 100
[ \"\$FAKE_LISTS\" = fresh ] || [ -e '$scratch/updated' ] || { echo 'E: No packages found' >&2; exit 100; }
printf 'clang\n  Depends: clang-16\n  Breaks: <clang-3.2>\n'"
}
with_sudo() {
  stand_in sudo "echo \"sudo \$1\" >>'$scratch/log'; export \"\$1\"; shift; \"\$@\""
}
with_tools() { local t; for t in "$@"; do stand_in "$t" 'exit 0'; done; }
with_clang() { stand_in clang++ "printf 'Debian clang version $1.0.6\nTarget: x86_64-pc-linux-gnu\n'"; }

# run NAME UID PACKAGES LISTS EXPECTED_STATUS EXPECTED_LOG [ARGS]: runs the
# script in the current view and checks its status and what was recorded.
run() {
  local name=$1 uid=$2 packages=$3 lists=$4 status=$5 log=$6
  shift 6
  FAKE_UID=$uid FAKE_PACKAGES=$packages FAKE_LISTS=$lists PATH=$scratch/bin \
    /bin/bash "$script" "$@" >"$scratch/out" 2>"$scratch/err"
  check "$name: status" "$status" "$?"
  check "$name: apt requests" "$log" "$(cat "$scratch/log")"
}

build_tools=(cmake ninja g++)
test_tools=(dpkg-shlibdeps file lintian man strace dot zsh fish)
root_install() { printf 'apt-get update (DEBIAN_FRONTEND=noninteractive)\napt-get install -y %s (DEBIAN_FRONTEND=noninteractive)' "$*"; }

new_view
run "root, nothing there" 0 "" fresh 0 "$(root_install cmake ninja-build g++)"
check "root, nothing there: the download is not silenced" "" "$(grep -e '-qq' "$scratch/log")"

new_view
with_tools "${build_tools[@]}"
run "root, the build tools there" 0 "" fresh 0 ""

new_view
with_tools cmake
run "root, only cmake there" 0 "" fresh 0 "$(root_install ninja-build g++)"

# With clang missing its libFuzzer runtime is that of the clang-N the package
# clang depends on, looked up once apt-get update has brought the lists.
new_view
run "root, tests, nothing there" 0 "" empty 0 \
  "$(root_install cmake ninja-build g++ libgtest-dev dpkg-dev file lintian man-db python3-jsonschema strace graphviz zsh fish clang libclang-rt-16-dev)" \
  --tests

# With a clang there, the runtime of that clang's own version.
new_view
with_tools "${build_tools[@]}" "${test_tools[@]}"
with_clang 15
run "root, tests, clang 15 without its runtime" 0 "libgtest-dev python3-jsonschema libclang-rt-14-dev" empty 0 \
  "$(root_install libclang-rt-15-dev)" --tests

new_view
with_tools "${build_tools[@]}" "${test_tools[@]}"
with_clang 15
run "root, tests, everything there" 0 "libgtest-dev python3-jsonschema libclang-rt-15-dev" empty 0 "" --tests

new_view
with_tools "${build_tools[@]}"
with_sudo
run "user with sudo, the build tools there" 1000 "" fresh 0 ""

new_view
with_sudo
run "user with sudo, nothing there" 1000 "" fresh 0 "$(printf '%s\n' \
  'sudo DEBIAN_FRONTEND=noninteractive' \
  'apt-get update (DEBIAN_FRONTEND=noninteractive)' \
  'sudo DEBIAN_FRONTEND=noninteractive' \
  'apt-get install -y cmake ninja-build g++ (DEBIAN_FRONTEND=noninteractive)')"

new_view
with_sudo
with_tools "${build_tools[@]}" dpkg-shlibdeps file man dot zsh fish
run "user with sudo, tests, clang, lintian and strace missing" 1000 "libgtest-dev python3-jsonschema" empty 0 "$(printf '%s\n' \
  'sudo DEBIAN_FRONTEND=noninteractive' \
  'apt-get update (DEBIAN_FRONTEND=noninteractive)' \
  'sudo DEBIAN_FRONTEND=noninteractive' \
  'apt-get install -y lintian strace clang libclang-rt-16-dev (DEBIAN_FRONTEND=noninteractive)')" --tests

new_view
run "user without sudo, nothing there" 1000 "" fresh 1 ""
check "user without sudo: one line naming the packages" \
  "install-deps.sh: installing needs root (no sudo here): as root, run apt-get install cmake ninja-build g++" \
  "$(cat "$scratch/err")"

new_view
with_tools "${build_tools[@]}" "${test_tools[@]}"
run "user without sudo, tests, clang missing" 1000 "libgtest-dev python3-jsonschema" fresh 1 "" --tests
check "user without sudo, tests: the runtime named from the archive" \
  "install-deps.sh: installing needs root (no sudo here): as root, run apt-get install clang libclang-rt-16-dev" \
  "$(cat "$scratch/err")"

new_view
with_tools "${build_tools[@]}" "${test_tools[@]}"
run "user without sudo, tests, clang missing, no lists" 1000 "libgtest-dev python3-jsonschema" empty 1 "" --tests
check "user without sudo, no lists: asks for a second run for the runtime" \
  "install-deps.sh: installing needs root (no sudo here): as root, run apt-get install clang, then this script again" \
  "$(cat "$scratch/err")"

new_view
run "a wrong argument" 0 "" fresh 2 "" --test

finish
