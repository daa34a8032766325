#!/usr/bin/env bash
# usage: completion_test.sh [BASH_DIR [ZSH_DIR FISH_DIR]]
#
# Loads the completion of both programs for bash, zsh and fish (from
# completion/, or from the folders given, e.g. those of an install) the way
# each shell finds it there, and checks what each offers for the words typed
# so far.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_folder=$here/../../completion
bash_folder=$(cd "${1:-$source_folder}" && pwd)
zsh_folder=$(cd "${2:-$source_folder}" && pwd)
fish_folder=$(cd "${3:-$source_folder}" && pwd)
source "$here/checks.sh"
for shell in zsh fish; do
  command -v "$shell" >/dev/null || {
    echo "$shell is missing: scripts/install-deps.sh --tests installs it"
    exit 1
  }
done

# What bash offers for the last word, with the completion that the file
# named after COMMAND registers for it: offered_bash COMMAND WORD...
offered_bash() {
  bash -c '
    source "$1/$2"
    spec=$(complete -p "$2") || exit 1
    [[ $spec =~ -F\ ([^ ]+) ]] || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "${BASH_REMATCH[1]}" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "${COMPREPLY[*]}"' completion "$bash_folder" "$@"
}

# Directory names are offered from the current directory: one named work.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/here/work" "$scratch/bin"
cd "$scratch/here" || exit 1

# fish loads the completion of a command it finds on PATH: stand-ins for
# both programs, and no configuration of the user's. zsh and fish ask
# `cmdbuild --list-warnings` for the names of -W: the stand-in knows two.
for program in cmdbuild cmddump; do
  printf '#!/bin/sh\n[ "$1" = --list-warnings ] && printf "line-ends   a\\nword-case   b\\n"\n' \
    >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done

# What fish offers for the line, its completions found in the folder as
# fish finds its own, the names alone (a directory without its "/").
offered_fish() {
  PATH=$scratch/bin:$PATH XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
    fish -c 'set -p fish_complete_path $argv[1]; complete -C$argv[2]' "$fish_folder" "$1" |
    cut -f1 | sed 's|/$||' | sort | paste -sd ' '
}

# bash: the words typed so far | what is offered, in the completion's order.
while IFS='|' read -r words expected; do
  read -ra typed <<<"$words"
  [[ $words == *' ' ]] && typed+=("")
  check "bash completion of '$words'" "$expected" "$(offered_bash "${typed[@]}")"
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

check "bash: cmdbuild quotes the directory names it offers" "yes" \
  "$(bash -c 'source "$1/cmdbuild"; [[ $(complete -p cmdbuild) == *"-o filenames"* ]] && echo yes' x "$bash_folder")"
check "bash: cmddump falls back to file names" "yes" \
  "$(bash -c 'source "$1/cmddump"; [[ $(complete -p cmddump) == *"-o default"* ]] && echo yes' x "$bash_folder")"

# zsh and fish: the line typed so far | what is offered, sorted. Both offer
# options only for a word that begins with "-"; a value of -W zsh offers
# without the "-W" in front.
cases=$(
  cat <<'EOF'
cmdbuild --|--check --directory --help --list-warnings --version
cmdbuild --v|--version
cmdbuild --help --|
cmdbuild --list-warnings --|
cmdbuild --check --|--color --directory --format --strict
cmdbuild --check --strict --|--color --directory --format
cmdbuild --check --format |gcc json sarif
cmdbuild --check --color |always auto never
cmdbuild -W|
cmdbuild -C work --|--check --directory
cmdbuild -C w|work
cmdbuild --directory w|work
cmdbuild --check -C |work
cmddump --|--check --graph --help --json --needed-by --needs --no-asm --source --transitive --version
cmddump --json --|--no-asm
cmddump --check --no-asm --|
cmddump --needs ABS --|--no-asm --transitive
cmddump --needed-by=ABS --transitive --|--no-asm
cmddump --transitive --|--needed-by --needs --no-asm
cmddump --help --|
cmddump w|work
EOF
)
zsh_cases=$(printf '%s\n' "$cases" 'cmdbuild --check -W|error line-ends no-line-ends no-word-case word-case' \
  'cmdbuild --check -Wno|no-line-ends no-word-case')
fish_cases=$(printf '%s\n' "$cases" 'cmdbuild --check -W|-Werror -Wline-ends -Wno-line-ends -Wno-word-case -Wword-case' \
  'cmdbuild --check -Wno|-Wno-line-ends -Wno-word-case')

while IFS='|' read -r line expected; do
  check "fish completion of '$line'" "$expected" "$(offered_fish "$line")"
done <<<"$fish_cases"

# zsh answers every line in one session: "== LINE", then its matches.
mapfile -t lines < <(cut -d'|' -f1 <<<"$zsh_cases")
zsh_answers=$(PATH=$scratch/bin:$PATH timeout 60 zsh -f "$here/zsh_completion.zsh" "$zsh_folder" "${lines[@]}")
check "zsh answered every line" 0 "$?"
while IFS='|' read -r line expected; do
  offered=$(awk -v head="== $line" '$0 == head { inside = 1; next } /^== / { inside = 0 } inside' \
    <<<"$zsh_answers" | sed 's|/$||' | sort | paste -sd ' ')
  check "zsh completion of '$line'" "$expected" "$offered"
done <<<"$zsh_cases"

finish
