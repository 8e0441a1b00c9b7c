#!/bin/sh
# Request-list conversion timed against plistutil (libplist-utils, installed
# here when missing), both as whole processes, in turn, in the same run
# (bench/bare/timing.c):
#   - a binary request list written as XML:
#       orvik -from-file-configuration L.plist -to-file-configuration /dev/null
#     against plistutil converting L.plist to XML;
#   - the same list in XML written as XML, against plistutil converting the
#     XML to binary (plistutil copies an input already in the asked format).
# The lists hold `requests` requests of a few settings and an event each,
# written by python3's plistlib. Prints the median wall time of each, their
# ratio, and the XML orvik wrote per second of its whole run. With BEFORE, an
# older orvik is timed in the same turns and its output compared byte for
# byte with this one's.
# Usage: [BEFORE=orvik-binary] bench/request_list.sh [build-dir] [requests] [rounds]
#   (defaults: build 20000 15). Pin it as a whole to compare machines alike:
#   taskset -c 0-2 bench/request_list.sh
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
requests=${2:-20000}
rounds=${3:-15}
orvik=$(pwd)/$build/orvik
[ -x "$orvik" ] || { echo "build orvik first" >&2; exit 1; }
before=${BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "BEFORE: $before is not a program" >&2; exit 1; }

# The baseline comes from Debian's package; only this benchmark needs it.
if ! command -v plistutil >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] || { echo "plistutil missing: apt-get install libplist-utils (as root)" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends libplist-utils >/dev/null
fi
plistutil=$(command -v plistutil)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"${CC:-cc}" -O2 -o "$work/timing" bench/bare/timing.c

python3 - "$work" "$requests" <<'PY'
import datetime, plistlib, sys
work, count = sys.argv[1], int(sys.argv[2])
requests = []
for k in range(count):
    event = {"name": "event-%07d" % k, "at": datetime.datetime(2026, 1, 1) + datetime.timedelta(minutes=k),
             "ratio": k / 7.0, "tags": ["garden", "zone-%d" % (k % 9)],
             "note": "lights on at dusk in zone %d, off %d minutes later" % (k % 9, k % 120)}
    requests.append({"request": "scheduler.setenabled" if k % 3 else "eventstore.store",
                     "parameters": {"enabled": k % 2 == 0, "name": "zone-%d" % (k % 97), "count": k,
                                    "events": [event]}})
plistlib.dump(requests, open(work + "/requests.plist", "wb"), fmt=plistlib.FMT_BINARY)
plistlib.dump(requests, open(work + "/requests.xml", "wb"), fmt=plistlib.FMT_XML)
PY

mb() { awk -v bytes="$1" 'BEGIN { printf "%.1f MB", bytes / 1e6 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rate() { awk -v bytes="$1" -v us="$2" 'BEGIN { printf "%.0f MB/s", bytes / us }'; }

echo "request-list benchmark: $(nproc) cores available, $requests requests, median of $rounds runs each, in turn"
if [ -n "$before" ]; then
  echo "before: $before"
  printf '| %-40s | %9s | %9s | %5s | %9s | %5s | %12s |\n' "" orvik plistutil ratio before ratio "XML written"
  printf '| %-40s | %9s | %9s | %5s | %9s | %5s | %12s |\n' --- --- --- --- --- --- ---
else
  printf '| %-40s | %9s | %9s | %5s | %12s |\n' "" orvik plistutil ratio "XML written"
  printf '| %-40s | %9s | %9s | %5s | %12s |\n' --- --- --- --- ---
fi

# row TITLE INPUT PLISTUTIL-FORMAT
row() {
  title=$1 input=$work/$2 format=$3
  convert="-from-file-configuration $input -to-file-configuration /dev/null"
  # shellcheck disable=SC2086
  if [ -n "$before" ]; then
    set -- $("$work/timing" "$rounds" "$orvik" $convert -- "$plistutil" -i "$input" -o /dev/null -f "$format" \
      -- "$before" $convert)
  else
    set -- $("$work/timing" "$rounds" "$orvik" $convert -- "$plistutil" -i "$input" -o /dev/null -f "$format")
  fi
  "$orvik" -from-file-configuration "$input" -to-file-configuration "$work/written.xml"
  written=$(wc -c <"$work/written.xml")
  title="$title, $(mb "$(wc -c <"$input")")"
  if [ -n "$before" ]; then
    "$before" -from-file-configuration "$input" -to-file-configuration "$work/before.xml"
    same="same bytes as before"
    cmp -s "$work/written.xml" "$work/before.xml" || same="OUTPUT DIFFERS FROM BEFORE"
    printf '| %-40s | %9s | %9s | %5s | %9s | %5s | %12s |\n' "$title" "$(ms "$1")" "$(ms "$2")" "$(ratio "$1" "$2")" \
      "$(ms "$3")" "$(ratio "$3" "$2")" "$(rate "$written" "$1")"
    echo "  $(mb "$written") of XML, $same"
  else
    printf '| %-40s | %9s | %9s | %5s | %12s |\n' "$title" "$(ms "$1")" "$(ms "$2")" "$(ratio "$1" "$2")" \
      "$(rate "$written" "$1")"
  fi
}
row "binary list -> XML" requests.plist xml
row "XML list -> XML (vs -> binary)" requests.xml bin
