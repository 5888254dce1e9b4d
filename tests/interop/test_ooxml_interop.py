#!/usr/bin/env python3
"""Damaged Office Open XML documents, repaired by the CLI and judged by LibreOffice.

Two documents of each type, converted by LibreOffice (ooxml_damages.TEST_SOURCES: a text with
headings, a list, a table and a picture, and a letter; a workbook of several sheets with formulas,
and a small sheet; a presentation of several slides with a picture, and two slides), are damaged in
every way of ooxml_damages.DAMAGES, repaired with the default repair and with `--plain`, and loaded
by LibreOffice with their type's import filter only. LibreOffice runs fifteen times (six calls to
make the documents, nine to judge them: the originals, the default and the plain repairs per type).

What is held here is what the program promises: every default repair opens as its own type and
keeps all the content whose data survived; the plain repair does so where every part is intact and
found front to back; every repair is an Office Open XML package that leads to its main part; a
verdict never tells of what did not happen. `KNOWN_ENGINE_GAPS` lists the cases the engine fails
today: a gap that no longer fails makes its test fail too, so that the list stays true.

Usage: test_ooxml_interop.py --cli PATH/obrenta-torvello-cli [--keep DIR] [unittest arguments]
"""

from __future__ import annotations

import re
import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import ooxml_damages as od  # noqa: E402

CLI = None
KEEP = None

# (check, repair mode, extension, damage kind; "*" for every one) -> why it fails today.
KNOWN_ENGINE_GAPS: dict[tuple, str] = {}

# The plain repair takes every part as it finds it: its promise holds where every part is intact and
# the scan finds them front to back.
PLAIN_KEEPS = {"cd-zeroed", "cut-in-cd", "junk-prepended", "stream-python"}
OPENDOCUMENT_PARTS = {"mimetype", "content.xml", "META-INF/manifest.xml"}
OFFICE_DOCUMENT = re.compile(rb'<Relationship\b[^>]*Type="[^"]*/officeDocument"[^>]*Target="/?([^"]+)"'
                             rb'|<Relationship\b[^>]*Target="/?([^"]+)"[^>]*Type="[^"]*/officeDocument"')


def known_gap(check: str, mode: str, ext: str, damage: str) -> tuple | None:
    for key in ((check, mode, e, d) for e in (ext, "*") for d in (damage, "*")):
        if key in KNOWN_ENGINE_GAPS:
            return key
    return None


def package_problem(archive: Path, leads: bool = True) -> str | None:
    """Why a repair is not an Office Open XML package that leads to its main part (None: it is).
    `leads` False: only that it is sound and holds no OpenDocument part (what the plain repair,
    which rebuilds no package part, promises of a damaged package)."""
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            return "an entry fails its CRC-32"
        names = set(z.namelist())
        odf = sorted(names & OPENDOCUMENT_PARTS)
        if odf:
            return f"OpenDocument parts in the package: {odf}"
        if not leads:
            return None
        if od.CONTENT_TYPES not in names or od.PACKAGE_RELS not in names:
            return f"no {od.CONTENT_TYPES} or {od.PACKAGE_RELS}"
        m = OFFICE_DOCUMENT.search(z.read(od.PACKAGE_RELS))
        if not m:
            return f"{od.PACKAGE_RELS} has no officeDocument relationship"
        target = (m.group(1) or m.group(2)).decode()
        if target not in names:
            return f"the officeDocument relationship leads to {target}, which is not in the package"
    return None


def says_content_lost(detail: dict) -> bool:
    return detail.get("contentXml") == "restored" or any("content could not be recovered" in loss
                                                          for loss in detail.get("losses", []))


class OoxmlInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = h.suite_workdir(KEEP, "obrenta-ooxml-interop-")
        cls.lo = h.LibreOffice(h.LibreOffice.find(), cls.workdir / "profile")
        sources = od.make_sources(cls.lo, od.TEST_SOURCES, cls.workdir)
        cls.judged = od.run_chain(cls.lo, CLI, sources, od.DAMAGES, cls.workdir)
        print(f"\n{len(cls.judged)} damaged files; " + h.calls_report(cls.lo), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        h.release_workdir(KEEP, cls.workdir)

    def hold(self, check: str, mode: str, judged: list, passes, explain) -> None:
        """Asserts passes(j) for every case, but for the known gaps, which must still fail somewhere."""
        failing_gaps, used_gaps = set(), set()
        for j in judged:
            ext, kind = j.case.source.ext, j.case.damage.name
            with self.subTest(document=j.case.source.name, damage=kind, mode=mode):
                ok = passes(j)
                gap = known_gap(check, mode, ext, kind)
                if gap is None:
                    self.assertTrue(ok, explain(j))
                    continue
                used_gaps.add(gap)
                if not ok:
                    failing_gaps.add(gap)
        for gap in sorted(used_gaps - failing_gaps):
            with self.subTest(known_gap=gap):
                self.fail(f"known engine gap {gap} passes now: take it out of KNOWN_ENGINE_GAPS")

    def explain(self, mode: str):
        def text(j) -> str:
            out = j.outcomes[mode]
            detail = {k: v for k, v in out.repair.detail.items() if k != "deep"}
            return (f"{j.case.path.name}, {mode} repair: opens as its type: {out.opens}; report: {detail}\n"
                    + od.package_listing(out.repair.archive))
        return text

    def test_default_repair_opens_as_its_own_type(self):
        self.hold("opens", "default", self.judged, lambda j: j.opens("default"), self.explain("default"))

    def test_default_repair_keeps_the_content_that_survived(self):
        kept = [j for j in self.judged if j.expected is not None]
        self.assertGreater(len(kept), len(self.judged) // 2, "too few cases keep their content to prove anything")
        self.hold("keeps", "default", kept, lambda j: j.keeps("default"), self.explain("default"))

    def test_plain_repair_keeps_intact_packages(self):
        cases = [j for j in self.judged if j.case.damage.name in PLAIN_KEEPS]
        self.assertEqual(len(cases), len(PLAIN_KEEPS) * len(od.TEST_SOURCES))
        self.hold("keeps", "plain", cases, lambda j: j.keeps("plain"), self.explain("plain"))

    def test_every_repair_is_a_package_that_leads_to_its_main_part(self):
        for mode in od.REPAIR_MODES:
            saved = [j for j in self.judged if j.outcomes[mode].repair.archive is not None]
            if mode == "default":
                self.assertEqual(len(saved), len(self.judged), "the default repair saves every file")
            # The plain repair leads to the main part where the package's own parts are intact.
            def leads(j, m=mode) -> bool:
                return m == "default" or j.case.damage.name in PLAIN_KEEPS
            self.hold("package", mode, saved,
                      lambda j, m=mode: package_problem(j.outcomes[m].repair.archive, leads(j)) is None,
                      lambda j, m=mode: f"{package_problem(j.outcomes[m].repair.archive, leads(j))}; "
                      + self.explain(m)(j))

    def test_verdicts_tell_what_happened(self):
        # A repair LibreOffice refuses is never called whole; one that kept every word never says
        # its content was lost.
        def honest(mode: str):
            def passes(j) -> bool:
                detail = j.outcomes[mode].repair.detail
                if detail.get("saved") and not j.opens(mode) and detail.get("verdict") == "repaired":
                    return False
                return not (j.keeps(mode) and says_content_lost(detail))
            return passes

        for mode in od.REPAIR_MODES:
            self.hold("verdict", mode, self.judged, honest(mode), self.explain(mode))


def configure(cli, keep):
    global CLI, KEEP
    CLI, KEEP = cli, keep


def main():
    return h.suite_main(configure, "install LibreOffice (scripts/setup.sh)")


if __name__ == "__main__":
    sys.exit(main())
