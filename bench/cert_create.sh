#!/bin/sh
# Cold "-cert-create" runs against a baseline doing the same job with the
# openssl command line (RSA-2048 key, self-signed certificate, legacy PKCS#12
# export), alternating the two so that machine load hits both alike.
# Usage: bench/cert_create.sh [orvik binary] [rounds]
# Run it under the shared lock: flock /tmp/orvik-run.lock bench/cert_create.sh
set -eu

orvik=${1:-build/orvik}
rounds=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

ours() {
    "$orvik" -cert-create >"$work/ours.p12"
}

baseline() {
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
    openssl req -x509 -new -key "$work/key.pem" -subj "/CN=*" -days 3650 -sha256 \
        -addext "keyUsage=critical,keyEncipherment" -out "$work/cert.pem" 2>/dev/null
    openssl pkcs12 -export -legacy -inkey "$work/key.pem" -in "$work/cert.pem" \
        -passout pass:wokra58 -out "$work/theirs.p12"
}

: >"$work/ours.ms"
: >"$work/baseline.ms"
i=0
while [ "$i" -lt "$rounds" ]; do
    t0=$(now); ours; t1=$(now); baseline; t2=$(now)
    echo $(( (t1 - t0) / 1000 )) >>"$work/ours.ms"
    echo $(( (t2 - t1) / 1000 )) >>"$work/baseline.ms"
    i=$((i + 1))
done

report() {
    sort -n "$2" | awk -v name="$1" '
        { v[NR] = $1; sum += $1 }
        END {
            median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-28s rounds %3d  mean %7.1f ms  median %7.1f ms  min %7.1f ms  max %7.1f ms\n",
                   name, NR, sum / NR / 1000, median / 1000, v[1] / 1000, v[NR] / 1000
        }'
}
report "orvik -cert-create" "$work/ours.ms"
report "openssl genpkey+req+pkcs12" "$work/baseline.ms"
