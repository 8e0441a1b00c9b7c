#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite; then builds
# again with AddressSanitizer and UBSan and runs the unit tests and the
# end-to-end tests against the development daemon there. The multicast tests
# run in the first build only: they exercise timing on the host's network and
# take a minute each time. The sanitizer build compiles while the first
# build's tests run. Prints how long each stage took.
# ORVIK_SKIP_SANITIZE=1 skips the second build.
set -eu
cd "$(dirname "$0")/.."
. scripts/stages.sh
jobs=$(nproc)

compile() { # compile BUILD-DIR CMAKE-OPTIONS...
  dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  $niceness cmake --build "$dir" -j "$jobs"
}
niceness=""

stage deps ./scripts/install-deps.sh
# Line tables only (-g1): failures and sanitizer reports still name files and
# lines, and the tests compile in two thirds of the time full debug
# information takes. Many tests wait on timers and peers: twice as many run as
# there are cores.
stage build compile build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

if [ "${ORVIK_SKIP_SANITIZE:-0}" = 1 ]; then
  stage test ctest --test-dir build --output-on-failure -j "$((2 * jobs))"
  exit 0
fi

# The first build's tests leave the processors idle most of the time, waiting
# on timers and peers: the sanitizer build compiles beside them, at the lowest
# priority, so that a test gets a processor whenever it wants one. Its output
# is shown when it ends. The multicast tests do not run in the sanitizer
# build, so they are not built there either.
sanitize_log=$(mktemp)
(
  niceness="nice -n 19"
  stage sanitize-build compile build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVIK_SANITIZE=ON \
    -DORVIK_MULTICAST_TESTS=OFF
) >"$sanitize_log" 2>&1 &
sanitize_build=$!
set +e
(stage test ctest --test-dir build --output-on-failure -j "$((2 * jobs))")
status=$?
set -e
build_status=0
wait "$sanitize_build" || build_status=$?
cat "$sanitize_log"
rm -f "$sanitize_log"
[ "$status" = 0 ] || exit "$status"
[ "$build_status" = 0 ] || exit "$build_status"

stage sanitize-test env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$((2 * jobs))" -LE multicast
