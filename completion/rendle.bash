# Bash completion for rendle.
#
# Plain compgen/COMPREPLY, so it works without the bash-completion package.
# Readline splits "--follow=na" at the "=" when "=" is in COMP_WORDBREAKS
# (the default), so both that split and the unsplit word are handled.

_rendle()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local before=
    ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    COMPREPLY=()

    # After "--" every word is a file operand.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _rendle_files "$cur"
            return 0
        fi
    done

    # The word of --follow, in each of the shapes readline may hand over.
    local word= opt= follow=0
    if [[ $cur == --*=* ]]; then
        opt=${cur%%=*}
        word=${cur#*=}
        follow=2
    elif [[ $cur == = && $prev == --* ]]; then
        opt=$prev
        follow=1
    elif [[ $prev == = && $before == --* ]]; then
        opt=$before
        word=$cur
        follow=1
    fi
    if ((follow)); then
        if [[ $opt == --follow ]]; then
            mapfile -t COMPREPLY < <(compgen -W 'name descriptor' -- "$word")
            ((follow == 2)) && COMPREPLY=("${COMPREPLY[@]/#/--follow=}")
        fi
        # The other "=" options take a number: nothing to offer.
        return 0
    fi

    # A separate argument that is a number, also after a group like -fn:
    # nothing to offer.
    case $prev in
        -c | -n | -s | -[fFqv]*[cns] | --bytes | --lines | --sleep-interval | \
            --pid | --max-unchanged-stats)
            return 0
            ;;
    esac

    if [[ $cur == -* ]]; then
        local long='--bytes= --follow --follow= --lines= --max-unchanged-stats=
            --pid= --quiet --retry --silent --sleep-interval= --verbose
            --help --version'
        local short='-c -f -F -n -q -s -v'
        [[ $cur == --* ]] && short=
        mapfile -t COMPREPLY < <(compgen -W "$short $long" -- "$cur")
        # An option that wants its value after "=" takes no space.
        if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return 0
    fi

    _rendle_files "$cur"
    return 0
}

# One name a line, so names with blanks or glob characters stay whole.
_rendle_files()
{
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
    compopt -o filenames 2>/dev/null
    return 0
}

complete -F _rendle rendle
