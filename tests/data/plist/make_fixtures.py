#!/usr/bin/env python3
"""Writes the property-list fixtures of tests/plist with Python's plistlib.

Each case is written as <name>.bin (binary) and <name>.xml (XML) where
plistlib can express it. Run from anywhere; output lands beside this file.
The C++ tests build the same values by hand and compare both ways.

`python3 make_fixtures.py --check DIR` instead reads DIR/<name>.bin and
DIR/<name>.xml (our encoder's output, written by the tests) with plistlib
and checks each against the case value, types included.
"""
import datetime
import os
import plistlib
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CASES = {
    "text_ascii": "hello, world",
    "text_utf16": "gr\u00fc\u00dfe \u20ac \U0001F600",
    "text_long": "x" * 40,
    "integers": [0, 1, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**63 - 1, 2**63,
                 2**64 - 1, -1, -256, -(2**63)],
    "reals": [0.0, 1.5, -2.25, 1e100, 3.141592653589793, 5e-324],
    "zeros": [-0.0, 0.0, 1.0, 0.0],
    "date": datetime.datetime(2024, 3, 9, 7, 30, 0),
    "date_old": datetime.datetime(1901, 12, 13, 20, 45, 52),
    "data": bytes(range(20)),
    "empty_dict": {},
    "empty_array": [],
    "key_order": {"b": 1, "a": 2, "B": 3, "\u00e9": 4, "aa": 5},
    "shared": {"b": "x", "a": "x", "c": ["x", 7, 7, 2.5, 2.5, b"\x01", b"\x01",
                                         {"x": "y"}, {"x": "y"}]},
    "count15": {"s": "abcdefghijklmno", "a": list(range(15)),
                "d": {"k%02d" % k: k for k in range(15)}},
    "refs2": list(range(300)),
    "offsets2": ["%03d" % k + "y" * 20 for k in range(20)],
    "booleans": [True, False, True, {"t": True, "f": False}],
    "uids": [plistlib.UID(5), plistlib.UID(300), plistlib.UID(70000), plistlib.UID(2**40)],
    "message": {"contents": {"request": "build.version"}, "id": 1, "reply": False},
}

# plistlib shares equal booleans; this writer writes each one.
BINARY_DIFFERS = {"booleans"}
# plistlib's XML writer has no form for identifiers.
NO_XML = {"uids"}


def same(a, b):
    """Equality that also requires equal types (True is not 1)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def write():
    for name, value in CASES.items():
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=True))
        if name not in NO_XML:
            with open(os.path.join(HERE, name + ".xml"), "wb") as f:
                f.write(plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=True))


def check(directory):
    bad = 0
    for name, value in CASES.items():
        for ext in (".bin", ".xml"):
            path = os.path.join(directory, name + ext)
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                got = plistlib.loads(f.read())
            if not same(got, value):
                print("%s%s: plistlib read %r" % (name, ext, got))
                bad += 1
    return bad


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(1 if check(sys.argv[2]) else 0)
    write()
