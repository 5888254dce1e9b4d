#!/usr/bin/env python3
"""Deep repair against the real client: genuine LibreOffice formula documents, damaged in the
ways deep repair is built for (deep_damages.py), repaired with `obrenta-torvello-cli repair
--deep`, and opened again by LibreOffice (driven as described in interop_harness.py).

The goal: every document whose content.xml bytes survive opens with its very formula; a document
whose content.xml was cut opens with the part of its formula that could be decoded; every other
document opens. Beside the verdict of LibreOffice, the --json report must tell what happened
(which entries verified, which came through the central directory, what was rebuilt).

Streaming writers' archives (Info-ZIP and Python's zipfile writing to a pipe, with and without
ZIP64), a header whose signature lost one byte with no central directory left, and junk inside
content.xml's data each have a test of their own below.

Usage: test_deep_interop.py --cli PATH/obrenta-torvello-cli [--keep DIR] [unittest options]
Exit status 77 (skipped) when soffice is missing and OBRENTA_WITH_OFFICE=0 said to go without it.
"""

import re
import sys
import unittest
import zipfile
from pathlib import Path
from xml.etree import ElementTree

sys.path.insert(0, str(Path(__file__).resolve().parent))
import deep_damages as dd  # noqa: E402
import interop_harness as h  # noqa: E402

CLI = None
KEEP = None
EMPTY_FORMULA = b'<math xmlns="http://www.w3.org/1998/Math/MathML" display="block"/>'
FORMULA_TYPE = b"application/vnd.oasis.opendocument.formula"

MANIFEST = dd.MANIFEST
# Damage kinds that leave every entry intact and findable: deep repair must verify all of them.
INTACT_ENTRIES = ["cd-zeroed", "cut-in-cd", "junk-prepended", "archive-appended", "stream-infozip",
                  "stream-infozip-zip64", "stream-python", "stream-python-zip64"]
# Damage kind -> the entry whose damage its CRC-32 (or its loss) must reveal; the rest verify.
DAMAGED_ENTRY = {
    "content-overwritten": "content.xml", "content-zeroed": "content.xml", "cut-in-manifest": MANIFEST,
    "settings-block-zeroed": "settings.xml", "settings-bitflips": "settings.xml",
    "thumbnail-bitflips": dd.THUMBNAIL, "manifest-bitflips": MANIFEST, "manifest-zeroed": MANIFEST,
    "mimetype-bitflips": "mimetype",
}
# Damage kind -> the entries whose local header is broken: they come through the central directory.
# (None: every file entry of the document.)
BROKEN_HEADERS = {"sig-content": ["content.xml"], "sig-manifest": [MANIFEST], "junk+sig-content": ["content.xml"],
                  "sig-every-file": None}


def entries(detail) -> dict[str, dict]:
    return {e["path"]: e for e in detail["deep"]["entries"]}


def token_texts(mml: bytes) -> list[bytes]:
    return [text for _, text in dd.mathml_tokens(mml)]


