#!/usr/bin/env python3
"""Measures deep and plain repair on genuine documents written by other office programs
(../shared/corpus/foreign: Microsoft Office, StarOffice, OpenOffice.org, Lotus Symphony, older
LibreOffice, ODF libraries), each damaged in every way of office_types.DAMAGES:

  deep    obrenta-torvello-cli repair FILE... --out DIR --no-media --json
  plain   the same with --plain

A repair **opens** when LibreOffice opens it as its own type (the export of that type's
application succeeds) and **keeps its content** when that export's content equals the intact
document's (office_types.content_of: the text of a text document, every cell of a spreadsheet,
every shape with its text of a presentation; two exports whose document bodies are byte for byte
equal are the same without reading them). A document that LibreOffice does not open intact, or
whose type has no such export, is skipped and named. A damage kind that needs a part the document
does not have (many have no settings.xml or thumbnail) does not apply to it and is not counted.

This is a measurement, not a test: nothing here is registered with CTest.

Usage: measure_foreign.py --cli PATH/obrenta-torvello-cli [--corpus DIR] [--keep DIR]
"""

from __future__ import annotations

import argparse
import csv
import hashlib
import os
import shutil
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from xml.etree import ElementTree as ET

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import measure_recovery as mr  # noqa: E402
import office_types as ot  # noqa: E402

DEFAULT_CORPUS = Path(__file__).resolve().parents[3] / "shared" / "corpus" / "foreign"
TYPES = {t.key: t for t in ot.TYPES}
MODES = [("deep", []), ("plain", ["--plain"])]


@dataclass
class Doc:
    name: str  # the file's stem
    path: Path  # the private copy
    kind: str  # from INDEX.tsv: text, spreadsheet, ...
    generator: str
    original: h.Original | None = None


@dataclass
class Case:
    doc: Doc
    damage: str
    damaged: Path
    outcome: dict = field(default_factory=dict)  # mode -> h.RepairOutcome
    repaired: dict = field(default_factory=dict)  # mode -> Path | None, named for the export


@dataclass
class Cell:
    n: int = 0
    opens: int = 0
    same: int = 0

    def show(self, k: int) -> str:
        return f"{k}/{self.n} ({100 * k / self.n:.0f} %)" if self.n else "-"


def read_index(corpus: Path) -> dict[str, tuple[str, str]]:
    with open(corpus / "INDEX.tsv", encoding="utf-8", newline="") as f:
        return {row["name"]: (row["type"], row["generator"]) for row in csv.DictReader(f, delimiter="\t")}


def copy_corpus(corpus: Path, workdir: Path) -> list[Doc]:
    """The corpus is read-only: every document is measured on a copy of its own."""
    index = read_index(corpus)
    folder = workdir / "originals"
    folder.mkdir(parents=True)
    docs = []
    for name in sorted(index):
        kind, generator = index[name]
        copy = folder / name
        shutil.copyfile(corpus / name, copy)
        docs.append(Doc(Path(name).stem, copy, kind, generator))
    return docs


def damage_all(docs: list[Doc], outdir: Path) -> tuple[list[Case], list[tuple[str, str]]]:
    """Every document damaged every way that applies to it; the partner of a document (for the
    appended archive) is the next one of the same type, as in office_types.damage_all."""
    outdir.mkdir(parents=True, exist_ok=True)
    cases, not_applicable = [], []
    for kind in TYPES:
        of_kind = [d for d in docs if d.kind == kind and d.original is not None]
        for i, doc in enumerate(of_kind):
            partner = of_kind[(i + 1) % len(of_kind)].original
            for dmg in ot.DAMAGES:
                try:
                    data = dmg.apply(doc.original, partner)
                except KeyError:
                    # The damage hits a part this document does not have.
                    not_applicable.append((doc.name, dmg.name))
                    continue
                path = outdir / f"{doc.name}--{dmg.name}{doc.path.suffix}"
                path.write_bytes(data)
                cases.append(Case(doc, dmg.name, path))
    return cases, not_applicable


def repair_all(cli: str, cases: list[Case], workdir: Path) -> None:
    for mode, args in MODES:
        started = time.monotonic()
        outcomes = h.CliRepairer(cli, args).repair([c.damaged for c in cases], workdir / mode / "run")
        for c in cases:
            outcome = outcomes[c.damaged]
            c.outcome[mode] = outcome
            if outcome.archive is None or not outcome.archive.is_file():
                c.repaired[mode] = None
                continue
            # Distinct names, so that both modes' repairs go through the same soffice calls.
            named = workdir / mode / f"{mode}--{c.damaged.name}"
            shutil.move(outcome.archive, named)
            c.repaired[mode] = named
        print(f"{mode} repair of {len(cases)} files: {time.monotonic() - started:.1f} s", file=sys.stderr)


