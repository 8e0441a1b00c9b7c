"""Values of the public corpus files as Python's own readers see them.

Usage: corpus_values.py CORPORA_DIR
One line per file, sorted by path: "PATH<TAB>READER<TAB>RESULT" with READER
"plist" (plistlib) or "json" (json), RESULT "ok CANON" or "fail KIND".
CANON is the canonical text the conformance test also makes of orvik's
values: i:INT, r:HEX-OF-DOUBLE-BITS (r:nan), b:0/b:1, s:HEX-OF-UTF-8,
d:HEX, t:MICROSECONDS-SINCE-1970, u:INT, n, a[...], o{KEYHEX=...} with keys
in byte order.
"""
import datetime
import json
import os
import plistlib
import struct
import sys

EPOCH = datetime.datetime(1970, 1, 1)
SKIPPED = {"SOURCES.md", "manifest.json", "LICENSE", "LICENSE.upstream", "LICENCE", "COPYING", "COPYING.LESSER"}


class CyclicValue(Exception):
    pass


def utf8(text):
    return text.encode("utf-8", "surrogatepass")


def canon(value, json_numbers=False):
    # Iterative, so that deep values do not meet the recursion limit.
    # A cyclic value (plistlib builds one from a binary list that holds
    # itself) has no finite text: it is reported as "cyclic".
    out = []
    stack = [value]
    nodes = 0
    while stack:
        v = stack.pop()
        nodes += 1
        if nodes > 400000:
            raise CyclicValue()
        if isinstance(v, str) and v.startswith("\0lit"):
            out.append(v[4:])
        elif v is None:
            out.append("n")
        elif isinstance(v, bool):
            out.append("b:1" if v else "b:0")
        elif isinstance(v, plistlib.UID):
            out.append("u:%d" % v.data)
        elif isinstance(v, int):
            out.append("r:" + struct.pack(">d", float(v)).hex() if json_numbers else "i:%d" % v)
        elif isinstance(v, float):
            out.append("r:nan" if v != v else "r:" + struct.pack(">d", v).hex())
        elif isinstance(v, str):
            out.append("s:" + utf8(v).hex())
        elif isinstance(v, (bytes, bytearray)):
            out.append("d:" + bytes(v).hex())
        elif isinstance(v, datetime.datetime):
            if v.tzinfo is not None:
                v = v.astimezone(datetime.timezone.utc).replace(tzinfo=None)
            out.append("t:%d" % ((v - EPOCH) // datetime.timedelta(microseconds=1)))
        elif isinstance(v, list):
            parts = ["\0lita["]
            for k, item in enumerate(v):
                if k:
                    parts.append("\0lit,")
                parts.append(item)
            parts.append("\0lit]")
            stack.extend(reversed(parts))
        elif isinstance(v, dict):
            parts = ["\0lito{"]
            for k, key in enumerate(sorted(v, key=utf8)):
                parts.append("\0lit" + ("," if k else "") + utf8(key).hex() + "=")
                parts.append(v[key])
            parts.append("\0lit}")
            stack.extend(reversed(parts))
        else:
            raise TypeError(type(v).__name__)
    return "".join(out)


def main():
    root = sys.argv[1]
    paths = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in files:
            if name in SKIPPED:
                continue
            paths.append(os.path.relpath(os.path.join(folder, name), root))
    for path in sorted(paths):
        with open(os.path.join(root, path), "rb") as f:
            data = f.read()
        readers = ["json"] if path.startswith("JSONTestSuite/") else ["plist"]
        if path.endswith(".json") and "json" not in readers:
            readers.append("json")
        for reader in readers:
            try:
                if reader == "json":
                    value = canon(json.loads(data.decode("utf-8"), parse_int=float), json_numbers=True)
                else:
                    value = canon(plistlib.loads(data))
                result = "ok " + value
            except Exception as error:  # any refusal counts the same
                result = "fail " + type(error).__name__
            sys.stdout.write("%s\t%s\t%s\n" % (path, reader, result))


main()
