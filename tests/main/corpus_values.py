"""Values of the public corpus files as Python's own readers see them.

Usage: corpus_values.py CORPORA_DIR
One line per file, sorted by path: "PATH<TAB>READER<TAB>RESULT" with READER
"plist" (plistlib) or "json" (json), RESULT "ok CANON" or "fail KIND".
CANON is the canonical text of tests/support/plist_canon.py.
"""
import json
import os
import plistlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from plist_canon import canon  # noqa: E402

SKIPPED = {"SOURCES.md", "manifest.json", "LICENSE", "LICENSE.upstream", "LICENCE", "COPYING", "COPYING.LESSER"}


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
