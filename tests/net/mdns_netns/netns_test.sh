#!/bin/bash
# Discovery over real multicast in private network namespaces: daemons are
# announced by python3-zeroconf in one namespace of a veth pair, the built
# program browses or resolves in the other. Every browse lasts 30 seconds, so
# each case gets its own pair and all of them run side by side.
#
# netns_test.sh ORVIK ZUND_DEV     (root; exits 77 where it cannot run)
set -u

orvik=$1
zund=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces"
command -v ip >/dev/null || skip "no ip command (iproute2)"
"$python" -c 'import zeroconf' 2>/dev/null || skip "no python3-zeroconf"

prefix=orvik-$$-
work=$(mktemp -d)
namespaces=()
pids=()

cleanup() {
    local ns
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    # Whatever still runs inside our namespaces was started here.
    for ns in "${namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    done
    wait 2>/dev/null
    for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

newns() {
    ip netns add "$prefix$1" || skip "ip netns unavailable"
    namespaces+=("$prefix$1")
}
in_ns() { local ns=$prefix$1; shift; ip netns exec "$ns" "$@"; }

# pair NAME NUMBER ANNOUNCER_ADDRESSES...: namespaces NAME-a and NAME-c joined
# by a veth pair; the client end gets 10.77.N.2 and fd77:N::2. Addresses are
# usable at once (no duplicate detection) so that nothing waits on timers.
pair() {
    local name=$1 n=$2 end
    shift 2
    newns "$name-a"
    newns "$name-c"
    ip link add name eth0 netns "$prefix$name-a" type veth peer name eth0 netns "$prefix$name-c" || exit 1
    for end in a c; do
        in_ns "$name-$end" sysctl -qw net.ipv6.conf.eth0.accept_dad=0
        ip -n "$prefix$name-$end" link set lo up
        ip -n "$prefix$name-$end" link set eth0 multicast on up
    done
    local address
    for address in "$@"; do ip -n "$prefix$name-a" addr add "$address" dev eth0 nodad 2>/dev/null ||
        ip -n "$prefix$name-a" addr add "$address" dev eth0; done
    ip -n "$prefix$name-c" addr add "10.77.$n.2/24" dev eth0
    ip -n "$prefix$name-c" addr add "fd77:$n::2/64" dev eth0 nodad
}

# announce NAME HOST PORT ADDRESSES INSTANCE...: starts the announcer in NAME-a
# and waits until it has registered every instance.
announce() {
    local name=$1
    shift
    ip netns exec "$prefix$name-a" "$python" "$here/announce.py" "$@" >"$work/$name.announce" 2>&1 &
    pids+=($!)
    local i
    for i in $(seq 100); do
        grep -q ready "$work/$name.announce" && return
        sleep 0.1
    done
    echo "announcer in $name did not start:"; cat "$work/$name.announce"; exit 1
}

# run ID NAMESPACE ARGS...: the program in the background; its output, log,
# status and run time (ms) land in $work/ID.{out,err,rc,ms}. OUT=path sends
# its output there instead.
run() {
    local id=$1 ns=$2 out=${OUT:-$work/$1.out}
    shift 2
    (
        start=$(date +%s%N)
        in_ns "$ns" "$orvik" "$@" >"$out" 2>"$work/$id.err"
        echo $? >"$work/$id.rc"
        echo $((($(date +%s%N) - start) / 1000000)) >"$work/$id.ms"
    ) &
    pids+=($!)
}

failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
rc_is() { [ "$(cat "$work/$1.rc")" = "$2" ]; }
out_is() { [ "$(cat "$work/$1.out")" = "$2" ]; }
err_has() { grep -qF -- "$2" "$work/$1.err"; }
ms_below() { [ "$(cat "$work/$1.ms")" -lt "$2" ]; }
ms_above() { [ "$(cat "$work/$1.ms")" -gt "$2" ]; }

# One daemon: browsed, and resolved to the dev daemon listening at the announced port.
pair one 1 10.77.1.1/24 fd77:1::1/64
ip netns exec "${prefix}one-a" "$zund" --tcp 10.77.1.1:0 --port-file "$work/one.port" >"$work/zund.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/one.port" ] && break; sleep 0.1; done
port=$(cat "$work/one.port") || exit 1
announce one office.local. "$port" 10.77.1.1,fd77:1::1 Office

# Two instances on one host.
pair two 2 10.77.2.1/24 fd77:2::1/64
announce two twin.local. 4000 10.77.2.1,fd77:2::1 First Second

# Nobody announcing.
pair none 3 10.77.3.1/24 fd77:3::1/64

# A host with link-local addresses only.
pair linklocal 4 169.254.4.1/16
announce linklocal ll.local. 4000 169.254.4.1,fe80::4 Linklocal

# A host with IPv6 as its only usable address: the endpoint is written in brackets.
pair six 5 fd77:5::1/64
ip netns exec "${prefix}six-a" "$zund" --tcp "[fd77:5::1]:0" --port-file "$work/six.port" >"$work/zund6.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/six.port" ] && break; sleep 0.1; done
port6=$(cat "$work/six.port") || exit 1
announce six v6.local. "$port6" 169.254.5.1,fe80::5,fd77:5::1 Six

