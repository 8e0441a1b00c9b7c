#!/bin/sh
# Cross-builds orvik for 32-bit ARM (Debian armhf, through multiarch) and runs
# the unit tests under qemu-user. Run as root on Debian 12.
set -eu
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
armhf_packages="libssl-dev:armhf libcurl4-openssl-dev:armhf libfmt-dev:armhf libpugixml-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf"
host_packages="crossbuild-essential-armhf qemu-user nlohmann-json3-dev libasio-dev cmake ninja-build"
missing=""
for p in $armhf_packages $host_packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

cmake -S . -B build-armhf -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake >/dev/null
cmake --build build-armhf -j "$(nproc)"
file build-armhf/orvik
# Unit tests only: the network and daemon tests are labelled slow.
ctest --test-dir build-armhf --output-on-failure -j "$(nproc)" -LE 'slow|integration'
