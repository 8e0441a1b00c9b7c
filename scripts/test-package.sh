#!/bin/sh
# Builds the Debian package from an existing build directory, installs it with
# apt-get (root only) and runs the installed program.
# Usage: scripts/test-package.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvik_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
# libcurl is loaded at run time, so no linked library brings it in.
dpkg-deb --field "$deb" Depends | grep -q 'libcurl4 (>= 7.85.0)' || { echo "package does not depend on libcurl4" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "not root: package built but not installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$deb" >/dev/null
trap 'apt-get remove -y -qq orvik >/dev/null' EXIT
/usr/bin/orvik -version
test -f /usr/share/man/man1/orvik.1.gz
test -f /usr/share/bash-completion/completions/orvik
test -f /usr/share/zsh/vendor-completions/_orvik
echo "installed package works"
