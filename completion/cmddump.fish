# fish completion for cmddump: its options, the modes (--json, --check,
# --source, --graph, --needs, --needed-by) offered while none is given,
# --transitive with --needs or --needed-by, nothing offered for their NAME,
# and file names otherwise.
set -l modes json check source graph needs needed-by
set -l no_mode "not __fish_seen_argument -l json -l check -l source -l graph -l needs -l needed-by"
complete -c cmddump -s h -l help -d 'Show the help and exit'
complete -c cmddump -l version -d 'Show the version and exit'
complete -c cmddump -n $no_mode -l json -d 'Show the database as one JSON document'
complete -c cmddump -n $no_mode -l check -d 'Only check the structure'
complete -c cmddump -n $no_mode -l source -d 'Write a library source that builds the database again'
complete -c cmddump -n $no_mode -l graph -d 'Write the needs as a Graphviz digraph'
complete -c cmddump -n $no_mode -l needs -x -d 'The commands that NAME needs'
complete -c cmddump -n $no_mode -l needed-by -x -d 'The commands that need NAME'
complete -c cmddump -n "__fish_seen_argument -l needs -l needed-by; or $no_mode" -l transitive \
  -d 'With --needs or --needed-by: the whole closure'
complete -c cmddump -n "not __fish_seen_argument -l no-asm -l check -l source -l graph -l needs -l needed-by" \
  -l no-asm -d 'Leave the assembly texts out'
# The NAME behind --needs and --needed-by is a command's name, not a file.
complete -c cmddump -f -n 'contains -- (commandline -opc)[-1] --needs --needed-by'
