"""The canonical text of a property-list or JSON value, shared by the tests
that compare orvik's values with Python's (the C++ side is
tests/support/plist_canon.h): i:INT, r:HEX-OF-DOUBLE-BITS (r:nan), b:0/b:1,
s:HEX-OF-UTF-8, d:HEX, t:MICROSECONDS-SINCE-1970, u:INT, n, a[...] and
o{KEYHEX=...} with keys in byte order.
"""
import datetime
import plistlib
import struct

EPOCH = datetime.datetime(1970, 1, 1)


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
