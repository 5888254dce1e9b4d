"""Damage inside the XML of a whole package: the ZIP stays valid (every CRC-32 right), but one
part's XML is no longer well-formed, as when a program writes text without escaping it, in the
wrong encoding, with a control character a word processor let through, or stops writing halfway.

Each fault class (`FAULTS`) changes one part of a genuine document: the package is rewritten with
Python's zipfile, `mimetype` first and stored, every other entry with its name, order, date, method
and content as they were, only the damaged part's bytes changed. The faults go into the middle of
the document's text (a text paragraph, a string cell, a text box's paragraph, a formula's StarMath
text), never into markup whose change would alter what the document says; `styles-broken` puts
one into the styles part, and `text-mode-transfer` is the whole file as an FTP transfer in text
mode leaves it (every LF byte written as CR LF), which breaks the ZIP rather than the XML.
The text part (`Layout`) of an OpenDocument package is content.xml; of a .docx word/document.xml,
of a .xlsx xl/sharedStrings.xml, of a .pptx ppt/slides/slide1.xml.

What LibreOffice says about a damaged part (measured with LibreOffice 7.4.7 on Debian 12):

* `soffice --convert-to` refuses every damaged file of the OpenDocument types and of .docx
  ("Error: source file could not be loaded") and says nothing more. Its Calc and Impress imports
  of Office Open XML accept XML damage: they open what parses and report nothing
  (`ACCEPTED_BY_LIBREOFFICE`).
* Loaded through UNO with an interaction handler of our own (`loadComponentFromURL` with an
  `InteractionHandler` implementing XInteractionHandler2), Writer and Calc ask the handler first
  with a `com.sun.star.task.ErrorCodeRequest` (continuations abort and approve), then with the
  `ErrorCodeIOException` of the failed load. The error code alone holds no text: the message's
  strings stay inside soffice. The service `com.sun.star.task.InteractionRequestStringResolver`
  turns an informational request (one continuation) into the text LibreOffice would show, so
  the handler hands it the first request's error code in a request of that shape:

      Read Error.
      Format error discovered in the file in sub-document content.xml at 2,9287(row,col).

  The Word filter's text holds "Stream 'word/document.xml', Line 2, Column 5255" (the stream's
  name is empty for word/styles.xml). Impress, Draw and Math give the handler only
  ERRCODE_IO_ABORT (0x11b): they show their message in a box of their own, which headless
  soffice cancels unseen, and Math's names no position anyway ("Error reading file").
* The row and column come from LibreOffice's XML parser, the `com.sun.star.xml.sax.FastParser`
  service (over libxml2). Parsing the damaged part with it in the same soffice gives a
  `SAXParseException` whose LineNumber and ColumnNumber equal the message's wherever there is
  one; for Impress, Draw and Math they are the position. They are libxml2's push parser's
  position (xmlSAX2GetLineNumber/ColumnNumber) when xmlParseChunk first returns an error, the
  part given in 16 KiB chunks (the first to xmlCreatePushParserCtxt, options XML_PARSE_NOENT)
  after LibreOffice's input converter has taken `encoding="..."` out of the XML declaration:
  rows and columns count from 1, columns in characters, and the parser has finished the step it
  was in (behind the first control character, the `&` or the `<`; behind the whole start tag
  with the duplicate or bad attribute; behind the end tag that does not match; at the end of the
  text run with the Windows-1252 bytes). All 363 positions of
  the suite and of a probe over the whole corpus came out alike that way.

Three snags: Python 3.11's pyuno cannot turn a UNO exception into a Python object (Exception's
constructor sets `args`, which pyuno's struct wrapper refuses: "AttributeError: args"), so the
worker lets `args` through first; LibreOffice 7.4 resolves only the first 15 of every 31 messages
with strings of their own in a process (`_strings_used`), so the worker starts soffice anew in
time; a load without an interaction handler, or with `Silent`, never shows the text at all.

The UNO work runs in a worker process under an interpreter with python3-uno, reusing
protected_documents.py's soffice (private profile, watchdog per job, process group killed).
"""

from __future__ import annotations

import csv
import html
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import zipfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import office_types as ot  # noqa: E402
import protected_documents as pd  # noqa: E402

# ---------------------------------------------------------------------------------------------
# Where a package keeps its text


@dataclass(frozen=True)
class Layout:
    family: str  # "odf" or "ooxml"
    text_part: str
    styles_part: str
    body: bytes  # the text lies behind the first occurrence of this
    text_start: str  # regex: the start tag of an element whose text the faults go into
    name_values: str  # regex with one group: attribute values in the styles part that only name things

    def find_text_part(self, names: set[str]) -> str:
        if self.text_part in names:
            return self.text_part
        # A workbook without shared strings keeps its strings in the sheet.
        if self.text_part == "xl/sharedStrings.xml" and "xl/worksheets/sheet1.xml" in names:
            return "xl/worksheets/sheet1.xml"
        raise KeyError(self.text_part)


_ODF_TEXT = r"<text:(?:p|h|span)\b[^<>]*(?<!/)>"
# In a spreadsheet only string cells: the text of a number cell is what its value displays as.
_ODS_TEXT = r"<table:table-cell\b[^<>]*office:value-type=\"string\"[^<>]*>\s*<text:p\b[^<>]*(?<!/)>"
_ODF_NAMES = r'\sstyle:display-name="([^"&<]*)"'

ODF_TEXT = Layout("odf", "content.xml", "styles.xml", b"<office:body>", _ODF_TEXT, _ODF_NAMES)
ODF_SPREADSHEET = Layout("odf", "content.xml", "styles.xml", b"<office:body>", _ODS_TEXT, _ODF_NAMES)
DOCX = Layout("ooxml", "word/document.xml", "word/styles.xml", b"<w:body>", r"<w:t\b[^<>]*(?<!/)>",
              r'<w:name w:val="([^"&<]*)"')
