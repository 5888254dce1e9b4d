#!/usr/bin/env python3
"""Measures deep repair's corrections on genuine documents with many damages each:

  single bits   every entry of every document, N random bits flipped one at a time: is the entry
                given back byte for byte (and said to be corrected)?
  bit pairs     the same with two bits within 32 bytes of each other
  bursts        16 random bytes at N random places of content.xml: how many of the formula's
                tokens does LibreOffice find in the repaired document, in order (longest common
                subsequence over the larger token count; a document that does not open counts 0)?

The flips are judged without LibreOffice (an entry is corrected when its bytes are the
original's); the bursts are exported by LibreOffice in batches. Positions come from a generator
seeded with --seed, so a run can be repeated.

Usage: measure_corrections.py --cli PATH/obrenta-torvello-cli [--samples N] [--seed S] [--keep DIR]
"""

from __future__ import annotations

import argparse
import random
import shutil
import sys
import time
import zipfile
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import deep_damages as dd  # noqa: E402
import interop_harness as h  # noqa: E402
import measure_recovery as mr  # noqa: E402


def flipped(o: h.Original, bits: list[int]) -> bytes:
    data = bytearray(o.data)
    for bit in bits:
        data[bit // 8] ^= 1 << (bit % 8)
    return bytes(data)


def burst(o: h.Original, rng: random.Random, size: int) -> bytes:
    start, end = o.entries["content.xml"][1:]
    n = min(size, end - start)
    at = rng.randrange(start, end - n + 1)
    junk = bytes((o.data[at + k] + rng.randint(1, 255)) % 256 for k in range(n))
    return o.data[:at] + junk + o.data[at + n:]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--samples", type=int, default=16, help="damages per entry and kind")
    parser.add_argument("--seed", default="obrenta")
    parser.add_argument("--keep", type=Path)
    args = parser.parse_args()
    workdir = args.keep or h.private_workdir("obrenta-corrections-")
    workdir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(args.seed)
    started = time.monotonic()
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    originals = h.make_originals(lo, dd.DOCUMENTS, workdir)

    # (kind, entry) -> list of (damaged path, document, entry)
    cases: dict[tuple[str, str], list[tuple[Path, str]]] = defaultdict(list)
    damaged_dir = workdir / "damaged"
    damaged_dir.mkdir(exist_ok=True)
    for doc, o in originals.items():
        for name, (_, start, end) in o.entries.items():
            if name.endswith("/") or end <= start:
                continue
            for k in range(args.samples):
                first = rng.randrange(start * 8, end * 8)
                pair = first
                while pair == first:
                    pair = rng.randrange(max(start * 8, first - 255), min(end * 8, first + 256))
                for kind, bits in (("1 bit", [first]), ("2 bits", [first, pair])):
                    path = damaged_dir / f"{doc}--{name.replace('/', '_')}--{kind.replace(' ', '')}--{k}.odf"
                    path.write_bytes(flipped(o, bits))
                    cases[(kind, name)].append((path, doc))
        for k in range(args.samples):
            path = damaged_dir / f"{doc}--burst16--{k}.odf"
            path.write_bytes(burst(o, rng, 16))
            cases[("16-byte burst", "content.xml")].append((path, doc))

    every = [p for group in cases.values() for p, _ in group]
    t = time.monotonic()
    repaired = h.CliRepairer(args.cli, ["--deep"], timeout=3600).repair(every, workdir / "repaired")
    repair_seconds = time.monotonic() - t

    bursts = cases[("16-byte burst", "content.xml")]
    to_export = [o.path for o in originals.values()]
    to_export += [repaired[p].archive for p, _ in bursts if repaired[p].archive is not None]
    exported = lo.export_formulas(to_export, workdir / "exported")
    reference = {doc: exported[o.path] for doc, o in originals.items()}

    rows = ["| damage | entry | corrected exactly | said corrected |", "|---|---|---|---|"]
    totals: dict[str, list[int]] = defaultdict(lambda: [0, 0])
    for (kind, name), group in sorted(cases.items()):
        if kind == "16-byte burst":
            continue
        exact = said = 0
        for path, doc in group:
            out = repaired[path]
            if out.archive is None:
                continue
            with zipfile.ZipFile(out.archive) as z, zipfile.ZipFile(originals[doc].path) as o:
                exact += name in z.namelist() and z.read(name) == o.read(name)
            found = {e["path"]: e for e in out.detail.get("deep", {}).get("entries", [])}.get(name, {})
            said += found.get("corrected", 0) > 0
        rows.append(f"| {kind} | {name} | {exact}/{len(group)} | {said}/{len(group)} |")
        totals[kind][0] += exact
        totals[kind][1] += len(group)
    for kind, (exact, n) in totals.items():
        rows.append(f"| **{kind}** | **every entry** | **{exact}/{n} ({100 * exact / n:.1f} %)** | |")

    scores = []
    kept = 0
    for path, doc in bursts:
        archive = repaired[path].archive
        mml = exported.get(archive) if archive is not None else None
        scores.append(mr.similarity(mml, reference[doc]) if mml is not None else 0.0)
        kept += mml == reference[doc]
    rows.append(f"| 16-byte burst | content.xml | formula kept in {kept}/{len(bursts)}; tokens kept on average"
                f" {100 * sum(scores) / len(scores):.1f} % | |")
    print("\n".join(rows))
    print(f"\n{len(every)} damaged files from {len(originals)} documents; deep repair of all of them took"
          f" {repair_seconds:.1f} s in one call; the whole run {time.monotonic() - started:.0f} s.")
    if not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
