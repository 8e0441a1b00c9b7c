#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite; then builds
# again with AddressSanitizer and UBSan and runs the unit tests and the
# end-to-end tests against the development daemon there. The multicast tests
# run in the first build only: they exercise timing on the host's network and
# take a minute each time. Prints how long each stage took.
# ORVIK_SKIP_SANITIZE=1 skips the second build.
set -eu
cd "$(dirname "$0")/.."
. scripts/stages.sh
jobs=$(nproc)

compile() { # compile BUILD-DIR CMAKE-OPTIONS...
  dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

stage deps ./scripts/install-deps.sh
# Line tables only (-g1): failures and sanitizer reports still name files and
# lines, and the tests compile in two thirds of the time full debug
# information takes. Many tests wait on timers and peers: twice as many run as
# there are cores.
stage build compile build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
stage test ctest --test-dir build --output-on-failure -j "$((2 * jobs))"

if [ "${ORVIK_SKIP_SANITIZE:-0}" != 1 ]; then
  # The multicast tests do not run here, so they are not built either.
  stage sanitize-build compile build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVIK_SANITIZE=ON \
    -DORVIK_MULTICAST_TESTS=OFF
  stage sanitize-test env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$((2 * jobs))" -LE multicast
fi
