#!/bin/sh
# The request exchange timed against a bare C client on OpenSSL (bench/bare:
# one thread, one request at a time, each reply read and checked before the
# next), both against the same daemon, in turn, in the same run:
#   - 1 000 "build.version" requests in one run over the Unix socket;
#   - a cold single request, exec to exit, and the peak resident memory of it;
#   - "orvik -version" against a trivial C program.
# The daemon is bench/bare/daemon.c, which answers every request at once, so
# that the figures are the clients' own costs; DAEMON=zund-dev runs the
# development daemon instead (it decodes and encodes whole property lists, a
# cost both clients then share) and adds a large exchange: one "echo" of a
# parameter read from a binary property list of 2.5 MiB (20 000
# dictionaries, written by python3), whose reply is printed (7 MiB of XML),
# against "cat" of the same file.
# Heap allocations (calls and bytes asked for, bench/bare/allocations.c) are
# counted in one more run of each command, and so are system calls where
# strace is installed.
# Usage: [BEFORE=orvik-binary] [DAEMON=zund-dev] bench/exchange.sh [build-dir] [rounds]
#   (defaults: build 15). BEFORE adds a column for an older orvik, so that a
#   change is measured before and after in one run.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-15}
requests=1000
orvik=$build/orvik
[ -x "$orvik" ] || { echo "build orvik first" >&2; exit 1; }

work=$(mktemp -d)
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

cc=${CC:-cc}
for program in client daemon; do
  "$cc" -O2 -D_GNU_SOURCE -o "$work/$program" "bench/bare/$program.c" -lssl -lcrypto
done
"$cc" -O2 -o "$work/timing" bench/bare/timing.c
"$cc" -O2 -shared -fPIC -o "$work/allocations.so" bench/bare/allocations.c
printf '#include <stdio.h>\nint main(void) { puts("baseline v1"); return 0; }\n' > "$work/trivial.c"
"$cc" -O2 -o "$work/trivial" "$work/trivial.c"

socket=$work/zund
if [ "${DAEMON:-bare}" = zund-dev ]; then
  [ -x "$build/tools/zund-dev" ] || { echo "build zund-dev first" >&2; exit 1; }
  "$build/tools/zund-dev" --unix "$socket" 2>/dev/null &
else
  "$work/daemon" "$socket" &
fi
daemon=$!
while [ ! -S "$socket" ]; do sleep 0.05; done

words=""
i=0; while [ $i -lt $requests ]; do words="$words build.version"; i=$((i + 1)); done

# BEFORE=<another orvik binary> adds a column for it, timed in the same turns.
before=${BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "BEFORE: $before is not a program" >&2; exit 1; }
# timing ROUNDS, then the orvik command's arguments, then the baseline command;
# prints "orvik-time baseline-time [before-time] orvik-rss baseline-rss [before-rss]".
# The baseline command is one string of words without blanks inside them.
# shellcheck disable=SC2086
measure() {
  rounds_=$1 baseline=$2
  shift 2
  if [ -n "$before" ]; then
    "$work/timing" "$rounds_" "$orvik" "$@" -- $baseline -- "$before" "$@"
  else
    "$work/timing" "$rounds_" "$orvik" "$@" -- $baseline
  fi
}

# Runs a command once with its heap allocations appended to $work/counts.
count_heap() { ALLOCATIONS_OUT=$work/counts LD_PRELOAD=$work/allocations.so "$@" >/dev/null; }
# The same arguments as measure, each command run once more with its heap
# allocations counted; prints "orvik-calls baseline-calls [before-calls]
# orvik-bytes baseline-bytes [before-bytes]".
# shellcheck disable=SC2086
counted() {
  baseline=$1
  shift
  rm -f "$work/counts"
  count_heap "$orvik" "$@"
  count_heap $baseline
  [ -z "$before" ] || count_heap "$before" "$@"
  awk '{ calls[NR] = $1; bytes[NR] = $2 }
    END { for (i = 1; i <= NR; i++) printf "%s ", calls[i]; for (i = 1; i <= NR; i++) printf "%s%s", bytes[i], i < NR ? " " : "\n" }' \
    "$work/counts"
}

# Runs a command once under strace; prints the system calls its process made.
count_calls() {
  strace -f -c -o "$work/strace" "$@" >/dev/null
  awk '$NF == "total" { printf "%s", $4 }' "$work/strace"
}
# The same arguments as counted; prints "orvik-calls baseline-calls
# [before-calls]": the system calls of each command's run.
# shellcheck disable=SC2086
system_calls() {
  baseline=$1
  shift
  printf '%s %s' "$(count_calls "$orvik" "$@")" "$(count_calls $baseline)"
  [ -z "$before" ] || printf ' %s' "$(count_calls "$before" "$@")"
  echo
}

# shellcheck disable=SC2086
many=$(measure "$rounds" "$work/client $socket $requests" -url "$socket" $words)
# shellcheck disable=SC2086
many_heap=$(counted "$work/client $socket $requests" -url "$socket" $words)
cold=$(measure "$rounds" "$work/client $socket 1" -url "$socket" build.version)
many_calls="" cold_calls=""
if command -v strace >/dev/null; then
  # shellcheck disable=SC2086
  many_calls=$(system_calls "$work/client $socket $requests" -url "$socket" $words)
  cold_calls=$(system_calls "$work/client $socket 1" -url "$socket" build.version)
fi
version=$(measure "$rounds" "$work/trivial" -version)
large=""
if [ "${DAEMON:-bare}" = zund-dev ]; then
  python3 -c '
