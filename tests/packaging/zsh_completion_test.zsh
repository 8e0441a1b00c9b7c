#!/bin/zsh -f
# Drives zsh's completion system in a pseudo-terminal (the zsh/zpty module)
# with the completion function installed as _orvik, presses Tab after each
# line of the table below and checks what is offered. A wrapper around
# compadd prints each offered word; a function after the completion marks
# its end and keeps the line unchanged. Any error text zsh prints fails the
# test. The markers are split in the typed definitions ("<e""nd>"), so that
# the terminal's echo of them is not taken for their output. Usage: zsh_completion_test.zsh <completions folder>
emulate -L zsh
zmodload zsh/zpty || { print "zsh/zpty not available"; exit 1 }
completions=${1:A}
work=$(mktemp -d)
trap 'rm -rf $work' EXIT
touch $work/netrc $work/cert.pem
failures=0

zpty shell env -i PATH=$PATH HOME=$work TERM=dumb zsh -f -i
zpty -w shell "cd $work; PS1='' RPS1=''; fpath=($completions \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
    local -a __offered; builtin compadd -A __offered "$@"
    local word; for word in $__offered; do print -r -- "<of""fer>$word</of""fer>"; done
    builtin compadd "$@"
}'
zpty -w shell '__ended() { compstate[list]=""; compstate[insert]=""; print -r -- "<e""nd>" }'
zpty -w shell '__complete() { comppostfuncs=(__ended); zle complete-word }; zle -N __complete'
zpty -w shell 'bindkey -e; bindkey "^I" __complete; print -r -- "<rea""dy>"'
zpty -r -m shell out '*<ready>*'

# expect LINE WORDS...: Tab after LINE offers exactly WORDS (in any order).
expect() {
    local line=$1; shift
    local out
    zpty -n -w shell "$line"$'\t'
    zpty -r -m shell out '*<end>*'
    zpty -n -w shell $'\C-u'
    local -a got=(${(f)"$(print -r -- $out | grep -a -o '<offer>[^<]*</offer>' | sed 's/<offer>//; s/<\/offer>//')"})
    local errors=$(print -r -- $out | grep -a -i -E 'error|not found|_orvik:[0-9]|_arguments:[0-9]')
    if [[ ${(j: :)${(o)got}} != ${(j: :)${(o)@}} ]]; then
        print -r -- "FAIL: '$line': got '${(o)got}', want '${(o)@}'"
        ((failures++))
    fi
    if [[ -n $errors ]]; then
        print -r -- "FAIL: '$line': zsh printed: $errors"
        ((failures++))
    fi
}

names=(as-file-configuration authenticate-on-connect browse cert-create cert-password
    client-certificate client-key debug file-configuration format from-file-configuration h help
    legal netrc server-certificate sun-trigger to-file-configuration u url v verbose version)
# Every option in both spellings.
expect "orvik -" ${names/#/-} ${names/#/--}
expect "orvik --ver" --verbose --version
expect "orvik -ver" -verbose -version
expect "orvik -format " plist json
expect "orvik --format " plist json
expect "orvik -url " zun:// dnssd://
expect "orvik -url zun:" zun://
expect "orvik -url dn" dnssd://
expect "orvik -u " zun:// dnssd://
expect "orvik -netrc " cert.pem netrc
expect "orvik --client-key c" cert.pem
# An option given once is not offered again; a value is not an option.
expect "orvik -format json -ur" -url
expect "orvik -verbose -verb"
# After the first request word, after a lone "-" or "--": no options (they
# would be sent as requests), only coercion words after a parameter key.
expect "orvik build.version "
expect "orvik build.version -"
expect "orvik build.version --ver"
expect "orvik -verbose -- -f"
expect "orvik - -f"
expect "orvik -url zun:// job.add enabled:" date real string boolean integer
expect "orvik job.add count:in" integer
expect "orvik job.add name=x:"
zpty -d shell

# zsh lists options with the same description on one line, as spellings of
# one option: only the spellings of one option may share a description.
typeset -A owner
_arguments() {
    local spec text name
    for spec in "$@"; do
        spec=${spec#\(*\)}
        [[ $spec == -*\[*\]* ]] || continue
        text=${${spec#*\[}%%\]*}
        name=${spec%%\[*}
        name=${${name#-}#-}
        case $name in h) name=help ;; u) name=url ;; v) name=version ;; esac
        if [[ -n ${owner[$text]} && ${owner[$text]} != $name ]]; then
            print -r -- "FAIL: -$name and -${owner[$text]} share the description '$text'"
            ((failures++))
        fi
        owner[$text]=$name
    done
}
words=(orvik '') CURRENT=2
source $completions/_orvik
((${#owner} >= 20)) || { print "FAIL: options not read from _orvik"; ((failures++)) }

((failures == 0)) && print "all zsh completions as expected"
exit $((failures > 0))
