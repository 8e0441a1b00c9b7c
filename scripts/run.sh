#!/bin/sh
# Installs what is missing, builds orvik and the development daemon, starts
# the daemon on a private Unix socket and a local TCP port, and runs a few
# real exchanges against it (plain, JSON, with parameters, with a login).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target orvik zund-dev

work=$(mktemp -d)
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

./build/tools/zund-dev --unix "$work/zund" --tcp 127.0.0.1:0 --port-file "$work/port" \
  --user demo --password demo-password --write-cert "$work/zund.pem" &
daemon=$!
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")

run() {
  echo "\$ orvik $*"
  ./build/orvik "$@"
  echo
}
run -verbose -url "zun://$work/zund" build.version
run -url "zun://127.0.0.1:$port" -server-certificate "$work/zund.pem" -format json build.version echo
run -url "$work/zund" -format json echo enabled:boolean=true count:integer=3 name=demo
# test.secret needs a login: the daemon answers -500, orvik logs in and asks again.
run -verbose -url "zun://demo:demo-password@127.0.0.1:$port" test.secret