class DeepRepairInterop(unittest.TestCase):
    """One chain for all tests: LibreOffice makes the documents, every document is damaged every
    way, the CLI repairs them all with and without --deep, and one batch of LibreOffice calls
    exports the originals, the damaged files and the deep repairs."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = h.suite_workdir(KEEP, "obrenta-deep-interop-")
        cls.lo = h.LibreOffice(h.LibreOffice.find(), cls.workdir / "profile")
        cls.originals = h.make_originals(cls.lo, dd.DOCUMENTS, cls.workdir)
        cls.damaged = dd.damage_all(cls.originals, dd.ALL_DAMAGES, cls.workdir / "damaged")
        cls.deep_cli = h.CliRepairer(CLI, ["--deep"])
        cls.repaired = cls.deep_cli.repair(list(cls.damaged.values()), cls.workdir / "deep")
        cls.plain_cli = h.CliRepairer(CLI, ["--plain"])
        cls.plain = cls.plain_cli.repair(list(cls.damaged.values()), cls.workdir / "plain")

        inputs = [o.path for o in cls.originals.values()] + list(cls.damaged.values())
        inputs += [r.archive for r in cls.repaired.values() if r.archive is not None]
        cls.exported = cls.lo.export_formulas(inputs, cls.workdir / "exported")
        cls.reference = {name: cls.exported[o.path] for name, o in cls.originals.items()}
        for name, mml in cls.reference.items():
            if mml is None:
                raise h.LibreOfficeError(f"LibreOffice does not open its own document {name}")
        print(f"\n{len(cls.damaged)} damaged files; " + h.calls_report(cls.lo), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        h.release_workdir(KEEP, cls.workdir)

    # Helpers ------------------------------------------------------------------------------------

    def cases(self, *, kinds=None, exclude=()):
        """(document, damage, damaged path) for the chosen damage kinds, in a stable order."""
        by_name = {d.name: d for d in dd.ALL_DAMAGES}
        out = []
        for (doc, kind), path in self.damaged.items():
            if (kinds is None or kind in kinds) and kind not in exclude:
                out.append((doc, by_name[kind], path))
        self.assertTrue(out, "no cases selected")
        return out

    def outcome(self, path):
        return self.repaired[path]

    def files_of(self, doc) -> list[str]:
        """The file entries (not folders) of the original document."""
        return [name for name in self.originals[doc].entries if not name.endswith("/")]

    def export_of(self, path) -> bytes | None:
        archive = self.repaired[path].archive
        return self.exported.get(archive) if archive else None

    def assert_goal(self, doc, dmg, path):
        """The goal of deep repair for one damaged file."""
        detail = self.outcome(path).detail
        exported = self.export_of(path)
        self.assertIsNotNone(exported, f"LibreOffice does not open the repair: {detail}")
        if dmg.content_survives:
            self.assertEqual(exported, self.reference[doc], f"not the original formula: {detail}")
        elif dmg.content_cut:
            original = token_texts(self.reference[doc])
            decodable = dd.mathml_tokens(dd.surviving_content(self.originals[doc], path.read_bytes()))
            got = token_texts(exported)
            if decodable:
                # The MathML that could be decoded is the formula; the last token may be cut short.
                self.assertNotIn(EMPTY_FORMULA, exported, f"the decodable formula was dropped: {detail}")
                self.assertEqual(detail.get("contentXml"), "salvaged", detail)
                self.assertGreaterEqual(len(got), len(decodable))
                self.assertLessEqual(len(got), len(original))
                self.assertEqual(got[:-1], original[:len(got) - 1], "not a prefix of the formula")
                self.assertTrue(original[len(got) - 1].startswith(got[-1]), "not a prefix of the formula")

    # The goal -----------------------------------------------------------------------------------

    def test_damage_is_real(self):
        # LibreOffice does not give the formula from the damaged file: it refuses it, or (a second
        # archive appended) shows the other formula. A stored thumbnail it never checks.
        # (Bits flipped or bytes overwritten at random places may land where LibreOffice does not
        # look, so only the kinds of fixed damage are held to it.)
        for doc, dmg, path in self.cases(kinds=[d.name for d in dd.DEEP_DAMAGES]):
            with self.subTest(document=doc, damage=dmg.name):
                same = self.exported[path] == self.reference[doc]
                self.assertEqual(same, dmg.opens_damaged)

    def test_cli_saves_a_conformant_package_for_every_file(self):
        self.assertEqual(self.deep_cli.exit_status, self.deep_cli.saved_everything_status(), self.deep_cli.stderr)
        for doc, dmg, path in self.cases():
            with self.subTest(document=doc, damage=dmg.name):
                out = self.outcome(path)
                self.assertIsNotNone(out.archive, out.detail)
                self.assertIn("deep", out.detail)
                with zipfile.ZipFile(out.archive) as z:
                    self.assertIsNone(z.testzip())
                    first = z.infolist()[0]
                    self.assertEqual((first.filename, first.compress_type), ("mimetype", zipfile.ZIP_STORED))
                    self.assertEqual(z.read("mimetype"), FORMULA_TYPE)
                    manifest = z.read(MANIFEST)
                    self.assertIn(b'manifest:full-path="content.xml"', manifest)
                    # Kept or rebuilt, the manifest names exactly the files written (folders
                    # aside): the office suite refuses a file it does not name.
                    listed = set(re.findall(rb'manifest:full-path="([^"]+)"', manifest))
                    files = {n.encode() for n in z.namelist() if n not in ("mimetype", MANIFEST)}
                    self.assertEqual({p for p in listed - {b"/"} if not p.endswith(b"/")}, files)

    def test_surviving_content_opens_with_its_formula(self):
        for doc, dmg, path in self.cases():
            if dmg.content_survives:
                with self.subTest(document=doc, damage=dmg.name):
                    self.assert_goal(doc, dmg, path)

    def test_cut_content_keeps_its_decodable_formula(self):
        kinds = [d.name for d in dd.ALL_DAMAGES if d.content_cut]
        salvaged = 0
        for doc, dmg, path in self.cases(kinds=kinds):
            with self.subTest(document=doc, damage=dmg.name):
                self.assert_goal(doc, dmg, path)
                salvaged += self.outcome(path).detail.get("contentXml") == "salvaged"
        # The cuts must leave MathML to salvage in most documents, or this proves nothing.
        self.assertGreaterEqual(salvaged, len(dd.DOCUMENTS))

    def test_cut_annotation_is_dropped_and_the_tree_kept(self):
        # A cut annotation would give a cut formula: it goes, and the whole MathML tree stays.
        for doc, dmg, path in self.cases(kinds=["cut-in-annotation"]):
            with self.subTest(document=doc):
                with zipfile.ZipFile(self.outcome(path).archive) as z:
                    self.assertNotIn(b"<annotation", z.read("content.xml"))
                self.assertEqual(token_texts(self.export_of(path)), token_texts(self.reference[doc]))

    def test_lost_content_still_opens(self):
        for doc, dmg, path in self.cases():
            if not dmg.content_survives and not dmg.content_cut:
                with self.subTest(document=doc, damage=dmg.name):
                    self.assertIsNotNone(self.export_of(path), self.outcome(path).detail)

    # What the report says -----------------------------------------------------------------------

    def test_intact_entries_are_all_verified(self):
        for doc, dmg, path in self.cases(kinds=INTACT_ENTRIES):
            with self.subTest(document=doc, damage=dmg.name):
                detail = self.outcome(path).detail
                statuses = {p: e["status"] for p, e in entries(detail).items()}
                self.assertEqual(set(statuses.values()), {"verified"}, statuses)
                self.assertEqual(set(statuses), set(self.files_of(doc)))
                self.assertEqual(detail["contentXml"], "kept")
                self.assertFalse(detail["deep"]["manifestRebuilt"])
                self.assertFalse(detail["deep"]["mimetypeRestored"])

    def test_a_damaged_entry_is_caught_and_the_rest_verified(self):
        for doc, dmg, path in self.cases(kinds=DAMAGED_ENTRY):
            with self.subTest(document=doc, damage=dmg.name):
                detail = self.outcome(path).detail
                found = entries(detail)
                name = DAMAGED_ENTRY[dmg.name]
                self.assertIn(found[name]["status"], ("partial", "lost"), found)
                others = {p: e["status"] for p, e in found.items() if p != name}
                self.assertEqual(set(others.values()), {"verified"}, others)
                self.assertEqual(detail["deep"]["manifestRebuilt"], name == MANIFEST)
                self.assertEqual(detail["deep"]["mimetypeRestored"], name == "mimetype")

    def test_broken_local_headers_come_through_the_central_directory(self):
        for doc, dmg, path in self.cases(kinds=BROKEN_HEADERS):
            with self.subTest(document=doc, damage=dmg.name):
                detail = self.outcome(path).detail
                found = entries(detail)
                broken = BROKEN_HEADERS[dmg.name] or self.files_of(doc)
                for name in broken:
                    self.assertEqual((found[name]["status"], found[name]["fromCentralDirectory"]),
                                     ("verified", True), found)
                self.assertEqual(detail["deep"]["fromCentralDirectory"], len(broken))

    def test_appended_archive_duplicates_resolved_for_the_first(self):
        for doc, dmg, path in self.cases(kinds=["archive-appended"]):
            with self.subTest(document=doc):
                detail = self.outcome(path).detail
                # Both documents have the same files; the first one's formula must win.
                self.assertEqual(detail["deep"]["duplicatesResolved"], len(self.files_of(doc)))
                self.assertEqual(self.export_of(path), self.reference[doc])

    def test_appended_pictures_stay_out(self):
        for doc, dmg, path in self.cases(kinds=["appended-pictures"]):
            with self.subTest(document=doc):
                with zipfile.ZipFile(self.outcome(path).archive) as z:
                    self.assertFalse([n for n in z.namelist() if n.startswith("Pictures/")])
                self.assertEqual(self.outcome(path).detail["deep"]["appendedPartsLeftOut"], 2)
                self.assertEqual(self.export_of(path), self.reference[doc])

    def test_flipped_bits_are_corrected_exactly(self):
        # One flipped bit in content.xml or settings.xml is always put right; two within 32 bytes
        # nearly always (97 % of 480 in measure_corrections.py): here at least four documents of
        # five. A corrected entry comes back byte for byte, verified against its CRC-32, the
        # report says what was corrected, and the formula is the original's.
        for kind in [d.name for d in dd.DATA_DAMAGES if d.corrected]:
            name = "content.xml" if kind.startswith("content") else "settings.xml"
            corrected = 0
            for doc, dmg, path in self.cases(kinds=[kind]):
                found = entries(self.outcome(path).detail)[name]
                if found["status"] != "verified":
                    self.assertNotIn("corrected", found)
                    continue
                with self.subTest(document=doc, damage=kind):
                    self.assertEqual(found["corrected"], 1 if "1-bit" in kind else 2, found)
                    with zipfile.ZipFile(self.outcome(path).archive) as z, \
                            zipfile.ZipFile(self.originals[doc].path) as o:
                        self.assertEqual(z.read(name), o.read(name))
                    self.assertEqual(self.export_of(path), self.reference[doc])
                    corrected += 1
            self.assertGreaterEqual(corrected, len(dd.DOCUMENTS) if "1-bit" in kind else len(dd.DOCUMENTS) - 1, kind)

    def test_bursts_and_zeroed_sectors_leave_well_formed_parts(self):
        for doc, dmg, path in self.cases(kinds=["content-burst", "content-12-bytes", "settings-burst", "sector-zeroed"]):
            with self.subTest(document=doc, damage=dmg.name):
                self.assertIsNotNone(self.export_of(path), self.outcome(path).detail)
                with zipfile.ZipFile(self.outcome(path).archive) as z:
                    for name in z.namelist():
                        if name.endswith(".xml"):
                            ElementTree.fromstring(z.read(name))  # raises when not well-formed

    def test_cut_behind_content_keeps_it_unverified(self):
        # Its descriptor and the central directory are gone: no CRC-32 is left to check it by.
        for doc, dmg, path in self.cases(kinds=["cut-after-content"]):
            with self.subTest(document=doc):
                detail = self.outcome(path).detail
                self.assertEqual(entries(detail)["content.xml"]["status"], "unverifiable")
                self.assertTrue(detail["deep"]["manifestRebuilt"])

    # Deep repair off ----------------------------------------------------------------------------

    def test_without_deep_the_plain_repair_runs(self):
        # The plain repair's verdicts are the business of test_interop.py; here: --deep is off by
        # default, so no deep report, no rebuilt manifest, and still a valid archive per file.
        # With every local header broken the plain scan finds nothing, and the run says so.
        nothing_found = {p for p, out in self.plain.items() if out.detail.get("entriesFound") == 0}
        self.assertEqual(nothing_found, {p for _, _, p in self.cases(kinds=["sig-every-file"])})
        self.assertEqual(self.plain_cli.exit_status, 1, self.plain_cli.stderr)
        # ZIP64 headers give the plain scan sizes of 0xFFFFFFFF, so none of their entries can be
        # read: like a file with no header, such a file gets no archive, and the report says why.
        nothing_back = ["sig-every-file", "stream-infozip-zip64", "stream-python-zip64"]
        nothing_recovered = {p for p, out in self.plain.items() if out.detail.get("nothingRecovered")}
        self.assertEqual(nothing_recovered, {p for _, _, p in self.cases(kinds=nothing_back)})
        for _, _, path in self.cases(kinds=nothing_back):
            self.assertIsNone(self.plain[path].archive)
        for doc, dmg, path in self.cases(exclude=nothing_back):
            with self.subTest(document=doc, damage=dmg.name):
                out = self.plain[path]
                self.assertNotIn("deep", out.detail)
                with zipfile.ZipFile(out.archive) as z:
                    self.assertIsNone(z.testzip())
                    if dmg.name in ("manifest-zeroed", "cut-in-manifest", "sig-manifest"):
                        self.assertNotIn(MANIFEST, z.namelist())

    # Streaming writers, damaged signatures, junk inside content.xml -----------------------------

    def test_infozip_stream_keeps_its_formula(self):
        # Info-ZIP to a pipe: flag 8, CRC 0 and compressed size 0, but the real uncompressed size.
        for doc, dmg, path in self.cases(kinds=["stream-infozip"]):
            self.assert_goal(doc, dmg, path)

    def test_zip64_local_headers_verify_and_keep_their_bytes(self):
        # Sizes 0xFFFFFFFF with the real ones (or zeros) in the ZIP64 extra field, ZIP64 descriptors.
        for doc, dmg, path in self.cases(kinds=["stream-infozip-zip64", "stream-python-zip64"]):
            detail = self.outcome(path).detail
            self.assertEqual({e["status"] for e in entries(detail).values()}, {"verified"}, detail)
            with zipfile.ZipFile(self.outcome(path).archive) as z, zipfile.ZipFile(self.originals[doc].path) as o:
                self.assertEqual(z.read(dd.THUMBNAIL), o.read(dd.THUMBNAIL))

    def test_corrupt_content_keeps_its_intact_prefix(self):
        # Junk inside content.xml's deflate data: what decodes in front of it stays. Where the junk
        # begins is not known exactly (garbage can read as text), so the last few tokens before it
        # may come out garbled with it; everything in front of them must be there, in order.
        slack = 8
        checked = 0
        for doc, dmg, path in self.cases(kinds=["content-overwritten"]):
            intact = dd.mathml_tokens(dd.surviving_content(self.originals[doc], path.read_bytes()))
            if not intact:
                continue
            checked += 1
            exported = self.export_of(path)
            self.assertNotIn(EMPTY_FORMULA, exported, self.outcome(path).detail)
            wanted = [text for _, text in intact]
            got = token_texts(exported)
            kept = next((k for k, (a, b) in enumerate(zip(got, wanted)) if a != b), min(len(got), len(wanted)))
            self.assertGreaterEqual(kept, len(wanted) - slack, (got[:len(wanted)], wanted))
        self.assertGreater(checked, 0, "no document keeps tokens in front of the junk")

    def test_content_signature_without_central_directory(self):
        # One byte of the signature is wrong and no record points at the entry: its own header,
        # proven by its data, is enough.
        for doc, dmg, path in self.cases(kinds=["sig-content+cd-zeroed"]):
            self.assert_goal(doc, dmg, path)


def configure(cli, keep):
    global CLI, KEEP
    CLI, KEEP = cli, keep


def main():
    return h.suite_main(configure, "install libreoffice-math (scripts/setup.sh)")


if __name__ == "__main__":
    sys.exit(main())
