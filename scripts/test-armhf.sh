#!/bin/sh
# Cross-builds orvik and its unit tests for 32-bit ARM (Debian armhf, through
# multiarch) and runs them under qemu-user. The slow tests (daemon, multicast)
# are not built: they run in the native builds. Run as root on Debian 12.
# Usage: scripts/test-armhf.sh [deps]   (deps: only install the packages)
set -eu
cd "$(dirname "$0")/.."
. scripts/stages.sh

install_armhf_deps() {
  export DEBIAN_FRONTEND=noninteractive
  armhf_packages="libssl-dev:armhf libcurl4-openssl-dev:armhf libfmt-dev:armhf
    libgtest-dev:armhf libgmock-dev:armhf"
  host_packages="crossbuild-essential-armhf qemu-user nlohmann-json3-dev libasio-dev cmake ninja-build ccache"
  missing=""
  for p in $armhf_packages $host_packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 $missing >/dev/null
  fi
}

cross_build() {
  cmake -S . -B build-armhf -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake -DORVIK_SLOW_TESTS=OFF >/dev/null
  cmake --build build-armhf -j "$(nproc)"
  file build-armhf/orvik
}

stage armhf-deps install_armhf_deps
[ "${1:-}" = deps ] && exit 0
stage armhf-build cross_build
stage armhf-test ctest --test-dir build-armhf --output-on-failure -j "$(nproc)" -LE slow
