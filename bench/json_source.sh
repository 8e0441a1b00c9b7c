#!/bin/sh
# A large JSON parameter source timed against Python's json.load of the same
# file, in turn, in the same run (each round runs every command once):
#   orvik -to-file-configuration /dev/null eventstore.store 'events=(json:file:F)'
#     (F read, then the request list written as XML: what a user runs);
#   bench_json_read F (the same reading alone: the file read and decoded as a
#     parameter source is, nothing written);
#   python3 -c 'json.load(open(F))' (reading alone).
# F is an array of event dictionaries (texts, numbers, booleans, a nested
# dictionary and array each), written by python3. Prints the median wall
# time, throughput and peak resident memory of each, and each as a multiple
# of the baseline's. Pin the run as the figures in the notes were:
#   taskset -c 0-2 bench/json_source.sh
# Usage: [BEFORE=older-build-dir] bench/json_source.sh [build-dir] [MiB] [rounds]
#   (defaults: build 50 7; the build needs -DORVIK_BENCH=ON). BEFORE adds the
#   rows of an older build (its orvik and bench/bench_json_read), timed in
#   the same rounds, so that a change is measured before and after in one run.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
mib=${2:-50}
rounds=${3:-7}
before=${BEFORE:-}
for program in "$build/orvik" "$build/bench/bench_json_read" ${before:+"$before/orvik" "$before/bench/bench_json_read"}; do
  [ -x "$program" ] || { echo "$program: build it first (-DORVIK_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

python3 - "$work/events.json" "$mib" <<'PY'
import json, sys
path, mib = sys.argv[1], int(sys.argv[2])
events, size, i = [], 0, 0
while size < mib * 1024 * 1024:
    event = {"name": "event-%07d" % i, "enabled": i % 2 == 0, "at": "2026-01-01T%02d:%02d:00Z" % (i % 24, i % 60),
             "repeat": {"unit": "day", "count": i % 7 + 1}, "tags": ["garden", "light", "zone-%d" % (i % 9)],
             "ratio": i / 7.0}
    size += len(json.dumps(event)) + 2
    events.append(event)
    i += 1
open(path, "w").write(json.dumps(events))
PY

python3 - "$work/events.json" "$rounds" "$(pwd)/$build" "${before:+$(cd "$before" && pwd)}" <<'PY'
import os, statistics, subprocess, sys, time
path, rounds, build, before = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
size = os.path.getsize(path)
store = lambda b: [b + "/orvik", "-to-file-configuration", "/dev/null", "eventstore.store", "events=(json:file://%s)" % path]
read = lambda b: [b + "/bench/bench_json_read", path]
commands = [("python", ["python3", "-c", "import json, sys; json.load(open(sys.argv[1]))", path]),
            ("store", store(build)), ("read", read(build))]
if before:
    commands += [("store before", store(before)), ("read before", read(before))]
times = {name: [] for name, _ in commands}
peaks = {name: 0 for name, _ in commands}
# Every command once per round, in turn, so that what the machine does
# meanwhile falls on all alike; each round starts one command later, so that
# none always follows the same one (the run after Python's 340 MB was slower).
for round_ in range(rounds):
    shift = round_ % len(commands)
    for name, args in commands[shift:] + commands[:shift]:
        start = time.monotonic()
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.monotonic() - start
        if status != 0:
            sys.exit("%s failed: %s" % (" ".join(args), process.stderr.read().decode(errors="replace").strip()))
        process.stderr.close()
        times[name].append(elapsed)
        peaks[name] = max(peaks[name], usage.ru_maxrss * 1024)
median = {name: statistics.median(values) for name, values in times.items()}
print("JSON source benchmark: %.1f MiB, %d cores usable, median of %d rounds, in turn" %
      (size / 2**20, len(os.sched_getaffinity(0)), rounds))
print("| %-52s | %8s | %10s | %9s | %8s | %5s |" % ("", "wall", "throughput", "peak RSS", "baseline", "ratio"))
print("| %-52s | %8s | %10s | %9s | %8s | %5s |" % ("---", "---", "---", "---", "---", "---"))
rows = [("python", "Python json.load, reading only (baseline)"),
        ("store", "orvik: JSON source to request list in /dev/null"),
        ("read", "orvik: reading only (bench_json_read)")]
if before:
    rows += [("store before", "before: JSON source to request list in /dev/null"),
             ("read before", "before: reading only")]
for name, title in rows:
    print("| %-52s | %5.0f ms | %5.0f MB/s | %5.1f MiB | %5.0f ms | %5.2f |" % (
        title, median[name] * 1000, size / 1e6 / median[name], peaks[name] / 2**20, median["python"] * 1000,
        median[name] / median["python"]))
PY
