"""The layer table of docs/ARCHITECTURE.md against the libraries CMakeLists.txt declares.

Each orvik_library(orvik_NAME folder links...) must have a row naming the same
folder and the same orvik libraries (without the prefix); other words in a
row's links column (fmt, OpenSSL, notes in parentheses) are not compared.
"""
import re
import sys

source_dir = sys.argv[1]
cmake = open(f"{source_dir}/CMakeLists.txt").read()
declared = {}
for name, rest in re.findall(r"^orvik_library\((orvik_\w+)\s+([^)]*)\)", cmake, re.M):
    folder, *links = rest.split()
    declared[name] = (folder, {l.removeprefix("orvik_") for l in links if l.startswith("orvik_")})

doc = open(f"{source_dir}/docs/ARCHITECTURE.md").read()
documented = {}
for name, folder, links in re.findall(r"^\| (orvik_\w+) \| ([\w/]+) \| (.*) \|$", doc, re.M):
    words = set(re.findall(r"[\w/]+", re.sub(r"\([^)]*\)", "", links)))
    documented[name] = (folder, words & {n.removeprefix("orvik_") for n in declared})

problems = []
for name in sorted(set(declared) | set(documented)):
    if declared.get(name) != documented.get(name):
        problems.append(f"{name}: CMakeLists.txt {declared.get(name)}, ARCHITECTURE.md {documented.get(name)}")
if problems:
    print("the layer table and the build disagree:\n  " + "\n  ".join(problems))
    sys.exit(1)
print(f"{len(declared)} libraries agree")
