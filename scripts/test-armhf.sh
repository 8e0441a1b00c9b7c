#!/bin/sh
# Cross-builds orvik and its unit tests for 32-bit ARM (Debian armhf, through
# multiarch) and runs them under qemu-user. The slow tests (daemon, multicast)
# are not built: they run in the native builds. Then makes the armhf Debian
# package from the same build, checks it (fields, files, lintian) and runs
# its program, extracted from the package, under qemu-user: the version line
# and one exchange with the development daemon of the native build (built
# here when missing). Run as root on Debian 12.
# Usage: scripts/test-armhf.sh [deps]   (deps: only install the packages)
set -eu
cd "$(dirname "$0")/.."
. scripts/stages.sh

install_armhf_deps() {
  export DEBIAN_FRONTEND=noninteractive
  armhf_packages="libssl-dev:armhf libcurl4-openssl-dev:armhf libfmt-dev:armhf
    libgtest-dev:armhf libgmock-dev:armhf"
  host_packages="crossbuild-essential-armhf qemu-user nlohmann-json3-dev libasio-dev cmake ninja-build ccache
    dpkg-dev file lintian scdoc python3"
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

armhf_package() {
  (cd build-armhf && cpack -G DEB >/dev/null)
  sh scripts/check-deb.sh build-armhf/orvik_*_armhf.deb armhf qemu-arm
}

# The packaged program under emulation against the native development daemon.
armhf_run() {
  [ -x build/tools/zund-dev ] || {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target zund-dev
  }
  work=$(mktemp -d)
  dpkg-deb --extract build-armhf/orvik_*_armhf.deb "$work/root"
  orvik="qemu-arm $work/root/usr/bin/orvik"
  build/tools/zund-dev --unix "$work/zund" >"$work/daemon.log" 2>&1 &
  daemon=$!
  trap 'kill "$daemon" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 50); do [ -S "$work/zund" ] && break; sleep 0.1; done
  $orvik -version | tee "$work/version"
  grep -qx 'halvane.orvik v5.10.0' "$work/version"
  $orvik -url "$work/zund" -format json build.version echo count:integer=3 | tee "$work/reply"
  python3 -c 'import json, sys
reply = json.load(open(sys.argv[1]))
assert reply == {"build.version": "zund-dev 1.0", "echo": {"count": 3}}, reply' "$work/reply"
  echo "packaged armhf program answered"
}

stage armhf-deps install_armhf_deps
[ "${1:-}" = deps ] && exit 0
stage armhf-build cross_build
stage armhf-test ctest --test-dir build-armhf --output-on-failure -j "$(nproc)" -LE slow
stage armhf-package armhf_package
stage armhf-run armhf_run
