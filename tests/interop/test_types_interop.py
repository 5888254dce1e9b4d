#!/usr/bin/env python3
"""Deep repair of text documents, spreadsheets, presentations and drawings, judged by LibreOffice.

Two genuine documents of each type (office_types.TEST_DOCUMENTS, made by LibreOffice) are damaged in
every way of office_types.DAMAGES, repaired with `obrenta-torvello-cli repair --deep`, and opened
again by LibreOffice as their own type. The goal per type: at least 95 % of the repairs open as
their own type and at least 80 % keep their content exactly. LibreOffice runs eight times (one
call per type to make the documents, one per type to judge them).

Usage: test_types_interop.py --cli PATH/obrenta-torvello-cli [--keep DIR] [unittest arguments]
"""

from __future__ import annotations

import re
import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import deep_damages as dd  # noqa: E402
import interop_harness as h  # noqa: E402
import office_types as ot  # noqa: E402

CLI = None
KEEP = None
MANIFEST = "META-INF/manifest.xml"
OPENS_GOAL = 0.95
SAME_GOAL = 0.80


def content_survives(orig: h.Original, damage, damaged: bytes) -> bool:
    """Whether all of content.xml's bytes are still in the damaged file (rewritten by a streaming
    writer, or its compressed data untouched)."""
    if not damage.content_survives:
        return False
    _, start, end = orig.entries["content.xml"]
    return damage.name.startswith("stream-") or orig.data[start:end] in damaged


# What the salvage counts as content inside office:body: text, a shape or frame (a complete start
# tag in the drawing namespace, pages aside), or a cell with a value.
_BODY_CONTENT = re.compile(rb">[^<\s]|<draw:(?!page\b)[a-z-]+\b[^<>]*>|<table:table-cell\b[^<>]*office:value-type=[^<>]*>")


def body_content(content_prefix: bytes) -> bool:
    body = content_prefix.find(b"<office:body>")
    return body >= 0 and _BODY_CONTENT.search(content_prefix, body) is not None


class TypesInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = h.suite_workdir(KEEP, "obrenta-types-interop-")
        cls.lo = h.LibreOffice(h.LibreOffice.find(), cls.workdir / "profile")
        cls.originals = ot.make_originals(cls.lo, ot.TEST_DOCUMENTS, cls.workdir)
        cls.damaged = ot.damage_all(cls.originals, ot.TEST_DOCUMENTS, ot.DAMAGES, cls.workdir / "damaged")
        cls.cli = h.CliRepairer(CLI, ["--deep"])
        cls.repaired = cls.cli.repair(list(cls.damaged.values()), cls.workdir / "deep")

        by_type = {}
        for name, orig in cls.originals.items():
            by_type.setdefault(ot.type_of(name).key, []).append(orig.path)
        for (doc, _), path in cls.damaged.items():
            if cls.repaired[path].archive is not None:
                by_type.setdefault(ot.type_of(doc).key, []).append(cls.repaired[path].archive)
        cls.contents = ot.export_all(cls.lo, by_type, cls.workdir / "exported")
        cls.reference = {name: cls.contents[o.path] for name, o in cls.originals.items()}
        for name, content in cls.reference.items():
            if content is None:
                raise h.LibreOfficeError(f"LibreOffice does not open its own document {name}")
        print(f"\n{len(cls.damaged)} damaged files; " + h.calls_report(cls.lo), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        h.release_workdir(KEEP, cls.workdir)

    def content_of(self, path):
        archive = self.repaired[path].archive
        return self.contents.get(archive) if archive is not None else None

    def cases(self, kinds=None):
        by_name = {d.name: d for d in ot.DAMAGES}
        return [(doc, by_name[kind], path) for (doc, kind), path in self.damaged.items()
                if kinds is None or kind in kinds]

    def test_goal_per_type(self):
        for t in ot.TYPES:
            with self.subTest(type=t.key):
                cases = [c for c in self.cases() if ot.type_of(c[0]) == t]
                self.assertTrue(cases)
                opens = [c for c in cases if self.content_of(c[2]) is not None]
                same = [c for c in opens if self.content_of(c[2]) == self.reference[c[0]]]
                report = (f"{t.key}: {len(opens)}/{len(cases)} open, {len(same)} keep their content; not opened: "
                          + ", ".join(p.name for _, _, p in cases if self.content_of(p) is None))
                print(report, file=sys.stderr)
                self.assertGreaterEqual(len(opens), OPENS_GOAL * len(cases), report)
                self.assertGreaterEqual(len(same), SAME_GOAL * len(cases), report)

    def test_every_repair_is_a_package_of_its_own_type(self):
        self.assertEqual(self.cli.exit_status, self.cli.saved_everything_status(), self.cli.stderr)
        for doc, dmg, path in self.cases():
            with self.subTest(document=doc, damage=dmg.name):
                t = ot.type_of(doc)
                out = self.repaired[path]
                self.assertIsNotNone(out.archive, out.detail)
                self.assertEqual(out.detail["deep"]["documentType"]["mediaType"], t.media_type, out.detail)
                with zipfile.ZipFile(out.archive) as z:
                    self.assertIsNone(z.testzip())
                    first = z.infolist()[0]
                    self.assertEqual((first.filename, first.compress_type), ("mimetype", zipfile.ZIP_STORED))
                    self.assertEqual(z.read("mimetype").decode(), t.media_type)
                    root = re.search(rb'manifest:full-path="/"[^>]*manifest:media-type="([^"]+)"', z.read(MANIFEST))
                    self.assertEqual(root.group(1).decode() if root else None, t.media_type)

    def test_surviving_content_is_kept_exactly(self):
        checked = 0
        for doc, dmg, path in self.cases():
            if content_survives(self.originals[doc], dmg, path.read_bytes()):
                checked += 1
                with self.subTest(document=doc, damage=dmg.name):
                    self.assertEqual(self.content_of(path), self.reference[doc], self.repaired[path].detail)
        self.assertGreater(checked, len(self.cases()) // 2)

    def test_lost_or_cut_content_opens_as_its_type(self):
        # Zeroed: the empty document of the type. Cut: what could be read, made well-formed, when
        # the readable part reaches into the body; else the empty document.
        salvaged = 0
        for doc, dmg, path in self.cases(["content-zeroed", "cut-in-content"]):
            with self.subTest(document=doc, damage=dmg.name):
                detail = self.repaired[path].detail
                self.assertIsNotNone(self.content_of(path), detail)
                readable = dd.surviving_content(self.originals[doc], path.read_bytes())
                expected = "salvaged" if dmg.name == "cut-in-content" and body_content(readable) else "restored"
                self.assertEqual(detail["contentXml"], expected, detail)
                salvaged += expected == "salvaged"
        self.assertGreater(salvaged, 0, "no cut leaves content to salvage: the test proves nothing")


def configure(cli, keep):
    global CLI, KEEP
    CLI, KEEP = cli, keep


def main():
    return h.suite_main(configure, "install LibreOffice (scripts/setup.sh)")


if __name__ == "__main__":
    sys.exit(main())