XLSX = Layout("ooxml", "xl/sharedStrings.xml", "xl/styles.xml", b"<sst", r"<t\b[^<>]*(?<!/)>",
              r'<cellStyle name="([^"&<]*)"')
PPTX = Layout("ooxml", "ppt/slides/slide1.xml", "ppt/slideMasters/slideMaster1.xml", b"<p:cSld",
              r"<a:t\b[^<>]*(?<!/)>", r'<p:cNvPr id="\d+" name="([^"&<]*)"')

# A formula's text is its StarMath annotation; LibreOffice builds the formula from it.
FORMULA = Layout("odf", "content.xml", "styles.xml", b"<math", r"<annotation\b[^<>]*>", _ODF_NAMES)

# Office Open XML documents: LibreOffice converts an original of the type, and the repair is
# judged by the export of that type's application.
OOXML_KINDS = {"docx": (ot.TEXT, DOCX), "xlsx": (ot.SPREADSHEET, XLSX), "pptx": (ot.PRESENTATION, PPTX)}


def layout_for(path: Path, doc_type: ot.DocType | None) -> Layout:
    ext = path.suffix.lower().lstrip(".")
    if ext in OOXML_KINDS:
        return OOXML_KINDS[ext][1]
    if ext == "odf":
        return FORMULA
    return ODF_SPREADSHEET if doc_type == ot.SPREADSHEET else ODF_TEXT


# ---------------------------------------------------------------------------------------------
# Rewriting a package


def rewrite_package(src: Path, part: str, data: bytes) -> bytes:
    """The package with one part's bytes replaced: a valid ZIP with every CRC-32 right, mimetype
    (if any) first and stored, every other entry with its name, order, date, method and content."""
    with zipfile.ZipFile(src) as z:
        if part not in z.namelist():
            raise KeyError(part)
    return repackage(src, lambda name, old: data if name == part else old)


def repackage(src: Path, change: Callable[[str, bytes], bytes | None]) -> bytes:
    """The package rewritten as rewrite_package does, each entry's bytes given by
    change(name, bytes); an entry for which it gives None is left out."""
    out = io.BytesIO()
    with zipfile.ZipFile(src) as z, zipfile.ZipFile(out, "w") as dst:
        infos = z.infolist()
        infos.sort(key=lambda i: i.filename != "mimetype")  # stable: only mimetype moves
        for info in infos:
            data = change(info.filename, z.read(info))
            if data is None:
                continue
            zi = zipfile.ZipInfo(info.filename, info.date_time)
            zi.compress_type = zipfile.ZIP_STORED if info.filename == "mimetype" else info.compress_type
            zi.external_attr, zi.create_system = info.external_attr, info.create_system
            dst.writestr(zi, data)
    return out.getvalue()


def read_part(path: Path, part: str) -> bytes:
    with zipfile.ZipFile(path) as z:
        return z.read(part)


# ---------------------------------------------------------------------------------------------
# Where in a part a fault goes


def text_runs(xml: bytes, layout: Layout) -> list[tuple[int, int]]:
    """(start, end) of every run of text that directly follows a text element's start tag, behind
    the body's start, in document order; whitespace-only runs left out."""
    body = xml.find(layout.body)
    pattern = re.compile(layout.text_start.encode() + rb"([^<]+)")
    return [m.span(1) for m in pattern.finditer(xml, max(body, 0)) if m.group(1).strip()]


def _middle(items: list, rng: random.Random):
    """One of the items of the middle half (the only one, when there are few)."""
    if not items:
        raise LookupError("nowhere to put the fault")
    lo, hi = len(items) // 4, max(len(items) // 4 + 1, (3 * len(items)) // 4)
    return items[rng.randrange(lo, hi)]


# Tags behind which a word begins: a paragraph's (or string's) start or end, a space, tab or break.
_BOUNDARY_TAG = re.compile(rb"</?(?:text:p|text:h|text:list-item|table:table-cell|w:p|a:p|si|annotation)\b[^<>]*>"
                           rb"|<(?:text:s|text:tab|text:line-break|w:tab|w:br|a:br)\b[^<>]*>")


def _word_begins(xml: bytes, at: int) -> bool:
    """Whether a word begins at `at`: behind whitespace, or behind tags of which one parts words
    (a run that starts a paragraph). A run behind another run's text ("de</span><span>lete") does
    not begin a word."""
    while at > 0 and xml[at - 1:at] == b">":
        start = xml.rfind(b"<", 0, at - 1)
        if _BOUNDARY_TAG.fullmatch(xml, start, at):
            return True
        at = start
    return at == 0 or xml[at - 1:at].isspace()


def word_starts(xml: bytes, run: tuple[int, int]) -> list[int]:
    """Offsets in the run where a word begins: behind a space, and its start if a word begins
    there. No such place lies inside an entity reference or a multi-byte character."""
    start, end = run
    inner = [k for k in range(start + 1, end) if xml[k - 1:k] == b" " and xml[k:k + 1] != b" "]
    return ([start] if _word_begins(xml, start) else []) + inner


def word_runs(xml: bytes, layout: Layout, at_least: int = 1) -> list[tuple[int, int]]:
    """The text runs with at least that many places where a word begins."""
    return [r for r in text_runs(xml, layout) if len(word_starts(xml, r)) >= at_least]


@dataclass
class Injected:
    data: bytes  # the part's new bytes
    offset: int  # where the fault lies in the part
    added: list[str] = field(default_factory=list)  # words the fault's text may add to a repair
    cut: int | None = None  # cut-part: the length the part was cut to


def _insert(xml: bytes, at: int, payload: bytes, added: list[str]) -> Injected:
    return Injected(xml[:at] + payload + xml[at:], at, added)


