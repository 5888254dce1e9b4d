"""Office Open XML documents (.docx, .xlsx, .pptx) made by LibreOffice, damaged in the ways of
deep_damages.py and in the ways of their own package, repaired by the CLI and judged by LibreOffice.

The documents: LibreOffice writes OpenDocument originals (office_types.py, and `OOXML_DOCUMENTS`
below: a text with headings, a list, a table and a picture; a workbook of several sheets with
formulas), then converts them with `soffice --convert-to docx|xlsx|pptx` (xml_faults.make_sources).

The damage kinds of deep_damages.py act on the Office Open XML part that stands where the
OpenDocument part stood (`ALIASES`): content.xml is the main part (word/document.xml, the first
sheet, the first slide), META-INF/manifest.xml is [Content_Types].xml (and, in the `rels-` kinds,
_rels/.rels), settings.xml a part the content does not need (word/settings.xml, xl/styles.xml,
ppt/presProps.xml). Kinds without a counterpart (the mimetype, the thumbnail, the formula's
annotation, the pictures listed in an OpenDocument manifest) are left out. `PACKAGE_DAMAGES` are
the faults of the package itself: a missing Override, a part listed in a .rels but absent, the
package zipped by hand one folder down, a document of another type appended, a lost main part,
a lost workbook, presentation or slide.

How a repair is judged: LibreOffice loads it with the import filter of its type only (`--infilter`;
without it, Writer opens any file it cannot read as plain text) and exports it: a text as plain
text (its words), a workbook as flat XML (every cell of every sheet, office_types.spreadsheet_cells),
a presentation as flat XML (per slide its words). The repair **opens as its own type** when that
export succeeds, and **keeps its content** when the export equals the original's, where the data
of every part that holds the content survived the damage (`CONTENT_PARTS`).
"""

from __future__ import annotations

import dataclasses
import re
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import deep_damages as dd
import interop_harness as h
import office_types as ot
import xml_faults as xf

CONTENT_TYPES = "[Content_Types].xml"
PACKAGE_RELS = "_rels/.rels"

EXTENSIONS = ["docx", "xlsx", "pptx"]
TYPE_OF = {ext: xf.OOXML_KINDS[ext][0] for ext in EXTENSIONS}
IMPORT_FILTER = {"docx": "MS Word 2007 XML", "xlsx": "Calc MS Excel 2007 XML",
                 "pptx": "Impress MS PowerPoint 2007 XML"}
MAIN_PART = {"docx": "word/document.xml", "xlsx": "xl/worksheets/sheet1.xml", "pptx": "ppt/slides/slide1.xml"}
SPARE_PART = {"docx": "word/settings.xml", "xlsx": "xl/styles.xml", "pptx": "ppt/presProps.xml"}
# The parts whose data is the document's content: all of it survives only when every one does.
CONTENT_PARTS = {"docx": re.compile(r"word/document\.xml"),
                 "xlsx": re.compile(r"xl/(?:workbook|sharedStrings)\.xml|xl/worksheets/sheet\d+\.xml"),
                 "pptx": re.compile(r"ppt/presentation\.xml|ppt/slides/slide\d+\.xml")}

# ---------------------------------------------------------------------------------------------
# Documents


def _workbook() -> str:
    """Three sheets of items with a formula per row and a total, and a summary of the totals."""
    sheets = []
    for s in range(1, 4):
        rows = [["item", "amount", "double"]]
        rows += [[f"{ot._WORDS[(k + s) % len(ot._WORDS)]} {k}", k * s + 0.25, f"=[.B{k + 2}]*2"] for k in range(20)]
        rows.append(["total", "=SUM([.B2:.B21])", "=SUM([.C2:.C21])"])
        sheets.append(ot._sheet(f"Sheet {s}", rows))
    summary = [["sheet", "total"]] + [[f"Sheet {s}", f"=[$'Sheet {s}'.B22]"] for s in range(1, 4)]
    return "".join(sheets) + ot._sheet("Summary", summary + [["all", "=SUM([.B2:.B4])"]])


