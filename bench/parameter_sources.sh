#!/bin/sh
# Times whole runs that read large property-list and JSON inputs, next to
# baselines timed in the same run:
#   orvik -to-file-configuration /dev/null store 'events=(json:file://F.json)'
#     against Python's json.load and a plain nlohmann-json DOM parse of F;
#   orvik ... 'events=(plist:file://F.plist)' (binary property list)
#     against libplist's plist_from_bin of F (when installed);
# (Request lists written as XML are timed against plistutil by
# bench/request_list.sh.)
# Prints wall time (the best of three runs), throughput and peak resident
# memory of each, memory as a multiple of the input and time as a multiple of
# the first baseline.
# Usage: bench/parameter_sources.sh [build-dir] [MiB]
#        (defaults: build 50)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
mib=${2:-50}
orvik=$(pwd)/$build/orvik
[ -x "$orvik" ] || { echo "build orvik first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

cat > "$work/json_baseline.cpp" <<'CPP'
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
int main(int, char** argv) {
    std::ifstream in(argv[1], std::ios::binary);
    const nlohmann::json document = nlohmann::json::parse(in);
    std::cout << document.size() << "\n";
}
CPP
g++ -std=c++17 -O2 -o "$work/json_baseline" "$work/json_baseline.cpp"

plist_baseline=""
if pkg-config --exists libplist-2.0 2>/dev/null; then
  cat > "$work/plist_baseline.c" <<'C'
#include <plist/plist.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    FILE* f = fopen(argv[1], "rb");
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* bytes = malloc(size);
    if (fread(bytes, 1, size, f) != (size_t)size) return 1;
    fclose(f);
    plist_t root = NULL;
    plist_from_bin(bytes, (uint32_t)size, &root);
    free(bytes);
    printf("%u\n", plist_array_get_size(root));
    plist_free(root);
    return 0;
}
C
  cc -O2 -o "$work/plist_baseline" "$work/plist_baseline.c" $(pkg-config --cflags --libs libplist-2.0)
  plist_baseline="$work/plist_baseline"
fi

python3 - "$work" "$mib" <<'PY'
import json, plistlib, sys
work, mib = sys.argv[1], int(sys.argv[2])
events, size, i = [], 0, 0
while size < mib * 1024 * 1024:
    event = {"name": "event-%07d" % i, "enabled": i % 2 == 0, "at": "2026-01-01T%02d:%02d:00Z" % (i % 24, i % 60),
             "repeat": {"unit": "day", "count": i % 7 + 1}, "tags": ["garden", "light", "zone-%d" % (i % 9)],
             "ratio": i / 7.0}
    text = json.dumps(event)
    size += len(text) + 2
    events.append(event)
    i += 1
open(work + "/events.json", "w").write(json.dumps(events))
plistlib.dump(events, open(work + "/events.plist", "wb"), fmt=plistlib.FMT_BINARY)
PY

python3 - "$work" "$orvik" "$plist_baseline" <<'PY'
import os, subprocess, sys, time
work, orvik, plist_baseline = sys.argv[1:4]
# The best of three runs: the shortest time, the largest peak.
def measure(label, args, size, reference=None):
    seconds, peak, status, err = None, 0, 0, ""
    for _ in range(3):
        start = time.monotonic()
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.monotonic() - start
        err = process.stderr.read().decode(errors="replace").strip()
        seconds = elapsed if seconds is None else min(seconds, elapsed)
        peak = max(peak, usage.ru_maxrss * 1024)
        if status != 0:
            break
    ratio = "" if reference is None else "  %5.2fx the time" % (seconds / reference)
    print("%-34s %7.2f s %8.1f MiB/s  peak %7.1f MiB  %4.2fx input%s%s" % (
        label, seconds, size / 2**20 / seconds, peak / 2**20, peak / size, ratio,
        "" if status == 0 else "  FAILED " + err))
    return seconds
# A baseline from a tool that may not be installed: its time, or None.
def baseline(tool, label, args, size):
    if not args:
        print("  baseline: %s not installed" % tool)
        return None
    return measure(label, args, size)
store = lambda kind, path: [orvik, "-verbose", "-to-file-configuration", "/dev/null", "eventstore.store",
                            "events=(%s:file://%s)" % (kind, path)]

path = work + "/events.json"
size = os.path.getsize(path)
print("JSON source: %.1f MiB" % (size / 2**20))
python = measure("  baseline python3 json.load", ["python3", "-c", "import json, sys; json.load(open(sys.argv[1]))", path], size)
measure("  baseline nlohmann-json DOM", [work + "/json_baseline", path], size, python)
measure("  orvik", store("json", path), size, python)

path = work + "/events.plist"
size = os.path.getsize(path)
print("binary property-list source: %.1f MiB" % (size / 2**20))
reference = baseline("libplist", "  baseline libplist plist_from_bin", plist_baseline and [plist_baseline, path], size)
measure("  orvik", store("plist", path), size, reference)
PY