# An export larger than this is compared by its body's bytes only: a spreadsheet with a column
# filled to the last row exports to hundreds of MiB, too much for a cell-by-cell tree.
PARSE_LIMIT = 64 << 20
EXPORTS_PER_CALL = 20  # each call's exports are read and deleted before the next: they can be large


@dataclass(frozen=True)
class Content:
    """A type's export in a form that compares cheaply: the digest of its document body and,
    unless it is too large, the content office_types reads from it."""
    body: str
    parsed: object | None

    def same(self, other: "Content") -> bool | None:
        """Equal, different, or None: the bodies differ and one is too large to read."""
        if self.body == other.body:
            return True
        if self.parsed is None or other.parsed is None:
            return None
        return self.parsed == other.parsed


def read_content(t: ot.DocType, data: bytes) -> Content | None:
    if t == ot.TEXT:
        return Content(hashlib.sha256(data).hexdigest(), data)
    start, end = data.find(b"<office:body>"), data.rfind(b"</office:body>")
    if start < 0 or end < start:
        return None
    body = hashlib.sha256(data[start:end]).hexdigest()
    if len(data) > PARSE_LIMIT:
        return Content(body, None)
    try:
        return Content(body, ot.content_of(t, data))
    except ET.ParseError:
        return None


def export_all(lo: h.LibreOffice, by_type: dict[str, list[Path]], outdir: Path) -> dict[Path, Content | None]:
    """Each file exported as its type: maps it to its content, or to None when LibreOffice does not
    open it as that type."""
    contents = {}
    for key, files in by_type.items():
        t = TYPES[key]
        for i in range(0, len(files), EXPORTS_PER_CALL):
            done = lo.convert(files[i:i + EXPORTS_PER_CALL], t.export, outdir / key)
            for path, out in done.items():
                contents[path] = read_content(t, out.read_bytes()) if out is not None else None
                if out is not None:
                    out.unlink()
    return contents


def log_rows(outcome: h.RepairOutcome) -> str:
    """What the CLI said about a file: its summary and the parts that were not verified."""
    f = outcome.detail
    if not f:
        return "no report"
    parts = [f.get("summary", f.get("verdict", ""))]
    entries = f.get("deep", {}).get("entries", [])
    odd = [f"{e['path']} {e['status']}" for e in entries if e.get("status") != "verified"]
    if odd:
        parts.append("parts: " + ", ".join(odd))
    return "; ".join(p for p in parts if p)