OOXML_DOCUMENTS = [
    ot.OfficeDocument("report", ot.TEXT, ot._text_letter() + ot._text_picture()),
    ot.OfficeDocument("workbook", ot.SPREADSHEET, _workbook()),
]
DOCUMENTS = ot.DOCUMENTS + OOXML_DOCUMENTS
# (extension, OpenDocument original) of every Office Open XML document measured, and of the CTest's.
ALL_SOURCES = [(ext, d.name) for ext, t in TYPE_OF.items() for d in DOCUMENTS if d.type == t]
TEST_SOURCES = [("docx", "report"), ("docx", "letter"), ("xlsx", "workbook"), ("xlsx", "small"),
                ("pptx", "pictured"), ("pptx", "slides")]


@dataclass
class Source:
    name: str  # the stem of every file made from it
    ext: str
    original: h.Original
    seed: int = 0

    @property
    def type(self) -> ot.DocType:
        return TYPE_OF[self.ext]


def make_sources(lo: h.LibreOffice, pairs: list[tuple[str, str]], workdir: Path, seeds: int = 1) -> list[Source]:
    """The Office Open XML documents LibreOffice converts from its own OpenDocument originals; with
    several seeds, each under a name per seed (the damage kinds that draw at random places draw
    from the file's name)."""
    wanted = {name for _, name in pairs}
    made = xf.make_sources(lo, workdir, [d for d in DOCUMENTS if d.name in wanted], [], pairs, [])
    sources = []
    for s in (src for src in made if src.origin == "ooxml"):
        ext = s.path.suffix.lstrip(".")
        for seed in range(seeds):
            path = s.path if seeds == 1 else s.path.with_name(f"{s.name}-s{seed}.{ext}")
            if path != s.path:
                shutil.copyfile(s.path, path)
            sources.append(Source(path.stem, ext, h.Original.load(path), seed))
    return sources


# ---------------------------------------------------------------------------------------------
# Damage


@dataclass(frozen=True)
class OoxmlDamage:
    name: str
    description: str  # one line for docs/RECOVERY.md
    apply: Callable[[Source, Source], bytes]  # (document, partner) -> damaged bytes
    exts: tuple[str, ...] = tuple(EXTENSIONS)  # the types it applies to
    partner_of_other_type: bool = False
    applies: Callable[[Source], bool] = lambda src: True
    drawn: bool = False  # damages places drawn at random (from the file's name): measured over several seeds
    # What of the original content the damaged file still holds: None to decide by the bytes of the
    # content parts; else a function of the original content (None: nothing is promised).
    surviving: Callable[[object], object] | None = None
    view: Callable[[object], object] = lambda content: content  # what of the content is compared


def aliased(o: h.Original, aliases: dict[str, str]) -> h.Original:
    """The document with its entries named as deep_damages.py knows them (real name -> alias)."""
    return dataclasses.replace(o, entries={aliases.get(n, n): span for n, span in o.entries.items()})


def aliases_for(ext: str, manifest: str) -> dict[str, str]:
    return {MAIN_PART[ext]: "content.xml", manifest: dd.MANIFEST, SPARE_PART[ext]: "settings.xml"}


def _word_for_word(text: str, manifest: str) -> str:
    manifest_words = "[Content_Types].xml" if manifest == CONTENT_TYPES else "_rels/.rels"
    return (text.replace("META-INF/manifest.xml", manifest_words).replace("the manifest", manifest_words)
            .replace("content.xml", "the main part").replace("settings.xml", "a spare part"))


