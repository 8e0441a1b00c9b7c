#!/bin/sh
# The rendered manual page: no warnings from man, and every option the program
# knows is documented. Usage: manpage_test.sh <orvik.1> <orvik binary>
set -eu
page=$1
program=$2
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man reported warnings:"; echo "$warnings"; exit 1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
status=0
options=$("$program" -help 2>&1 >/dev/null | sed -n 's/^  \(-[a-z-]*\).*/\1/p')
[ -n "$options" ] || { echo "no options read from $program -help"; exit 1; }
for option in $options; do
  if ! printf '%s\n' "$text" | grep -Eq -- "^ *(-[a-z-]+, )?$option( |,|$)"; then
    echo "option $option is not documented"; status=1
  fi
done
for section in SYNOPSIS OPTIONS "REQUEST NOTATION" "SUN TRIGGER" "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
  printf '%s\n' "$text" | grep -q "^$section" || { echo "section $section missing"; status=1; }
done
exit $status
