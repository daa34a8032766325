#!/usr/bin/env bash
# Runs the commands of README.md in their order on a clean clone of this
# repository (what is committed, not what is changed in the work tree) and
# checks that each gives what the README says. Each command must stand in the
# README as written here, after the one before. A command that would change
# this machine runs in a form that does not: the install into a scratch
# prefix, apt in simulation and dpkg into a scratch root (which needs root,
# as CI is). scripts/test.sh is left out: it is the suite that runs this
# test.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"
repo=$(git -C "$here" rev-parse --show-toplevel) || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone=$scratch/clone
git clone -q "$repo" "$clone" || exit 1
cd "$clone" || exit 1
readme=$clone/README.md
out=$scratch/out

# Every line of an indented block, as "LINE_NUMBER<TAB>TEXT", its comment cut.
readme_lines=$(awk '/^    [^ ]/ { text = substr($0, 5); sub(/ +# .*$/, "", text); print NR "\t" text }' "$readme")
last_line=0
# in_readme COMMAND: the README holds COMMAND after the command before it.
in_readme() {
  local line
  line=$(awk -F'\t' -v text="$1" -v after="$last_line" \
    '$2 == text && $1 > after { print $1; exit }' <<<"$readme_lines")
  check "README holds '$1' after line $last_line" yes "${line:+yes}"
  [ -z "$line" ] || last_line=$line
}

# The README's indented block that starts with the line FIRST, unindented.
readme_block() {
  awk -v first="    $1" '
    $0 == first { inside = 1 }
    inside && $0 != "" && substr($0, 1, 4) != "    " { exit }
    inside { lines[++n] = substr($0, 5) }
    END { while (n > 0 && lines[n] == "") n--; for (i = 1; i <= n; i++) print lines[i] }' "$readme"
}

# run COMMAND...: runs it with its output in $out; its status.
run() { "$@" >"$out" 2>&1; }

in_readme "bash scripts/run-example.sh"
run bash scripts/run-example.sh
check "run-example.sh: status" 0 "$?"
check "run-example.sh: the README's transcript and closing line" \
  "$(readme_block "Preprocessing all .TXT files...ok.")" "$(cat "$out")"

export PATH=$clone/build/release/bin:$PATH
# The programs run from where the build put them; the example stands in
# for ~/my-project.
in_readme "build/release/bin/cmdbuild -C ~/my-project"
rm examples/COMMAND.DAT
run build/release/bin/cmdbuild -C examples
check "cmdbuild -C: status" 0 "$?"
check_that "cmdbuild -C: COMMAND.DAT written in that directory" test -s examples/COMMAND.DAT
in_readme "build/release/bin/cmdbuild --help"
run build/release/bin/cmdbuild --help
check "cmdbuild --help: status" 0 "$?"
check_that "cmdbuild --help: the failure codes" grep -q '^Failure codes' "$out"

for command in "cmddump" "cmddump --no-asm FILE" "cmddump --json FILE" "cmddump --check FILE"; do
  in_readme "$command"
  read -ra words <<<"${command/FILE/COMMAND.DAT}"
  (cd examples && run "${words[@]}")
  check "$command: status" 0 "$?"
done
check "cmddump --check on a sound file: silent" "" "$(cat "$out")"

for command in "cmddump --source FILE" "cmddump --graph FILE"; do
  in_readme "$command"
  read -ra words <<<"${command/FILE/COMMAND.DAT}"
  (cd examples && run "${words[@]}")
  check "$command: status" 0 "$?"
done

# The source round trip and the picture, as the README shows them, in a
# copy of the example.
example_copy=$scratch/example-copy
cp -r examples "$example_copy"
for line in "mkdir -p again/LIB && cmddump --source COMMAND.DAT > again/LIB/ALL.TXT" \
  "(cd again && cmdbuild >/dev/null) && diff <(cmddump COMMAND.DAT) <(cmddump again/COMMAND.DAT)"; do
  in_readme "$line"
  (cd "$example_copy" && run bash -c "$line")
  check "$line: status" 0 "$?"
done
rm -rf "$example_copy"
check_that "the README's picture of the needs is there" test -s examples/needs.svg
(cd examples && run bash -c "cmddump --graph | dot -Tsvg")
check "cmddump --graph | dot -Tsvg: status" 0 "$?"

