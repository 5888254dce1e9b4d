#!/usr/bin/env python3
"""Measures deep repair of damage inside the XML of a whole package (xml_faults.py) over more
documents than the test: every document office_types and the harness make (text documents,
spreadsheets, presentations, drawings, formulas), three each of .docx, .xlsx and .pptx converted
by LibreOffice from them, and every document of ../shared/corpus/foreign that LibreOffice opens
intact as its type; each damaged with every fault class and repaired with
`obrenta-torvello-cli repair FILE... --out DIR --no-media --json` (deep repair, the default).

Per fault class: how many damaged files LibreOffice opens (it should open none), how many repairs
open as their own type, how many keep every word of the original (cut-part: every word before the
cut), how many repairs the CLI calls whole (exit status 0) LibreOffice refuses, and how many
reports name the part with a first mend at the row and column LibreOffice gives (see
xml_faults.py for how that position is had). The cases LibreOffice itself accepts (XML damage in
.xlsx and .pptx) are measured apart: there the question is what the damaged file loses.

This is a measurement, not a test: nothing here is registered with CTest. `--write FILE` replaces
the text between <!-- xml:begin --> and <!-- xml:end --> in FILE (docs/RECOVERY.md).

Usage: measure_xml.py --cli PATH/obrenta-torvello-cli [--corpus DIR] [--write FILE] [--keep DIR]
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import deep_damages as dd  # noqa: E402
import interop_harness as h  # noqa: E402
import measure_recovery as mr  # noqa: E402
import office_types as ot  # noqa: E402
import protected_documents as pd  # noqa: E402
import xml_faults as xf  # noqa: E402

BEGIN, END = "<!-- xml:begin -->", "<!-- xml:end -->"
OOXML = [("docx", "letter"), ("docx", "long"), ("docx", "picture"), ("xlsx", "small"), ("xlsx", "ledger"),
         ("xlsx", "sheets"), ("pptx", "slides"), ("pptx", "deck"), ("pptx", "pictured")]
EXPORTS_PER_CALL = 20  # each call's exports are read and deleted before the next: some are large
LISTED = 4  # cases named per problem and fault class


def origin_table(cases: list[xf.Case]) -> str:
    rows = ["| documents | cases | damaged opens in LO | repaired opens as own type | keeps every word |"
            " exits 0 but refused | first mend at LO's position |", "|---|---|---|---|---|---|---|"]
    for origin, title in (("made", "made by LibreOffice"), ("foreign", "other programs'"),
                          ("ooxml", "Office Open XML")):
        cs = [c for c in cases if c.source.origin == origin]
        if cs:
            rows.append(xf.class_row(title, cs))
    return "\n".join(rows)


def accepted_table(cases: list[xf.Case]) -> str:
    """The cases LibreOffice accepts: what the damaged file keeps, and what the repair keeps."""
    rows = ["| fault class | cases | damaged opens in LO | damaged keeps every word | repaired opens |"
            " repaired keeps every word |", "|---|---|---|---|---|---|"]
    for fault in xf.XML_FAULTS:
        cs = [c for c in cases if c.fault.name == fault.name]
        if not cs:
            continue
        n = len(cs)
        damaged_keeps = sum(c.damaged_words is not None and c.reference is not None
                            and xf.keeps_every_word(c.reference, c.damaged_words, len(c.damaged_words)
                                                    if fault.name == "cut-part" else 2 * len(c.damaged.added))
                            for c in cs)
        rows.append(f"| {fault.name} | {n} | {xf.pct(sum(c.damaged_opens for c in cs), n)} |"
                    f" {xf.pct(damaged_keeps, n)} | {xf.pct(sum(c.repaired_opens for c in cs), n)} |"
                    f" {xf.pct(sum(c.keeps_words for c in cs), n)} |")
    return "\n".join(rows)


def problems(cases: list[xf.Case]) -> list[str]:
    """The cases that miss a goal: a line per problem and fault class, naming a few cases with what
    the CLI or the comparison said."""
    def summary(c: xf.Case) -> str:
        return (c.outcome.detail.get("summary") or c.outcome.detail.get("verdict") or "no report")[:160]

    def lost(c: xf.Case) -> str:
        missing = [w for w in dict.fromkeys(c.reference) if w not in set(c.got)]
        return f"{len(c.got)} words for {len(c.reference)}, missing {missing[:5]}: " + summary(c)

    kinds = [
        ("LibreOffice opens the damaged file", lambda c: c.damaged_opens, lambda c: ""),
        ("the repair does not open as its type", lambda c: not c.repaired_opens, summary),
        ("the repair loses words", lambda c: c.repaired_opens and c.reference is not None and not c.keeps_words, lost),
        ("whole by the CLI, refused by LibreOffice", lambda c: c.whole and not c.repaired_opens, summary),
        ("the mends do not match", lambda c: c.fault.xml and c.mend_problem() is not None,
         lambda c: c.mend_problem()),
    ]
    lines = []
    for title, hit, why in kinds:
        for fault in xf.FAULTS:
            found = [c for c in cases if c.fault.name == fault.name and hit(c)]
            if not found:
                continue
            shown = "; ".join(f"`{c.damaged.path.name}`" + (f" ({why(c)})" if why(c) else "")
                              for c in found[:LISTED])
            more = f"; and {len(found) - LISTED} more" if len(found) > LISTED else ""
            lines.append(f"- {title}, {fault.name} ({len(found)}): {shown}{more}.")
    return lines


def measure(cli: str, corpus: Path, workdir: Path) -> str:
    started = time.monotonic()
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    sources = xf.make_sources(lo, workdir, ot.DOCUMENTS, dd.DOCUMENTS, OOXML, None, corpus)
    chain = xf.run_chain(lo, cli, sources, xf.FAULTS, workdir, EXPORTS_PER_CALL, controls=True,
                         leave=lambda path, fault: False)

    skipped = sorted(name for name, words in chain.originals.items() if words is None)
    for c in chain.cases:
        if c.source.name in chain.unstable:
            c.reference = None  # its words change from one export to the next: nothing to compare
    cases = [c for c in chain.cases if c.source.name not in skipped]
    accepted = [c for c in cases if xf.left_out(c.source.path, c.fault)]
    measured = [c for c in cases if not xf.left_out(c.source.path, c.fault)]
    documents = [s for s in sources if s.name not in skipped]
    not_applicable: dict[str, list[str]] = {}
    for name, fault, why in chain.not_applicable:
        if name not in skipped:
            not_applicable.setdefault(f"{fault} ({why})", []).append(name)

    lines = [f"{len(documents)} documents ({sum(s.origin == 'made' for s in documents)} made by LibreOffice,"
             f" {sum(s.origin == 'foreign' for s in documents)} from other programs,"
             f" {sum(s.origin == 'ooxml' for s in documents)} Office Open XML), {len(measured)} damaged files:",
             "", xf.class_table(measured, xf.FAULTS), "", "By where the documents come from:", "",
             origin_table(measured), ""]
    if accepted:
        lines += [f"LibreOffice accepts XML damage in .xlsx and .pptx ({len(accepted)} files, left out above):"
                  " it opens the damaged file with what parses and reports nothing.", "",
                  accepted_table(accepted), ""]
    if skipped:
        lines += ["Skipped, as LibreOffice does not open them intact as their type: "
                  + ", ".join(f"`{n}`" for n in skipped) + ".", ""]
    if chain.unstable:
        lines += ["Left out of \"keeps every word\", as their words change from one load to the next (formulas"
                  " reading the clock, or two exports of the intact file that differ): "
                  + ", ".join(f"`{n}`" for n in chain.unstable) + ".", ""]
    if not_applicable:
        lines += ["Not applicable: " + "; ".join(f"{k}: {len(v)}" for k, v in not_applicable.items()) + ".", ""]
    found = problems(measured)
    lines += ["What misses a goal:" if found else "Every case meets every goal.", ""] + found + [""]
    lines.append("Measured with " + mr.versions(lo)[0] + f"; {len(lo.calls)} soffice calls and one UNO worker;"
                 f" the whole run took {time.monotonic() - started:.0f} s.")
    for path, status in lo.crashes:
        print(f"LibreOffice crashed (exit status {status}) on {path.name}", file=sys.stderr)
    return "\n".join(lines)


def write_between_markers(path: Path, text: str, begin: str = BEGIN, finish: str = END) -> None:
    doc = path.read_text(encoding="utf-8")
    start, end = doc.find(begin), doc.find(finish)
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no {begin} ... {finish} section")
    path.write_text(doc[:start + len(begin)] + "\n\n" + text + "\n\n" + doc[end:], encoding="utf-8")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="path of obrenta-torvello-cli")
    parser.add_argument("--corpus", type=Path, default=xf.CORPUS, help="folder with INDEX.tsv and documents")
    parser.add_argument("--write", type=Path, help="replace the measured section of this file")
    parser.add_argument("--keep", help="work in this folder and leave it behind")
    args = parser.parse_args()
    if h.LibreOffice.find() is None:
        print("soffice not found: scripts/setup.sh installs LibreOffice", file=sys.stderr)
        return 1
    if pd.uno_python() is None:
        print("no Python with uno: install python3-uno", file=sys.stderr)
        return 1
    workdir = h.suite_workdir(args.keep, "obrenta-measure-xml-")
    try:
        text = measure(os.path.abspath(args.cli), args.corpus.resolve(), workdir)
    finally:
        h.release_workdir(args.keep, workdir)
    print(text)
    if args.write:
        write_between_markers(args.write, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