def measure(cli: str, corpus: Path, workdir: Path) -> str:
    started = time.monotonic()
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    docs = copy_corpus(corpus, workdir)

    skipped = []  # (document, why)
    for d in docs:
        if d.kind not in TYPES:
            continue
        try:
            d.original = h.Original.load(d.path)
        except (ValueError, KeyError) as e:
            skipped.append((d, f"not an intact archive ({e})"))

    # A second copy of each original shows whether the type's export is the same twice over.
    controls = {}
    for d in docs:
        if d.original is not None:
            controls[d.name] = workdir / "control" / f"control--{d.path.name}"
            controls[d.name].parent.mkdir(exist_ok=True)
            shutil.copyfile(d.path, controls[d.name])

    cases, not_applicable = damage_all(docs, workdir / "damaged")
    repair_all(cli, cases, workdir)

    by_type: dict[str, list[Path]] = {}
    for d in docs:
        if d.original is not None:
            by_type.setdefault(d.kind, []).extend([d.path, controls[d.name]])
    for c in cases:
        by_type[c.doc.kind].extend(p for p in c.repaired.values() if p is not None)
    contents = export_all(lo, by_type, workdir / "exported")

    others = [d for d in docs if d.kind not in TYPES]
    if others:
        # No export of its own type judges these; a PDF tells whether LibreOffice opens them at all.
        # Asked only now, with the profile made: a fresh profile's first call on a file it cannot
        # load was seen to hang until killed, so a short limit of its own.
        probe = h.LibreOffice(lo.soffice, lo.profile_dir, timeout=60)
        try:
            pdf = probe.convert([d.path for d in others], "pdf", workdir / "pdf")
        except h.LibreOfficeError:
            pdf = {d.path: None for d in others}
        lo.calls += probe.calls
        for d in others:
            skipped.append((d, f"LibreOffice does not open this {d.kind} document even intact" if pdf[d.path] is None
                            else f"LibreOffice opens it, but has no export of the {d.kind} type to judge by"))

    reference = {}
    unstable = []
    for d in docs:
        if d.original is None:
            continue
        if contents.get(d.path) is None:
            skipped.append((d, "LibreOffice does not open it intact as its type"))
            continue
        reference[d.name] = contents[d.path]
        control = contents.get(controls[d.name])
        if control is None or not control.same(reference[d.name]):
            unstable.append(d.name)
    cases = [c for c in cases if c.doc.name in reference]
    not_applicable = [(n, k) for n, k in not_applicable if n in reference]

    cells: dict[tuple[str, str], Cell] = {}  # (damage, mode)
    failures = []  # cases that do not open after deep repair
    too_large = []  # (case, mode) whose export differs in its body and was too large to read
    for c in cases:
        for mode, _ in MODES:
            cell = cells.setdefault((c.damage, mode), Cell())
            cell.n += 1
            out = c.repaired[mode]
            got = contents.get(out) if out is not None else None
            if got is not None:
                cell.opens += 1
                same = got.same(reference[c.doc.name])
                cell.same += bool(same)
                if same is None:
                    too_large.append((c, mode))
            elif mode == "deep":
                failures.append(c)

    def total(mode: str) -> Cell:
        t = Cell()
        for (_, m), cell in cells.items():
            if m == mode:
                t.n, t.opens, t.same = t.n + cell.n, t.opens + cell.opens, t.same + cell.same
        return t

    rows = ["| damage kind | files | deep: opens as own type | deep: keeps content | plain: opens as own type"
            " | plain: keeps content |", "|---|---|---|---|---|---|"]
    for dmg in ot.DAMAGES:
        deep, plain = cells.get((dmg.name, "deep"), Cell()), cells.get((dmg.name, "plain"), Cell())
        rows.append(f"| {dmg.name} | {deep.n} | {deep.show(deep.opens)} | {deep.show(deep.same)} | "
                    f"{plain.show(plain.opens)} | {plain.show(plain.same)} |")
    deep, plain = total("deep"), total("plain")
    rows.append(f"| **all** | **{deep.n}** | **{deep.show(deep.opens)}** | **{deep.show(deep.same)}** | "
                f"**{plain.show(plain.opens)}** | **{plain.show(plain.same)}** |")

    measured = sorted(reference)
    lines = [f"{len(measured)} documents measured, {len(cases)} damaged files, each repaired deep and plain.", "",
             *rows, ""]
    if skipped:
        lines.append("Skipped: " + "; ".join(f"{d.path.name} ({d.generator}): {why}" for d, why in skipped) + ".")
        lines.append("")
    if not_applicable:
        by_kind: dict[str, list[str]] = {}
        for name, kind in not_applicable:
            by_kind.setdefault(kind, []).append(name)
        lines.append("Not applicable (the document has no such part): "
                     + "; ".join(f"{k} ({len(v)})" for k, v in by_kind.items()) + ".")
        lines.append("")
    if unstable:
        lines.append("Exported differently twice from the same intact file (their \"keeps content\" counts are"
                     " not meaningful): " + ", ".join(unstable) + ".")
        lines.append("")
    if too_large:
        lines.append(f"{len(too_large)} repairs whose export is over {PARSE_LIMIT >> 20} MiB and differs from the"
                     " original's in its body count as not keeping their content without a cell-by-cell"
                     " comparison: " + ", ".join(f"{c.doc.name}--{c.damage} ({m})" for c, m in too_large) + ".")
        lines.append("")
    lines.append(f"Not opened as their own type after deep repair ({len(failures)}):")
    lines.append("")
    if failures:
        lines += ["| document | damage kind | what the CLI reported |", "|---|---|---|"]
        lines += [f"| {c.doc.path.name} | {c.damage} | {log_rows(c.outcome['deep'])} |" for c in failures]
    else:
        lines.append("none.")
    lines.append("")
    lines.append("Measured with " + mr.versions(lo)[0] + f"; {len(lo.calls)} soffice calls; the whole run took"
                 f" {time.monotonic() - started:.0f} s.")
    for path, status in lo.crashes:
        print(f"LibreOffice crashed (exit status {status}) on {path.name}", file=sys.stderr)
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="path of obrenta-torvello-cli")
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS, help="folder with INDEX.tsv and documents")
    parser.add_argument("--keep", help="work in this folder and leave it behind")
    args = parser.parse_args()
    if h.LibreOffice.find() is None:
        print("soffice not found: scripts/setup.sh installs LibreOffice", file=sys.stderr)
        return 1
    if shutil.which("zip") is None:
        # The streamed damage kinds rewrite the document with Info-ZIP.
        print("zip not found: scripts/setup.sh installs it", file=sys.stderr)
        return 1
    workdir = h.suite_workdir(args.keep, "obrenta-measure-foreign-")
    try:
        print(measure(os.path.abspath(args.cli), args.corpus.resolve(), workdir))
    finally:
        h.release_workdir(args.keep, workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
