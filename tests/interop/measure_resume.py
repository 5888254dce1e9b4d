#!/usr/bin/env python3
"""Measures decoding past damage on OpenDocument files we did not write: content.xml's deflated
data damaged in three ways (12 overwritten bytes, a burst of 6-12 random bytes, a zeroed 4 KiB
sector of the file inside the data), repaired with deep repair, and compared with the intact
content.xml by paragraph (every text:p and text:h, its whole text):

  kept      share of the intact paragraphs found, text for text, in the repaired content.xml
  possible  for a zeroed sector, the share of paragraphs that lie clear of the bytes the sector
            decoded to (what the sector leaves); kept / possible is reported beside it
  words     word similarity: words of the intact text matched in order in the repaired text

Cases are grouped by content.xml's size (under 20 KB, 20-200 KB, over 200 KB). With --open, the
repaired files are also opened in LibreOffice (converted to PDF) and the share that opens is given.

This is a measurement, not a test: nothing here is registered with CTest.

Usage: measure_resume.py --cli PATH/obrenta-torvello-cli DOC.odt... [--seeds N] [--open] [--keep DIR]
"""

from __future__ import annotations

import argparse
import difflib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from collections import Counter, defaultdict
from pathlib import Path
from xml.etree import ElementTree as ET

TEXT_NS = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
KINDS = ["overwritten-12", "burst-6-12", "sector-4k"]
BANDS = [(20_000, "< 20 KB"), (200_000, "20-200 KB"), (1 << 62, "> 200 KB")]


def content_span(data: bytes) -> tuple[int, int, int]:
    """(data offset, compressed size, method) of content.xml, from its local header."""
    at = data.find(b"PK\x03\x04" + b"\x14\x00")
    while at >= 0:
        method, = struct.unpack_from("<H", data, at + 8)
        csize, usize, nlen, xlen = struct.unpack_from("<IIHH", data, at + 18)
        name = data[at + 30:at + 30 + nlen]
        if name == b"content.xml":
            start = at + 30 + nlen + xlen
            if csize == 0:  # sizes behind the data: take them from the central directory
                with __import__("zipfile").ZipFile(__import__("io").BytesIO(data)) as z:
                    csize = z.getinfo("content.xml").compress_size
            return start, csize, method
        at = data.find(b"PK\x03\x04", at + 4)
    raise ValueError("no content.xml")


def paragraphs(xml: bytes) -> list[str]:
    try:
        root = ET.fromstring(xml)
    except ET.ParseError:
        return []
    out = []
    for el in root.iter():
        if el.tag in (f"{{{TEXT_NS}}}p", f"{{{TEXT_NS}}}h"):
            out.append("".join(el.itertext()))
    return out


def output_offset(compressed: bytes, upto: int) -> int:
    """Bytes decoded from the first `upto` bytes of a raw deflate stream."""
    d = zlib.decompressobj(-15)
    return len(d.decompress(compressed[:upto]))


def paragraph_spans(xml: bytes) -> list[tuple[int, int, str]]:
    """Byte spans of the paragraphs (outermost text:p/text:h), by a plain scan of the markup."""
    spans = []
    texts = paragraphs(xml)
    import re
    pat = re.compile(rb"<text:(p|h)[ >/]")
    i, k = 0, 0
    while k < len(texts):
        m = pat.search(xml, i)
        if not m:
            break
        close = xml.index(b">", m.start())
        if xml[close - 1:close] == b"/":
            end = close + 1
        else:
            depth, j = 0, m.start()
            tag = b"text:" + m.group(1)
            while True:
                o = xml.find(b"<" + tag, j)
                c = xml.find(b"</" + tag + b">", j)
                if 0 <= o < c and xml[o + len(tag) + 1:o + len(tag) + 2] in (b" ", b">", b"/"):
                    if xml[xml.index(b">", o) - 1:xml.index(b">", o)] != b"/":
                        depth += 1
                    j = o + 1
                    continue
                depth -= 1
                j = c + 1
                if depth == 0:
                    end = c + len(tag) + 3
                    break
        spans.append((m.start(), end, texts[k]))
        k += 1
        i = end
    return spans