# Forged answers name 10.77.6.66 (where nobody listens) for the host that the
# real responder announces: from an ephemeral port (unicast and multicast) and
# from port 5353 at an address beyond the client's subnet. The forger starts
# first so that its answers are already flowing when the client asks.
pair forged 6 10.77.6.1/24 10.77.6.66/24
ip netns exec "${prefix}forged-a" "$zund" --tcp 10.77.6.1:0 --port-file "$work/forged.port" >"$work/zund-forged.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/forged.port" ] && break; sleep 0.1; done
fport=$(cat "$work/forged.port") || exit 1
ip -n "${prefix}forged-a" addr add 198.51.100.7/32 dev eth0
ip -n "${prefix}forged-c" route add 198.51.100.0/24 dev eth0
in_ns forged-c sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth0.rp_filter=0
ip netns exec "${prefix}forged-a" "$python" "$here/spoof.py" forged.local. "$fport" 10.77.6.66 10.77.6.2 \
    198.51.100.7 >"$work/forged.spoof" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/forged.spoof" && break; sleep 0.1; done
grep -q ready "$work/forged.spoof" || { echo "forger did not start:"; cat "$work/forged.spoof"; exit 1; }
announce forged forged.local. "$fport" 10.77.6.1 Real

# No interface but loopback: down, and up (loopback is not multicast-capable).
newns bare
newns loopback
ip -n "${prefix}loopback" link set lo up

run browse-one one-c -browse
run browse-two two-c -browse
run browse-none none-c -browse
run resolve one-c -verbose -url dnssd://office.local. build.version
run resolve-short one-c -verbose -url dnssd://OFFICE build.version
run resolve-ll linklocal-c -verbose -url dnssd://ll.local. build.version
run resolve-six six-c -verbose -url dnssd://v6.local. build.version
run browse-bare bare -verbose -browse
run browse-loopback loopback -verbose -browse
run resolve-bare bare -verbose -url dnssd://office.local. build.version
run resolve-forged forged-c -verbose -url dnssd://forged.local. build.version
OUT=/dev/full run browse-full one-c -verbose -browse

# While browsing, every thread but the main one keeps the terminal's signals
# (HUP, INT, QUIT, TERM, TSTP) blocked, so that a handler restoring the
# terminal runs where it was installed. Counts the helper threads checked.
helper_threads_blocking() {
    local pid task blocked count=0
    for pid in $(ip netns pids "$prefix$1"); do
        for task in /proc/"$pid"/task/*; do
            [ "${task##*/}" = "$pid" ] && continue
            blocked=$(awk '/^SigBlk:/ {print $2}' "$task/status") || continue
            (( (0x$blocked & 0x80007) == 0x80007 )) || { echo unblocked; return; }
            count=$((count + 1))
        done
    done
    echo "$count"
}
sleep 3
helper_threads_blocking two-c >"$work/threads.browse"
wait "${pids[@]:$((${#pids[@]} - 12))}"

check "one announced daemon: one line" out_is browse-one "dnssd://office.local."
check "one announced daemon: exit 0" rc_is browse-one 0
check "two instances on one host: two lines" out_is browse-two $'dnssd://twin.local.\ndnssd://twin.local.'
check "two instances on one host: exit 0" rc_is browse-two 0
check "nothing announced: no line" out_is browse-none ""
check "nothing announced: exit 0" rc_is browse-none 0
check "nothing announced: the browse lasts its 30 seconds" ms_above browse-none 29000

check "resolve: connects to the announced port" err_has resolve "connecting to: 10.77.1.1:$port"
check "resolve: the daemon answers" grep -qF "<string>zund-dev 1.0</string>" "$work/resolve.out"
check "resolve: exit 0" rc_is resolve 0
check "resolve: connects at the match, not at the limit" ms_below resolve 20000
check "resolve a bare upper-case name" err_has resolve-short "connecting to: 10.77.1.1:$port"
check "resolve a bare upper-case name: exit 0" rc_is resolve-short 0
check "IPv6 only: connects in brackets" err_has resolve-six "connecting to: [fd77:5::1]:$port6"
check "IPv6 only: the daemon answers" grep -qF "<string>zund-dev 1.0</string>" "$work/resolve-six.out"

check "link-local only: no usable address" \
    err_has resolve-ll "network service unavailable: no usable address for ll.local."
check "link-local only: exit 1" rc_is resolve-ll 1
check "link-local only: fails at the match, not at the limit" ms_below resolve-ll 20000

check "no multicast interface: invalid" err_has browse-bare "invalid: udp4: failed to join any of these interfaces"
check "no multicast interface: exit 1" rc_is browse-bare 1
check "no multicast interface: at once" ms_below browse-bare 5000
check "loopback only: invalid" err_has browse-loopback "invalid: udp4: failed to join any of these interfaces"
check "loopback only: exit 1" rc_is browse-loopback 1
check "no multicast interface: resolve fails" err_has resolve-bare "network service unavailable: udp4: "
check "no multicast interface: resolve exit 1" rc_is resolve-bare 1
check "unwritable output: the line's failure is logged" \
    err_has browse-full "write standard output: No space left on device"
check "unwritable output: exit 1" rc_is browse-full 1
check "unwritable output: ends at the first line, not at the limit" ms_below browse-full 20000

check "forged answers are ignored: connects to the real responder" \
    err_has resolve-forged "connecting to: 10.77.6.1:$fport"
check "forged answers are ignored: the daemon answers" grep -qF "<string>zund-dev 1.0</string>" "$work/resolve-forged.out"
check "forged answers are ignored: exit 0" rc_is resolve-forged 0

check "browse: helper threads block the terminal's signals" grep -qE '^[0-9]+$' "$work/threads.browse"
check "browse: runs on the main thread alone" grep -qx 0 "$work/threads.browse"

if [ "$failures" -ne 0 ]; then
    for f in "$work"/*.out "$work"/*.err "$work"/*.announce; do
        [ -s "$f" ] && { echo "--- ${f##*/}"; cat "$f"; }
    done
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