def from_deep(dmg: dd.DeepDamage, manifest: str = CONTENT_TYPES, name: str | None = None) -> OoxmlDamage:
    def apply(src: Source, partner: Source) -> bytes:
        return dmg.apply(aliased(src.original, aliases_for(src.ext, manifest)),
                         aliased(partner.original, aliases_for(partner.ext, manifest)))

    return OoxmlDamage(name or dmg.name, _word_for_word(dmg.description, manifest), apply,
                       drawn=dmg.name in DRAWN)


# OpenDocument's own parts (mimetype, thumbnail), the formula's annotation and the pictures an
# OpenDocument manifest lists have no counterpart here.
NOT_APPLICABLE = {"cut-in-annotation", "thumbnail-bitflips", "mimetype-bitflips", "appended-pictures"}
DRAWN = {"content-1-bit", "settings-1-bit", "content-2-bits", "settings-2-bits", "content-burst", "settings-burst"}
RELS_KINDS = {"manifest-bitflips": "rels-bitflips", "manifest-zeroed": "rels-zeroed", "sig-manifest": "sig-rels"}

DEEP_KINDS = [from_deep(d) for d in dd.ALL_DAMAGES if d.name not in NOT_APPLICABLE]
DEEP_KINDS += [from_deep(d, PACKAGE_RELS, RELS_KINDS[d.name]) for d in dd.ALL_DAMAGES if d.name in RELS_KINDS]


def _without(src: Source, lost: Callable[[str], bool]) -> bytes:
    return xf.repackage(src.original.path, lambda name, data: None if lost(name) else data)


def override_missing(src: Source, partner: Source) -> bytes:
    main = re.escape(MAIN_PART[src.ext] if src.ext != "xlsx" else "xl/workbook.xml")
    drop = re.compile(rb'<Override PartName="/' + main.encode() + rb'"[^>]*/>')

    def change(name: str, data: bytes) -> bytes:
        if name != CONTENT_TYPES:
            return data
        changed = drop.sub(b"", data, count=1)
        assert changed != data, "LibreOffice lists the main part in [Content_Types].xml"
        return changed

    return xf.repackage(src.original.path, change)


def rezipped_one_folder_down(src: Source, partner: Source) -> bytes:
    """`zip -r` of a folder that holds the extracted package: every name starts with the folder's."""
    with tempfile.TemporaryDirectory(prefix="obrenta-rezip-") as tmp:
        folder = Path(tmp) / src.name
        with zipfile.ZipFile(src.original.path) as z:
            z.extractall(folder)
        subprocess.run(["zip", "-r", "-X", "-q", "out.zip", src.name], cwd=tmp, check=True)
        return (Path(tmp) / "out.zip").read_bytes()


def pictures(src: Source) -> list[str]:
    return [n for n in src.original.entries if "/media/" in n]


def _drop_second_page(pages: list) -> list:
    return pages[:1] + pages[2:]


def _nothing(content) -> None:
    return None


def _cells_only(sheets: list | None) -> list | None:
    # A lost workbook takes the sheets' names with it.
    return None if sheets is None else [rows for _, rows in sheets]


def _all(content):
    return content


PACKAGE_DAMAGES = [
    OoxmlDamage("override-missing", "the main part's Override taken out of [Content_Types].xml (the workbook's in"
                " a .xlsx)", override_missing, surviving=_all),
    OoxmlDamage("dangling-relationship", "a part listed in a .rels left out of the package (the spare part)",
                lambda s, p: _without(s, lambda n: n == SPARE_PART[s.ext]), surviving=_all),
    OoxmlDamage("picture-lost", "the picture left out of the package, its relationship kept",
                lambda s, p: _without(s, lambda n: n == pictures(s)[0]), applies=pictures, surviving=_all),
    OoxmlDamage("rezipped-folder-down", "extracted and zipped again by hand one folder down (`zip -r out.zip"
                " folder`)", rezipped_one_folder_down, surviving=_all),
    OoxmlDamage("other-type-appended", "a document of another type appended behind the file (`cat a.docx b.pptx`)",
                lambda s, p: s.original.data + p.original.data, partner_of_other_type=True),
    OoxmlDamage("document-lost", "word/document.xml left out of the package",
                lambda s, p: _without(s, lambda n: n == "word/document.xml"), ("docx",), surviving=_nothing),
    OoxmlDamage("workbook-lost", "xl/workbook.xml left out of the package (the sheets' names go with it)",
                lambda s, p: _without(s, lambda n: n == "xl/workbook.xml"), ("xlsx",), surviving=_all,
                view=_cells_only),
    OoxmlDamage("presentation-lost", "ppt/presentation.xml left out of the package",
                lambda s, p: _without(s, lambda n: n == "ppt/presentation.xml"), ("pptx",), surviving=_all),
    OoxmlDamage("slide-lost", "the second slide left out of the package, its relationships kept",
                lambda s, p: _without(s, lambda n: n == "ppt/slides/slide2.xml"), ("pptx",),
                surviving=_drop_second_page),
]

