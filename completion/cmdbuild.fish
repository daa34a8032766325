# fish completion for cmdbuild: one line an option. --help, --version and
# --list-warnings stand alone; the checker's options are offered once
# --check is given, the names of -W and -Wno- as `cmdbuild --list-warnings`
# gives them; -C and --directory take a directory. cmdbuild takes no
# operand.

# True when one of the options stands before the word being completed.
function __cmdbuild_given
    for token in (commandline -opc)[2..]
        contains -- (string replace -r '=.*' '' -- $token) $argv; and return 0
    end
    return 1
end

# -Werror, and -W and -Wno- with each warning's name.
function __cmdbuild_warning_choices
    set -l names (command cmdbuild --list-warnings 2>/dev/null | string replace -r ' .*' '')
    printf '%s\n' -Werror -W$names -Wno-$names
end

set -l goes_on 'not __cmdbuild_given -h --help --version --list-warnings'
set -l checking "$goes_on; and __cmdbuild_given --check"
complete -c cmdbuild -f
complete -c cmdbuild -n __fish_is_first_arg -s h -l help -d 'show the help and exit'
complete -c cmdbuild -n __fish_is_first_arg -l version -d 'show the version and licence'
complete -c cmdbuild -n __fish_is_first_arg -l list-warnings -d 'list every warning'
complete -c cmdbuild -n $goes_on -s C -l directory -x -a '(__fish_complete_directories)' -d 'run as if started in DIR'
complete -c cmdbuild -n "$goes_on; and not __cmdbuild_given --check" -l check -d 'check the library, write nothing'
complete -c cmdbuild -n "$checking; and not __cmdbuild_given --strict" -l strict -d 'any warning fails'
complete -c cmdbuild -n $checking -l format -x -a 'gcc json sarif' -d 'the form of the findings'
complete -c cmdbuild -n $checking -l color -x -a 'always never auto' -d 'colour the findings'
complete -c cmdbuild -n "$checking; and string match -q -- '-W*' (commandline -ct)" -a '(__cmdbuild_warning_choices)' -d 'a warning on or off'
