#!/bin/sh
# Times the request exchange against the development daemon, next to a
# minimal Python client (ssl + plistlib) doing the same work in the same run:
#   1. N separate runs, each connecting, one request, printing the reply;
#   2. one run sending M requests one after another on one connection.
# Usage: bench/exchange.sh [build-dir] [N] [M]   (defaults: build 50 500)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-50}
requests=${3:-500}
orvik=$build/orvik
daemon_bin=$build/tools/zund-dev
[ -x "$orvik" ] && [ -x "$daemon_bin" ] || { echo "build orvik and zund-dev first" >&2; exit 1; }

work=$(mktemp -d)
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
"$daemon_bin" --unix "$work/zund" 2>/dev/null &
daemon=$!
while [ ! -S "$work/zund" ]; do sleep 0.05; done

cat > "$work/client.py" <<'PY'
import plistlib, socket, ssl, struct, sys
path, count = sys.argv[1], int(sys.argv[2])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
raw.connect(path)
tls = context.wrap_socket(raw)
def read(n):
    data = b""
    while len(data) < n:
        chunk = tls.recv(n - len(data))
        if not chunk:
            raise SystemExit("connection closed")
        data += chunk
    return data
results = {}
for i in range(1, count + 1):
    body = plistlib.dumps({"id": i, "reply": False, "contents": {"request": "build.version", "parameters": {}}},
                          fmt=plistlib.FMT_BINARY)
    tls.sendall(struct.pack(">IBIQ", 2005, 1, 17, len(body)) + body)
    header = read(17)
    _, _, header_size, size = struct.unpack(">IBIQ", header)
    reply = plistlib.loads(read(header_size - 17 + size)[header_size - 17:])
    results["build.version"] = reply["contents"]["response"]
sys.stdout.write(plistlib.dumps(results["build.version"]).decode())
PY

now() { date +%s.%N; }
elapsed() { awk "BEGIN { print $2 - $1 }"; }
per() { awk "BEGIN { printf \"%.3f\", $1 * 1000 / $2 }"; }

start=$(now)
i=0; while [ $i -lt "$runs" ]; do "$orvik" -url "$work/zund" build.version >/dev/null; i=$((i + 1)); done
orvik_runs=$(elapsed "$start" "$(now)")
start=$(now)
i=0; while [ $i -lt "$runs" ]; do python3 "$work/client.py" "$work/zund" 1 >/dev/null; i=$((i + 1)); done
python_runs=$(elapsed "$start" "$(now)")
start=$(now)
i=0; while [ $i -lt "$runs" ]; do python3 -c 'import plistlib, socket, ssl'; i=$((i + 1)); done
python_start=$(elapsed "$start" "$(now)")

words=""
i=0; while [ $i -lt "$requests" ]; do words="$words build.version"; i=$((i + 1)); done
start=$(now)
# shellcheck disable=SC2086
"$orvik" -url "$work/zund" $words >/dev/null
orvik_many=$(elapsed "$start" "$(now)")
start=$(now)
python3 "$work/client.py" "$work/zund" "$requests" >/dev/null
python_many=$(elapsed "$start" "$(now)")

echo "exchange benchmark ($(nproc) cores, Unix socket, TLS, zund-dev)"
printf '%-44s %10s ms/run\n' "orvik: connect + 1 request, $runs runs" "$(per "$orvik_runs" "$runs")"
printf '%-44s %10s ms/run\n' "python ssl+plistlib: same, $runs runs" "$(per "$python_runs" "$runs")"
printf '%-44s %10s ms/run\n' "python3 start and imports alone" "$(per "$python_start" "$runs")"
printf '%-44s %10s ms/request\n' "orvik: $requests requests in one run" "$(per "$orvik_many" "$requests")"
printf '%-44s %10s ms/request\n' "python ssl+plistlib: $requests on one link" "$(per "$python_many" "$requests")"
