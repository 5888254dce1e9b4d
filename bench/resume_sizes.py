#!/usr/bin/env python3
"""Time and peak memory of decoding past damage, by size: text documents whose content.xml holds
real prose (the lines of /usr/share/common-licenses and the Debian changelogs under /usr/share/doc,
one paragraph each), deflated to 10 KB ... 3 MB, damaged in the middle of content.xml's data by
12 overwritten bytes or a zeroed 4 KiB sector, then

  resume   obrenta-bench-resume on content.xml's data alone (decoding past damage and the splice)
  repair   obrenta-torvello-cli repair on the whole document (deep repair)

each on one core (taskset -c 0), timed with /usr/bin/time (elapsed seconds, peak RSS). Prints a
Markdown table; the target is at most 2 s + 2 s per MiB of damaged deflate data.

Usage: bench/resume_sizes.py --build BUILD [--sizes 10,30,...] [--keep DIR]
(BUILD is a Release build with -DOBRENTA_BUILD_BENCH=ON.)
"""

from __future__ import annotations

import argparse
import glob
import gzip
import io
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path
from xml.sax.saxutils import escape

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
        '<office:automatic-styles><style:style style:name="P1" style:family="paragraph"/></office:automatic-styles>'
        '<office:body><office:text>')
FOOT = '</office:text></office:body></office:document-content>'
MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest '
            'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>')


def prose_lines():
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        try:
            yield from Path(path).read_text(errors="replace").splitlines()
        except (IsADirectoryError, OSError):
            pass
    for path in sorted(glob.glob("/usr/share/doc/*/changelog*.gz")):
        try:
            yield from gzip.decompress(Path(path).read_bytes()).decode("utf-8", "replace").splitlines()
        except (OSError, EOFError, zlib.error):
            pass


def content_of(deflated_kb: int, lines: list[str]) -> bytes:
    """content.xml whose deflated size (level 6) is about `deflated_kb` KB: the fewest lines that
    reach it, found by halving."""
    paragraphs = [f'<text:p text:style-name="P1">{escape(line)}</text:p>' for line in lines]

    def xml(n: int) -> bytes:
        return (HEAD + "".join(paragraphs[:n]) + FOOT).encode()

    low, high = 1, len(paragraphs)
    while low < high:
        mid = (low + high) // 2
        if len(zlib.compress(xml(mid), 6)) >= deflated_kb * 1000:
            high = mid
        else:
            low = mid + 1
    return xml(low)


def document(content: bytes) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("META-INF/manifest.xml", MANIFEST, zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", content, zipfile.ZIP_DEFLATED, compresslevel=6)
    return out.getvalue()


def content_data(doc: bytes) -> tuple[int, int]:
    with zipfile.ZipFile(io.BytesIO(doc)) as z:
        info = z.getinfo("content.xml")
    at = info.header_offset
    name_len = int.from_bytes(doc[at + 26:at + 28], "little")
    extra_len = int.from_bytes(doc[at + 28:at + 30], "little")
    return at + 30 + name_len + extra_len, info.compress_size


def damaged(doc: bytes, kind: str) -> bytes:
    start, size = content_data(doc)
    if kind == "12 bytes":
        at, junk = start + size // 2, bytes(random.Random(size).randrange(256) for _ in range(12))
    else:
        at = (start + size // 2) // 4096 * 4096
        junk = bytes(min(4096, start + size - at))
    return doc[:at] + junk + doc[at + len(junk):]


def timed(cmd: list[str]) -> tuple[float, int]:
    r = subprocess.run(["/usr/bin/time", "-f", "%e %M", "taskset", "-c", "0"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds, kib = r.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--sizes", default="10,30,100,300,1000,3000")
    ap.add_argument("--keep")
    args = ap.parse_args()
    build = Path(args.build)
    resume = build / "bench" / "obrenta-bench-resume"
    cli = build / "src" / "cli" / "obrenta-torvello-cli"
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="resume-sizes-"))
    work.mkdir(parents=True, exist_ok=True)
    print("| deflated | XML | damage | resume s | resume MiB | repair s | repair MiB | target s | resumed, tail kept |")
    print("|---|---|---|---|---|---|---|---|---|")
    sizes = [int(s) for s in args.sizes.split(",")]
    lines = []
    for line in prose_lines():
        lines.append(line)
        if len(lines) % 10000 == 0 and len(zlib.compress("\n".join(lines).encode(), 6)) > max(sizes) * 1300:
            break
    for kb in sizes:
        content = content_of(kb, lines)
        doc = document(content)
        _, csize = content_data(doc)
        for kind in ("12 bytes", "4 KiB sector"):
            bad = damaged(doc, kind)
            path = work / f"prose-{kb}k-{kind.replace(' ', '')}.odt"
            path.write_bytes(bad)
            start, size = content_data(doc)
            stream = work / "stream.bin"
            stream.write_bytes(bad[start:start + size])
            r = subprocess.run([str(resume), str(stream), str(len(content))], capture_output=True, text=True)
            fields = dict(kv.split("=") for kv in r.stdout.split())
            rs, rk = timed([str(resume), str(stream), str(len(content))])
            out = work / "out"
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            cs, ck = timed([str(cli), "repair", str(path), "--out", str(out), "--no-media"])
            target = 2 + 2 * csize / (1 << 20)
            print(f"| {csize / 1000:.0f} KB | {len(content) / 1e6:.2f} MB | {kind} | {rs:.2f} | {rk / 1024:.0f} "
                  f"| {cs:.2f} | {ck / 1024:.0f} | {target:.1f} | {fields.get('resumed')}, "
                  f"{fields.get('splicedTail')} B |", flush=True)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