def _text_insertion(payloads: list[bytes]) -> Callable[[bytes, Layout, random.Random], Injected]:
    def inject(xml: bytes, layout: Layout, rng: random.Random) -> Injected:
        run = _middle(word_runs(xml, layout), rng)
        at = rng.choice(word_starts(xml, run))
        payload = rng.choice(payloads)
        return _insert(xml, at, payload, added_words(payload))
    return inject


def added_words(payload: bytes) -> list[str]:
    """The words a repair may keep of the fault's text: read as Windows-1252 (a mended encoding) or
    as UTF-8 with the bad bytes dropped or replaced."""
    return (re.findall(r"\w+", payload.decode("cp1252", "replace"))
            + re.findall(r"\w+", payload.decode("utf-8", "replace")))


CONTROL_CHARACTERS = [b"\x01", b"\x0b", b"\x1f", b"\x01\x0b", b"\x0c\x1f", b"\x08\x1b\x02"]
AMPERSANDS = [b"Smith & Sons ", b"salt & pepper ", b"Q & A "]
LESS_THANS = [b"a < 3 ", b"x <5 ", b"if n < 10 then "]
LEGACY = [b"caf\xe9 ", b"\x805 ", b"na\xefve caf\xe9 ", b"Gr\xfc\xdfe "]  # Windows-1252: café, €5, ...


def _duplicate_attribute(xml: bytes, layout: Layout, rng: random.Random) -> Injected:
    """A start tag in the body given a second copy of its first attribute: another style's name for
    a style-name (when the part names another style), else the same value."""
    body = max(xml.find(layout.body), 0)
    tags = list(re.finditer(rb'<[\w:.-]+\s+([\w:.-]+)="([^"<]*)"', xml[body:]))
    m = _middle(tags, rng)
    name, value = m.group(1), m.group(2)
    if name.endswith(b"style-name"):
        others = sorted(set(re.findall(rb'\sstyle:name="([^"<&]*)"', xml)) - {value})
        if others:
            value = rng.choice(others)
    at = body + m.end()
    return Injected(xml[:at] + b" " + name + b'="' + value + b'"' + xml[at:], at)


def _mismatched_end_tag(xml: bytes, layout: Layout, rng: random.Random) -> Injected:
    """OpenDocument: `<text:span>a <text:a>b </text:span>c</text:a>` laid over the words of a run.
    Office Open XML, a formula (and a run too short for that): two adjacent end tags behind a run
    of text swapped, as in `<w:r><w:t>text</w:r></w:t>`; where no end tags adjoin, a stray end
    tag between two words."""
    runs = text_runs(xml, layout)
    if layout.family == "odf" and layout != FORMULA:
        long_runs = word_runs(xml, layout, 3)
        if long_runs:
            run = _middle(long_runs, rng)
            starts = word_starts(xml, run)
            k = rng.randrange(0, len(starts) - 2)
            p1, p2, p3 = starts[k:k + 3]
            link = b' xlink:type="simple" xlink:href="https://example.org/"' if b"xmlns:xlink=" in xml else b""
            head = xml[:p1] + b"<text:span>" + xml[p1:p2] + b"<text:a" + link + b">" + xml[p2:p3]
            return Injected(head + b"</text:span>" + xml[p3:run[1]] + b"</text:a>" + xml[run[1]:], len(head))
    swap = re.compile(rb"(</[\w:.-]+>)(</[\w:.-]+>)")
    spots = [(end, m) for _, end in runs if (m := swap.match(xml, end))]
    if spots:
        end, m = _middle(spots, rng)
        first, second = m.group(1), m.group(2)
        return Injected(xml[:end] + second + first + xml[end + len(first) + len(second):], end)
    # Nothing to swap (the end tags lie apart): a stray end tag between two words.
    at = rng.choice(word_starts(xml, _middle(word_runs(xml, layout), rng)))
    return _insert(xml, at, b"</text:span>" if layout.family == "odf" else b"</w:r>", [])


def _cut(xml: bytes, layout: Layout, rng: random.Random) -> Injected:
    at = int(len(xml) * rng.uniform(0.6, 0.9))
    while at > 0 and 0x80 <= xml[at] < 0xC0:
        at -= 1  # not inside a character: the cut is the only fault
    return Injected(xml[:at], at, cut=at)


def _styles_ampersand(xml: bytes, layout: Layout, rng: random.Random) -> Injected:
    """A raw `& ` in a value that only names a style (its display name) or, when the part has none,
    a control character at the start of a style's own name."""
    names = list(re.finditer(layout.name_values.encode(), xml))
    if names:
        m = _middle(names, rng)
        value_starts = [m.start(1)] + [m.start(1) + k for k in range(1, len(m.group(1))) if m.group(1)[k - 1:k] == b" "]
        return _insert(xml, rng.choice(value_starts), b"& ", [])
    m = _middle(list(re.finditer(rb'\s[\w:]*name="([^"<]*)"', xml)), rng)
    return _insert(xml, m.start(1), b"\x01", [])


# ---------------------------------------------------------------------------------------------
# The fault classes


@dataclass(frozen=True)
class Fault:
    name: str
    description: str  # one line for docs/RECOVERY.md
    target: str  # "text": the layout's text part, "styles": its styles part, "package": the whole file
    inject: Callable[[bytes, Layout, random.Random], Injected] | None = None
    mends: tuple[str, ...] = ()  # the fault keys a report's mend of it may carry

    @property
    def xml(self) -> bool:
        """A fault in a part's XML: LibreOffice names the part and a position, the report a mend."""
        return self.target != "package"