DAMAGES = DEEP_KINDS + PACKAGE_DAMAGES
DAMAGE_BY_NAME = {d.name: d for d in DAMAGES}


@dataclass
class Case:
    source: Source
    damage: OoxmlDamage
    path: Path
    content_survives: bool  # the data of every content part is still in the damaged file

    def expected(self, reference):
        """The content a repair must keep (None: only that it opens as its type)."""
        if self.damage.surviving is not None:
            return self.damage.surviving(reference)
        return reference if self.content_survives else None


def content_parts_survive(src: Source, damaged: bytes, damage: OoxmlDamage) -> bool:
    if damage.name.startswith("stream-"):
        return True  # rewritten whole by a streaming writer
    o = src.original
    spans = [o.entries[n][1:] for n in o.entries if CONTENT_PARTS[src.ext].fullmatch(n)]
    return all(o.data[start:end] in damaged for start, end in spans)


def _partner(sources: list[Source], src: Source, other_type: bool) -> Source:
    if other_type:
        following = EXTENSIONS[(EXTENSIONS.index(src.ext) + 1) % len(EXTENSIONS)]
        candidates = [s for s in sources if s.ext == following] or [s for s in sources if s.ext != src.ext]
        if candidates:
            return candidates[0]
    same = [s for s in sources if s.ext == src.ext and s.seed == src.seed]
    return same[(same.index(src) + 1) % len(same)]


def damage_all(sources: list[Source], damages: list[OoxmlDamage], outdir: Path) -> list[Case]:
    """Every document damaged every way that applies to its type; a copy under another seed only
    in the ways drawn at random."""
    outdir.mkdir(parents=True, exist_ok=True)
    cases = []
    for src in sources:
        for dmg in damages:
            if src.ext not in dmg.exts or not dmg.applies(src) or (src.seed and not dmg.drawn):
                continue
            data = dmg.apply(src, _partner(sources, src, dmg.partner_of_other_type))
            path = outdir / f"{src.name}--{dmg.name}.{src.ext}"
            path.write_bytes(data)
            cases.append(Case(src, dmg, path, content_parts_survive(src, data, dmg)))
    return cases


# ---------------------------------------------------------------------------------------------
# Verdicts


def content_of(t: ot.DocType, exported: bytes):
    """What LibreOffice's export says a document holds: a text's words, a workbook's cells, a
    presentation's words per slide."""
    if t == ot.TEXT:
        return xf.words_of(ot.TEXT, exported)
    if t == ot.SPREADSHEET:
        return ot.spreadsheet_cells(exported)
    return [re.findall(r"\w+", " ".join(text for _, text in shapes)) for shapes in ot.page_shapes(exported)]


