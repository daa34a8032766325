# fish completion for cmdbuild: one line an option. --help and --version
# stand alone; --strict is offered once --check is given; -C and
# --directory take a directory. cmdbuild takes no operand.

# True when one of the options stands before the word being completed.
function __cmdbuild_given
    for token in (commandline -opc)[2..]
        contains -- (string replace -r '=.*' '' -- $token) $argv; and return 0
    end
    return 1
end

set -l goes_on 'not __cmdbuild_given -h --help --version'
complete -c cmdbuild -f
complete -c cmdbuild -n __fish_is_first_arg -s h -l help -d 'show the help and exit'
complete -c cmdbuild -n __fish_is_first_arg -l version -d 'show the version and licence'
complete -c cmdbuild -n $goes_on -s C -l directory -x -a '(__fish_complete_directories)' -d 'run as if started in DIR'
complete -c cmdbuild -n "$goes_on; and not __cmdbuild_given --check" -l check -d 'check the library, write nothing'
complete -c cmdbuild -n "$goes_on; and __cmdbuild_given --check; and not __cmdbuild_given --strict" -l strict -d 'with --check: any warning fails'
