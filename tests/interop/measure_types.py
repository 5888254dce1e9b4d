#!/usr/bin/env python3
"""Measures, per document type (text, spreadsheet, presentation, drawing), how many damaged
documents come back as their own type and with their content, for our repair with deep repair off
and on and for two general tools, all in the same run:

  ours, deep off   obrenta-torvello-cli repair FILE... --out DIR --no-media
  ours, deep on    the same with --deep
  zip -FF          zip -FF damaged --out fixed (answering its single-disk question with y)
  7z + zip         7z x damaged, then zip -X: mimetype first and stored, then the rest

A repair **opens** when LibreOffice opens it as its own type (the export of that type's application
succeeds) and **keeps its content** when the export's content equals the original's (see
office_types.py). The documents (office_types.DOCUMENTS) are made by LibreOffice from flat XML and
damaged in every way of office_types.DAMAGES.

`--write docs/RECOVERY.md` replaces the text between <!-- types:begin --> and <!-- types:end -->.

Usage: measure_types.py --cli PATH/obrenta-torvello-cli [--write FILE] [--keep DIR]
"""

from __future__ import annotations

import argparse
import os
import shutil
import sys
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import measure_recovery as mr  # noqa: E402
import office_types as ot  # noqa: E402

BEGIN, END = "<!-- types:begin -->", "<!-- types:end -->"


@dataclass
class Cell:
    n: int = 0
    opens: int = 0
    same: int = 0

    def add(self, other: "Cell") -> None:
        self.n, self.opens, self.same = self.n + other.n, self.opens + other.opens, self.same + other.same

    def show(self) -> str:
        pct = lambda k: f"{100 * k / self.n:.0f} %" if self.n else "-"  # noqa: E731
        return f"{self.opens}/{self.same} ({pct(self.opens)}, {pct(self.same)})"


def measure(cli: str, workdir: Path) -> tuple[str, str]:
    started = time.monotonic()
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    originals = ot.make_originals(lo, ot.DOCUMENTS, workdir)
    damaged = ot.damage_all(originals, ot.DOCUMENTS, ot.DAMAGES, workdir / "damaged")
    tools = [mr.Ours(cli, deep=False), mr.Ours(cli, deep=True), mr.ZipFF(), mr.SevenZipRezip()]
    repaired = {}
    for tool in tools:
        t = time.monotonic()
        repaired[tool.key] = tool.repair(list(damaged.values()), workdir / tool.key)
        print(f"{tool.title}: {time.monotonic() - t:.1f} s", file=sys.stderr)

    by_type: dict[str, list[Path]] = {}
    for name, orig in originals.items():
        by_type.setdefault(ot.type_of(name).key, []).append(orig.path)
    for (doc, _), path in damaged.items():
        files = by_type.setdefault(ot.type_of(doc).key, [])
        files.append(path)
        files += [outputs[path] for outputs in repaired.values() if outputs[path] is not None]
    contents = ot.export_all(lo, by_type, workdir / "exported")
    reference = {name: contents[o.path] for name, o in originals.items()}
    if any(v is None for v in reference.values()):
        raise h.LibreOfficeError("LibreOffice does not open its own documents")

    columns = [("damaged", "LibreOffice, damaged file")] + [(t.key, t.title) for t in tools]
    cells: dict[tuple[str, str, str], Cell] = {}  # (type, damage, column)
    for (doc, kind), path in damaged.items():
        outs = {"damaged": path} | {key: outputs[path] for key, outputs in repaired.items()}
        for key, out in outs.items():
            cell = cells.setdefault((ot.type_of(doc).key, kind, key), Cell())
            cell.n += 1
            got = contents.get(out) if out is not None else None
            if got is not None:
                cell.opens += 1
                cell.same += got == reference[doc]

    def total(type_key=None, kind=None, column="") -> Cell:
        c = Cell()
        for (t, k, col), cell in cells.items():
            if (type_key is None or t == type_key) and (kind is None or k == kind) and col == column:
                c.add(cell)
        return c

    header = ["| | " + " | ".join(title for _, title in columns) + " |", "|---|" + "---|" * len(columns)]
    per_type = list(header)
    for t in ot.TYPES:
        docs = [d.name for d in ot.DOCUMENTS if d.type == t]
        per_type.append(f"| {t.key} (.{t.extension}, {len(docs) * len(ot.DAMAGES)} files) | "
                        + " | ".join(total(t.key, column=key).show() for key, _ in columns) + " |")
    per_type.append(f"| **all {len(damaged)}** | " + " | ".join(f"**{total(column=key).show()}**"
                                                               for key, _ in columns) + " |")
    per_kind = ["| damage kind | " + " | ".join(title for _, title in columns) + " |",
                "|---|" + "---|" * len(columns)]
    for dmg in ot.DAMAGES:
        per_kind.append(f"| {dmg.name} | " + " | ".join(f"{total(kind=dmg.name, column=key).opens}/"
                                                       f"{total(kind=dmg.name, column=key).same}"
                                                       for key, _ in columns) + " |")

    docs_line = "; ".join(f"{t.key}: " + ", ".join(d.name for d in ot.DOCUMENTS if d.type == t) for t in ot.TYPES)
    seconds = time.monotonic() - started
    text = "\n".join([
        "Each cell: repairs that open as their own type / that keep their content exactly (the two as shares"
        " of the files).",
        "",
        *per_type,
        "",
        f"Per damage kind, all types together ({len(originals)} documents each):",
        "",
        *per_kind,
        "",
        f"Documents: {docs_line}. The damage kinds are those of the formula table above (without"
        " cut-in-annotation, which only a formula has) and styles-zeroed (all of styles.xml's compressed data"
        " zeroed).",
        "",
        "Measured with " + "; ".join(v for v in mr.versions(lo) if not v.startswith("bsdtar"))
        + f". {len(lo.calls)} soffice calls;"
        f" the whole run took {seconds:.0f} s.",
    ])
    for path, status in lo.crashes:
        print(f"LibreOffice crashed (exit status {status}) on {path.name}", file=sys.stderr)
    return "\n".join(per_type + [""] + per_kind), text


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
        print("soffice not found: scripts/setup.sh installs LibreOffice", file=sys.stderr)
        return 1
    for tool in ("zip", "7z"):
        if shutil.which(tool) is None:
            print(f"{tool} not found: scripts/setup.sh installs it", file=sys.stderr)
            return 1
    workdir = args.keep or h.private_workdir("obrenta-measure-types-")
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
