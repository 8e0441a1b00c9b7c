"""The other side of the differential test against plistlib.

write SEED COUNT  random values of every kind, each written by plistlib in
                  binary and XML: "FORMAT<TAB>HEX<TAB>CANON" per document,
                  CANON the value plistlib reads back from those bytes.
read FILE         each line "FORMAT<TAB>HEX<TAB>CANON" (written by orvik):
                  plistlib reads the bytes; "ok" or "differs<TAB>LINE<TAB>CANON".
shapes FROM TO    for each N from FROM to TO, values whose equal texts, numbers
                  and data are shared across the first N distinct ones and the
                  rest: "NAME N<TAB>HEX" per value, written by plistlib in binary.
"""
import datetime
import os
import plistlib
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from plist_canon import canon  # noqa: E402


def text(r, binary):
    out = []
    for _ in range(r.randint(0, 12)):
        c = r.random()
        if c < 0.35:
            cp = r.randint(0x20, 0x7E)
        elif c < 0.55:
            cp = r.randint(0xA0, 0xD7FF)
        elif c < 0.65:
            cp = r.randint(0xE000, 0xFFFD)
        elif c < 0.85:
            cp = r.randint(0x10000, 0x10FFFF)  # every plane beyond the first
        elif c < 0.95 or not binary:
            cp = r.choice([0x9, 0xA, 0xD, 0x85, 0x9B, 0xAD, 0x200F, 0x202E, 0x2028, 0x2066, 0xFEFF, 0x26, 0x3C, 0x3E])
        else:
            cp = r.choice([0x0, 0x1, 0x1F, 0x7F, 0xFFFE, 0xFFFF])  # binary carries what XML cannot
        out.append(chr(cp))
    return "".join(out)


def scalar(r, binary):
    kind = r.randrange(8 if binary else 7)
    if kind == 0:
        return text(r, binary)
    if kind == 1:
        return r.choice([0, 1, -1, 2**63 - 1, -(2**63), 2**64 - 1, r.randint(-(2**63), 2**64 - 1), r.randint(-300, 300)])
    if kind == 2:
        if r.random() < 0.5:
            return struct.unpack(">d", r.randbytes(8))[0]  # any bits: NaN, infinities, subnormals, -0.0
        return r.choice([0.0, -0.0, 0.1, 1e300, 5e-324, float("inf"), -float("inf"), r.uniform(-1e6, 1e6)])
    if kind == 3:
        return r.random() < 0.5
    if kind == 4:
        return r.randbytes(r.randint(0, 40))
    if kind == 5:
        if binary and r.random() < 0.5:  # microseconds where a double keeps them
            return datetime.datetime(1900, 1, 1) + datetime.timedelta(microseconds=r.randint(0, 200 * 365 * 86400 * 10**6))
        return datetime.datetime(1, 1, 1) + datetime.timedelta(seconds=r.randint(0, 9998 * 365 * 86400))
    if kind == 6:
        return text(r, binary)
    return plistlib.UID(r.randint(0, 2**64 - 1))


def value(r, depth, binary):
    c = r.random()
    if depth > 4 or c < 0.6:
        return scalar(r, binary)
    if c < 0.8:
        return [value(r, depth + 1, binary) for _ in range(r.randint(0, 6))]
    return {text(r, binary): value(r, depth + 1, binary) for _ in range(r.randint(0, 6))}


def samples(r, binary):
    for _ in range(int(sys.argv[3])):
        yield value(r, 0, binary)
    deep = "core"
    for _ in range(300):
        deep = [deep] if r.random() < 0.5 else {"k": deep}
    yield deep
    yield [scalar(r, binary) for _ in range(3000)]
    yield {text(r, binary) + str(k): scalar(r, binary) for k in range(2000)}


def write():
    for binary in (True, False):
        r = random.Random(int(sys.argv[2]) * 2 + binary)
        fmt = plistlib.FMT_BINARY if binary else plistlib.FMT_XML
        for v in samples(r, binary):
            data = plistlib.dumps(v, fmt=fmt, sort_keys=True)
            sys.stdout.write("%s\t%s\t%s\n" % ("binary" if binary else "xml", data.hex(), canon(plistlib.loads(data))))


def read():
    with open(sys.argv[2]) as f:
        for number, line in enumerate(f, 1):
            form, data, expected = line.rstrip("\n").split("\t")
            try:
                got = canon(plistlib.loads(bytes.fromhex(data)))
            except Exception as error:
                got = "fail " + type(error).__name__
            sys.stdout.write("ok\n" if got == expected else "differs\t%d\t%s\n" % (number, got))


def shapes():
    for n in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
        texts = ["t%d" % k for k in range(n)]
        values = {
            "texts": texts + texts,
            "mixed": list(range(n)) + [str(k) for k in range(n)] + list(range(n)),
            "keys": {"k%02d" % k: "k%02d" % (k * 7 % n) for k in range(n)},
            "nested": [{"a": texts}, list(texts), "a"],
            "data": [bytes([k]) for k in range(n)] * 2,
        }
        for name, v in values.items():
            sys.stdout.write("%s %d\t%s\n" % (name, n, plistlib.dumps(v, fmt=plistlib.FMT_BINARY, sort_keys=True).hex()))


{"write": write, "read": read, "shapes": shapes}[sys.argv[1]]()
