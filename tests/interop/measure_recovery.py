#!/usr/bin/env python3
"""Measures, for every damage kind of deep_damages.py and every document, how many repaired
documents LibreOffice opens and how many keep their formula, for our repair with deep repair off
and on and for the common ZIP salvagers, all in the same run:

  ours, deep off   obrenta-torvello-cli repair FILE... --out DIR --no-media
  ours, deep on    the same with --deep
  zip -FF          zip -FF damaged --out fixed.odf (answering its single-disk question with y)
  bsdtar + zip     bsdtar -xf damaged, then zip -X: mimetype first and stored, then the rest
  7z + zip         7z x damaged, then the same re-zip

A formula is kept when LibreOffice exports the repaired document's formula byte for byte as it
exports the original's. Where content.xml's data is cut or damaged no tool can keep the whole
formula; there the table also counts repairs whose formula is a non-empty prefix of the original's
tokens ("part").

LibreOffice is called in batches (at most 200 files per soffice call), one set of calls for all
tools. `--write docs/RECOVERY.md` replaces the text between the markers
<!-- measured:begin --> and <!-- measured:end --> with the new table and the list of damage kinds.

Usage: measure_recovery.py --cli PATH/obrenta-torvello-cli [--write FILE] [--keep DIR]
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import deep_damages as dd  # noqa: E402
import interop_harness as h  # noqa: E402

TOOL_TIMEOUT = 120
BEGIN, END = "<!-- measured:begin -->", "<!-- measured:end -->"


def run(cmd: list[str], cwd: Path | None = None, stdin: bytes = b"") -> subprocess.CompletedProcess:
    return subprocess.run(cmd, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=TOOL_TIMEOUT)


def rezip(folder: Path, out: Path) -> bool:
    """mimetype first and stored, then everything else, without extra attributes."""
    files = [p for p in folder.rglob("*") if p.is_file()]
    if not files:
        return False
    if (folder / "mimetype").is_file():
        run(["zip", "-X", "-0", "-q", str(out), "mimetype"], cwd=folder)
    if any(p.name != "mimetype" or p.parent != folder for p in files):
        run(["zip", "-X", "-r", "-q", str(out), ".", "-x", "mimetype"], cwd=folder)
    return out.is_file()


class ExternalTool:
    """A salvager that repairs one file at a time into `out`."""

    key = ""
    title = ""

    def repair_one(self, damaged: Path, out: Path, scratch: Path) -> None:
        raise NotImplementedError

    def repair(self, damaged: list[Path], outdir: Path) -> dict[Path, Path | None]:
        outdir.mkdir(parents=True, exist_ok=True)
        done = {}
        for p in damaged:
            out = outdir / f"{self.key}--{p.stem}{p.suffix}"
            with tempfile.TemporaryDirectory(prefix="obrenta-measure-") as scratch:
                try:
                    self.repair_one(p, out, Path(scratch))
                except subprocess.TimeoutExpired:
                    out.unlink(missing_ok=True)
            done[p] = out if out.is_file() and out.stat().st_size > 0 else None
        return done


class ZipFF(ExternalTool):
    key, title = "zipff", "zip -FF"

    def repair_one(self, damaged, out, scratch):
        # Without an end record zip -FF asks whether this is a single-disk archive.
        run(["zip", "-FF", str(damaged), "--out", str(out)], cwd=scratch, stdin=b"y\n" + b"\n" * 8)


class BsdtarRezip(ExternalTool):
    key, title = "bsdtar", "bsdtar + zip"

    def repair_one(self, damaged, out, scratch):
        folder = scratch / "x"
        folder.mkdir()
        run(["bsdtar", "-xf", str(damaged), "-C", str(folder)])
        rezip(folder, out)


class SevenZipRezip(ExternalTool):
    key, title = "7z", "7z + zip"

    def repair_one(self, damaged, out, scratch):
        folder = scratch / "x"
        folder.mkdir()
        run(["7z", "x", "-y", "-bd", "-o" + str(folder), str(damaged)])
        rezip(folder, out)


class Ours:
    def __init__(self, cli: str, deep: bool):
        self.cli = cli
        self.deep = deep
        self.key = "deep" if deep else "plain"
        self.title = "ours, deep " + ("on" if deep else "off")

    def repair(self, damaged: list[Path], outdir: Path) -> dict[Path, Path | None]:
        outcomes = h.CliRepairer(self.cli, ["--deep"] if self.deep else ["--plain"]).repair(damaged, outdir / "run")
        done = {}
        for p, outcome in outcomes.items():
            if outcome.archive is None or not outcome.archive.is_file():
                done[p] = None
                continue
            # Distinct names for the one batch of LibreOffice calls over every tool's output.
            named = outdir / f"{self.key}--{p.stem}{p.suffix}"
            shutil.move(outcome.archive, named)
            done[p] = named
        return done


@dataclass
class Cell:
    opens: int = 0
    formula: int = 0
    part: int = 0  # cut content.xml: a non-empty prefix of the formula
    similarity: float = 0.0  # summed over the documents; one that does not open counts 0


def token_texts(mml: bytes) -> list[bytes]:
    return [text for _, text in dd.mathml_tokens(mml)]


def similarity(exported: bytes, reference: bytes) -> float:
    """Formula tokens the two share in order (their longest common subsequence) over the larger
    token count: 1 for the same formula, 0 for nothing in common."""
    got, original = token_texts(exported), token_texts(reference)
    if not got and not original:
        return 1.0
    row = [0] * (len(original) + 1)
    for g in got:
        diagonal = 0
        for j, o in enumerate(original, 1):
            diagonal, row[j] = row[j], diagonal + 1 if g == o else max(row[j], row[j - 1])
    return row[-1] / max(len(got), len(original))


def keeps_prefix(exported: bytes, reference: bytes) -> bool:
    got, original = token_texts(exported), token_texts(reference)
    if not got or len(got) > len(original):
        return False
    return got[:-1] == original[:len(got) - 1] and original[len(got) - 1].startswith(got[-1])


def versions(lo: h.LibreOffice) -> list[str]:
    def line(cmd, prefix=""):
        try:
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired):
            return "?"
        lines = [text.strip() for text in out.splitlines() if text.strip().startswith(prefix)]
        return lines[0].split("(")[0].split(" zlib/")[0].strip() if lines else "?"

    return [line([lo.soffice, "--version"]), line(["zip", "-v"], "This is Zip").replace("This is", "Info-ZIP"),
            line(["bsdtar", "--version"]),
            line(["7z", "i"], "p7zip")]


def measure(cli: str, workdir: Path) -> tuple[str, str]:
    started = time.monotonic()
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    originals = h.make_originals(lo, dd.DOCUMENTS, workdir)
    damaged = dd.damage_all(originals, dd.ALL_DAMAGES, workdir / "damaged")
    tools = [Ours(cli, deep=False), Ours(cli, deep=True), ZipFF(), BsdtarRezip(), SevenZipRezip()]
    repaired = {}
    for tool in tools:
        t = time.monotonic()
        repaired[tool.key] = tool.repair(list(damaged.values()), workdir / tool.key)
        print(f"{tool.title}: {time.monotonic() - t:.1f} s", file=sys.stderr)

    inputs = [o.path for o in originals.values()] + list(damaged.values())
    for outputs in repaired.values():
        inputs += [p for p in outputs.values() if p is not None]
    exported = lo.export_formulas(inputs, workdir / "exported")
    reference = {name: exported[o.path] for name, o in originals.items()}
    if any(v is None for v in reference.values()):
        raise h.LibreOfficeError("LibreOffice does not open its own documents")

    n = len(originals)
    columns = [("damaged", "LibreOffice, damaged file")] + [(t.key, t.title) for t in tools]
    cells = {(dmg.name, key): Cell() for dmg in dd.ALL_DAMAGES for key, _ in columns}
    for (doc, kind), path in damaged.items():
        ref = reference[doc]
        outs = {"damaged": path} | {key: outputs[path] for key, outputs in repaired.items()}
        for key, out in outs.items():
            mml = exported.get(out) if out is not None else None
            cell = cells[(kind, key)]
            if mml is None:
                continue
            cell.opens += 1
            cell.similarity += similarity(mml, ref)
            if mml == ref:
                cell.formula += 1
            elif not next(d for d in dd.ALL_DAMAGES if d.name == kind).content_survives and keeps_prefix(mml, ref):
                cell.part += 1

    def show(c: Cell, count: int = n) -> str:
        return (f"{c.opens}/{c.formula}" + (f" +{c.part} part" if c.part else "")
                + f" ({100 * c.similarity / count:.0f} %)")

    rows = ["| damage kind | " + " | ".join(title for _, title in columns) + " |",
            "|---|" + "---|" * len(columns)]
    for dmg in dd.ALL_DAMAGES:
        rows.append(f"| {dmg.name} | " + " | ".join(show(cells[(dmg.name, key)]) for key, _ in columns) + " |")
    totals = []
    for key, _ in columns:
        total = Cell()
        for dmg in dd.ALL_DAMAGES:
            c = cells[(dmg.name, key)]
            total.opens, total.formula, total.part = total.opens + c.opens, total.formula + c.formula, total.part + c.part
            total.similarity += c.similarity
        totals.append(show(total, len(damaged)))
    rows.append(f"| **all {len(damaged)}** | " + " | ".join(f"**{t}**" for t in totals) + " |")

    kinds = ["| damage kind | what was done to the genuine document | what it puts to the test |", "|---|---|---|"]
    for dmg in dd.ALL_DAMAGES:
        kinds.append(f"| {dmg.name} | {dmg.description} | {dmg.exercises} |")

    calls = len(lo.calls)
    seconds = time.monotonic() - started
    text = "\n".join([
        f"Each cell: documents that open in LibreOffice / documents that keep their formula, of {n} per"
        f" damage kind ({', '.join(originals)}), and in brackets the formula similarity: the formula"
        " tokens the repair shares in order with the original (longest common subsequence) over the"
        " larger token count, averaged over the documents (one that does not open counts 0).",
        "",
        *rows,
        "",
        "Measured with " + "; ".join(versions(lo)) + f". {len(inputs)} files exported in {calls} soffice calls;"
        f" the whole run took {seconds:.0f} s.",
        "",
        "### Damage kinds",
        "",
        *kinds,
    ])
    for path, status in lo.crashes:
        print(f"LibreOffice crashed (exit status {status}) on {path.name}", file=sys.stderr)
    return "\n".join(rows), text


def write_into(doc: Path, text: str) -> None:
    body = doc.read_text(encoding="utf-8")
    begin, end = body.find(BEGIN), body.find(END)
    if begin < 0 or end < begin:
        raise SystemExit(f"{doc}: no {BEGIN} ... {END} markers")
    doc.write_text(body[:begin + len(BEGIN)] + "\n" + text + "\n" + body[end:], encoding="utf-8")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="path of obrenta-torvello-cli")
    parser.add_argument("--write", type=Path, help="markdown file whose measured section is replaced")
    parser.add_argument("--keep", type=Path, help="work in this folder and leave it behind")
    args = parser.parse_args()
    if h.LibreOffice.find() is None:
        print("soffice not found: install libreoffice-math (scripts/setup.sh)", file=sys.stderr)
        return 1
    for tool in ("zip", "bsdtar", "7z"):
        if shutil.which(tool) is None:
            print(f"{tool} not found: scripts/setup.sh installs it", file=sys.stderr)
            return 1
    workdir = args.keep or h.private_workdir("obrenta-measure-")
    if args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
        workdir.mkdir(parents=True)
    try:
        table, text = measure(os.path.abspath(args.cli), workdir)
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)
    print(table)
    if args.write:
        write_into(args.write, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
