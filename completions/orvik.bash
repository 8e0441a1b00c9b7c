# bash completion for orvik
_orvik_options="-as-file-configuration -authenticate-on-connect -browse -cert-create -cert-password
 -client-certificate -client-key -debug -file-configuration -format -from-file-configuration -h -help
 -legal -netrc -server-certificate -sun-trigger -to-file-configuration -u -url -v -verbose -version"
_orvik_coercions="date real string boolean integer"

_orvik() {
    local cur prev i word in_options=1
    COMPREPLY=()
    # The word under the cursor as the user sees it (bash splits at ':' and '=').
    local line="${COMP_LINE:0:COMP_POINT}"
    cur="${line##*[[:space:]]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    [[ "${COMP_WORDS[COMP_CWORD]}" == "${cur}" ]] || prev=""
    [[ -z "$prev" && $COMP_CWORD -gt 0 ]] && {
        local before="${line%"$cur"}"
        before="${before%"${before##*[![:space:]]}"}"
        prev="${before##*[[:space:]]}"
    }

    # Where the options end: a word that is "--", "-" or does not begin with "-".
    local -a words
    read -r -a words <<< "${line%"$cur"}"
    for ((i = 1; i < ${#words[@]}; i++)); do
        word="${words[i]}"
        if [[ "$word" == "--" || "$word" == "-" || "$word" != -* ]]; then
            in_options=0
            break
        fi
        case "${word#-}" in
        -*) word="${word#--}" ;;
        *) word="${word#-}" ;;
        esac
        case "$word" in
        *=*) ;;
        cert-password|client-certificate|client-key|debug|file-configuration|format|\
        from-file-configuration|netrc|server-certificate|to-file-configuration|u|url)
            ((i++)) ;;
        esac
    done

    if ((in_options)); then
        case "${prev#-}" in
        -format|format)
            COMPREPLY=($(compgen -W "plist json" -- "$cur"))
            return ;;
        -url|url|-u|u)
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "zun:// dnssd://" -- "$cur"))
            # Readline replaces only what follows the last ':' of the word
            # (a word break): offer the rest of each URL after it.
            if [[ "$COMP_WORDBREAKS" == *:* && "$cur" == *:* ]]; then
                local typed="${cur%"${cur##*:}"}"
                for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]="${COMPREPLY[i]#"$typed"}"; done
            fi
            return ;;
        -netrc|netrc|-client-certificate|client-certificate|-client-key|client-key|\
        -server-certificate|server-certificate|-to-file-configuration|to-file-configuration|\
        -file-configuration|file-configuration|-from-file-configuration|from-file-configuration|\
        -debug|debug)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -cert-password|cert-password)
            return ;;
        esac
        if [[ "$cur" == --* ]]; then
            # The same options in their double-dash spelling.
            COMPREPLY=($(compgen -W "$(printf -- '-%s ' $_orvik_options)" -- "$cur"))
            return
        fi
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "$_orvik_options" -- "$cur"))
            return
        fi
    fi

    # A parameter key: coercion words after the ':'.
    if [[ "$cur" == *:* && "$cur" != *=* ]]; then
        local name="${cur%%:*}" partial="${cur#*:}" prefix=""
        [[ "$COMP_WORDBREAKS" == *:* ]] || prefix="$name:"
        compopt -o nospace 2>/dev/null
        for word in $_orvik_coercions; do
            [[ "$word" == "$partial"* ]] && COMPREPLY+=("$prefix$word=")
        done
    fi
}
complete -F _orvik orvik
