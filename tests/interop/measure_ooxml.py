#!/usr/bin/env python3
"""Measures, per damage kind, how many damaged Office Open XML documents come back as their own
type and with the content that survived, for the default repair and the plain repair (`--plain`).

The documents are every text, spreadsheet and presentation of office_types.py and ooxml_damages.py,
converted to .docx, .xlsx and .pptx by LibreOffice; the kinds are ooxml_damages.DAMAGES, the ones
that damage places drawn at random under several seeds. LibreOffice judges every file as
test_ooxml_interop.py does (ooxml_damages.py says how).

`--write docs/RECOVERY.md` replaces the text between <!-- ooxml:begin --> and <!-- ooxml:end -->.

Usage: measure_ooxml.py --cli PATH/obrenta-torvello-cli [--seeds N] [--write FILE] [--keep DIR]
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import measure_recovery as mr  # noqa: E402
import measure_xml as mx  # noqa: E402
import ooxml_damages as od  # noqa: E402
import xml_faults as xf  # noqa: E402

BEGIN, END = "<!-- ooxml:begin -->", "<!-- ooxml:end -->"


def row(label: str, js: list[od.Judged]) -> str:
    promised = [j for j in js if j.expected is not None]
    cells = [label, str(len(js)), xf.pct(sum(j.damaged_content is not None for j in js), len(js)),
             xf.pct(sum(j.same(j.damaged_content) for j in promised),
                    len(promised))]
    for mode in od.REPAIR_MODES:
        cells += [xf.pct(sum(j.opens(mode) for j in js), len(js)), xf.pct(sum(j.keeps(mode) for j in promised),
                                                                          len(promised))]
    return "| " + " | ".join(cells) + " |"


HEADER = ["| damage kind | cases | damaged opens in LO | damaged keeps content | default: opens as own type |"
          " default: content kept | plain: opens as own type | plain: content kept |", "|---" * 8 + "|"]


def kind_table(judged: list[od.Judged]) -> str:
    lines = list(HEADER)
    for dmg in od.DAMAGES:
        js = [j for j in judged if j.case.damage.name == dmg.name]
        if js:
            lines.append(row(dmg.name, js))
    lines.append(row("**all**", judged))
    return "\n".join(lines)


def type_table(judged: list[od.Judged]) -> str:
    lines = [HEADER[0].replace("damage kind", "type"), HEADER[1]]
    for ext in od.EXTENSIONS:
        lines.append(row(f".{ext}", [j for j in judged if j.case.source.ext == ext]))
    return "\n".join(lines)


def misses(judged: list[od.Judged]) -> list[str]:
    """Every default repair that does not open, or loses content that survived."""
    found = []
    for j in judged:
        detail = j.outcomes["default"].repair.detail
        if not j.opens("default"):
            found.append(f"- {j.case.path.name}: does not open as its type (verdict {detail.get('verdict')!r})")
        elif j.expected is not None and not j.keeps("default"):
            found.append(f"- {j.case.path.name}: opens, content not kept (verdict {detail.get('verdict')!r})")
    return found


def measure(cli: str, seeds: int, workdir: Path) -> str:
    started = time.monotonic()
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    sources = od.make_sources(lo, od.ALL_SOURCES, workdir, seeds)
    judged = od.run_chain(lo, cli, sources, od.DAMAGES, workdir, judge_damaged=True)
    documents = [s for s in sources if s.seed == 0]
    per_type = ", ".join(f"{sum(s.ext == e for s in documents)} .{e}" for e in od.EXTENSIONS)
    lines = [f"{len(documents)} documents ({per_type}),"
             f" {len(judged)} damaged files; the kinds drawn at random under {seeds} seeds:", "",
             kind_table(judged), "", "By type:", "", type_table(judged), ""]
    found = misses(judged)
    lines += ["Default repairs that miss:" if found else "Every default repair opens and keeps what survived.", ""]
    lines += found + ([""] if found else [])
    lines.append("Measured with " + mr.versions(lo)[0] + f"; {len(lo.calls)} soffice calls; the whole run took"
                 f" {time.monotonic() - started:.0f} s.")
    for path, status in lo.crashes:
        print(f"LibreOffice crashed (exit status {status}) on {path.name}", file=sys.stderr)
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="path of obrenta-torvello-cli")
    parser.add_argument("--seeds", type=int, default=3, help="seeds of the kinds drawn at random")
    parser.add_argument("--write", type=Path, help="replace the measured section of this file")
    parser.add_argument("--keep", help="work in this folder and leave it behind")
    args = parser.parse_args()
    if h.LibreOffice.find() is None:
        print("soffice not found: scripts/setup.sh installs LibreOffice", file=sys.stderr)
        return 1
    workdir = h.suite_workdir(args.keep, "obrenta-measure-ooxml-")
    try:
        text = measure(os.path.abspath(args.cli), max(1, args.seeds), workdir)
    finally:
        h.release_workdir(args.keep, workdir)
    print(text)
    if args.write:
        mx.write_between_markers(args.write, text, BEGIN, END)
    return 0


if __name__ == "__main__":
    sys.exit(main())