def damage(data: bytes, kind: str, rng: random.Random) -> tuple[bytes, int, int] | None:
    start, csize, method = content_span(data)
    if method != 8 or csize < 64:
        return None
    if kind == "sector-4k":
        sectors = [s for s in range((start + 4095) // 4096 * 4096, start + csize - 4096 + 1, 4096)]
        if not sectors:
            return None
        at = rng.choice(sectors)
        n = 4096
        junk = bytes(n)
    else:
        n = 12 if kind == "overwritten-12" else rng.randint(6, 12)
        at = rng.randrange(start + 8, start + csize - n - 8)
        junk = bytes((data[at + k] + rng.randint(1, 255)) % 256 for k in range(n))
    return data[:at] + junk + data[at + n:], at - start, n


def words_kept(original: list[str], repaired: list[str]) -> float:
    a = " ".join(original).split()
    b = " ".join(repaired).split()
    if not a:
        return 1.0
    sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
    return sum(m.size for m in sm.get_matching_blocks()) / len(a)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--seeds", type=int, default=4)
    ap.add_argument("--open", action="store_true")
    ap.add_argument("--keep")
    ap.add_argument("docs", nargs="+")
    args = ap.parse_args()
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="measure-resume-"))
    (work / "damaged").mkdir(parents=True, exist_ok=True)
    cases = []  # (path, doc, kind, band, possible)
    originals = {}
    for doc in args.docs:
        data = Path(doc).read_bytes()
        import io
        import zipfile
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            content = z.read("content.xml")
        paras = paragraphs(content)
        if not paras:
            continue
        originals[doc] = (content, paras)
        band = next(name for limit, name in BANDS if len(content) < limit)
        start, csize, _ = content_span(data)
        compressed = data[start:start + csize]
        spans = None
        for kind in KINDS:
            for seed in range(args.seeds):
                rng = random.Random(f"{Path(doc).name}/{kind}/{seed}")
                made = damage(data, kind, rng)
                if made is None:
                    continue
                damaged, at, n = made
                possible = 1.0
                if kind == "sector-4k":
                    lo_, hi_ = output_offset(compressed, at), output_offset(compressed, at + n)
                    spans = spans if spans is not None else paragraph_spans(content)
                    clear = sum(1 for s, e, _ in spans if e <= lo_ or s >= hi_)
                    possible = clear / max(1, len(spans))
                path = work / "damaged" / f"{Path(doc).stem}--{kind}--{seed}{Path(doc).suffix}"
                path.write_bytes(damaged)
                cases.append((path, doc, kind, band, possible))
    out = work / "repaired"
    out.mkdir(exist_ok=True)
    results = defaultdict(list)
    foreign = defaultdict(list)  # documents written by other programs, all sizes
    opened_paths = []
    for path, doc, kind, band, possible in cases:
        subprocess.run([args.cli, "repair", str(path), "--out", str(out), "--no-media"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        repaired = out / ("TRAVIK_" + path.name)
        got = []
        if repaired.is_file():
            import zipfile
            try:
                with zipfile.ZipFile(repaired) as z:
                    got = paragraphs(z.read("content.xml"))
                opened_paths.append(repaired)
            except Exception:
                got = []
        _, paras = originals[doc]
        have = Counter(got)
        kept = sum(min(c, have[p]) for p, c in Counter(paras).items()) / len(paras)
        results[(kind, band)].append((kept, possible, words_kept(paras, got), path.name))
        if "/corpus/foreign/" in doc:
            foreign[kind].append((kept, possible, words_kept(paras, got), path.name))
    opens = {}
    if args.open and opened_paths:
        pdf = work / "pdf"
        pdf.mkdir(exist_ok=True)
        profile = work / "lo-profile"
        for k in range(0, len(opened_paths), 50):
            subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                            "pdf", "--outdir", str(pdf)] + [str(p) for p in opened_paths[k:k + 50]],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
        for p in opened_paths:
            opens[p.name[len("TRAVIK_"):]] = (pdf / (p.stem + ".pdf")).is_file()
    print("| damage | size band | cases | paragraphs kept | possible | kept of possible | words kept | opens |")
    print("|---|---|---|---|---|---|---|---|")
    for kind in KINDS:
        for _, band in BANDS:
            rows = results.get((kind, band))
            if not rows:
                continue
            n = len(rows)
            kept = sum(r[0] for r in rows) / n
            possible = sum(r[1] for r in rows) / n
            words = sum(r[2] for r in rows) / n
            rel = sum(min(1.0, r[0] / r[1]) if r[1] > 0 else 1.0 for r in rows) / n
            op = f"{sum(opens.get(r[3], False) for r in rows)}/{n}" if args.open else "-"
            print(f"| {kind} | {band} | {n} | {100 * kept:.1f} % | {100 * possible:.1f} % | {100 * rel:.1f} % "
                  f"| {100 * words:.1f} % | {op} |")
    print()
    print("Documents written by other programs (the corpus), all sizes:")
    print()
    print("| damage | cases | paragraphs kept | words kept (similarity) | opens |")
    print("|---|---|---|---|---|")
    for kind in KINDS:
        rows = foreign.get(kind)
        if not rows:
            continue
        n = len(rows)
        op = f"{sum(opens.get(r[3], False) for r in rows)}/{n}" if args.open else "-"
        print(f"| {kind} | {n} | {100 * sum(r[0] for r in rows) / n:.1f} % | {100 * sum(r[2] for r in rows) / n:.1f} % "
              f"| {op} |")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
