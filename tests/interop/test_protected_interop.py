#!/usr/bin/env python3
"""Password-protected documents against LibreOffice (protected_documents.py): one protected
document of each type stored by LibreOffice with a password (AES-256), and one Blowfish CFB text
document built with OpenSSL, damaged in the ways of protected_documents.DAMAGES, repaired by the
CLI without the password (deep and, for the packaging damage, plain) and, where the CLI has
`--password-file`, with the right and with a wrong password. LibreOffice then opens every repair
with the password and its words are compared with the original's.

The goal: a repair whose encrypted parts all survived opens with the password and keeps every
word; a repair the CLI says it saved is never refused, one whose keys were lost with the manifest
included; the password is never printed; with the password a cut content.xml keeps at least half
its words on average. A protected document's pictures reach the media folder decrypted with the
password, and not at all without it.

Usage: test_protected_interop.py --cli PATH/obrenta-torvello-cli [--keep DIR] [unittest options]
Exit status 77 (skipped) without Python UNO, or without soffice when OBRENTA_WITH_OFFICE=0.
"""

from __future__ import annotations

import json
import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import protected_documents as pd  # noqa: E402

CLI = None
KEEP = None
AES = {"checksum": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k",
       "algorithm": "http://www.w3.org/2001/04/xmlenc#aes256-cbc",
       "start-key": "http://www.w3.org/2000/09/xmldsig#sha256", "derivation": "PBKDF2", "iterations": "100000"}
BLOWFISH = {"checksum": "SHA1/1K", "algorithm": "Blowfish CFB", "start-key": "SHA1", "derivation": "PBKDF2",
            "iterations": "1024"}


class ProtectedInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = h.suite_workdir(KEEP, "obrenta-protected-interop-")
        cls.chain = pd.run_chain(CLI, cls.workdir)
        cls.pictures = pd.picture_case(CLI, cls.workdir, cls.chain.password_file)
        print("\n" + pd.table(cls.chain) + "\n\n" + pd.cut_fractions(cls.chain), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        h.release_workdir(KEEP, cls.workdir)

    def verdicts(self, runs, kinds):
        out = [(run, doc.name, kind, self.chain.verdicts[(run, doc.name, kind)])
               for run in runs if run in self.chain.runs for doc in pd.DOCS for kind in kinds
               if kind in pd.RUNS[run][2]]
        self.assertTrue(out, "no cases selected")
        return out

    def need_password_file(self):
        if not self.chain.password_file:
            self.skipTest("the CLI's repair --help does not mention --password-file")

    # The harness itself ---------------------------------------------------------------------

    def test_originals_are_protected_packages(self):
        for doc in pd.DOCS:
            with self.subTest(document=doc.name):
                path = self.chain.originals[doc.name].path
                with zipfile.ZipFile(path) as z:
                    infos = {i.filename: i for i in z.infolist()}
                parts = {n for n in infos if not n.endswith("/") and n not in ("mimetype", pd.MANIFEST)}
                encrypted = pd.encrypted_parts(path)
                self.assertIn("content.xml", parts)
                self.assertNotIn(pd.THUMBNAIL, infos)
                self.assertEqual(set(encrypted), parts)
                for name in parts:
                    self.assertEqual(infos[name].compress_type, zipfile.ZIP_STORED, name)
                self.assertEqual(infos[pd.MANIFEST].compress_type, zipfile.ZIP_DEFLATED)
                expected = BLOWFISH if doc.cipher == "blowfish" else AES
                self.assertEqual({tuple(sorted(e.items())) for e in encrypted.values()},
                                 {tuple(sorted(expected.items()))})

    def test_documents_are_mostly_prose_that_compresses_like_prose(self):
        # Otherwise a cut content.xml loses words by how the document was made, not by the repair.
        prose = [d for d in pd.DOCS if d.prose]
        self.assertTrue(prose)
        for doc in prose:
            with self.subTest(document=doc.name):
                ratio, share = pd.prose_measures(self.chain.plain[doc.plain])
                self.assertTrue(2.5 <= ratio <= 4.0, f"the body text compresses {ratio:.2f}:1")
                self.assertGreaterEqual(share, 0.5, "the body text is not most of the deflated content.xml")

    def test_libreoffice_needs_the_password_and_asks_nobody(self):
        for doc in pd.DOCS:
            with self.subTest(document=doc.name):
                checks = {how: self.chain.original_checks[(doc.name, how)]["status"]
                          for how in ("password", "none", "wrong")}
                # "refused", not "hung": without a password the load fails instead of prompting.
                self.assertEqual(checks, {"password": "opened", "none": "refused", "wrong": "refused"})
                words = self.chain.reference[doc.name]
                self.assertGreater(len(words), 100)
                self.assertEqual(words, self.chain.plain_words[doc.name])

    def test_damage_is_what_it_says(self):
        for doc in pd.DOCS:
            o = self.chain.originals[doc.name]
            eocd = o.data.rfind(b"PK\x05\x06")
            for dmg in pd.DAMAGES:
                with self.subTest(document=doc.name, damage=dmg.name):
                    d = self.chain.damaged[(doc.name, dmg.name)].read_bytes()
                    if dmg.name == "intact":
                        self.assertEqual(d, o.data)
                    elif dmg.name == "cd-removed":
                        self.assertNotIn(b"PK\x01\x02", d)
                        self.assertEqual(d, o.data[:o.cd_offset] + o.data[eocd:])
                    elif dmg.name == "end-removed":
                        self.assertNotIn(b"PK\x05\x06", d)
                        self.assertEqual(d, o.data[:eocd])
                    elif dmg.name == "junk-before":
                        self.assertEqual(d[1024:], o.data)
                        self.assertNotIn(b"PK", d[:1024])
                    elif dmg.name in ("content-bit", "manifest-bit"):
                        _, start, end = o.entries["content.xml" if dmg.name == "content-bit" else pd.MANIFEST]
                        diff = [k for k in range(len(d)) if d[k] != o.data[k]]
                        self.assertEqual(len(d), len(o.data))
                        self.assertEqual(len(diff), 1)
                        self.assertTrue(start <= diff[0] < end)
                        self.assertEqual(bin(d[diff[0]] ^ o.data[diff[0]]).count("1"), 1)
                    elif dmg.name in ("last-entry-cut", "content-cut-off"):
                        last = max(o.entries.values())
                        _, start, end = o.entries["content.xml"] if dmg.name == "content-cut-off" else last
                        self.assertEqual(d, o.data[:start + (end - start) // 2])
                        self.assertEqual(last, o.entries[pd.MANIFEST])
                    elif dmg.name == "content-cut":
                        _, start, end = o.entries["content.xml"]
                        kept = (end - start) * 2 // 3
                        self.assertEqual(d, o.data[:start + kept] + o.data[end:])
                        self.assertLess(len(d), len(o.data))
                    else:
                        self.fail(f"no check for {dmg.name}")

    # The goal -------------------------------------------------------------------------------

    def test_surviving_parts_open_with_the_password_and_keep_their_words(self):
        kinds = [d.name for d in pd.DAMAGES if d.parts_present]
        for run, doc, kind, v in self.verdicts(["deep", "plain"], kinds):
            with self.subTest(run=run, document=doc, damage=kind):
                self.assertEqual(v.status, "opened", v)
                self.assertTrue(v.equal, f"{100 * v.kept:.0f} % of the words kept")

    def test_no_saved_repair_is_refused(self):
        checked = 0
        for run, doc, kind, v in self.verdicts(list(pd.RUNS), [d.name for d in pd.DAMAGES]):
            if v.claimed:
                checked += 1
                with self.subTest(run=run, document=doc, damage=kind):
                    self.assertTrue(v.opens, f"the CLI saved it, LibreOffice with the password: {v.status}")
        self.assertGreater(checked, 0, "the CLI saved nothing: the test proves nothing")

    def test_a_repair_whose_keys_were_lost_opens_and_says_why(self):
        # The manifest went with the cut: no password decrypts the parts again, so none may be listed
        # as plain, and what is left must open.
        kinds = [d.name for d in pd.LOST_KEYS_DAMAGES]
        for run, doc, kind, v in self.verdicts(["deep", "deep+password", "deep+wrong-password"], kinds):
            with self.subTest(run=run, document=doc, damage=kind):
                self.assertTrue(v.claimed, "the CLI did not save it")
                self.assertEqual(v.status, "opened", v)
                out = self.chain.runs[run].output_of(self.chain.damaged[(doc, kind)])
                self.assertEqual(pd.package_problems(out), [])
                record = self.chain.runs[run].files[self.chain.damaged[(doc, kind)]]
                self.assertTrue(record["deep"]["protectedKeysLost"], record["deep"])
                self.assertIn("cannot be decrypted by anyone", record.get("summary", ""))

    def test_a_protected_documents_pictures_need_its_password(self):
        none = self.pictures["none"]
        self.assertTrue(none["pictures"], "the document holds no picture: the test proves nothing")
        self.assertEqual(none["media"], {}, "encrypted pictures were copied without the password")
        self.assertIn(f"{len(none['pictures'])} picture(s) not copied: they are password-protected, and no password"
                      " was given", none["log"])
        self.need_password_file()
        given = self.pictures["password"]
        self.assertEqual(given["media"], given["pictures"], "the pictures are not the document's own, decrypted")
        self.assertNotIn("not copied", given["log"])
        self.assertNotIn(pd.PASSWORD, given["log"])

    # With --password-file -------------------------------------------------------------------

    def test_the_password_is_never_printed(self):
        self.need_password_file()
        for run in pd.PASSWORD_RUNS:
            password = pd.RUNS[run][1]
            for shown in (self.chain.runs[run], self.chain.log_runs[run]):
                with self.subTest(run=run, json="--json" in shown.args):
                    self.assertTrue(shown.stdout or shown.stderr, "the CLI printed nothing")
                    self.assertNotIn(password, shown.stdout)
                    self.assertNotIn(password, shown.stderr)

    def test_with_the_password_a_cut_content_keeps_half_its_words(self):
        self.need_password_file()
        kept = {doc: v.kept for _, doc, _, v in self.verdicts(["deep+password"], ["content-cut"])}
        self.assertGreaterEqual(sum(kept.values()) / len(kept), 0.5, {doc: f"{k:.2f}" for doc, k in kept.items()})

    def test_a_wrong_password_still_writes_a_file_and_says_so(self):
        self.need_password_file()
        run = self.chain.runs["deep+wrong-password"]
        log = self.chain.log_runs["deep+wrong-password"]
        for doc in pd.DOCS:
            for kind in pd.RUNS["deep+wrong-password"][2]:
                path = self.chain.damaged[(doc.name, kind)]
                with self.subTest(document=doc.name, damage=kind):
                    self.assertIsNotNone(run.output_of(path), run.files.get(path))
                    # Paths taken out first: only what the CLI says counts.
                    said = {k: v for k, v in run.files.get(path, {}).items() if k not in ("path", "outputArchive")}
                    record = json.dumps(said).lower()
                    lines = [ln.replace(str(self.workdir), "").lower() for ln in (log.stdout + log.stderr).splitlines()
                             if path.name in ln]
                    self.assertTrue("password" in record or any("password" in ln for ln in lines),
                                    "neither the report nor the log says the password did not fit")


def configure(cli, keep):
    global CLI, KEEP
    CLI, KEEP = cli, keep


def main():
    return h.suite_main(configure, "install LibreOffice (scripts/setup.sh)",
                        lambda: None if pd.uno_python() else "no Python with uno (python3-uno)")


if __name__ == "__main__":
    sys.exit(main())
