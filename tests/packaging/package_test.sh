#!/usr/bin/env bash
# usage: package_test.sh BUILD_DIR [CPACK]
#
# Makes the Debian package of a configured and built tree with cpack, checks
# its metadata and lintian's verdict, unpacks it into a scratch root with
# dpkg -x and runs what it installed from there: both programs, both manual
# pages through man, and the completion for bash, zsh and fish.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
cpack=${2:-cpack}
source "$here/checks.sh"
for tool in dpkg-deb dpkg-shlibdeps file lintian man; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: scripts/install-deps.sh --tests installs it"
    exit 1
  }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# make_package NAME [VARIABLE=VALUE...]: the package cpack makes in
# $scratch/NAME, in the environment given (without SOURCE_DATE_EPOCH unless
# given); exits when cpack fails.
make_package() {
  local name=$1
  shift
  env -u SOURCE_DATE_EPOCH "$@" "$cpack" -G DEB --config "$build/CPackConfig.cmake" \
    -B "$scratch/$name" >"$scratch/$name.log" 2>&1 || {
    cat "$scratch/$name.log"
    exit 1
  }
}
make_package out
debs=("$scratch"/out/*.deb)
check "cpack made one package" 1 "${#debs[@]}"
deb=${debs[0]}

# Packaged again a second later, the same bytes: every time stamp is the
# changelog's newest entry, or SOURCE_DATE_EPOCH when it is set.
# stamps DEB: each distinct time stamp of the members of the package and
# of its data, as seconds since the epoch.
stamps_listed() {
  # The ar archive's member headers (60 bytes each, the time at 16, the
  # size at 48), then the files of the data.
  local offset=8 header size
  while header=$(dd if="$1" bs=1 skip="$offset" count=58 2>/dev/null) && [ ${#header} -eq 58 ]; do
    echo $((${header:16:12}))
    size=$((${header:48:10}))
    offset=$((offset + 60 + size + size % 2))
  done
  dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time | awk '{ print $4, $5 }' |
    while read -r stamp; do date -u -d "$stamp" +%s; done
} 2>/dev/null
stamps() { stamps_listed "$1" | sort -u; }
sleep 1
make_package again
check_that "packaged again later: the same bytes" cmp -s "$deb" "$scratch"/again/*.deb
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
entry_date=$(sed -n 's/^ -- .*>  //p' "$source_dir/packaging/changelog" | head -n 1)
check "every time stamp is the changelog's newest entry" "$(date -u -d "$entry_date" +%s)" \
  "$(stamps "$deb")"
for program in cmdbuild cmddump; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/bin/$program" >"$scratch/$program.packaged"
  check "$program holds no path of the source tree" 0 \
    "$(grep -c -a -F "$source_dir/" "$scratch/$program.packaged")"
done
make_package epoch SOURCE_DATE_EPOCH=1700000000
check "with SOURCE_DATE_EPOCH set, every time stamp is that" 1700000000 \
  "$(stamps "$scratch"/epoch/*.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check "package name" cmdbuild "$(field Package)"
check "package version is the project's" "$version" "$(field Version | sed 's/-[0-9]*$//')"
check "package file name" "cmdbuild_$(field Version)_$(dpkg --print-architecture).deb" "$(basename "$deb")"
check_that "dependencies found by dpkg-shlibdeps" grep -q 'libc6 (>= ' <<<"$(field Depends)"
check_that "a maintainer" grep -q '^cmdbuild maintainers <.*@.*>$' <<<"$(field Maintainer)"
check "section" devel "$(field Section)"
check_that "a long description" test "$(field Description | wc -l)" -gt 3

# A Debian revision in the version (1.0.0-1) makes the changelog Debian's own.
changelog=changelog.gz
[[ $(field Version) == *-* ]] && changelog=changelog.Debian.gz
check "installed files" "$(printf '%s\n' \
  ./usr/bin/cmdbuild \
  ./usr/bin/cmddump \
  ./usr/share/bash-completion/completions/cmdbuild \
  ./usr/share/bash-completion/completions/cmddump \
  "./usr/share/doc/cmdbuild/$changelog" \
  ./usr/share/doc/cmdbuild/copyright \
  ./usr/share/fish/vendor_completions.d/cmdbuild.fish \
  ./usr/share/fish/vendor_completions.d/cmddump.fish \
  ./usr/share/man/man1/cmdbuild.1.gz \
  ./usr/share/man/man1/cmddump.1.gz \
  ./usr/share/zsh/vendor-completions/_cmdbuild \
  ./usr/share/zsh/vendor-completions/_cmddump)" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
# The copyright file is machine-readable, and its licence is LICENSE's text.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/cmdbuild/copyright)
check "copyright is in the machine-readable format" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -n 1 <<<"$copyright")"
check "copyright: every file under the MIT licence" "Files: *|License: MIT" \
  "$(grep -E '^(Files|License):' <<<"$copyright" | head -n 2 | paste -sd '|')"
check "copyright's licence text is LICENSE's" "$(sed -n '5,$p' "$here/../../LICENSE")" \
  "$(awk 'text { sub(/^ /, ""); sub(/^\.$/, ""); print } /^License: MIT$/ && blank { text = 1 } { blank = $0 == "" }' <<<"$copyright")"
check "files owned by root" "root/root" "$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)"

lintian --pedantic -I "$deb" >"$scratch/lintian.log" 2>&1
sed 's/^/lintian: /' "$scratch/lintian.log"
check "lintian reports no error" "" "$(grep '^E: ' "$scratch/lintian.log")"
check "lintian reports no hardening tag" "" "$(grep 'hardening' "$scratch/lintian.log")"
check "lintian finds nothing in the copyright" "" "$(grep -i copyright "$scratch/lintian.log")"

root=$scratch/root
dpkg -x "$deb" "$root"
for program in cmdbuild cmddump; do
  check "$program --version from the package" "$program (cmdbuild) $version" "$("$root/usr/bin/$program" --version | head -n 1)"
  check_that "$program is stripped" grep -q ', stripped' <<<"$(file -L "$root/usr/bin/$program")"
  # The hardening of Debian's packages, seen in the program itself: position
  # independent, bound at start-up, the offset table read-only, the stack
  # protector's failure called.
  elf=$root/usr/bin/$program
  check_that "$program is position independent" grep -q 'Type: *DYN' <<<"$(readelf -h "$elf")"
  check_that "$program binds at start-up" grep -q 'FLAGS.*BIND_NOW' <<<"$(readelf -d "$elf")"
  check_that "$program has a read-only offset table" grep -q 'GNU_RELRO' <<<"$(readelf -lW "$elf")"
  check_that "$program has a stack protector" grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$elf")"
  check_that "$program calls checked forms of the C library's functions" \
    grep -qE '__[a-z]+_chk@' <<<"$(readelf --dyn-syms -W "$elf")"
done
check "every compilation has the stack protector and the checked functions" "" \
  "$(awk '/^build / { compiling = $0 ~ /: C(XX)?_COMPILER_/ }
    compiling && /^  FLAGS = / && !/-fstack-protector-strong .*-D_FORTIFY_SOURCE=2/' "$build/build.ninja")"
check_that "the compilations are seen" grep -q ': CXX_COMPILER_' "$build/build.ninja"
cp -r "$here/../../examples" "$scratch/example"
(cd "$scratch/example" && "$root/usr/bin/cmdbuild" 2>/dev/null && "$root/usr/bin/cmddump" --check COMMAND.DAT)
check "the packaged programs build and check the example" 0 "$?"

changelog_version=$(zcat "$root/usr/share/doc/cmdbuild/$changelog" | sed -n '1s/^cmdbuild (\([^)]*\)).*/\1/p')
check "changelog's newest entry is the package's version" "$(field Version)" "$changelog_version"

# Both pages render without a warning of man or groff, hold the sections a
# reader looks for, and name the version they describe.
for page in cmdbuild cmddump; do
  file=$root/usr/share/man/man1/$page.1.gz
  rendered=$(MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man.err")
  check "man -l $page.1: no warning" "" "$(cat "$scratch/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    check_that "$page.1 has $section" grep -qx "$section" <<<"$rendered"
  done
  check_that "$page.1 tells of TERM and NO_COLOR" grep -q 'TERM.*NO_COLOR' <<<"$(tr -s ' \n' ' ' <<<"$rendered")"
  check_that "$page.1 shows jq reading the JSON dump" grep -q 'cmddump --json.* | *jq' <<<"$rendered"
  check_that "$page.1 is of version $version" grep -q "^cmdbuild $version  " <<<"$(tail -n 1 <<<"$rendered" | sed 's/^ *//')"
done

# Every failure code that cmdbuild --help lists is also in its manual page.
help_codes=$("$root/usr/bin/cmdbuild" --help | sed -n '/^Failure codes/,$s/^  \([0-9][0-9]*\) .*/\1/p')
page_codes=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/cmdbuild.1.gz" 2>/dev/null |
  sed -n '/^ *Failure codes/,/^[A-Z]/s/^ *\([0-9][0-9]*\)  .*/\1/p')
check_that "cmdbuild --help lists failure codes" test -n "$help_codes"
check "the failure codes of cmdbuild.1 are those of --help" "$help_codes" "$page_codes"

bash "$here/completion_test.sh" "$root/usr/share/bash-completion/completions" \
  "$root/usr/share/zsh/vendor-completions" "$root/usr/share/fish/vendor_completions.d" | sed 's/^/completion: /'
check "the installed completion works" 0 "${PIPESTATUS[0]}"

finish