in_readme "bash scripts/install-deps.sh"
run bash scripts/install-deps.sh
check "install-deps.sh: status" 0 "$?"

in_readme "cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release"
run cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
check "configure: status" 0 "$?"
in_readme "cmake --build build/release"
run cmake --build build/release
check "build: status" 0 "$?"
for program in cmdbuild cmddump; do
  check_that "build/release/bin/$program is built" test -x "build/release/bin/$program"
done

in_readme "sudo cmake --install build/release"
check "the default prefix is /usr/local" /usr/local \
  "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/release/CMakeCache.txt)"
prefix=$scratch/usr/local
run cmake --install build/release --prefix "$prefix"
check "install: status" 0 "$?"
for installed in bin/cmdbuild bin/cmddump share/man/man1/cmdbuild.1.gz share/man/man1/cmddump.1.gz \
  share/bash-completion/completions/cmdbuild share/bash-completion/completions/cmddump \
  share/zsh/site-functions/_cmdbuild share/fish/vendor_completions.d/cmdbuild.fish \
  share/doc/cmdbuild/copyright; do
  check_that "installed: $installed" test -e "$prefix/$installed"
done
for page in cmdbuild cmddump; do
  MANPATH=$prefix/share/man MANWIDTH=80 man --warnings "$page" >/dev/null 2>"$out"
  check "man $page once installed: status" 0 "$?"
  check "man $page once installed: no warning" "" "$(cat "$out")"
done

in_readme "sudo cmake --build build/release --target uninstall"
# The manifest names the scratch prefix only; nothing else may be removed.
check "the manifest lists only the scratch install" "" \
  "$(grep -v "^$prefix/" build/release/install_manifest.txt)"
run cmake --build build/release --target uninstall
check "uninstall: status" 0 "$?"
check "uninstall: no file left" "" "$(find "$prefix" -type f)"
check_that "uninstall: the documentation folder is gone" test ! -e "$prefix/share/doc/cmdbuild"

in_readme "sudo apt-get install dpkg-dev file"
run apt-get install -s dpkg-dev file
check "the packaging tools are known to apt" 0 "$?"

in_readme "cmake --build build/release --target package"
run cmake --build build/release --target package
check "package: status" 0 "$?"
named=$(grep -o 'build/release/cmdbuild_[^ ]*\.deb' "$readme" | head -n 1)
check_that "package: $named, as the README says" test -f "$named"

# apt checks in simulation that the package's dependencies can be met here;
# dpkg then installs and removes it for real in a scratch root with a
# database of its own (which holds none of the dependencies).
in_readme "sudo apt install ./build/release/cmdbuild_*.deb"
run apt-get install -s ./build/release/cmdbuild_*.deb
check "apt takes the package: status" 0 "$?"
check_that "apt would install cmdbuild" grep -q '^Inst cmdbuild ' "$out"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
run dpkg --root="$root" --force-depends -i ./build/release/cmdbuild_*.deb
check "dpkg installs the package: status" 0 "$?"
for program in cmdbuild cmddump; do
  check "$program installed in /usr/bin" 0 "$("$root/usr/bin/$program" --version >/dev/null; echo $?)"
done
in_readme "sudo apt remove cmdbuild"
run dpkg --root="$root" -r cmdbuild
check "dpkg removes the package: status" 0 "$?"
check "removed: no file left" "" "$(find "$root" -type f -not -path "$root/var/*")"

# The closing line of the example also after a failure: two sources whose
# names differ only in letter case stop the run with 64.
cp examples/LIB/STRINGS.TXT examples/LIB/strings.txt
run bash scripts/run-example.sh
check "run-example.sh after a failure: cmdbuild's status" 64 "$?"
check_that "run-example.sh after a failure: the closing line" \
  grep -qE '^exit status 64; (no COMMAND.DAT|COMMAND.DAT is [0-9]+ bytes)$' <<<"$(tail -n 1 "$out")"
check_that "the README names code 64 for it" grep -q 'differs\? only in letter case.*stops\? the run (code 64)' \
  <<<"$(tr -s ' \n' ' ' <"$readme")"

finish
