#!/usr/bin/env python3
"""Real client: LibreOffice makes genuine formula documents, they are damaged, repaired with
obrenta-torvello-cli, and LibreOffice must open the repaired files with their formula.

How LibreOffice is driven, and why it works headless (see interop_harness.py for the details):
- Package `libreoffice-math`, not `libreoffice-math-nogui`: the -nogui package lacks the Math
  window's .ui files (soffice.cfg/modules/smath/ui/mathwindow.ui ...), and without them every
  headless load of a formula fails with "Error: source file could not be loaded".
- Make a document: write MathML whose <annotation encoding="StarMath 5.0"> holds the formula
  text (or plain presentation MathML), then `soffice --convert-to odf:math8 f.mml`.
- Read a document's formula: `soffice --convert-to mml f.odf` exports it as MathML; two
  exports of the same formula are byte for byte equal, so original and repair are compared as
  bytes.
- Each run uses a private profile, `-env:UserInstallation=file://<private folder>`, and every
  soffice call a timeout after which its process group is killed.
- LibreOffice's own package repair (`RepairPackage`) needs a yes from an interaction handler;
  `--convert-to` loads Hidden/ReadOnly/Silent without one, so the repair is off and a damaged
  file just fails to load. The suite checks that every damaged input is refused.

Usage: test_interop.py --cli PATH/obrenta-torvello-cli [--keep DIR] [unittest options]
Exit status 77 (skipped) when soffice is missing and OBRENTA_WITH_OFFICE=0 said to go without it.
"""

import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402

CLI = None
KEEP = None
EMPTY_FORMULA = b'<math xmlns="http://www.w3.org/1998/Math/MathML" display="block"/>'


class LibreOfficeInterop(unittest.TestCase):
    """The whole chain runs once (two LibreOffice calls and one CLI run); each test judges one
    aspect of it over every document and damage kind."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = h.suite_workdir(KEEP)
        cls.lo = h.LibreOffice(h.LibreOffice.find(), cls.workdir / "profile")
        cls.originals = h.make_originals(cls.lo, h.DOCUMENTS, cls.workdir)
        cls.damaged = h.damage_all(cls.originals, h.DAMAGES, cls.workdir / "damaged")
        cls.cli = h.CliRepairer(CLI, ["--plain"])
        cls.repaired = cls.cli.repair(list(cls.damaged.values()), cls.workdir / "repaired")
        cls.reference, cls.results = h.evaluate(cls.lo, cls.originals, cls.damaged, cls.repaired, h.DAMAGES,
                                                cls.workdir)
        print("\n" + h.summary_table(cls.results, h.DAMAGES), file=sys.stderr)
        print(f"documents: {', '.join(cls.originals)}; " + h.calls_report(cls.lo), file=sys.stderr)
        for dmg in h.DAMAGES:
            if dmg.plain != h.FORMULA:
                print(f"  {dmg.name}: {dmg.why}", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        h.release_workdir(KEEP, cls.workdir)

    def cases(self, guarantee):
        return [r for r in self.results if r.damage.plain == guarantee]

    def test_originals_are_genuine_formula_documents(self):
        for doc in h.DOCUMENTS:
            with self.subTest(document=doc.name):
                orig = self.originals[doc.name]
                with zipfile.ZipFile(orig.path) as z:
                    self.assertEqual(z.read("mimetype"), b"application/vnd.oasis.opendocument.formula")
                    content = z.getinfo("content.xml")
                    # Sizes only in a data descriptor: the scan has to find it to get content.xml.
                    self.assertTrue(content.flag_bits & 0x08)
                    self.assertEqual(content.compress_type, zipfile.ZIP_DEFLATED)
                exported = h.starmath_annotation(self.reference[doc.name])
                if doc.starmath is not None:
                    self.assertEqual(exported, doc.starmath)
                else:
                    self.assertIn("e ^ { i π } + 1 = 0", exported)
        with zipfile.ZipFile(self.originals["tiny"].path) as z:
            # The smallest formula lies just above the size under which content.xml is replaced.
            self.assertGreaterEqual(z.getinfo("content.xml").file_size, 191)
            self.assertLess(z.getinfo("content.xml").file_size, 200)

    def test_libreoffice_refuses_every_damaged_file(self):
        for r in self.results:
            with self.subTest(document=r.document, damage=r.damage.name):
                self.assertFalse(r.damaged_opens, "LibreOffice opened the damaged file, so the case proves nothing")

    def test_cli_saves_a_valid_archive_for_every_file(self):
        self.assertEqual(self.cli.exit_status, self.cli.saved_everything_status(), self.cli.stderr)
        for r in self.results:
            with self.subTest(document=r.document, damage=r.damage.name):
                self.assertEqual(r.repaired.detail.get("scan"), "scanned", r.repaired.detail)
                self.assertIsNotNone(r.repaired.archive, r.repaired.detail)
                with zipfile.ZipFile(r.repaired.archive) as z:
                    self.assertIsNone(z.testzip())
                    self.assertGreaterEqual(len(z.read("content.xml")), 191)

    def test_repaired_files_open_with_the_original_formula(self):
        for r in self.cases(h.FORMULA):
            with self.subTest(document=r.document, damage=r.damage.name):
                self.assertTrue(r.repaired_opens, r.repaired.detail)
                self.assertTrue(r.formula_equal, r.repaired.detail)
                self.assertEqual(r.repaired.detail.get("contentXml"), "kept")

    def test_repaired_files_open_when_the_formula_bytes_are_gone(self):
        for r in self.cases(h.OPENS):
            with self.subTest(document=r.document, damage=r.damage.name):
                self.assertEqual(r.repaired.detail.get("contentXml"), "restored")
                self.assertTrue(r.repaired_opens, "LibreOffice refuses the restored empty formula")
                exported = self.lo_export_of(r)
                self.assertIn(EMPTY_FORMULA, exported)

    def test_known_losses_are_valid_archives_without_the_manifest(self):
        # The plain repair leaves the manifest out here, and LibreOffice refuses a package without
        # one; what it does guarantee is a valid archive with the original content.xml when its
        # bytes survived, else the empty formula.
        for r in self.cases(h.NOTHING):
            with self.subTest(document=r.document, damage=r.damage.name):
                with zipfile.ZipFile(self.originals[r.document].path) as z:
                    original_content = z.read("content.xml")
                with zipfile.ZipFile(r.repaired.archive) as z:
                    self.assertNotIn("META-INF/manifest.xml", z.namelist())
                    if r.damage.content_survives:
                        self.assertEqual(z.read("content.xml"), original_content)
                    else:
                        self.assertEqual(r.repaired.detail.get("contentXml"), "restored")

    def lo_export_of(self, r):
        return (self.workdir / "exported" / (r.repaired.archive.stem + ".mml")).read_bytes()


def configure(cli, keep):
    global CLI, KEEP
    CLI, KEEP = cli, keep


def main():
    return h.suite_main(configure, "install libreoffice-math (scripts/setup.sh)")


if __name__ == "__main__":
    sys.exit(main())
