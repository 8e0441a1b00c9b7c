#!/bin/bash
# Drives the bash completion function the way bash's readline does and checks
# what it offers. Usage: completion_test.sh <completions/orvik.bash>
set -u
source "$1"
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
failures=0

# Splits a line into COMP_WORDS as bash does: blanks separate words, and runs
# of word-break characters form words of their own.
complete_line() {
    local line="$1" word="" kind="" c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c="${line:i:1}"
        if [[ "$c" == [[:space:]] ]]; then
            [[ -n "$word" ]] && COMP_WORDS+=("$word")
            word="" kind=""
        elif [[ "$COMP_WORDBREAKS" == *"$c"* ]]; then
            [[ -n "$word" && "$kind" != break ]] && { COMP_WORDS+=("$word"); word=""; }
            word+="$c" kind=break
        else
            [[ -n "$word" && "$kind" == break ]] && { COMP_WORDS+=("$word"); word=""; }
            word+="$c" kind=plain
        fi
    done
    if [[ -n "$word" ]]; then COMP_WORDS+=("$word"); fi
    [[ "$line" == *[[:space:]] || -z "$line" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$line"
    COMP_POINT=${#line}
    COMPREPLY=()
    _orvik
}

expect() {
    local line="$1"; shift
    complete_line "$line"
    local got="${COMPREPLY[*]}" want="$*"
    if [[ "$got" != "$want" ]]; then
        echo "FAIL: '$line': got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/netrc" "$dir/cert.pem"

expect "orvik -form" -format
expect "orvik -ver" -verbose -version
expect "orvik -format " plist json
expect "orvik --format j" json
expect "orvik -url " zun:// dnssd://
expect "orvik -url dn" dnssd://
# Readline completes what follows the last ':' (a word break), so the reply
# holds only the rest of the URL.
expect "orvik -url zun:" //
expect "orvik -url dnssd:" //
expect "orvik --url zun://" //
expect "orvik -netrc $dir/ne" "$dir/netrc"
expect "orvik -client-certificate $dir/c" "$dir/cert.pem"
expect "orvik -cert-password " ""
expect "orvik -verbose -format=json -" -as-file-configuration -authenticate-on-connect -browse \
    -cert-create -cert-password -client-certificate -client-key -debug -file-configuration -format \
    -from-file-configuration -h -help -legal -netrc -server-certificate -sun-trigger \
    -to-file-configuration -u -url -v -verbose -version
# Parameter keys: coercion words after ':' (bash split the word there).
expect "orvik job.add enabled:b" boolean=
expect "orvik job.add count:" date= real= string= boolean= integer=
expect "orvik job.add when:da" date=
# After the first request word, options are no longer offered.
expect "orvik status -form"
# Every option also in its double-dash spelling, with its value completed the same.
expect "orvik --ur" --url
expect "orvik --ver" --verbose --version
expect "orvik --url " zun:// dnssd://
expect "orvik --verbose --format " plist json
expect "orvik --netrc $dir/ne" "$dir/netrc"
expect "orvik --cert-password " ""
expect "orvik --verbose --format=json --" --as-file-configuration --authenticate-on-connect --browse \
    --cert-create --cert-password --client-certificate --client-key --debug --file-configuration --format \
    --from-file-configuration --h --help --legal --netrc --server-certificate --sun-trigger \
    --to-file-configuration --u --url --v --verbose --version
expect "orvik -- --form"

complete -p orvik >/dev/null || { echo "FAIL: no completion registered"; failures=$((failures + 1)); }
[[ $failures -eq 0 ]] && echo "all completions as expected"
exit $((failures > 0))