def export_contents(lo: h.LibreOffice, files: dict[str, list[Path]], outdir: Path) -> dict[Path, object]:
    """Each file (grouped by extension) loaded with its type's import filter only and exported:
    its content, or None when LibreOffice does not open it as that type."""
    contents = {}
    for ext, paths in files.items():
        t = TYPE_OF[ext]
        # Repairs keep the damaged file's name behind TRAVIK_: one call per folder keeps stems apart.
        for folder in dict.fromkeys(p.parent for p in paths):
            group = [p for p in paths if p.parent == folder]
            done = lo.convert(group, t.export, outdir / ext / folder.name, IMPORT_FILTER[ext])
            for path, out in done.items():
                try:
                    contents[path] = content_of(t, out.read_bytes()) if out is not None else None
                except ET.ParseError:
                    contents[path] = None
    return contents


@dataclass
class Outcome:
    repair: h.RepairOutcome
    content: object  # None: LibreOffice does not open the repair as its type

    @property
    def opens(self) -> bool:
        return self.content is not None


@dataclass
class Judged:
    case: Case
    reference: object  # the original's content
    damaged_content: object  # None: LibreOffice does not open the damaged file as its type (or not asked)
    outcomes: dict[str, Outcome]  # per repair mode

    @property
    def expected(self):
        return self.case.expected(self.reference)

    def opens(self, mode: str) -> bool:
        return self.outcomes[mode].opens

    def same(self, content) -> bool:
        """Whether the content is what a repair must keep."""
        expected, view = self.expected, self.case.damage.view
        return expected is not None and content is not None and view(content) == view(expected)

    def keeps(self, mode: str) -> bool:
        return self.same(self.outcomes[mode].content)


REPAIR_MODES = {"default": [], "plain": ["--plain"]}


def run_chain(lo: h.LibreOffice, cli: str, sources: list[Source], damages: list[OoxmlDamage], workdir: Path,
              judge_damaged: bool = False) -> list[Judged]:
    """Damage, repair in every mode, then one export per extension and folder."""
    cases = damage_all(sources, damages, workdir / "damaged")
    repaired = {mode: h.CliRepairer(cli, args).repair([c.path for c in cases], workdir / mode)
                for mode, args in REPAIR_MODES.items()}
    files: dict[str, list[Path]] = {}
    for src in sources:
        files.setdefault(src.ext, []).append(src.original.path)
    for c in cases:
        group = files[c.source.ext]
        if judge_damaged:
            group.append(c.path)
        group += [r[c.path].archive for r in repaired.values() if r[c.path].archive is not None]
    contents = export_contents(lo, files, workdir / "exported")
    for src in sources:
        if contents[src.original.path] is None:
            raise h.LibreOfficeError(f"LibreOffice does not open its own document {src.original.path.name}")
    judged = []
    for c in cases:
        outcomes = {}
        for mode, r in repaired.items():
            out = r[c.path]
            outcomes[mode] = Outcome(out, contents.get(out.archive) if out.archive is not None else None)
        judged.append(Judged(c, contents[c.source.original.path], contents.get(c.path), outcomes))
    return judged


# ---------------------------------------------------------------------------------------------
# What went wrong with a repair, for a report


def package_listing(path: Path | None) -> str:
    """The repaired package: its entries, [Content_Types].xml, every .rels, and the first XML
    error of each XML part."""
    if path is None:
        return "no repaired file"
    lines = []
    try:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                lines.append(f"  {info.file_size:>8}  {info.filename}")
            for name in z.namelist():
                data = z.read(name)
                if name == CONTENT_TYPES or name.endswith(".rels"):
                    lines.append(f"  --- {name}: {data.decode('utf-8', 'replace')[:1500]}")
                if name.endswith((".xml", ".rels")):
                    problem = xml_problem(data)
                    if problem:
                        lines.append(f"  XML error in {name}: {problem}")
    except zipfile.BadZipFile as e:
        lines.append(f"  not a ZIP: {e}")
    return "\n".join(lines)


def xml_problem(data: bytes) -> str | None:
    try:
        ET.fromstring(data)
        return None
    except ET.ParseError as e:
        return str(e)
