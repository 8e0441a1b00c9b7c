#!/bin/sh
# Checks a built orvik package: its control fields, the files it holds, that
# lintian finds nothing (no error, warning, information or pedantic note),
# and that the copyright file covers every component "orvik -legal" names.
# Usage: scripts/check-deb.sh PACKAGE.deb ARCHITECTURE [EMULATOR...]
# The packaged program runs (under the emulator, when one is given) to print
# its legal notices.
set -eu
deb=$(realpath "$1")
arch=$2
shift 2
cd "$(dirname "$0")/.."
failed=0
fail() { echo "package check: $*" >&2; failed=1; }

echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends
[ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || fail "Architecture is not $arch"
[ "$(dpkg-deb --field "$deb" Version)" = "$(dpkg-parsechangelog -l packaging/changelog -SVersion)" ] ||
  fail "Version differs from the changelog's"
# libcurl is loaded at run time, so no linked library brings it in; fmt is
# compiled in from its headers.
depends=$(dpkg-deb --field "$deb" Depends)
for want in 'libcurl4 (>= 7.85.0)' libssl3 libc6 libstdc++6; do
  case "$depends" in *"$want"*) ;; *) fail "Depends lacks $want" ;; esac
done
for name in libfmt; do
  case "$depends" in *"$name"*) fail "Depends names $name, which the program does not load" ;; esac
done
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for want in ./usr/bin/orvik ./usr/share/man/man1/orvik.1.gz ./usr/share/bash-completion/completions/orvik \
  ./usr/share/zsh/vendor-completions/_orvik ./usr/share/doc/orvik/copyright ./usr/share/doc/orvik/changelog.gz; do
  printf '%s\n' "$contents" | grep -qx "$want" || fail "$want missing"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work"
file "$work/usr/bin/orvik"
case "$arch" in
  amd64) machine="x86-64" ;;
  armhf) machine="ARM, EABI5" ;;
esac
file "$work/usr/bin/orvik" | grep -q "$machine" || fail "the program is not built for $arch"

# Every component of the legal notices has its paragraph in the copyright file.
components=$("$@" "$work/usr/bin/orvik" -legal | sed -n 's/^## //p')
[ -n "$components" ] || fail "no components read from -legal"
# The header paragraph names each; a Files paragraph gives its copyright.
header=$(sed '/^$/q' "$work/usr/share/doc/orvik/copyright" 2>/dev/null || true)
for component in $components; do
  printf '%s\n' "$header" | grep -qi -- "$component" || fail "copyright does not name $component"
done
[ "$(grep -c '^Files: ' "$work/usr/share/doc/orvik/copyright" 2>/dev/null)" -gt "$(printf '%s\n' $components | wc -l)" ] ||
  fail "copyright lacks a Files paragraph per component"

# lintian takes seconds: once per package. CI runs it as root, which lintian
# remarks upon on standard error; a lintian that fails to run fails the check.
# Its spelling check of binaries reads any run of letters in the machine code
# as a word (on armhf the bytes "aFe" of one build became "safe"), so what it
# says there depends on the compiler's output, not on our texts: that one tag
# is left out, for the program only (an override would be unused on the
# builds where no such run occurs, which lintian reports in turn).
report=$(lintian --display-info --pedantic --display-experimental --fail-on none \
  --suppress-tags spelling-error-in-binary "$deb" 2>"$work/lintian.err") ||
  fail "lintian did not run: $(grep -v 'root privileges' "$work/lintian.err")"
echo "lintian --display-info --pedantic: ${report:-no remarks}"
[ -z "$report" ] || fail "lintian has remarks"
exit "$failed"
