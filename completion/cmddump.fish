# fish completion for cmddump: one line an option. --help and --version
# stand alone, the modes exclude each other, --transitive goes with --needs
# and --needed-by, and the operand is the database file ("-" reads standard
# input).

# True when one of the options stands before the word being completed.
function __cmddump_given
    for token in (commandline -opc)[2..]
        contains -- (string replace -r '=.*' '' -- $token) $argv; and return 0
    end
    return 1
end

set -l goes_on 'not __cmddump_given -h --help --version'
set -l no_mode "$goes_on; and not __cmddump_given --json --check --source --graph --needs --needed-by"
set -l whole "$no_mode; and not __cmddump_given --transitive"
complete -c cmddump -n __fish_is_first_arg -s h -l help -d 'show the help and exit'
complete -c cmddump -n __fish_is_first_arg -l version -d 'show the version and licence'
complete -c cmddump -n $whole -l json -d 'show the content as JSON'
complete -c cmddump -n $whole -l check -d 'only check the structure'
complete -c cmddump -n $whole -l source -d 'write a library source back'
complete -c cmddump -n $whole -l graph -d 'write the needs as a digraph'
complete -c cmddump -n $no_mode -l needs -x -d 'the commands that NAME needs'
complete -c cmddump -n $no_mode -l needed-by -x -d 'the commands that need NAME'
complete -c cmddump -n "$goes_on; and not __cmddump_given --transitive --json --check --source --graph" -l transitive -d 'with --needs or --needed-by: the whole closure'
complete -c cmddump -n "$goes_on; and not __cmddump_given --no-asm" -l no-asm -d 'leave the assembly texts out'
