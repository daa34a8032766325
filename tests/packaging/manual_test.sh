#!/usr/bin/env bash
# usage: manual_test.sh SOURCE_DIR BIN_DIR
#
# The manual pages as sources: no line begins with a space (roff takes it
# as text that breaks the filling, which man does not warn about), man and
# groff render each page without a warning, and the OPTIONS section of each
# page holds every long option that the program's --help lists.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$1" && pwd)
bin_dir=$(cd "$2" && pwd)
source "$here/checks.sh"
command -v man >/dev/null || {
  echo "man is missing: scripts/install-deps.sh --tests installs it"
  exit 1
}

for program in cmdbuild cmddump; do
  page=$source_dir/man/$program.1
  check "$program.1: no line begins with a space" "" "$(grep -n '^ ' "$page")"
  warnings=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null)
  check "$program.1: man --warnings says nothing" "" "$warnings"
  options=$(MANWIDTH=80 man -l "$page" 2>/dev/null | sed -n '/^OPTIONS$/,/^[A-Z]/p')
  check_that "$program.1 has an OPTIONS section" test -n "$options"
  listed=$("$bin_dir/$program" --help | grep -oE '^  (-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+$')
  check_that "$program --help lists options" test -n "$listed"
  for option in $listed; do
    check_that "$program.1 OPTIONS holds $option" grep -qE -- "(^|[ ,])$option([ =,]|\$)" <<<"$options"
  done
done

finish
