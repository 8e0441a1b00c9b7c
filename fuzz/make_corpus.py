#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ from scratch.

Seeds are the test data files, hand-made frames, login conversations, DNS
packets and questions, each with the empty input and short inputs (1 to 64
bytes: a seed's first bytes, where short-input faults live). Run it again
after changing a seed here; inputs the fuzzer found are kept in
fuzz/corpus/<target>/found-* and left alone.
"""
import json
import os
import plistlib
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
DATA = ROOT / "tests" / "data"
CORPUS = HERE / "corpus"

SHORT_LENGTHS = (1, 2, 7, 8, 15, 16, 17, 31, 32, 63, 64)


def binary(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=True)


def xml(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=True)


def frame(body, signature=2005, version=1, header_size=17, length=None):
    if length is None:
        length = len(body)
    return struct.pack(">IBIQ", signature, version, header_size, length) + body


def message(contents=None, ident=1, reply=True):
    record = {"id": ident, "reply": reply}
    if contents is not None:
        record["contents"] = contents
    return binary(record)


def data_files(*patterns):
    found = []
    for pattern in patterns:
        found.extend(sorted(DATA.glob(pattern)))
    return {path.name: path.read_bytes() for path in found}


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if not old.name.startswith("found-"):
            old.unlink()
    seeds = dict(seeds)
    seeds["empty"] = b""
    # Short inputs: the first bytes of the first few seeds.
    for name in sorted(seeds)[:4]:
        for length in SHORT_LENGTHS:
            if len(seeds[name]) > length:
                seeds[f"short-{length:02d}-{name}"] = seeds[name][:length]
    for name, content in seeds.items():
        (folder / name).write_bytes(content)


VALUES = {
    "text": "héllo\u202e",
    "integer": -42,
    "big": 2**63 - 1,
    "real": 1.5,
    "bool": True,
    "data": b"\x00\xffbytes",
    "list": [1, "two", [3.0]],
    "nested": {"a": {"b": {"c": []}}},
}
# Control characters: the binary form only (XML cannot carry them).
CONTROL_VALUES = VALUES | {"control": "\x1b[31m\r"}


def request_lists():
    lists = {
        "one.xml": [{"request": "build.version"}],
        "params.xml": [{"request": "set.value", "parameters": VALUES}, {"request": "build.version"}],
        "params.bin": [{"request": "set.value", "parameters": CONTROL_VALUES}],
        "empty-array.bin": [],
        "no-request.bin": [{"parameters": {}}],
        "request-not-text.bin": [{"request": 5}],
        "parameters-not-dict.bin": [{"request": "x", "parameters": [1]}],
        "dict-top.bin": {"request": "x"},
        "element-not-dict.bin": ["x"],
    }
    seeds = {name: (xml if name.endswith(".xml") else binary)(value) for name, value in lists.items()}
    seeds["text-form"] = b'({request = "build.version"; parameters = {a = 1; b = <00ff>;};})'
    seeds.update(data_files("main/*"))
    return seeds


def sources():
    seeds = {
        "object.json": json.dumps({"a": [1, 2.5, -0.0, 1e308, None, True], "t": "\u00e9\ud83d\ude00"}).encode(),
        "escapes.json": b'"\\u0000\\ud800\\udc00\\n\\"\\\\"',
        "numbers.json": b"[0, -1, 18446744073709551615, 1.5e-320, 123456789012345678901234567890]",
        "deep.json": b"[" * 40 + b"]" * 40,
        "repeated-key.json": b'{"k": 1, "k": 2}',
        "plain.txt": b"plain text\x00with a nul",
        "text-form.plist": b'{ key = "value"; list = (1, "2", <0a0b>); }',
    }
    seeds.update(data_files("plist/*.xml", "plist/*.bin"))
    return seeds


REPLIES = {
    "success": {"status": 0, "response": CONTROL_VALUES},
    "success-text": {"status": 0, "response": "x"},
    "no-response": {"status": 0},
    "auth-required": {"status": -500},
    "status-text": {"status": "-401"},
    "status-real": {"status": 1e300},
    "status-dict": {"status": {}},
    "detail": {"status": 0, "detail": {"why": "x"}, "response": [1]},
    "detail-not-dict": {"status": 0, "detail": 1},
    "date": {"status": 0, "response": __import__("datetime").datetime(2024, 6, 21, 4, 43, 9)},
}


def replies():
    # Frame bodies (message records) and contents alone.
    seeds = {f"body-{name}": message(value) for name, value in REPLIES.items()}
    seeds.update({f"contents-{name}.bin": binary(value) for name, value in REPLIES.items()})
    seeds["contents-success.xml"] = xml({"status": 0, "response": VALUES})
    seeds["body-no-contents"] = message(None)
    seeds["body-contents-array"] = message([1, 2])
    return seeds


def frames():
    body = message(REPLIES["success"])
    seeds = {
        "reply": frame(body),
        "request": frame(message({"request": "observer.observe", "parameters": {"variable": "x"}}, reply=False)),
        "no-contents": frame(message(None)),
        "bad-signature": frame(body, signature=1),
        "bad-version": frame(body, version=2),
        "header-16": frame(body, header_size=16),
        "header-32": frame(b"\x00" * 15 + body, header_size=32),
        "length-short": frame(body, length=len(body) - 1),
        "length-long": frame(body, length=len(body) + 1),
        "length-max": frame(body, length=2**64 - 1),
        "header-only": frame(b""),
        "id-text": frame(binary({"id": "1", "reply": True})),
        "reply-int": frame(binary({"id": 1, "reply": 1})),
        "body-xml": frame(xml({"id": 1, "reply": True})),
    }
    seeds.update({f"body-{name}": message(value) for name, value in list(REPLIES.items())[:3]})
    seeds["message.bin"] = (DATA / "plist" / "message.bin").read_bytes()
    return seeds


def conversation(*messages):
    return b"".join(frame(message(contents, ident=i + 1, reply=reply)) for i, (contents, reply) in enumerate(messages))


def converse(items):
    return ({"request": "authenticator.converse", "parameters": {"items": items}}, False)


def conversations():
    methods = ({"status": 0, "response": ["PAM"]}, True)
    authenticated = ({"status": 0}, True)
    return {
        "pam-success": conversation(methods, authenticated, converse([{"type": 1, "message": "login:"}]),
                                    converse([{"type": 1, "message": "Password:"}]), converse([])),
        "pam-messages": conversation(methods, authenticated,
                                     converse([{"type": 2, "message": "note \x1b]0;title\x07"}, {"type": 4}]),
                                     converse([])),
        "pam-error": conversation(methods, authenticated, converse([{"type": 3, "message": "denied\r"}])),
        "pam-rejected": conversation(methods, ({"status": 1}, True)),
        "certificate": conversation(({"status": 0, "response": ["PAM", "certificate"]}, True), authenticated),
        "no-methods": conversation(({"status": 0, "response": []}, True)),
        "methods-not-array": conversation(({"status": 0, "response": "PAM"}, True)),
        "converse-wrong-name": conversation(methods, authenticated, ({"request": "x"}, False)),
        "items-not-array": conversation(methods, authenticated,
                                        ({"request": "authenticator.converse", "parameters": {"items": 1}}, False)),
        "item-not-dict": conversation(methods, authenticated, converse([1])),
        "type-text": conversation(methods, authenticated, converse([{"type": "1", "message": "login:"}])),
        "contents-array": conversation(([1], True)),
    }


def dns_name(name, pointer=None):
    out = b"".join(bytes([len(label)]) + label.encode() for label in name.split(".") if label)
    return out + (struct.pack(">H", 0xC000 | pointer) if pointer is not None else b"\x00")


def dns_packet(answers, flags=0x8400, questions=b"", qdcount=0):
    header = struct.pack(">HHHHHH", 0, flags, qdcount, len(answers), 0, 0)
    return header + questions + b"".join(answers)


def record(name, rtype, rdata, ttl=120, rclass=0x8001):
    return name + struct.pack(">HHIH", rtype, rclass, ttl, len(rdata)) + rdata


def dns_packets():
    service = dns_name("_zun._tcp.local")
    instance = dns_name("office._zun._tcp.local")
    host = dns_name("office.local")
    ptr = record(service, 12, instance)
    srv = record(instance, 33, struct.pack(">HHH", 0, 0, 4000) + host)
    txt = record(instance, 16, b"\x07path=/x\x00")
    a = record(host, 1, bytes([127, 0, 0, 1]))
    aaaa = record(host, 28, bytes(15) + b"\x01")
    # Names behind pointers: the instance name points at the service name
    # written at offset 12 (right after the header).
    compressed = dns_packet([record(dns_name("_zun._tcp.local"), 12, dns_name("office", pointer=12))])
    return {
        "browse-answer": dns_packet([ptr, srv, txt, a, aaaa]),
        "goodbye": dns_packet([record(service, 12, instance, ttl=0)]),
        "compressed": compressed,
        "pointer-loop": dns_packet([record(struct.pack(">H", 0xC00C), 12, b"")]),
        "pointer-forward": dns_packet([record(struct.pack(">H", 0xC0FF), 1, b"\x7f\x00\x00\x01")]),
        "query": dns_packet([], flags=0, questions=service + struct.pack(">HH", 12, 1), qdcount=1),
        "rdlength-long": dns_packet([service + struct.pack(">HHIH", 12, 1, 120, 500) + instance]),
        "label-64": dns_packet([record(b"\x40" + b"a" * 64 + b"\x00", 1, b"\x7f\x00\x00\x01")]),
        "srv-short": dns_packet([record(instance, 33, b"\x00\x00")]),
        "counts-lie": struct.pack(">HHHHHH", 0, 0x8400, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF),
    }


def sun_questions():
    questions = {
        "sunrise": {"at": "sunrise", "long": 13.4, "lat": 52.5, "time": "2024-06-21T00:00:00+02:00"},
        "polar": {"at": "sunset", "long": 0, "lat": 89.9, "time": "2024-06-21T00:00:00Z"},
        "offset": {"at": "dusk", "long": -122.4, "lat": 37.8, "elev": 100, "offset": -3600, "limit": 1,
                   "time": "2024-12-31T23:59:59-08:00"},
        "case": {"AT": "astronomical dawn", "Lat": 1, "LONG": 2, "time": "2024-01-01T00:00:00Z"},
        "nulls": {"at": None, "long": None, "time": None},
        "wrong-types": {"at": 1, "long": "x", "lat": [], "offset": 1.5},
        "huge": {"offset": 2**40, "limit": -2**40, "lat": 1e308, "time": "9999-12-31T23:59:59Z"},
        # An event further away than int64 nanoseconds reach (found by fuzzing).
        "huge-longitude": {"at": "dusk", "long": -2.4e32, "lat": 0, "time": "2024-06-21T00:00:00-08:00"},
    }
    seeds = {name: json.dumps(value).encode() for name, value in questions.items()}
    seeds["null"] = b"null"
    seeds["array"] = b"[1]"
    return seeds


def netrc_texts():
    return {
        "entries": b"machine host:4000 login user password secret\nmachine other login a password b\n"
                   b"default login anon password x\n",
        "macdef": b"machine host:4000 login u password p\nmacdef init\ncd /\n\nmachine x login y\n",
        "quoted": b'machine "host:4000" login "a b" password "c\\"d"\n',
        "comments": b"# a comment\nmachine host:4000 # trailing\n  login u\n\tpassword p",
        "default-not-last": b"default login a\nmachine host:4000 login b\n",
        "account": b"machine host:4000 login u account acct password p port 4000",
    }


def passwords():
    return {
        "ascii": b"secret",
        "latin": "pässwörd".encode(),
        "astral": "key\U0001F511".encode(),
        "surrogate-bytes": b"\xed\xa0\x80",
        "invalid": b"\xff\xfe",
        "nul": b"a\x00b",
    }


def coercions():
    # The first byte picks the word (its value modulo the count of words).
    words = ["integer", "real", "boolean", "string", "date", "Integer", ""]
    values = {
        "integer": [b"42", b"-0x1F", b"0b101", b"9223372036854775808", b"1_000"],
        "real": [b"1.5", b"-inf", b"nan", b"1e400", b"0x1p-3"],
        "boolean": [b"true", b"NO", b"1", b"yes"],
        "string": [b"text", b""],
        "date": [b"2024-06-21T04:43:09+01:00", b"2024-06-21", b"0000-01-01T00:00:00Z", b"1718941389"],
    }
    seeds = {}
    for word, texts in values.items():
        for i, text in enumerate(texts):
            seeds[f"{word}-{i}"] = bytes([words.index(word)]) + text
    return seeds


def main():
    write("request_list", request_lists())
    write("source_word", sources())
    write("reply", replies())
    write("frame", frames())
    write("auth_conversation", conversations())
    write("dns_message", dns_packets())
    write("sun_trigger", sun_questions())
    write("netrc", netrc_texts())
    write("cert_password", passwords())
    write("coerce", coercions())
    write("plist_binary", data_files("plist/*.bin") | {"message": message(REPLIES["success"])})
    write("plist_xml", data_files("plist/*.xml") | {"doctype-entity": b'<?xml version="1.0"?>\n<!DOCTYPE plist [<!ENTITY e "x">]>\n<plist version="1.0"><string>&e;</string></plist>'})
    write("plist_text", data_files("plist/regressions/*") | {
        "dict": b'{ a = 1; "b c" = (x, "y\\n", <00ff>); d = {}; }',
        "gnustep": b"{ i = <*I12>; r = <*R1.5>; b = <*BY>; d = <*D2024-06-21 04:43:09 +0000>; }",
        "strings": b'"a" = "b";\n"c" = "\\U00e9\\033";',
    })
    write("plist_json", sources() | {"y-object": b'{"a": {"b": [1, "2", null, false]}}'})


if __name__ == "__main__":
    main()
