"""Text documents, spreadsheets, presentations and drawings: genuine documents made by LibreOffice,
the damage kinds of deep_damages.py applied to them, and a LibreOffice verdict that judges each
repair by opening it as its own type and comparing its content with the original's.

How a document is made: a flat XML source (`.fodt`, `.fods`, `.fodp`, `.fodg`) written here,
converted by `soffice --convert-to odt|ods|odp|odg` (one call per type: a call has one target
format).

How a repair is judged, per type, by one export call over the originals and every repair:

* text: `--convert-to "txt:Text (encoded):UTF8"`, compared byte for byte;
* spreadsheet: `--convert-to fods`, then every cell of every sheet (value type and value, or the
  text of a string cell);
* presentation and drawing: `--convert-to fodp|fodg`, then per page every shape with its text.

An export target exists only for the application of the document's own type: a repair that
LibreOffice opens as another type (a text document with a formula's mimetype opens in Math)
gives no export, so it counts as not opened.
"""

from __future__ import annotations

import base64
import struct
import xml.etree.ElementTree as ET
import zlib
from dataclasses import dataclass
from pathlib import Path
from xml.sax.saxutils import escape

import deep_damages as dd
import interop_harness as h

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "presentation": "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0",
    "of": "urn:oasis:names:tc:opendocument:xmlns:of:1.2",
}
_DECLS = " ".join(f'xmlns:{p}="{u}"' for p, u in NS.items())


@dataclass(frozen=True)
class DocType:
    key: str  # "text", ...
    extension: str  # of the package
    source_extension: str  # of the flat XML source
    media_type: str
    export: str  # --convert-to target that judges a repair
    export_extension: str


TEXT = DocType("text", "odt", "fodt", "application/vnd.oasis.opendocument.text", "txt:Text (encoded):UTF8", "txt")
SPREADSHEET = DocType("spreadsheet", "ods", "fods", "application/vnd.oasis.opendocument.spreadsheet", "fods", "fods")
PRESENTATION = DocType("presentation", "odp", "fodp", "application/vnd.oasis.opendocument.presentation", "fodp",
                       "fodp")
DRAWING = DocType("drawing", "odg", "fodg", "application/vnd.oasis.opendocument.graphics", "fodg", "fodg")
TYPES = [TEXT, SPREADSHEET, PRESENTATION, DRAWING]


@dataclass(frozen=True)
class OfficeDocument:
    name: str  # unique over all types
    type: DocType
    body: str  # the office class element's content


def _png() -> bytes:
    """An 8x8 two-colour PNG, so that a document carries a picture in Pictures/."""
    rows = b"".join(b"\x00" + bytes((x * 31 + y * 17) & 0xFF for x in range(8 * 3)) for y in range(8))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def _picture(width: str = "2cm") -> str:
    data = base64.b64encode(_png()).decode()
    return (f'<draw:frame draw:name="Picture" svg:width="{width}" svg:height="{width}" text:anchor-type="as-char">'
            f"<draw:image><office:binary-data>{data}</office:binary-data></draw:image></draw:frame>")


_WORDS = ("damaged archive central directory local header deflate stream salvage manifest mimetype styles "
          "paragraph spreadsheet presentation drawing cell value shape page formula").split()


def _sentence(k: int, n: int = 12) -> str:
    return " ".join(_WORDS[(k * 7 + i * 3) % len(_WORDS)] for i in range(n)).capitalize() + f" ({k})."


# --- text ------------------------------------------------------------------------------------------

def _text_letter() -> str:
    parts = ['<text:h text:outline-level="1">A letter about repairs</text:h>']
    parts += [f"<text:p>{_sentence(k)} <text:span>{escape('& <more> ' + str(k))}</text:span></text:p>"
              for k in range(8)]
    parts.append("<text:list>" + "".join(f"<text:list-item><text:p>Item {k}: {_sentence(k, 4)}</text:p>"
                                         "</text:list-item>" for k in range(5)) + "</text:list>")
    parts.append('<table:table table:name="Prices"><table:table-column table:number-columns-repeated="2"/>'
                 + "".join(f"<table:table-row><table:table-cell><text:p>part {k}</text:p></table:table-cell>"
                           f"<table:table-cell><text:p>{k * 12.5}</text:p></table:table-cell></table:table-row>"
                           for k in range(6)) + "</table:table>")
    parts.append('<text:h text:outline-level="2">Regards</text:h><text:p>Ünïcödé — ≈ ✓ 日本語</text:p>')
    return "".join(parts)


def _text_long() -> str:
    parts = []
    for k in range(300):
        if k % 25 == 0:
            parts.append(f'<text:h text:outline-level="1">Chapter {k // 25 + 1}</text:h>')
        parts.append(f"<text:p>{_sentence(k, 10 + k % 20)}</text:p>")
    return "".join(parts)


def _text_picture() -> str:
    return ('<text:h text:outline-level="1">With a picture</text:h>'
            + f"<text:p>Before the picture. {_picture()} After the picture.</text:p>"
            + "".join(f"<text:p>{_sentence(k)}</text:p>" for k in range(40)))


