#!/bin/sh
# Builds the Debian package from an existing build directory, checks it
# (fields, files, lintian: scripts/check-deb.sh), builds it a second time to
# see that the bytes are the same, installs it with apt-get (root only) and
# runs the installed program. Prints how long each stage took.
# Usage: scripts/test-package.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
. scripts/stages.sh
build=${1:-build}

# lintian (some 38 MB with its Perl libraries) checks the packages only:
# .ci/run installs it in the background with the armhf packages while the
# native builds compile; alone, this script installs it here.
package_deps() {
  command -v lintian >/dev/null && return 0
  [ "$(id -u)" = 0 ] || { echo "lintian is not installed (apt-get install lintian)" >&2; return 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 lintian >/dev/null
}

make_package() {
  (cd "$build" && cpack -G DEB >/dev/null)
}

# Archive times and the manual page's date come from SOURCE_DATE_EPOCH: a
# second package made from the same build is the same bytes.
reproducible() {
  deb=$(ls "$build"/orvik_*_amd64.deb)
  cp "$deb" "$build/first.deb"
  make_package
  cmp "$deb" "$build/first.deb"
  rm -f "$build/first.deb"
  echo "two packages from one build are the same bytes"
}

# zsh looks in share/zsh/vendor-completions under /usr (the package) and in
# share/zsh/site-functions under /usr/local.
install_paths() {
  root=$(mktemp -d)
  DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null
  DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
  status=0
  for file in usr/local/share/zsh/site-functions/_orvik usr/share/zsh/vendor-completions/_orvik \
    usr/local/share/bash-completion/completions/orvik usr/local/bin/orvik usr/local/share/doc/orvik/copyright; do
    [ -f "$root/$file" ] || { echo "cmake --install: /$file missing" >&2; status=1; }
  done
  [ ! -e "$root/usr/local/share/zsh/vendor-completions" ] || { echo "vendor-completions under /usr/local" >&2; status=1; }
  rm -rf "$root"
  return "$status"
}

install_and_run() {
  if [ "$(id -u)" != 0 ]; then
    echo "not root: package built but not installed"
    return 0
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "./$(ls "$build"/orvik_*_amd64.deb)" >/dev/null
  trap 'apt-get remove -y -qq orvik >/dev/null' EXIT
  /usr/bin/orvik -version
  test -f /usr/share/man/man1/orvik.1.gz
  test -f /usr/share/bash-completion/completions/orvik
  test -f /usr/share/zsh/vendor-completions/_orvik
  test -f /usr/share/doc/orvik/copyright
  echo "installed package works"
}

stage package-deps package_deps
stage package-build make_package
stage package-check sh scripts/check-deb.sh "$(ls "$build"/orvik_*_amd64.deb)" amd64
stage package-repro reproducible
stage install-paths install_paths
stage package-install install_and_run
