#!/usr/bin/env bash
# usage: uninstall_test.sh BUILD_DIR [CMAKE]
#
# Installs a built tree into a scratch prefix whose path holds a space,
# removes it again with the target uninstall and checks that exactly the
# installed files went, with the documentation folder, and nothing else:
# not a file named like the prefix's first word, not a stranger's file in a
# folder the install used, not a folder other programs share. Then feeds
# packaging/uninstall.sh manifests with lines an install never writes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
cmake=${2:-cmake}
source "$here/checks.sh"
uninstall=$here/../../packaging/uninstall.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/my tools"
manifest=$build/install_manifest.txt

# install_and_remove NAME: installs into the prefix, keeps the manifest as
# NAME.manifest, runs the target uninstall with its output in NAME.log; its
# status.
install_and_remove() {
  "$cmake" --install "$build" --prefix "$prefix" >"$scratch/$1.install.log" 2>&1 || {
    cat "$scratch/$1.install.log"
    return 1
  }
  cp "$manifest" "$scratch/$1.manifest"
  "$cmake" --build "$build" --target uninstall >"$scratch/$1.log" 2>&1
}

# A file named as the prefix up to its space, and a stranger's program in
# the prefix's bin/: a removal that splits paths at spaces or takes a
# folder whole would take them.
echo decoy >"$scratch/my"
mkdir -p "$prefix/bin"
echo other >"$prefix/bin/other-program"

install_and_remove plain
check "uninstall: status" 0 "$?"
check_that "the manifest lists the programs below the prefix" \
  grep -qx "$prefix/bin/cmdbuild" "$scratch/plain.manifest"
check_that "the manifest lists the documentation folder's files" \
  grep -q "^$prefix/share/doc/cmdbuild/" "$scratch/plain.manifest"
left=()
while IFS= read -r path; do
  [ -e "$path" ] && left+=("$path")
done <"$scratch/plain.manifest"
check "no listed file is left" "" "${left[*]}"
check "what is left in the prefix" "$(printf '%s\n' "$prefix/bin/other-program")" \
  "$(find "$prefix" -type f | sort)"
check "the file named like the prefix's first word is kept" decoy "$(cat "$scratch/my")"
check_that "the documentation folder is removed" test ! -e "$prefix/share/doc/cmdbuild"
check_that "a shared folder left empty is kept" test -d "$prefix/share/man/man1"

# A file of someone else's in the documentation folder keeps the folder.
mkdir -p "$prefix/share/doc/cmdbuild"
echo note >"$prefix/share/doc/cmdbuild/NOTES"
install_and_remove kept
check "uninstall with a stranger's file: status" 0 "$?"
check "the documentation folder keeps the stranger's file" \
  "$prefix/share/doc/cmdbuild/NOTES" "$(find "$prefix/share/doc" -type f)"

# Lines an install never writes: each is left alone and the status says
# so; the good lines around them are still taken.
mkdir -p "$scratch/odd/folder" "$scratch/odd/share/doc/cmdbuild"
(cd "$scratch/odd" && touch relative "good one" share/doc/cmdbuild/x)
printf '%s\n' relative "$scratch/odd/folder" "$scratch/odd/gone" "$scratch/odd/good one" \
  "$scratch/odd/share/doc/cmdbuild/x" >"$scratch/odd.manifest"
(cd "$scratch/odd" && bash "$uninstall" "$scratch/odd.manifest" share/doc/cmdbuild) \
  >"$scratch/odd.log" 2>&1
check "odd lines: status 1" 1 "$?"
check_that "a relative path is left alone" test -e "$scratch/odd/relative"
check_that "a folder is left alone" test -d "$scratch/odd/folder"
check_that "a missing file is reported" grep -qx -- "-- Not there: $scratch/odd/gone" "$scratch/odd.log"
check_that "the good lines are taken" test ! -e "$scratch/odd/good one"
check_that "an own folder is removed once empty" test ! -e "$scratch/odd/share/doc/cmdbuild"
check_that "the folder above it is kept" test -d "$scratch/odd/share/doc"

bash "$uninstall" "$scratch/no-manifest.txt" >"$scratch/none.log" 2>&1
check "no manifest: status 1" 1 "$?"
check_that "no manifest: said so" grep -q 'nothing was installed' "$scratch/none.log"

finish