# --- spreadsheet -------------------------------------------------------------------------------------

def _cell(value) -> str:
    if isinstance(value, bool):
        return (f'<table:table-cell office:value-type="boolean" office:boolean-value="{str(value).lower()}">'
                f"<text:p>{str(value).upper()}</text:p></table:table-cell>")
    if isinstance(value, (int, float)):
        return (f'<table:table-cell office:value-type="float" office:value="{value}"><text:p>{value}</text:p>'
                "</table:table-cell>")
    if isinstance(value, str) and value.startswith("="):
        return f'<table:table-cell table:formula="of:{escape(value)}" office:value-type="float"/>'
    return f'<table:table-cell office:value-type="string"><text:p>{escape(str(value))}</text:p></table:table-cell>'


def _sheet(name: str, rows: list[list]) -> str:
    return (f'<table:table table:name="{escape(name)}">'
            + "".join("<table:table-row>" + "".join(_cell(v) for v in row) + "</table:table-row>" for row in rows)
            + "</table:table>")


def _sheet_small() -> str:
    return _sheet("Data", [["Name", "Count"], ["bolts", 42], ["nuts", 17.5], ["total", "=[.B2]+[.B3]"], [True, False]])


def _sheet_big() -> str:
    rows = [["id", "label", "amount", "ratio", "double"]]
    rows += [[k, _WORDS[k % len(_WORDS)] + str(k), k * 3.25, round(k / 7, 6), f"=[.C{k + 2}]*2"] for k in range(300)]
    return _sheet("Ledger", rows)


def _sheet_several() -> str:
    return "".join(_sheet(f"Sheet {s}", [[f"s{s}r{r}c{c}" if c % 2 else r * 10 + c + s for c in range(6)]
                                          for r in range(30)]) for s in range(1, 4))


# --- presentation and drawing ----------------------------------------------------------------------

def _box(k: int, text: str, y: float = 2.0) -> str:
    return (f'<draw:frame svg:x="2cm" svg:y="{y}cm" svg:width="20cm" svg:height="3cm">'
            f"<draw:text-box><text:p>{escape(text)}</text:p></draw:text-box></draw:frame>")


def _shapes(k: int) -> str:
    return (f'<draw:rect svg:x="1cm" svg:y="8cm" svg:width="6cm" svg:height="4cm"><text:p>Rectangle {k}</text:p>'
            "</draw:rect>"
            f'<draw:ellipse svg:x="9cm" svg:y="8cm" svg:width="5cm" svg:height="4cm"><text:p>Ellipse {k}</text:p>'
            "</draw:ellipse>"
            '<draw:line svg:x1="1cm" svg:y1="14cm" svg:x2="15cm" svg:y2="15cm"/>')


def _pages(count: int, with_shapes: bool, picture: bool = False) -> str:
    pages = []
    for k in range(count):
        inner = _box(k, f"Page {k + 1}: {_sentence(k, 5)}") + _box(k, _sentence(k + 50, 14), 5.0)
        if with_shapes:
            inner += _shapes(k)
        if picture and k == 0:
            inner += _picture("4cm").replace(' text:anchor-type="as-char"', ' svg:x="16cm" svg:y="1cm"')
        pages.append(f'<draw:page draw:name="page{k + 1}">{inner}</draw:page>')
    return "".join(pages)


DOCUMENTS = [
    OfficeDocument("letter", TEXT, _text_letter()),
    OfficeDocument("long", TEXT, _text_long()),
    OfficeDocument("picture", TEXT, _text_picture()),
    OfficeDocument("small", SPREADSHEET, _sheet_small()),
    OfficeDocument("ledger", SPREADSHEET, _sheet_big()),
    OfficeDocument("sheets", SPREADSHEET, _sheet_several()),
    OfficeDocument("slides", PRESENTATION, _pages(2, False)),
    OfficeDocument("deck", PRESENTATION, _pages(30, True)),
    OfficeDocument("pictured", PRESENTATION, _pages(3, True, picture=True)),
    OfficeDocument("sketch", DRAWING, _pages(1, True)),
    OfficeDocument("plan", DRAWING, _pages(12, True)),
    OfficeDocument("figure", DRAWING, _pages(2, True, picture=True)),
]

# The small corpus of the CTest: one document of each type with many parts, one with a picture.
TEST_DOCUMENTS = [d for d in DOCUMENTS if d.name in ("letter", "picture", "ledger", "sheets", "deck", "pictured",
                                                       "plan", "figure")]

_CLASS = {"text": "office:text", "spreadsheet": "office:spreadsheet", "presentation": "office:presentation",
          "drawing": "office:drawing"}


def flat_source(doc: OfficeDocument) -> str:
    cls = _CLASS[doc.type.key]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document {_DECLS} office:version="1.3" office:mimetype="{doc.type.media_type}">'
            f"<office:body><{cls}>{doc.body}</{cls}></office:body></office:document>\n")


