#!/bin/bash
# Builds the libFuzzer programs with clang and fuzzes each target for a while.
#   fuzz/run.sh [SECONDS-EACH [PARALLEL [TARGET...]]]   (defaults: 60, 4, all)
# Each target starts from its seed corpus fuzz/corpus/<target>/ with the
# dictionary of its formats; what it finds goes to build-fuzz/found/<target>/
# (new inputs) and build-fuzz/crashes/<target>/ (crashes, leaks, time-outs,
# sanitizer reports: every one stops the run). Copy a useful new input into
# the seed corpus as found-<name>; the test build replays it from then on.
# Needs clang 16 with its runtime (apt-get install clang-16 libclang-rt-16-dev).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
parallel=${2:-4}
if [ $# -gt 2 ]; then shift 2; else set --; fi
CXX=${CXX:-clang++-16} cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVIK_FUZZ=ON -DORVIK_TESTS=OFF >/dev/null
targets=${*:-$(ls fuzz/corpus)}
cmake --build build-fuzz -j "$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# The dictionaries of the formats each target reads.
dictionaries() {
  case $1 in
    request_list) echo plist_binary plist_xml plist_text ;;
    source_word) echo json plist_binary plist_xml plist_text ;;
    reply | frame) echo zun_frame plist_binary ;;
    auth_conversation) echo zun_frame ;;
    dns_message) echo dns ;;
    sun_trigger) echo sun_trigger json ;;
    netrc) echo netrc ;;
    cert_password | coerce) echo text ;;
    plist_json) echo json ;;
    *) echo "$1" ;;
  esac
}

run() { # run TARGET
  target=$1
  mkdir -p "build-fuzz/found/$target" "build-fuzz/crashes/$target"
  dict=build-fuzz/found/$target.dict
  for format in $(dictionaries "$target"); do cat "fuzz/$format.dict"; done >"$dict"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -dict="$dict" -artifact_prefix="build-fuzz/crashes/$target/" \
    "build-fuzz/found/$target" "fuzz/corpus/$target" >"build-fuzz/found/$target.log" 2>&1 &&
    result=ok || result=FOUND
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/found/$target.log")
  echo "$target: $result, ${execs:-?} runs (log: build-fuzz/found/$target.log)"
}

# At most PARALLEL targets at a time.
running=0
for target in $targets; do
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
