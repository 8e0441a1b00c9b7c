#!/usr/bin/env python3
"""Keeps what fuzz/run.sh found that reaches code the seed corpus does not.

    fuzz/keep_found.py [--budget-kib N] [--max-files M] [TARGET...]

For each target, libFuzzer's merge picks from the seeds and
build-fuzz/found/<target>/ a smallest set that covers the same features;
of those not already seeds, M (default 150) spread over their sizes are
copied into fuzz/corpus/<target>/ as found-<hash>, the smaller first, until
N KiB (default 16) are taken, so that the committed corpora stay small. The test build replays them from
then on.
"""
import argparse
import hashlib
import subprocess
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def keep(target, budget, most):
    program = ROOT / "build-fuzz" / "fuzz" / f"fuzz_{target}"
    seeds = HERE / "corpus" / target
    found = ROOT / "build-fuzz" / "found" / target
    known = {hashlib.sha1(path.read_bytes()).hexdigest() for path in seeds.iterdir()}
    with tempfile.TemporaryDirectory() as merged:
        subprocess.run([str(program), "-merge=1", merged, str(seeds), str(found)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        new = [path for path in Path(merged).iterdir() if path.name not in known]
        new.sort(key=lambda path: (path.stat().st_size, path.name))
        # Spread over the sizes rather than the smallest alone, which are
        # mostly prefixes the replay tries anyway.
        if len(new) > most:
            new = [new[i * len(new) // most] for i in range(most)]
        taken = 0
        kept = 0
        for path in new:
            size = path.stat().st_size
            if taken + size > budget * 1024:
                break
            (seeds / f"found-{path.name[:12]}").write_bytes(path.read_bytes())
            taken += size
            kept += 1
    print(f"{target}: kept {kept} inputs ({taken} bytes)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--budget-kib", type=int, default=16)
    parser.add_argument("--max-files", type=int, default=150)
    parser.add_argument("targets", nargs="*")
    arguments = parser.parse_args()
    targets = arguments.targets or sorted(path.name for path in (HERE / "corpus").iterdir())
    for target in targets:
        keep(target, arguments.budget_kib, arguments.max_files)


if __name__ == "__main__":
    main()