def make_originals(lo: h.LibreOffice, docs: list[OfficeDocument], workdir: Path) -> dict[str, h.Original]:
    """Genuine documents: one LibreOffice call per type."""
    made = {}
    for t in TYPES:
        of_type = [d for d in docs if d.type == t]
        if not of_type:
            continue
        sources = []
        for d in of_type:
            src = workdir / "sources" / f"{d.name}.{t.source_extension}"
            src.parent.mkdir(parents=True, exist_ok=True)
            src.write_text(flat_source(d), encoding="utf-8")
            sources.append(src)
        done = lo.convert(sources, t.extension, workdir / "originals")
        for d, src in zip(of_type, sources):
            if done[src] is None:
                raise h.LibreOfficeError(f"LibreOffice could not make {src.name}")
            made[d.name] = h.Original.load(done[src])
    return made


# --- damage -------------------------------------------------------------------------------------------

STYLES_ZEROED = dd.DeepDamage("styles-zeroed", "all of styles.xml's compressed data zeroed",
                              lambda o, p: o.zero_data("styles.xml"),
                              exercises="a lost styles.xml: the document opens with default styles")

# The formula's annotation cut does not apply to other types.
DAMAGES = [d for d in dd.DEEP_DAMAGES if d.name != "cut-in-annotation"] + [STYLES_ZEROED]


def damage_all(originals: dict[str, h.Original], docs: list[OfficeDocument], damages: list[dd.DeepDamage],
               outdir: Path) -> dict[tuple[str, str], Path]:
    """Every document damaged every way, named with its type's extension; the partner of a document
    (for the appended archive) is the next document of the same type."""
    outdir.mkdir(parents=True, exist_ok=True)
    made = {}
    for t in TYPES:
        names = [d.name for d in docs if d.type == t]
        for i, name in enumerate(names):
            partner = originals[names[(i + 1) % len(names)]]
            for dmg in damages:
                path = outdir / f"{name}--{dmg.name}.{t.extension}"
                path.write_bytes(dmg.apply(originals[name], partner))
                made[(name, dmg.name)] = path
    return made


# --- verdicts ------------------------------------------------------------------------------------------

def _q(prefix: str, local: str) -> str:
    return f"{{{NS[prefix]}}}{local}"


def _text_of(element: ET.Element) -> str:
    """The text of an element's paragraphs, one line each."""
    lines = []
    for p in element.iter():
        if p.tag in (_q("text", "p"), _q("text", "h")):
            lines.append("".join(p.itertext()))
    return "\n".join(lines)


def _cell_value(cell: ET.Element) -> tuple:
    kind = cell.get(_q("office", "value-type"))
    if kind is None:
        return ()
    for attr in ("value", "date-value", "time-value", "boolean-value", "string-value"):
        value = cell.get(_q("office", attr))
        if value is not None:
            return (kind, value)
    return (kind, _text_of(cell))


def spreadsheet_cells(fods: bytes) -> list:
    """Every sheet with its cells, repeats spelled out and empty ends trimmed."""
    root = ET.fromstring(fods)
    sheets = []
    for table in root.iter(_q("table", "table")):
        rows = []
        for row in table.iter(_q("table", "table-row")):
            cells = []
            for cell in row:
                if cell.tag not in (_q("table", "table-cell"), _q("table", "covered-table-cell")):
                    continue
                repeat = min(int(cell.get(_q("table", "number-columns-repeated"), "1")), 1024)
                cells += [_cell_value(cell)] * repeat
            while cells and cells[-1] == ():
                cells.pop()
            repeat = min(int(row.get(_q("table", "number-rows-repeated"), "1")), 1024)
            rows += [cells] * repeat
        while rows and rows[-1] == []:
            rows.pop()
        sheets.append((table.get(_q("table", "name")), rows))
    return sheets


def page_shapes(flat: bytes) -> list:
    """Per page, every shape (its element name) with its text, notes included."""
    root = ET.fromstring(flat)
    pages = []
    for page in root.iter(_q("draw", "page")):
        shapes = []
        for shape in page.iter():
            if shape is page or not shape.tag.startswith("{" + NS["draw"] + "}"):
                continue
            if shape.tag in (_q("draw", "text-box"), _q("draw", "image")):
                continue  # parts of a frame
            shapes.append((shape.tag.split("}")[1], _text_of(shape)))
        pages.append(shapes)
    return pages


def content_of(t: DocType, exported: bytes):
    """What a type's export says the document holds, in a form that compares by equality."""
    if t == TEXT:
        return exported
    if t == SPREADSHEET:
        return spreadsheet_cells(exported)
    return page_shapes(exported)


def export_all(lo: h.LibreOffice, by_type: dict[str, list[Path]], outdir: Path) -> dict[Path, object]:
    """Each file exported as its type (one set of calls per type): maps it to its content, or to
    None when LibreOffice does not open it as that type."""
    contents = {}
    for t in TYPES:
        files = by_type.get(t.key, [])
        if not files:
            continue
        done = lo.convert(files, t.export, outdir / t.key)
        for path, out in done.items():
            if out is None:
                contents[path] = None
                continue
            try:
                contents[path] = content_of(t, out.read_bytes())
            except ET.ParseError:
                contents[path] = None
    return contents


def type_of(doc_name: str) -> DocType:
    return next(d.type for d in DOCUMENTS if d.name == doc_name)
