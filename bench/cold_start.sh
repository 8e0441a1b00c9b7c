#!/bin/sh
# Cold start: "orvik -version" run as a whole process, against a trivial C++
# program built with the same compiler, timed in the same run.
# Usage: bench/cold_start.sh <orvik binary> [runs]
set -eu
orvik=${1:?usage: cold_start.sh <orvik binary> [runs]}
runs=${2:-300}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '#include <cstdio>\nint main() { std::puts("baseline v1"); }\n' > "$dir/trivial.cpp"
${CXX:-g++} -O2 -o "$dir/trivial" "$dir/trivial.cpp"

# Mean wall time of one run in microseconds.
measure() {
  start=$(date +%s%N)
  i=0
  while [ $i -lt "$runs" ]; do "$@" >/dev/null; i=$((i + 1)); done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}
measure "$orvik" -version >/dev/null   # warm the page cache
base=$(measure "$dir/trivial")
ours=$(measure "$orvik" -version)
echo "runs:                 $runs"
echo "trivial C++ program:  ${base} us"
echo "orvik -version:       ${ours} us"
awk -v a="$ours" -v b="$base" 'BEGIN { printf "ratio:                %.2f\n", a / b }'
