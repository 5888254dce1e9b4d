#!/usr/bin/env python3
"""Damage inside the XML of a whole package (xml_faults.py), repaired by deep repair and judged by
LibreOffice.

Genuine documents of every type (two each of text, spreadsheet, presentation and drawing made by
LibreOffice, a formula, a .docx, .xlsx and .pptx converted by LibreOffice, and five documents of
other office programs from ../shared/corpus/foreign) are damaged with every fault class of
xml_faults.FAULTS and repaired with `obrenta-torvello-cli repair --json`. Then:

(a) LibreOffice refuses every damaged file, and places every XML fault: the row and column of its
    message (or, for Impress, Draw and Math, which show the message only in a box, of its XML
    parser), the two agreeing wherever both are had. LibreOffice 7.4 accepts XML damage in .xlsx
    and .pptx packages (it opens what parses and says nothing), so those cases are left out.
(b) every repair opens in LibreOffice as its own type (a package of its own family);
(c) per class, at least 95 % of the repairs keep every word of the original, in order, with only
    the fault's own words added (cut-part: every word LibreOffice shows of the part closed
    plainly at the cut);
(d) no repair that the CLI calls whole (exit status 0) is refused;
(e) the report's `mends` name the damaged part, the first mend of it at the row and column
    LibreOffice gives, with a fault key that fits the class.

LibreOffice runs 13 times (one call per type to make the documents, one per Office Open XML kind
to convert them, one per type to export them all), beside one UNO worker that loads every damaged
file (its soffice started anew after every 15 messages, see xml_faults._strings_used). About a
minute in all under the sanitizers.

Usage: test_xml_interop.py --cli PATH/obrenta-torvello-cli [--keep DIR] [unittest arguments]
Exit status 77 (skipped) without Python UNO, or without soffice when OBRENTA_WITH_OFFICE=0.
"""

from __future__ import annotations

import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import office_types as ot  # noqa: E402
import protected_documents as pd  # noqa: E402
import xml_faults as xf  # noqa: E402

CLI = None
KEEP = None
KEEPS_GOAL = 0.95

OOXML = [("docx", "letter"), ("xlsx", "ledger"), ("pptx", "deck")]
# Other programs' documents with text in every place a fault goes: Microsoft Word 2013,
# OpenOffice.org 3.4, StarOffice 8, Microsoft Excel 2013, Lotus Symphony 3.0.
FOREIGN = ["EasyList.odt", "a4-hoch-und-quer-SMALL.odt", "34140.ods", "drawing_cellnotes_import_xml_MSO15.ods",
           "performance_Presentation7.odp"]


class XmlInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = h.suite_workdir(KEEP, "obrenta-xml-interop-")
        cls.lo = h.LibreOffice(h.LibreOffice.find(), cls.workdir / "profile")
        formulas = [d for d in h.DOCUMENTS if d.name == "big"]
        sources = xf.make_sources(cls.lo, cls.workdir, ot.TEST_DOCUMENTS, formulas, OOXML, FOREIGN)
        cls.chain = xf.run_chain(cls.lo, CLI, sources, xf.FAULTS, cls.workdir)
        for name, words in cls.chain.originals.items():
            if words is None:
                raise h.LibreOfficeError(f"LibreOffice does not open the intact {name}")
        print(f"\n{len(cls.chain.cases)} damaged files; left out: "
              + ", ".join(f"{s}/{f} ({why})" for s, f, why in cls.chain.not_applicable), file=sys.stderr)
        print(xf.class_table(cls.chain.cases, xf.FAULTS) + "\n" + h.calls_report(cls.lo), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        h.release_workdir(KEEP, cls.workdir)

    def cases(self, xml_only: bool = False) -> list[xf.Case]:
        out = [c for c in self.chain.cases if c.fault.xml or not xml_only]
        self.assertTrue(out, "no cases")
        return out

    @staticmethod
    def label(c: xf.Case) -> str:
        return c.damaged.path.name

    # (a) LibreOffice -------------------------------------------------------------------------

    def test_a1_libreoffice_refuses_every_damaged_file(self):
        for c in self.cases():
            with self.subTest(case=self.label(c)):
                self.assertFalse(c.damaged_opens, c.load)

    def test_a2_libreoffice_places_every_xml_fault(self):
        with_message = 0
        for c in self.cases(xml_only=True):
            with self.subTest(case=self.label(c)):
                parser = c.load.parser_position
                self.assertIsNotNone(parser, c.load)
                message = c.load.position
                if message is not None:
                    with_message += 1
                    self.assertEqual(message[1:], parser, c.load)
                    if message[0] is not None:
                        self.assertEqual(message[0], c.damaged.part, c.load)
        # Writer and Calc say it themselves; without their messages the parser stands alone.
        self.assertGreater(with_message, len(self.cases(xml_only=True)) // 2)

    # (b), (c), (d) the repairs -------------------------------------------------------------

    def test_b_every_repair_opens_as_its_own_type(self):
        for c in self.cases():
            with self.subTest(case=self.label(c)):
                out = c.outcome
                self.assertIsNotNone(out.archive, out.detail)
                self.assertTrue(c.repaired_opens, out.detail.get("summary"))
                with zipfile.ZipFile(out.archive) as z:
                    self.assertIsNone(z.testzip())
                    names = z.namelist()
                    if c.source.origin == "ooxml":
                        self.assertIn("[Content_Types].xml", names)
                        self.assertNotIn("mimetype", names)
                    else:
                        first = z.infolist()[0]
                        self.assertEqual((first.filename, first.compress_type), ("mimetype", zipfile.ZIP_STORED))

    def test_c_every_word_is_kept(self):
        for fault in xf.FAULTS:
            cases = [c for c in self.chain.cases if c.fault.name == fault.name]
            if not cases:
                continue
            with self.subTest(fault=fault.name):
                if fault.name == "cut-part":
                    unknown = [self.label(c) for c in cases if c.reference is None]
                    self.assertFalse(unknown, "LibreOffice does not open the plainly closed cut of these")
                lost = [c for c in cases if not c.keeps_words]
                report = f"{fault.name}: {len(cases) - len(lost)}/{len(cases)} keep every word; not: " + "; ".join(
                    f"{self.label(c)} ({self.why_not_kept(c)})" for c in lost)
                print(report, file=sys.stderr)
                self.assertGreaterEqual(len(cases) - len(lost), KEEPS_GOAL * len(cases), report)

    @staticmethod
    def why_not_kept(c: xf.Case) -> str:
        if c.got is None:
            return "does not open"
        missing = [w for w in c.reference or [] if w not in set(c.got)]
        return (f"{len(c.got)} words for {len(c.reference or [])}, missing {missing[:6]}; "
                f"{c.outcome.detail.get('summary', '')[:160]}")

    def test_d_no_whole_repair_is_refused(self):
        for c in self.cases():
            if c.whole:
                with self.subTest(case=self.label(c)):
                    self.assertTrue(c.repaired_opens, c.outcome.detail.get("summary"))

    # (e) the report ------------------------------------------------------------------------

    def test_e_mends_name_the_part_at_libreoffices_position(self):
        for c in self.cases(xml_only=True):
            with self.subTest(case=self.label(c)):
                self.assertIsNone(c.mend_problem(), c.outcome.detail.get("summary"))


def configure(cli, keep):
    global CLI, KEEP
    CLI, KEEP = cli, keep


def main():
    return h.suite_main(configure, "install LibreOffice (scripts/setup.sh)",
                        lambda: None if pd.uno_python() else "no Python with uno (install python3-uno)")


if __name__ == "__main__":
    sys.exit(main())
