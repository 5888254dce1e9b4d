#!/usr/bin/env python3
"""Writes the seed corpus of the scan + extract fuzz target into the folder given as argument.

Small damaged archives built in code: intact entries of each kind, data descriptors, odd and
hostile names, lying sizes, truncations and junk, so that fuzzing starts from inputs that reach
every branch of the scan and the extraction. Beside them, the genuine documents of other programs in
shared/corpus/foreign beside the repository, when that folder is there."""
import glob
import os
import shutil
import struct
import sys
import zlib


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def entry(name, content=b"", deflate=False, descriptor=False, method=None, csize=None, usize=None,
          data=None, extra=b""):
    """One local header with its data (and descriptor); overrides make it lie."""
    stored = data if data is not None else (raw_deflate(content) if deflate else content)
    m = method if method is not None else (8 if deflate else 0)
    crc = zlib.crc32(content)
    hc = 0 if descriptor else (len(stored) if csize is None else csize)
    hu = 0 if descriptor else (len(content) if usize is None else usize)
    out = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8 if descriptor else 0, m, 0, 0x5821,
                      0 if descriptor else crc, hc, hu, len(name), len(extra)) + name + extra + stored
    if descriptor:
        out += struct.pack("<IIII", 0x08074B50, crc, len(stored) if csize is None else csize,
                           len(content) if usize is None else usize)
    return out


def archive(*entries, central=True):
    """Entries (name, bytes) back to back, with a central directory when asked."""
    out, cd = b"", b""
    for name, blob in entries:
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0,
                          0, 0, 0, len(out)) + name
        out += blob
    if central:
        out += cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(cd), len(out), 0)
    return out


CONTENT = (b'<?xml version="1.0" encoding="UTF-8"?>\n<math:math xmlns:math="http://www.w3.org/1998/Math/MathML">'
           b"<math:semantics><math:mi>x</math:mi><math:mo>=</math:mo><math:mn>2</math:mn></math:semantics>"
           b"</math:math>")
TEXT = b"formula " * 40


def seeds():
    doc = archive(
        (b"mimetype", entry(b"mimetype", b"application/vnd.oasis.opendocument.formula")),
        (b"content.xml", entry(b"content.xml", CONTENT, deflate=True)),
        (b"META-INF/manifest.xml", entry(b"META-INF/manifest.xml", TEXT, deflate=True, descriptor=True)),
        (b"Pictures/a.png", entry(b"Pictures/a.png", bytes(range(256)))),
    )
    yield "empty", b""
    for n in (1, 2, 3):
        yield f"short{n}", b"PK\x03"[:n]
    yield "signatures", b"PK\x03\x04" * 16
    yield "intact", doc
    yield "no-central", doc[: doc.index(b"PK\x01\x02")]
    yield "junk-first", b"\x00PK\x03" + doc
    # Cut inside every field of the first header and its name, then at a few later points.
    for cut in list(range(4, 61)) + [len(doc) // 2, len(doc) - 30]:
        yield f"cut{cut}", doc[:cut]
    yield "names", archive(*[(n, entry(n, TEXT, deflate=True)) for n in (
        b"../up.xml", b"a/../../b.xml", b"/etc/x", b"\\x", b"C:\\x", b"a:b.xml", b"///", b"..\\w.xml",
        b"dir/", b"\x00hidden", b"caf\xc3\xa9.xml", b"x" * 300, b"same.xml", b"same.xml", b"same.xml/inner")])
    yield "lies", archive(
        (b"u.xml", entry(b"u.xml", TEXT, deflate=True, usize=0xFFFFFFFF)),
        (b"c.xml", entry(b"c.xml", TEXT, deflate=True, csize=5)),
        (b"s.bin", entry(b"s.bin", b"stored", usize=7)),
        (b"z.xml", entry(b"z.xml", b"", deflate=True, usize=10)),
        (b"notdeflate.xml", entry(b"notdeflate.xml", TEXT, method=8, usize=len(TEXT) + 1)),
        (b"e.xml", entry(b"e.xml", b"", data=b"\x03\x00")),
        (b"past.bin", entry(b"past.bin", b"tail", csize=0xFFFFFF00, usize=0xFFFFFF00)),
        central=False)
    yield "descriptor-never", entry(b"d.xml", TEXT, deflate=True, descriptor=True)[:-16] + b"PK\x07"
    yield "descriptor-lies", archive(
        (b"d.xml", entry(b"d.xml", TEXT, deflate=True, descriptor=True, csize=3, usize=0xFFFFFFFE)),
        (b"next.xml", entry(b"next.xml", CONTENT)))
    yield "long-name", entry(b"n" * 65535, TEXT)
    yield "extra", entry(b"x.xml", CONTENT, extra=b"UT\x05\x00\x01\x00\x00\x00\x00" + b"\xff" * 7)


# Genuine documents of other programs: the package layouts, orderings and descriptors of real files.
FOREIGN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus", "foreign")


def copy_foreign(folder):
    if not os.path.isdir(FOREIGN):
        print(f"make_seeds.py: no {os.path.normpath(FOREIGN)}, the seeds are the built ones only", file=sys.stderr)
        return
    for path in sorted(glob.glob(os.path.join(FOREIGN, "*.od*"))):
        # copyfile, not copy: the corpus is read-only and the seed folder is rewritten each run.
        shutil.copyfile(path, os.path.join(folder, "foreign-" + os.path.basename(path)))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    copy_foreign(folder)


if __name__ == "__main__":
    main()
