#!/usr/bin/env bash
# Sources the bash completion of both programs (from completion/, or from the
# folder given, e.g. an installed share/bash-completion/completions) and
# checks what each offers for the words typed so far.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(cd "${1:-$here/../../completion}" && pwd)
source "$here/checks.sh"

# offered COMMAND WORD...: what the completion registered for COMMAND offers
# for the last word, as bash would ask for it.
offered() {
  bash -c '
    source "$1/$2"
    spec=$(complete -p "$2") || exit 1
    [[ $spec =~ -F\ ([^ ]+) ]] || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "${BASH_REMATCH[1]}" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "${COMPREPLY[*]}"' completion "$folder" "$@"
}

# Directory names are offered from the current directory: one named work.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/work"
cd "$scratch" || exit 1

while IFS='|' read -r words expected; do
  read -ra typed <<<"$words"
  [[ $words == *' ' ]] && typed+=("")
  check "completion of '$words'" "$expected" "$(offered "${typed[@]}")"
done <<'EOF'
cmdbuild --|--help --version --list-warnings --check --directory
cmdbuild --v|--version
cmdbuild |--help --version --list-warnings --check -C --directory
cmdbuild --help --|
cmdbuild --list-warnings --|
cmdbuild --check --|--strict --format= --color= --directory
cmdbuild --check --strict --|--format= --color= --directory
cmdbuild --check --format = json --|--strict --color= --directory
cmdbuild --check --format =|gcc json sarif
cmdbuild --check --format = j|json
cmdbuild --check --color = a|always auto
cmdbuild --check -Wno-word|-Wno-word-case
cmdbuild --check -Wer|-Werror
cmdbuild --check -Wcase|-Wcase-twin
cmdbuild -W|
cmdbuild -C work --|--check --directory
cmdbuild -C w|work
cmdbuild --directory w|work
cmdbuild --directory = w|work
cmdbuild --directory =|work
cmdbuild --check -C |work
cmddump --|--help --version --json --check --source --graph --needs --needed-by --transitive --no-asm
cmddump --n|--needs --needed-by --no-asm
cmddump --json --|--no-asm
cmddump --check --no-asm --|
cmddump --no-asm --|--json --check --source --graph --needs --needed-by --transitive
cmddump - --|--help --version --json --check --source --graph --needs --needed-by --transitive --no-asm
cmddump --needs |
cmddump --needs PRINT --|--transitive --no-asm
cmddump --needed-by --json --t|--transitive
cmddump --transitive --|--json --check --source --graph --needs --needed-by --no-asm
cmddump --help --|
cmddump -- --|
cmddump COMMAND.DAT |
EOF

check "cmdbuild quotes the directory names it offers" "yes" \
  "$(bash -c 'source "$1/cmdbuild"; [[ $(complete -p cmdbuild) == *"-o filenames"* ]] && echo yes' x "$folder")"
check "cmddump falls back to file names" "yes" \
  "$(bash -c 'source "$1/cmddump"; [[ $(complete -p cmddump) == *"-o default"* ]] && echo yes' x "$folder")"

finish
