# usage: zsh -f zsh_completion.zsh FOLDER LINE...
#
# Prints, for each command line typed so far, what zsh's completion offers
# for its last word: "== LINE", then each match on a line of its own. An
# interactive zsh runs in a pseudo-terminal (zpty) with FOLDER first in its
# fpath and compinit loaded; every match that a completion function adds
# is also written to a file, which is printed once the line's TAB is done.
zmodload zsh/zpty || exit 1
folder=$1
shift
capture=$(mktemp) || exit 1
trap 'rm -f $capture' EXIT

# Sends the text as a line and waits until the shell has run it.
run_line() {
  zpty -w z "$1; print -r -- '<'ready'>'"
  zpty -r z _ '*<ready>*' || exit 1
}

zpty -b z zsh -f -i || exit 1
run_line "PS1='' PROMPT_EOL_MARK=''"
run_line "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
run_line "zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
run_line "compadd() { local -a found; builtin compadd -O found \"\$@\"; ((\$#found)) && print -rl -- \$found >>${(q)capture}; builtin compadd \"\$@\" }"
for line in "$@"; do
  : >$capture
  # The line and a TAB; then Ctrl+U drops what it left on the line.
  zpty -w -n z "$line"$'\t'
  run_line $'\x15'"true"
  print -r -- "== $line"
  sort -u $capture
done
zpty -d z
