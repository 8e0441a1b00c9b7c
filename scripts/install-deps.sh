#!/bin/sh
# Installs what building and testing orvik needs on Debian 12 (run as root).
set -eu
packages="cmake ninja-build g++ pkg-config libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libasio-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3 ca-certificates scdoc man-db dpkg-dev file python3-zeroconf iproute2 ccache
  zsh bash-completion clang-format"
[ "${ORVIK_EXTRA_PACKAGES:-}" ] && packages="$packages $ORVIK_EXTRA_PACKAGES"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