import plistlib, sys
rows = [{"name": "job %d" % i, "command": "/usr/local/bin/task --run %d --quiet" % i, "interval": i * 60,
         "enabled": True, "tags": ["nightly", "batch"]} for i in range(20000)]
sys.stdout.buffer.write(plistlib.dumps(rows, fmt=plistlib.FMT_BINARY))' >"$work/large.plist"
  large=$(measure "$rounds" "cat $work/large.plist" -url "$socket" echo "rows=(plist:file:$work/large.plist)")
  large_heap=$(counted "cat $work/large.plist" -url "$socket" echo "rows=(plist:file:$work/large.plist)")
fi

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f MiB", kib / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
calls() { printf '%s' "$1"; }
# row TITLE FORMAT orvik baseline [before]
row() {
  title=$1 format=$2
  shift 2
  if [ -n "$before" ]; then
    printf '| %-38s | %9s | %9s | %5s | %9s | %5s |\n' "$title" "$($format "$1")" "$($format "$2")" \
      "$(ratio "$1" "$2")" "$($format "$3")" "$(ratio "$3" "$2")"
  else
    printf '| %-38s | %9s | %9s | %5s |\n' "$title" "$($format "$1")" "$($format "$2")" "$(ratio "$1" "$2")"
  fi
}
wall_times() { echo "$1" | cut -d' ' -f"1-$columns"; }
peak_sizes() { echo "$1" | cut -d' ' -f"$((columns + 1))-"; }
columns=2
[ -z "$before" ] || columns=3

echo "exchange benchmark: $(nproc) cores, Unix socket, TLS, daemon ${DAEMON:-bare}, median of $rounds runs each, in turn"
if [ -n "$before" ]; then
  echo "before: $before"
  printf '| %-38s | %9s | %9s | %5s | %9s | %5s |\n' "" orvik "baseline" ratio before ratio
  printf '| %-38s | %9s | %9s | %5s | %9s | %5s |\n' --- --- --- --- --- ---
else
  printf '| %-38s | %9s | %9s | %5s |\n' "" orvik "baseline" ratio
  printf '| %-38s | %9s | %9s | %5s |\n' --- --- --- ---
fi
# shellcheck disable=SC2046
row "$requests requests in one run (bare C)" ms $(wall_times "$many")
# shellcheck disable=SC2046
row "cold single request (bare C)" ms $(wall_times "$cold")
# shellcheck disable=SC2046
row "peak RSS of a cold request (bare C)" mib $(peak_sizes "$cold")
# shellcheck disable=SC2046
row "-version (trivial C program)" ms $(wall_times "$version")
# shellcheck disable=SC2046
row "allocations, $requests requests (bare C)" calls $(wall_times "$many_heap")
# shellcheck disable=SC2046
row "heap bytes, $requests requests (bare C)" mib $(peak_sizes "$many_heap" | awk '{ for (i = 1; i <= NF; i++) $i = $i / 1024; print }')
if [ -n "$many_calls" ]; then
  # shellcheck disable=SC2086
  row "system calls, $requests requests (bare C)" calls $many_calls
  # shellcheck disable=SC2086
  row "system calls, cold request (bare C)" calls $cold_calls
fi
if [ -n "$large" ]; then
  size=$(mib $(($(wc -c <"$work/large.plist") / 1024)))
  # shellcheck disable=SC2046
  row "echo of a $size plist (cat)" ms $(wall_times "$large")
  # shellcheck disable=SC2046
  row "peak RSS of that echo (cat)" mib $(peak_sizes "$large")
  # shellcheck disable=SC2046
  row "allocations of that echo (cat)" calls $(wall_times "$large_heap")
  # shellcheck disable=SC2046
  row "heap bytes of that echo (cat)" mib $(peak_sizes "$large_heap" | awk '{ for (i = 1; i <= NF; i++) $i = $i / 1024; print }')
fi
if [ -n "$many_calls" ]; then
  # shellcheck disable=SC2086
  set -- $many_calls $cold_calls
  if [ -n "$before" ]; then
    awk -v a="$1" -v b="$2" -v c="$3" -v ca="$4" -v cb="$5" -v cc="$6" -v n=$requests 'BEGIN {
      printf "system calls of each further request: orvik %.2f, bare C %.2f, before %.2f\n",
        (a - ca) / (n - 1), (b - cb) / (n - 1), (c - cc) / (n - 1) }'
  else
    awk -v a="$1" -v b="$2" -v ca="$3" -v cb="$4" -v n=$requests 'BEGIN {
      printf "system calls of each further request: orvik %.2f, bare C %.2f\n", (a - ca) / (n - 1), (b - cb) / (n - 1) }'
  fi
fi
# What each request after the first costs, start and connection set aside.
# shellcheck disable=SC2046
set -- $(wall_times "$many") $(wall_times "$cold")
if [ -n "$before" ]; then
  awk -v a="$1" -v b="$2" -v c="$3" -v ca="$4" -v cb="$5" -v cc="$6" -v n=$requests 'BEGIN {
    printf "each further request: orvik %.0f us, bare C %.0f us, before %.0f us\n",
      (a - ca) / (n - 1), (b - cb) / (n - 1), (c - cc) / (n - 1) }'
else
  awk -v a="$1" -v b="$2" -v ca="$3" -v cb="$4" -v n=$requests 'BEGIN {
    printf "each further request: orvik %.0f us, bare C %.0f us\n", (a - ca) / (n - 1), (b - cb) / (n - 1) }'
fi
