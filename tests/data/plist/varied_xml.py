#!/usr/bin/env python3
"""Writes random property lists in freely laid-out XML, each with plistlib's
reading of it as a binary property list, for the XML reader to be checked
against an independent one.

`python3 varied_xml.py DIR COUNT SEED` writes DIR/<n>.xml and DIR/<n>.bin.
The XML is written here, not by plistlib: comments, processing instructions,
CDATA sections, character and predefined entity references, CR LF line ends,
attributes, empty-element tags and odd white space between the elements, so
that the reader meets what other writers produce. The .bin file is what
plistlib (through expat) made of that XML.
"""
import base64
import datetime
import os
import plistlib
import random
import sys

WORDS = ["alpha", "b\u00e9ta", "<tag>", "a&b", "quote\"s", "it's", " padded ", "line\nbreak",
         "cr\r\nlf", "\u20ac\U0001F600", "]]>", "", "tab\there"]


def value(rng, depth):
    kind = rng.randrange(10 if depth < 6 else 7)
    if kind == 0:
        return rng.choice(WORDS) + str(rng.randrange(1000))
    if kind == 1:
        return rng.choice([0, 1, -1, 255, 2**63 - 1, -(2**63), 2**64 - 1, rng.randrange(-10**6, 10**6)])
    if kind == 2:
        return rng.choice([0.0, -2.5, 1e100, 5e-324, 0.1, rng.random()])
    if kind == 3:
        return rng.choice([True, False])
    if kind == 4:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(40)))
    if kind == 5:
        return datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=rng.randrange(10**9))
    if kind == 6:
        return rng.choice(WORDS)
    if kind in (7, 8):
        return [value(rng, depth + 1) for _ in range(rng.randrange(5))]
    return {rng.choice(WORDS) + str(k): value(rng, depth + 1) for k in range(rng.randrange(5))}


def space(rng):
    return rng.choice(["", "\n", "\r\n", "\t", "  ", "\n\t\t", "<!-- c -->", "\n<!--x-->\n", "<?pi data?>"])


def text(rng, s):
    """Character data for `s`, written in one of several equivalent ways."""
    out = []
    for ch in s:
        r = rng.random()
        if ch == "<":
            out.append("&lt;" if r < 0.5 else "&#60;")
        elif ch == "&":
            out.append("&amp;" if r < 0.5 else "&#x26;")
        elif ch == ">":
            out.append("&gt;" if r < 0.3 or "".join(out[-2:]).endswith("]]") else ">")
        elif ch == "\r":
            out.append("&#13;")
        elif ch == "\n":
            out.append("\r\n" if r < 0.3 else "\n")
        elif ch in "\"'" and r < 0.5:
            out.append("&quot;" if ch == '"' else "&apos;")
        elif r < 0.1:
            out.append("&#%d;" % ord(ch))
        elif r < 0.15:
            out.append("&#x%X;" % ord(ch))
        else:
            out.append(ch)
    joined = "".join(out)
    # A run of white space only next to other markup is no text of its own
    # to this reader (unlike expat): no split leaves one.
    blank = lambda part: part != "" and part.strip(" \t\r\n") == ""
    if rng.random() < 0.3 and "]]>" not in s and "\r" not in s:
        cut = rng.randrange(len(s) + 1)
        if not blank(s[:cut]):
            return text(rng, s[:cut]) + "<![CDATA[" + s[cut:] + "]]>"
    if rng.random() < 0.2 and joined:
        # A comment between two runs of the text, never inside a reference
        # or a line end.
        cut = rng.randrange(len(joined) + 1)
        if (joined[:cut].rfind("&") <= joined[:cut].rfind(";") and not joined[:cut].endswith("\r")
                and not blank(joined[:cut]) and not blank(joined[cut:])):
            return joined[:cut] + "<!--split-->" + joined[cut:]
    return joined


def element(rng, name, body):
    attributes = ' id="%d"' % rng.randrange(100) if rng.random() < 0.1 else ""
    if body == "" and rng.random() < 0.5:
        return "<%s%s/>" % (name, attributes)
    return "<%s%s>%s</%s%s>" % (name, attributes, body, name, rng.choice(["", " ", "\n"]))


def xml(rng, v):
    if isinstance(v, bool):
        return "<true/>" if v else rng.choice(["<false/>", "<false></false>"])
    if isinstance(v, int):
        return element(rng, "integer", rng.choice(["", " ", "\n"]) + str(v) + rng.choice(["", " "]))
    if isinstance(v, float):
        return element(rng, "real", repr(v))
    if isinstance(v, str):
        return element(rng, "string", text(rng, v))
    if isinstance(v, bytes):
        encoded = base64.b64encode(v).decode()
        if rng.random() < 0.5:
            encoded = "\n".join(encoded[k:k + 12] for k in range(0, len(encoded), 12))
        return element(rng, "data", encoded)
    if isinstance(v, datetime.datetime):
        return element(rng, "date", v.strftime("%Y-%m-%dT%H:%M:%SZ"))
    if isinstance(v, list):
        return element(rng, "array", "".join(space(rng) + xml(rng, e) for e in v) + space(rng))
    parts = []
    for key, e in v.items():
        parts.append(space(rng) + element(rng, "key", text(rng, key)) + space(rng) + xml(rng, e))
    return element(rng, "dict", "".join(parts) + space(rng))


def document(rng, v):
    head = rng.choice(['<?xml version="1.0" encoding="UTF-8"?>\n', "", '<?xml version="1.0"?>'])
    doctype = rng.choice(["", '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                              '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'])
    return head + doctype + '<plist version="1.0">' + space(rng) + xml(rng, v) + space(rng) + "</plist>\n"


def main():
    directory, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    for n in range(count):
        top = rng.choice([[], {}])
        top = value(rng, 0) if rng.random() < 0.2 else ([value(rng, 1) for _ in range(6)] if isinstance(top, list)
                                                          else {"k%d" % k: value(rng, 1) for k in range(6)})
        doc = document(rng, top).encode("utf-8")
        parsed = plistlib.loads(doc, fmt=plistlib.FMT_XML)
        with open(os.path.join(directory, "%d.xml" % n), "wb") as f:
            f.write(doc)
        with open(os.path.join(directory, "%d.bin" % n), "wb") as f:
            f.write(plistlib.dumps(parsed, fmt=plistlib.FMT_BINARY, sort_keys=True))


if __name__ == "__main__":
    main()
