#!/usr/bin/env bash
# The zsh and fish completion of cmddump (completion/_cmddump and
# completion/cmddump.fish): both parse, zsh registers the function for
# cmddump, and fish offers for the words typed so far what the bash
# completion offers.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(cd "$here/../../completion" && pwd)
source "$here/checks.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# fish keeps its variables and history under these: the runs of other tests
# at the same time, and the person's own, stay apart.
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
fish() { command fish --no-config "$@"; }

check_that "_cmddump parses in zsh" zsh -n "$folder/_cmddump"
check "zsh registers _cmddump for cmddump" "_cmddump" \
  "$(zsh -fc 'fpath=("$1" $fpath); autoload -U compinit && compinit -u -D -d /dev/null; print -r -- $_comps[cmddump]' zsh "$folder")"
check_that "cmddump.fish parses in fish" fish -n "$folder/cmddump.fish"

mkdir "$scratch/work"
touch "$scratch/work/COMMAND.DAT"
cd "$scratch/work" || exit 1

# The options fish offers for the command line typed so far, one line.
offered() {
  fish -c 'source $argv[1]; complete -C $argv[2]' "$folder/cmddump.fish" "$1" |
    cut -f1 | grep -- '^-' | tr '\n' ' ' | sed 's/ $//'
}

while IFS='|' read -r words expected; do
  check "fish completion of '$words'" "$expected" "$(offered "$words")"
done <<'END'
cmddump --|--check --graph --help --json --needed-by --needs --no-asm --source --transitive --version
cmddump --json --|--help --no-asm --version
cmddump --check --|--help --version
cmddump --needs PRINT --|--help --transitive --version
cmddump --no-asm --|--check --graph --help --json --needed-by --needs --source --transitive --version
END
check "fish offers no file for the NAME of --needs" "" \
  "$(fish -c 'source $argv[1]; complete -C "cmddump --needs "' "$folder/cmddump.fish")"
check "fish offers files otherwise" "COMMAND.DAT" \
  "$(fish -c 'source $argv[1]; complete -C "cmddump COMM"' "$folder/cmddump.fish" | cut -f1)"
finish