FAULTS = [
    Fault("control-character", "one to three C0 control characters (0x01, 0x0B, 0x1F, ...) inserted into text",
          "text", _text_insertion(CONTROL_CHARACTERS), ("forbidden-character",)),
    Fault("unescaped-ampersand", "a raw `&` and a space (\"Smith & Sons\") inserted into text", "text",
          _text_insertion(AMPERSANDS), ("unescaped-ampersand",)),
    Fault("unescaped-less-than", "a raw `<` and a space or digit (\"a < 3\") inserted into text", "text",
          _text_insertion(LESS_THANS), ("unescaped-less-than",)),
    Fault("duplicate-attribute", "a start tag given a second copy of its first attribute", "text",
          _duplicate_attribute, ("duplicate-attribute",)),
    Fault("invalid-utf8", "text written in Windows-1252 bytes (\"caf\\xE9\", \"\\x80 5\") inside the UTF-8 part",
          "text", _text_insertion(LEGACY), ("legacy-encoding",)),
    Fault("mismatched-end-tag", "a span and a link wrongly nested over words of a paragraph (Office Open XML:"
          " two end tags swapped)", "text", _mismatched_end_tag, ("mismatched-end-tag", "stray-end-tag")),
    Fault("cut-part", "the text part cut at 60-90 % of its length, the ZIP whole", "text", _cut, ("cut",)),
    Fault("styles-broken", "a raw `& ` in a style's display name in the styles part", "styles",
          _styles_ampersand, ("unescaped-ampersand", "forbidden-character")),
    Fault("text-mode-transfer", "the whole file with every LF byte written as CR LF (FTP in text mode)",
          "package"),
]
FAULT_BY_NAME = {f.name: f for f in FAULTS}
XML_FAULTS = [f for f in FAULTS if f.xml]


@dataclass
class Damaged:
    doc: str
    fault: Fault
    path: Path
    part: str | None  # the damaged part (None: the whole package)
    offset: int | None = None  # byte offset of the fault in the part
    added: list[str] = field(default_factory=list)
    cut_prefix: bytes | None = None  # cut-part: the bytes left of the part


def damage(src: Path, doc: str, doc_type: ot.DocType, fault: Fault, out: Path) -> Damaged:
    """The document damaged with the fault, written to `out`. The place is drawn from a generator
    seeded by the document's and the fault's names, so every run damages alike."""
    if fault.target == "package":
        out.write_bytes(src.read_bytes().replace(b"\n", b"\r\n"))
        return Damaged(doc, fault, out, None)
    layout = layout_for(src, doc_type)
    with zipfile.ZipFile(src) as z:
        names = {i.filename for i in z.infolist()}
    part = layout.find_text_part(names) if fault.target == "text" else layout.styles_part
    if part not in names:
        raise KeyError(part)
    xml = read_part(src, part)
    got = fault.inject(xml, layout, random.Random(f"{doc}/{fault.name}"))
    out.write_bytes(rewrite_package(src, part, got.data))
    return Damaged(doc, fault, out, part, got.offset, got.added, got.data if got.cut is not None else None)


# ---------------------------------------------------------------------------------------------
# A cut part closed, to learn which words lie before the cut


_TAG = re.compile(rb"<(/?)([\w:.-]+)[^<>]*?(/?)>|<!--.*?-->|<\?.*?\?>|<!\[CDATA\[.*?\]\]>", re.S)


def close_prefix(prefix: bytes, drop: tuple[bytes, ...] = ()) -> bytes:
    """The cut XML made well-formed the plain way: a tag or word cut in two dropped, an open
    element named in `drop` dropped with all it holds, every other open element closed. What
    LibreOffice then shows of it is what lies before the cut."""
    last_open, last_close = prefix.rfind(b"<"), prefix.rfind(b">")
    if last_open > last_close:
        prefix = prefix[:last_open]
    else:
        # The text behind the last tag loses its last word, which may be cut.
        tail_start = last_close + 1
        tail = prefix[tail_start:]
        space = max(tail.rfind(b" "), tail.rfind(b"\n"), tail.rfind(b"\t"))
        prefix = prefix[:tail_start + (space + 1 if space >= 0 else 0)]
    stack = []  # (name, where its start tag begins)
    for m in _TAG.finditer(prefix):
        if m.group(2) is None:
            continue  # comment, processing instruction, CDATA
        if m.group(1):
            if stack and stack[-1][0] == m.group(2):
                stack.pop()
        elif not m.group(3):
            stack.append((m.group(2), m.start()))
    for k, (name, start) in enumerate(stack):
        if name in drop:
            prefix, stack = prefix[:start], stack[:k]
            break
    return prefix + b"".join(b"</" + name + b">" for name, _ in reversed(stack))


# ---------------------------------------------------------------------------------------------
# Words

# Formulas beside office_types' four types: judged by their MathML export (tokens and annotation).
FORMULA_TYPE = ot.DocType("formula", "odf", "mml", "application/vnd.oasis.opendocument.formula", "mml", "mml")
TYPES = {t.key: t for t in ot.TYPES + [FORMULA_TYPE]}


_BINARY = re.compile(rb"<office:binary-data>.*?</office:binary-data>", re.S)
_TOKENS = re.compile(rb"<(?:\w+:)?(mi|mn|mo|mtext|ms)\b[^<>]*>([^<]*)</")


def words_of(t: ot.DocType, exported: bytes) -> list[str]:
    """The words of a type's export: of the text; of every text inside office:body but embedded
    pictures (a flat export carries an object's picture as base64 text, drawn anew on each load);
    of a formula, of its MathML tree's tokens (what LibreOffice shows; the StarMath annotation
    beside it is only the tree's source)."""
    if t == ot.TEXT:
        return re.findall(r"\w+", exported.decode("utf-8", "replace"))
    if t == FORMULA_TYPE:
        cut = exported.find(b"annotation")
        texts = [m.group(2) for m in _TOKENS.finditer(exported, 0, cut if cut >= 0 else len(exported))]
    else:
        start, end = exported.find(b"<office:body>"), exported.rfind(b"</office:body>")
        if start < 0 or end < start:
            return []
        texts = re.findall(rb">([^<]+)<", _BINARY.sub(b"><", exported[start:end + 1]))
    words = []
    for text in texts:
        words += re.findall(r"\w+", html.unescape(text.decode("utf-8", "replace")))
    return words


