#!/usr/bin/env bash
# Installs with apt-get what is missing from this machine:
#
#   install-deps.sh           what building and running needs: a C++20
#                             compiler (g++), CMake and Ninja
#   install-deps.sh --tests   that, and what the tests add: GoogleTest, clang
#                             with the libFuzzer runtime of its own version,
#                             the tools the package checks use (dpkg-dev,
#                             file, lintian, man-db), python3-jsonschema,
#                             which validates the checker's SARIF output,
#                             strace, which refuses system calls at the kernel
#                             boundary, graphviz, whose dot renders cmddump's
#                             --graph, and zsh and fish for their completion
#
# Does nothing when everything is there. Root runs apt-get itself, any other
# user through sudo; without sudo the script names the packages to install
# and exits 1.
set -euo pipefail

usage() {
  echo "usage: install-deps.sh [--tests]" >&2
  exit 2
}
tests=0
case $# in
  0) ;;
  1) [ "$1" = --tests ] && tests=1 || usage ;;
  *) usage ;;
esac

missing=()
need_command() { command -v "$1" >/dev/null || missing+=("$2"); }
need_package() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ] || missing+=("$1")
}

# The major version of the clang a command prints ("Debian clang version
# 14.0.6" gives 14), or of the clang-N that the package clang depends on.
clang_version_of() {
  [[ $1 =~ clang\ version\ ([0-9]+) ]] && echo "${BASH_REMATCH[1]}"
}
clang_version_in_archive() {
  [[ $(apt-cache depends clang 2>/dev/null) =~ Depends:\ clang-([0-9]+) ]] && echo "${BASH_REMATCH[1]}"
}

need_command cmake cmake
need_command ninja ninja-build
need_command g++ g++
fuzzer_runtime=""
if [ "$tests" = 1 ]; then
  need_package libgtest-dev
  need_command dpkg-shlibdeps dpkg-dev
  need_command file file
  need_command lintian lintian
  need_command man man-db
  need_package python3-jsonschema
  need_command strace strace
  need_command dot graphviz
  need_command zsh zsh
  need_command fish fish
  if command -v clang++ >/dev/null; then
    # The runtime must be the one of the clang that builds the fuzz targets.
    version=$(clang_version_of "$(clang++ --version 2>/dev/null)") || {
      echo "install-deps.sh: cannot tell the version of $(command -v clang++)" >&2
      exit 1
    }
    need_package "libclang-rt-$version-dev"
  else
    missing+=(clang)
    fuzzer_runtime=pending
  fi
fi
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo DEBIAN_FRONTEND=noninteractive)
else
  if [ -n "$fuzzer_runtime" ] && version=$(clang_version_in_archive); then
    missing+=("libclang-rt-$version-dev")
    fuzzer_runtime=""
  fi
  echo "install-deps.sh: installing needs root (no sudo here): as root, run" \
    "apt-get install ${missing[*]}${fuzzer_runtime:+, then this script again}" >&2
  exit 1
fi

"${as_root[@]}" apt-get update
if [ -n "$fuzzer_runtime" ]; then
  version=$(clang_version_in_archive) || {
    echo "install-deps.sh: the package clang names no clang-N to take the libFuzzer runtime from" >&2
    exit 1
  }
  missing+=("libclang-rt-$version-dev")
fi
"${as_root[@]}" apt-get install -y "${missing[@]}"