def keeps_every_word(reference: list[str], got: list[str], extra: int) -> bool:
    """Every word of the reference, in order, with at most `extra` words more in between."""
    if len(got) > len(reference) + extra:
        return False
    k = 0
    for word in got:
        if k < len(reference) and word == reference[k]:
            k += 1
    return k == len(reference)


def export_words(lo: h.LibreOffice, by_type: dict[str, list[Path]], outdir: Path,
                 per_call: int = h.LibreOffice.FILES_PER_CALL) -> dict[Path, list[str] | None]:
    """Each file exported by the application of its type: its words, or None when LibreOffice does
    not open it as that type. Each call's exports are read and deleted before the next (a
    spreadsheet with a column filled to the last row exports to hundreds of MiB)."""
    words = {}
    for key, files in by_type.items():
        t = TYPES[key]
        for i in range(0, len(files), per_call):
            done = lo.convert(files[i:i + per_call], t.export, outdir / key)
            for path, out in done.items():
                words[path] = words_of(t, out.read_bytes()) if out is not None else None
                if out is not None:
                    out.unlink()
    return words


# ---------------------------------------------------------------------------------------------
# LibreOffice's own report on a file


_SUB_DOCUMENT = re.compile(r"sub-document (\S+) at (\d+),(\d+)\s*\(row,col\)")
_STREAM = re.compile(r"Stream '([^']*)', Line (\d+), Column (\d+)")


def reported_position(message: str | None) -> tuple[str | None, int, int] | None:
    """(part, row, column) of LibreOffice's "Format error discovered in the file in sub-document
    content.xml at 2,9287(row,col)." (the ODF filters) or "..., Stream 'word/document.xml', Line 2,
    Column 5255 ..." (the Word filter; its stream name is empty for word/styles.xml), or None
    when the message names no position."""
    m = _SUB_DOCUMENT.search(message or "") or _STREAM.search(message or "")
    return (m.group(1) or None, int(m.group(2)), int(m.group(3))) if m else None


def _patch_pyuno_exceptions() -> None:
    """Python 3.11's BaseException.__init__ sets `args`, which pyuno's struct wrapper refuses
    ("AttributeError: args"), so no UNO exception (an interaction request is one) reaches Python.
    Let `args` through to the exception itself."""
    import uno
    plain = uno._uno_struct__setattr__

    def setattr_(self, name, value):
        if name == "args" and isinstance(self, BaseException):
            return BaseException.__setattr__(self, name, value)
        return plain(self, name, value)

    uno._uno_struct__setattr__ = setattr_


class _ReportingOffice(pd._Office):
    """soffice as protected_documents runs it (a private profile, a pipe of its own, a watchdog per
    job that kills its process group, stopped in the end). A job parses the damaged part with
    LibreOffice's XML parser and loads the file with a handler that records what LibreOffice tells
    it and says no to every question."""

    def start(self):
        import uno
        self.starts += 1
        pipe = f"obrenta-xml-{os.getpid()}-{self.starts}"
        self.proc = subprocess.Popen(
            [self.soffice, "-env:UserInstallation=" + self.profile.resolve().as_uri(), "--headless", "--invisible",
             "--norestore", "--nologo", "--nolockcheck", "--nodefault", f"--accept=pipe,name={pipe};urp;"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.pidfile.write_text(str(self.proc.pid))
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + h.safety_seconds(90)
        while True:
            try:
                self.ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                break
            except Exception:  # noqa: BLE001 -- not listening yet
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("soffice did not accept a connection")
                time.sleep(0.2)
        self.desktop = self._create("com.sun.star.frame.Desktop")
        # In soffice, beside the strings of the messages it resolves.
        self.strings = self._create("com.sun.star.task.InteractionRequestStringResolver")
        self.killed = False

    def _create(self, service: str, *args):
        smgr = self.ctx.ServiceManager
        if args:
            return smgr.createInstanceWithArgumentsAndContext(service, args, self.ctx)
        return smgr.createInstanceWithContext(service, self.ctx)

    def _do(self, job: dict) -> dict:
        result = {"parsed": self._parse(job["src"], job["part"]) if job.get("part") else None}
        result.update(self._load(job["src"]))
        return result

    def _parse(self, src: str, part: str) -> dict:
        """The part parsed by LibreOffice's own parser (com.sun.star.xml.sax.FastParser, over
        libxml2, which the ODF and Word imports use): where it gave up, or {} when it parsed."""
        import uno
        from com.sun.star.xml.sax import InputSource
        try:
            data = read_part(Path(src), part)
        except (KeyError, zipfile.BadZipFile, OSError) as e:
            return {"error": str(e)}
        parser = self._create("com.sun.star.xml.sax.FastParser")
        parser.setTokenHandler(self._create("com.sun.star.xml.sax.FastTokenHandler"))
        source = InputSource()
        source.aInputStream = self._create("com.sun.star.io.SequenceInputStream", uno.ByteSequence(data))
        source.sSystemId = part
        try:
            parser.parseStream(source)
        except Exception as e:  # noqa: BLE001 -- a SAXParseException is what we are after
            if self.killed or self.proc.poll() is not None:
                raise
            line, column = getattr(e, "LineNumber", None), getattr(e, "ColumnNumber", None)
            return {"line": line, "column": column, "message": str(getattr(e, "Message", e))[:300]}
        return {}

    def _load(self, src: str) -> dict:
        import uno
        import unohelper
        from com.sun.star.beans import PropertyValue
        from com.sun.star.task import XInteractionApprove, XInteractionHandler2, XInteractionRequest

        strings = self.strings

        class Approve(unohelper.Base, XInteractionApprove):
            def select(self):
                pass

        class Informational(unohelper.Base, XInteractionRequest):
            """A request as LibreOffice shows it: one continuation, nothing to choose."""

            def __init__(self, what):
                self.what = what

            def getRequest(self):
                return self.what

            def getContinuations(self):
                return (Approve(),)

        class Recorder(unohelper.Base, XInteractionHandler2):
            def __init__(self):
                self.seen = []

            def handleInteractionRequest(self, request):
                self.handle(request)
                return True

            def handle(self, request):
                record = {}
                self.seen.append(record)
                try:
                    what = request.getRequest()
                    record["request"] = getattr(what, "typeName", type(what).__name__)
                    if hasattr(what, "ErrCode"):
                        record["code"] = what.ErrCode
                    text = strings.getStringFromInformationalRequest(Informational(what))
                    record["message"] = text.Value if text.IsPresent else None
                except Exception as e:  # noqa: BLE001 -- recorded: the message stays unknown
                    record["error"] = f"{type(e).__name__}: {e}"[:300]
                # No to every question: LibreOffice must neither repair the file nor go on regardless.
                for wanted in ("XInteractionAbort", "XInteractionDisapprove"):
                    for c in request.getContinuations():
                        if any(t.typeName.endswith("." + wanted) for t in c.getTypes()):
                            c.select()
                            return

        recorder = Recorder()
        load = []
        for name, value in (("Hidden", True), ("ReadOnly", True), ("InteractionHandler", recorder)):
            p = PropertyValue()
            p.Name, p.Value = name, value
            load.append(p)
        try:
            doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(str(Path(src).resolve())), "_blank", 0,
                                                    tuple(load))
        except Exception as e:  # noqa: BLE001
            if self.killed or self.proc.poll() is not None:
                raise
            return {"status": "refused", "exception": f"{type(e).__name__}: {e}"[:300], "requests": recorder.seen}
        if doc is None:
            return {"status": "refused", "requests": recorder.seen}
        try:
            doc.close(True)
        except Exception:  # noqa: BLE001
            pass
        return {"status": "opened", "requests": recorder.seen}


def _strings_used(result: dict) -> int:
    """LibreOffice 7.4 numbers the errors that carry strings of their own (the part's name and the
    position) 1 to 31 in the error code's bits 26-30, but drops bit 30 when it resolves a code
    into its message: the 16th to 31st such error of a process read "sub-document $(ARG1) at
    $(ARG2)". The highest number this job's codes used."""
    return max([((r.get("code") or 0) & 0xFFFFFFFF) >> 26 & 31 for r in result.get("requests", [])] + [0])


def _unresolved(result: dict) -> bool:
    return any("$(ARG" in (r.get("message") or "") for r in result.get("requests", []))


def _worker(job_file: Path) -> int:
    _patch_pyuno_exceptions()
    spec = json.loads(job_file.read_text())
    office = _ReportingOffice(spec["soffice"], Path(spec["profile"]), Path(spec["pidfile"]))
    results = []
    try:
        for job in spec["jobs"]:
            result = office.run(job)
            if _unresolved(result):
                office.stop()  # a fresh soffice numbers its errors from 1 again
                result = office.run(job)
            if _strings_used(result) >= 15:
                office.stop()  # before the next error's strings become unreadable
            results.append(result)
    finally:
        office.stop()
        Path(spec["results"]).write_text(json.dumps(results))
    return 0


@dataclass
class LoadReport:
    status: str  # opened, refused, hung, crashed
    messages: list[str]  # what LibreOffice would have shown, in order
    parsed: dict | None  # LibreOffice's parser on the damaged part: {line, column, message}; {} parsed

    @property
    def opens(self) -> bool:
        return self.status == "opened"

    @property
    def position(self) -> tuple[str | None, int, int] | None:
        """The first (part, row, column) that LibreOffice's messages name."""
        for message in self.messages:
            pos = reported_position(message)
            if pos:
                return pos
        return None

    @property
    def parser_position(self) -> tuple[int, int] | None:
        if self.parsed and self.parsed.get("line") is not None:
            return self.parsed["line"], self.parsed["column"]
        return None


def load_reports(jobs: list[tuple[Path, str | None]], workdir: Path) -> dict[Path, LoadReport]:
    """Each file (with the part to parse, or None) through one soffice, restarted after a hang or
    crash: what LibreOffice's parser says of the part, whether the file opens, and what
    LibreOffice tells about it."""
    workdir.mkdir(parents=True, exist_ok=True)
    python = pd.uno_python()
    if python is None:
        raise h.LibreOfficeError("no Python with uno (install python3-uno)")
    spec = {"soffice": h.LibreOffice.find(), "profile": str(workdir / "uno-profile"),
            "pidfile": str(workdir / "load.soffice-pid"), "results": str(workdir / "load.results.json"),
            "jobs": [{"src": str(p), "part": part} for p, part in jobs]}
    job_file = workdir / "load.jobs.json"
    job_file.write_text(json.dumps(spec))
    results_file = Path(spec["results"])
    results_file.unlink(missing_ok=True)
    proc = subprocess.Popen([python, str(Path(__file__).resolve()), "--load-reports", str(job_file)],
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        proc.wait(timeout=h.safety_seconds(120) + 2 * pd.UNO_JOB_SECONDS * len(jobs))
    except subprocess.TimeoutExpired:
        pass
    finally:
        for pid in (proc.pid, pd._read_pid(Path(spec["pidfile"]))):
            if pid:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        proc.wait()
    if not results_file.exists():
        raise h.LibreOfficeError(f"the UNO worker ended with status {proc.returncode} and no results")
    results = json.loads(results_file.read_text())
    if len(results) != len(jobs):
        raise h.LibreOfficeError(f"the UNO worker did {len(results)} of {len(jobs)} files")
    return {p: LoadReport(r["status"], [q["message"] for q in r.get("requests", []) if q.get("message")],
                          r.get("parsed")) for (p, _), r in zip(jobs, results)}


# ---------------------------------------------------------------------------------------------
# The whole chain: documents, damage, repair, LibreOffice's verdicts


CORPUS = Path(__file__).resolve().parents[3] / "shared" / "corpus" / "foreign"

# LibreOffice 7.4 accepts XML damage in these: its Calc and Impress imports of Office Open XML read
# what parses, report nothing and open the file (measured: every class but text-mode-transfer in
# xl/sharedStrings.xml, xl/styles.xml, ppt/slides/slide1.xml and the slide master). Such a case
# proves nothing about a repair, so it is left out.
ACCEPTED_BY_LIBREOFFICE = {"xlsx", "pptx"}


def left_out(path: Path, fault: Fault) -> bool:
    return fault.xml and path.suffix.lower().lstrip(".") in ACCEPTED_BY_LIBREOFFICE


@dataclass
class Source:
    name: str  # unique over all sources: the stem of every file made from it
    path: Path
    type: ot.DocType
    origin: str  # "made" (by LibreOffice here), "ooxml" (converted by LibreOffice), "foreign"


def make_sources(lo: h.LibreOffice, workdir: Path, made: list[ot.OfficeDocument], formulas: list[h.Document],
                 ooxml: list[tuple[str, str]], foreign: list[str] | None, corpus: Path = CORPUS) -> list[Source]:
    """Genuine documents: `made` and `formulas` written by LibreOffice (one call per type), Office
    Open XML documents converted by LibreOffice from made ones (`ooxml`: (extension, name of the
    made document); one call per extension), and copies of the corpus's documents named in
    `foreign` (None: every one of a type judged here)."""
    types = {d.name: d.type for d in made}
    sources = [Source(name, o.path, types[name], "made") for name, o in ot.make_originals(lo, made, workdir).items()]
    if formulas:
        sources += [Source(name, o.path, FORMULA_TYPE, "made")
                    for name, o in h.make_originals(lo, formulas, workdir / "formulas").items()]
    by_name = {s.name: s for s in sources}
    for ext in dict.fromkeys(e for e, _ in ooxml):
        names = [n for e, n in ooxml if e == ext]
        done = lo.convert([by_name[n].path for n in names], ext, workdir / "ooxml-converted")
        for name in names:
            out = done[by_name[name].path]
            if out is None:
                raise h.LibreOfficeError(f"LibreOffice could not convert {name} to .{ext}")
            target = workdir / "originals" / f"{name}-{ext}.{ext}"
            shutil.move(out, target)
            sources.append(Source(target.stem, target, OOXML_KINDS[ext][0], "ooxml"))
    if not (corpus / "INDEX.tsv").is_file():
        return sources  # no corpus of other programs' documents beside this checkout
    with open(corpus / "INDEX.tsv", encoding="utf-8", newline="") as f:
        index = {row["name"]: row["type"] for row in csv.DictReader(f, delimiter="\t")}
    folder = workdir / "foreign"
    folder.mkdir(parents=True, exist_ok=True)
    for name in sorted(index) if foreign is None else foreign:
        if index[name] not in TYPES:
            continue
        shutil.copyfile(corpus / name, folder / name)
        sources.append(Source(Path(name).stem, folder / name, TYPES[index[name]], "foreign"))
    return sources


@dataclass
class Case:
    source: Source
    damaged: Damaged
    cut_reference: Path | None = None  # cut-part: the original with the cut part closed plainly
    outcome: h.RepairOutcome | None = None
    load: LoadReport | None = None
    damaged_words: list[str] | None = None  # None: LibreOffice does not open the damaged file
    reference: list[str] | None = None  # the words a repair must keep (None: unknown)
    got: list[str] | None = None  # the repair's words (None: not opened as its type)

    @property
    def fault(self) -> Fault:
        return self.damaged.fault

    @property
    def damaged_opens(self) -> bool:
        return self.damaged_words is not None or (self.load is not None and self.load.opens)

    @property
    def repaired_opens(self) -> bool:
        return self.got is not None

    @property
    def keeps_words(self) -> bool:
        if self.got is None or self.reference is None:
            return False
        if self.fault.name == "cut-part":
            # What a repair keeps beyond the plain close (a word cut in two, more of a formula) is no loss.
            return keeps_every_word(self.reference, self.got, len(self.got))
        return keeps_every_word(self.reference, self.got, 2 * len(self.damaged.added))

    @property
    def whole(self) -> bool:
        """The CLI says it saved the file with nothing lost (what exit status 0 means)."""
        detail = self.outcome.detail if self.outcome else {}
        return bool(detail.get("saved")) and detail.get("verdict") in ("repaired", "repaired-not-verified")

    @property
    def lo_position(self) -> tuple[int, int] | None:
        """Where LibreOffice places the fault: its message's row and column, or (where it shows
        the message only in a box that headless mode cancels) its parser's."""
        if self.load is None:
            return None
        pos = self.load.position
        return pos[1:] if pos else self.load.parser_position

    def mend_problem(self) -> str | None:
        """Why the report's mends do not match the fault (None: they do)."""
        detail = self.outcome.detail if self.outcome else {}
        mends = [m for m in detail.get("mends", []) if m.get("part") == self.damaged.part]
        if not mends:
            return f"no mend names {self.damaged.part} (mends: {detail.get('mends')})"
        first = mends[0]
        if (first.get("line"), first.get("column")) != self.lo_position:
            return (f"first mend of {self.damaged.part} at {first.get('line')},{first.get('column')}, LibreOffice"
                    f" says {self.lo_position}; the fault is at byte {self.damaged.offset} of the part")
        if first.get("fault") not in self.fault.mends:
            return f"first mend's fault {first.get('fault')!r}, not one of {self.fault.mends}"
        return None


def damage_sources(sources: list[Source], faults: list[Fault], outdir: Path,
                   leave: Callable[[Path, Fault], bool] = left_out) -> tuple[list[Case], list[tuple[str, str, str]]]:
    """Every source damaged with every fault that applies to it. Also (source, fault, why) for those
    that do not: a part the document does not have, no text to put the fault into, or a case
    LibreOffice accepts."""
    outdir.mkdir(parents=True, exist_ok=True)
    cases, not_applicable = [], []
    for src in sources:
        for fault in faults:
            if leave(src.path, fault):
                not_applicable.append((src.name, fault.name, "accepted by LibreOffice"))
                continue
            out = outdir / f"{src.name}--{fault.name}{src.path.suffix}"
            try:
                cases.append(Case(src, damage(src.path, src.name, src.type, fault, out)))
            except KeyError as e:
                not_applicable.append((src.name, fault.name, f"no part {e}"))
            except LookupError:
                not_applicable.append((src.name, fault.name, "no text for it"))
    return cases, not_applicable


_VOLATILE = re.compile(rb'table:formula="[^"]*\b(?:NOW|TODAY|RAND|RANDBETWEEN)\(')


def volatile(path: Path) -> bool:
    """A spreadsheet whose formulas read the clock or chance shows other values on every load."""
    try:
        return _VOLATILE.search(read_part(path, "content.xml")) is not None
    except (KeyError, zipfile.BadZipFile):
        return False


@dataclass
class Chain:
    sources: list[Source]
    cases: list[Case]
    not_applicable: list[tuple[str, str, str]]
    originals: dict[str, list[str] | None]  # words of each source as LibreOffice exports it
    unstable: list[str]  # sources whose words change from load to load (their word checks mean nothing)


def run_chain(lo: h.LibreOffice, cli: str, sources: list[Source], faults: list[Fault], workdir: Path,
              per_call: int = h.LibreOffice.FILES_PER_CALL, controls: bool = False,
              leave: Callable[[Path, Fault], bool] = left_out) -> Chain:
    """Damage, repair (deep repair, the default), then LibreOffice: one UNO worker loads every
    damaged file (and parses its damaged part), one set of export calls per type reads the
    originals (twice with `controls`), the damaged files, the cut references and the repairs."""
    cases, not_applicable = damage_sources(sources, faults, workdir / "damaged", leave)
    for c in cases:
        if c.damaged.cut_prefix is not None:
            c.cut_reference = workdir / "cut-reference" / f"cut-reference--{c.damaged.path.name}"
            c.cut_reference.parent.mkdir(parents=True, exist_ok=True)
            # A formula's cut annotation goes: LibreOffice would build the formula from its remains.
            drop = (b"annotation", b"math:annotation") if c.source.type == FORMULA_TYPE else ()
            c.cut_reference.write_bytes(rewrite_package(c.source.path, c.damaged.part,
                                                        close_prefix(c.damaged.cut_prefix, drop)))
    outcomes = h.CliRepairer(cli).repair([c.damaged.path for c in cases], workdir / "repaired")
    for c in cases:
        c.outcome = outcomes[c.damaged.path]
    reports = load_reports([(c.damaged.path, c.damaged.part) for c in cases], workdir / "uno")
    for c in cases:
        c.load = reports[c.damaged.path]

    by_type: dict[str, list[Path]] = {}
    control = {}
    for src in sources:
        files = by_type.setdefault(src.type.key, [])
        files.append(src.path)
        if controls:
            control[src.name] = workdir / "control" / f"control--{src.path.name}"
            control[src.name].parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(src.path, control[src.name])
            files.append(control[src.name])
    for c in cases:
        files = by_type[c.source.type.key]
        files.append(c.damaged.path)
        files += [p for p in (c.cut_reference, c.outcome.archive) if p is not None]
    words = export_words(lo, by_type, workdir / "exported", per_call)
    originals = {src.name: words[src.path] for src in sources}
    unstable = [src.name for src in sources if src.name in control
                and (words[control[src.name]] != originals[src.name] or volatile(src.path))]
    for c in cases:
        c.damaged_words = words[c.damaged.path]
        c.reference = words[c.cut_reference] if c.cut_reference else originals[c.source.name]
        c.got = words.get(c.outcome.archive) if c.outcome.archive else None
    return Chain(sources, cases, not_applicable, originals, unstable)


def pct(k: int, n: int) -> str:
    return f"{k}/{n} ({100 * k / n:.0f} %)" if n else "-"


def class_table(cases: list[Case], faults: list[Fault]) -> str:
    """Markdown, a row per fault class: how many cases, how many of the damaged files LibreOffice
    opens, how many repairs open as their own type and keep every word, how many repairs the CLI
    called whole that LibreOffice refuses, and how many reports mend the part at LibreOffice's
    position."""
    rows = ["| fault class | cases | damaged opens in LO | repaired opens as own type | keeps every word |"
            " exits 0 but refused | first mend at LO's position |", "|---|---|---|---|---|---|---|"]
    every = []
    for fault in faults:
        cs = [c for c in cases if c.fault.name == fault.name]
        if not cs:
            continue
        every += cs
        rows.append(class_row(fault.name, cs))
    rows.append(class_row("**all**", every))
    return "\n".join(rows)


def class_row(label: str, cs: list[Case]) -> str:
    """A row of class_table for the cases."""
    n = len(cs)
    xml = [c for c in cs if c.fault.xml]
    judged = [c for c in cs if c.reference is not None]  # words known to compare against
    mended = pct(sum(c.mend_problem() is None for c in xml), len(xml)) if xml else "-"
    refused = sum(c.whole and not c.repaired_opens for c in cs)
    return (f"| {label} | {n} | {pct(sum(c.damaged_opens for c in cs), n)} | {pct(sum(c.repaired_opens for c in cs), n)}"
            f" | {pct(sum(c.keeps_words for c in judged), len(judged))} | {refused} | {mended} |")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--load-reports":
        sys.exit(_worker(Path(sys.argv[2])))
    print("usage: xml_faults.py --load-reports FILE (the UNO worker; see test_xml_interop.py)", file=sys.stderr)
    sys.exit(2)
