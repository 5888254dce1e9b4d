"""Damage kinds for deep repair, and the streaming writers that rebuild a genuine document.

Each kind exercises one thing deep repair does (see docs/RECOVERY.md for the measured table):
entries whose local header is broken come back through their central-directory record, cut or
corrupt deflate streams yield their decodable prefix, a second archive appended behind the
first must not replace the first one's entries, a lost or broken manifest is rebuilt, and
archives written to a pipe (sizes only in data descriptors, ZIP64 descriptors, stored entries
with zero sizes) are read without their central directory.

Every kind is a function of the document (an `interop_harness.Original`) and a partner, a
different formula document (only the appended-archive kind uses it), and returns the damaged
bytes. A kind says whether the bytes of content.xml survive it: when they do, deep repair has to
give back the very formula; when content.xml was cut, the decodable part of its MathML.
"""

from __future__ import annotations

import io
import random
import re
import subprocess
import tempfile
import zipfile
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import interop_harness as h

# One formula of a middling size beside the harness's four: several lines, so that a cut in the
# middle of content.xml leaves a good part of its MathML tree.
EXTRA_DOCUMENTS = [
    h.Document("lines", starmath=" newline ".join(
        f"f_{k}(x) = sum from {{i=0}} to {k + 2} a_i x^i + {{%pi over {k + 2}}}" for k in range(6))),
]
DOCUMENTS = h.DOCUMENTS + EXTRA_DOCUMENTS

# ---------------------------------------------------------------------------------------------
# Byte surgery on one entry's data


def _span(o: h.Original, name: str) -> tuple[int, int]:
    _, start, end = o.entries[name]
    return start, end


def _at(o: h.Original, name: str, fraction: float) -> int:
    start, end = _span(o, name)
    return start + int((end - start) * fraction)


def zero_block(o: h.Original, name: str, size: int = 64) -> bytes:
    start, end = _span(o, name)
    at = max(start, (start + end - size) // 2)
    n = min(size, end - at)
    return o.data[:at] + bytes(n) + o.data[at + n:]


def flip_bits(o: h.Original, name: str) -> bytes:
    data = bytearray(o.data)
    for fraction, bit in ((0.3, 3), (0.5, 5), (0.7, 1)):
        data[_at(o, name, fraction)] ^= 1 << bit
    return bytes(data)


def overwrite(o: h.Original, name: str, fraction: float = 0.4, size: int = 16) -> bytes:
    at = _at(o, name, fraction)
    n = min(size, _span(o, name)[1] - at)
    return o.data[:at] + h._junk(n) + o.data[at + n:]


def break_signatures(o: h.Original, names: list[str]) -> bytes:
    data = bytearray(o.data)
    for name in names:
        header = o.entries[name][0]
        assert data[header:header + 4] == b"PK\x03\x04"
        data[header + 1] = ord("X")  # "PX\x03\x04": no longer a local header
    return bytes(data)


def zero_central_directory(o: h.Original, data: bytes) -> bytes:
    return data[:o.cd_offset] + bytes(len(data) - o.cd_offset)


def compressed_length_for(o: h.Original, name: str, wanted: int) -> int:
    """The fewest data bytes of the entry whose inflate yields at least `wanted` bytes."""
    start, end = _span(o, name)
    d = zlib.decompressobj(-15)
    produced = 0
    for k in range(start, end):
        produced += len(d.decompress(o.data[k:k + 1]))
        if produced >= wanted:
            return k + 1 - start
    return end - start


def content_xml(o: h.Original) -> bytes:
    with zipfile.ZipFile(o.path) as z:
        return z.read("content.xml")


def cut_in_annotation(o: h.Original) -> bytes:
    """Cut where the inflated prefix of content.xml ends halfway through the StarMath annotation."""
    xml = content_xml(o)
    m = re.search(rb"<annotation[^>]*>(.*?)</annotation>", xml, re.S)
    assert m, "LibreOffice writes the formula's StarMath text into content.xml"
    wanted = m.start(1) + max(1, (m.end(1) - m.start(1)) // 2)
    start, _ = _span(o, "content.xml")
    return o.data[:start + compressed_length_for(o, "content.xml", wanted)]


def append_partner(o: h.Original, partner: h.Original) -> bytes:
    return o.data + partner.data


# ---------------------------------------------------------------------------------------------
# Streaming writers: the document's entries, in their order, written to a stream that cannot
# seek, so that every size and CRC-32 lies only in a data descriptor behind the data.


class _Pipe:
    """A write-only stream: zipfile finds no tell()/seek() and writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def write(self, b) -> int:
        self.data += b
        return len(b)

    def flush(self):
        pass


def python_stream(o: h.Original, zip64: bool) -> bytes:
    """Python's zipfile on a non-seekable stream: every file entry, stored ones included, has zero
    sizes and CRC in its local header and a signed descriptor behind its data; with zip64 the
    header's sizes read 0xFFFFFFFF, a ZIP64 extra field holds zeros and the descriptor has 8-byte
    sizes."""
    pipe = _Pipe()
    with zipfile.ZipFile(o.path) as src, zipfile.ZipFile(pipe, "w") as out:
        for info in src.infolist():
            zi = zipfile.ZipInfo(info.filename, info.date_time)
            zi.compress_type = info.compress_type
            zi.external_attr = info.external_attr
            if info.is_dir():
                out.writestr(zi, b"")
                continue
            with out.open(zi, "w", force_zip64=zip64) as f:
                f.write(src.read(info))
    return bytes(pipe.data)


def infozip_stream(o: h.Original, zip64: bool) -> bytes:
    """Info-ZIP `zip -` writing to a pipe: deflated entries with a zero compressed size and CRC in
    the local header and a signed descriptor; with -fz the header's sizes read 0xFFFFFFFF, a ZIP64
    extra field holds the sizes, and every descriptor is a ZIP64 one."""
    with tempfile.TemporaryDirectory(prefix="obrenta-stream-") as tmp, zipfile.ZipFile(o.path) as src:
        src.extractall(tmp)
        names = [i.filename for i in src.infolist()]
        cmd = ["zip", "-X", "-q", "-n", ".png"] + (["-fz"] if zip64 else []) + ["-"] + names
        proc = subprocess.run(cmd, cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return proc.stdout


def without_central_directory(archive: bytes) -> bytes:
    """The archive cut where its central directory begins, just behind the last data descriptor:
    only headers, data and descriptors are left. (Info-ZIP's -fz to a pipe writes an end record
    that points nowhere, so the end record is no guide.)"""
    last_descriptor = archive.rfind(b"PK\x07\x08")
    start = archive.find(b"PK\x01\x02", last_descriptor)
    if last_descriptor < 0 or start < 0:
        raise ValueError("not a streamed archive")
    return archive[:start]


# ---------------------------------------------------------------------------------------------
# The damage kinds


@dataclass(frozen=True)
class DeepDamage:
    name: str
    description: str  # what was done to the file, one line for docs/RECOVERY.md
    apply: Callable[[h.Original, h.Original], bytes]
    content_survives: bool = True  # the bytes of content.xml are all still in the file
    content_cut: bool = False  # content.xml's data is cut off: its decodable prefix survives
    opens_damaged: bool = False  # LibreOffice opens the damaged file with its formula all the same
    exercises: str = ""  # what of deep repair the kind puts to the test
    corrected: bool = False  # deep repair must give back the damaged entry exactly


MANIFEST = "META-INF/manifest.xml"
THUMBNAIL = "Thumbnails/thumbnail.png"


DEEP_DAMAGES = [
    DeepDamage("cd-zeroed", "central directory and end record overwritten with zeros",
               lambda o, p: zero_central_directory(o, o.data),
               exercises="the local-header scan with sizes only in descriptors"),
    DeepDamage("cut-in-cd", "file cut in the middle of the central directory",
               lambda o, p: o.data[:o.cd_offset + o.cd_size // 2],
               exercises="the scan; a half central directory must not mislead"),
    DeepDamage("cut-in-content", "file cut in the middle of content.xml's compressed data",
               lambda o, p: o.cut_inside("content.xml"), content_survives=False, content_cut=True,
               exercises="partial salvage of a cut deflate stream, made well-formed; the manifest behind is lost"),
    DeepDamage("cut-in-annotation", "file cut where content.xml's StarMath annotation is half inflated",
               lambda o, p: cut_in_annotation(o), content_survives=False, content_cut=True,
               exercises="a cut annotation dropped so that the whole MathML tree gives the formula"),
    DeepDamage("cut-after-content", "file cut right behind content.xml's data: its descriptor and all after it lost",
               lambda o, p: o.data[:_span(o, "content.xml")[1]],
               exercises="a whole deflate stream without any CRC-32 left (unverifiable); manifest rebuilt"),
    DeepDamage("cut-in-manifest", "file cut inside META-INF/manifest.xml, the last entry",
               lambda o, p: o.cut_inside(MANIFEST), exercises="the manifest rebuilt from the files present"),
    DeepDamage("content-overwritten", "16 bytes of junk over content.xml's compressed data (at 40 %)",
               lambda o, p: overwrite(o, "content.xml"), content_survives=False,
               exercises="a corrupt deflate stream: CRC-32 check, then salvage or the empty formula"),
    DeepDamage("content-zeroed", "all of content.xml's compressed data zeroed",
               lambda o, p: o.zero_data("content.xml"), content_survives=False,
               exercises="content.xml lost: the empty formula"),
    DeepDamage("settings-block-zeroed", "64 bytes zeroed in the middle of settings.xml's data",
               lambda o, p: zero_block(o, "settings.xml"), exercises="CRC-32 check of a non-content entry"),
    DeepDamage("settings-bitflips", "three bits flipped in settings.xml's compressed data",
               lambda o, p: flip_bits(o, "settings.xml"), exercises="CRC-32 check of a non-content entry"),
    DeepDamage("thumbnail-bitflips", "three bits flipped in the stored thumbnail",
               lambda o, p: flip_bits(o, THUMBNAIL), opens_damaged=True,
               exercises="CRC-32 check of a stored entry (LibreOffice itself never reads the thumbnail)"),
    DeepDamage("manifest-bitflips", "three bits flipped in the manifest's compressed data",
               lambda o, p: flip_bits(o, MANIFEST), exercises="a manifest that fails its CRC-32 is rebuilt"),
    DeepDamage("manifest-zeroed", "all of the manifest's compressed data zeroed",
               lambda o, p: o.zero_data(MANIFEST), exercises="a lost manifest is rebuilt"),
    DeepDamage("mimetype-bitflips", "three bits flipped in the stored mimetype",
               lambda o, p: flip_bits(o, "mimetype"), exercises="mimetype restored, written first and stored"),
    DeepDamage("archive-appended", "a different formula document appended behind the file", append_partner,
               exercises="duplicate names: the first archive's entries win"),
    DeepDamage("sig-content", "local-header signature of content.xml broken",
               lambda o, p: break_signatures(o, ["content.xml"]),
               exercises="content.xml recovered through its central-directory record"),
    DeepDamage("sig-manifest", "local-header signature of the manifest broken",
               lambda o, p: break_signatures(o, [MANIFEST]),
               exercises="the manifest recovered through its central-directory record"),
    DeepDamage("sig-every-file", "local-header signature of every file entry broken",
               lambda o, p: break_signatures(o, [n for n in o.entries if not n.endswith("/")]),
               exercises="every entry recovered through the central directory"),
    DeepDamage("junk-prepended", "1 KiB of junk before the archive", lambda o, p: h._junk(1024) + o.data,
               exercises="the scan; central-directory offsets shifted by the junk"),
    DeepDamage("junk+sig-content", "1 KiB of junk before the archive and content.xml's signature broken",
               lambda o, p: h._junk(1024) + break_signatures(o, ["content.xml"]),
               exercises="central-directory recovery with the offsets shifted"),
    DeepDamage("sig-content+cd-zeroed", "content.xml's local-header signature broken and the central directory"
               " zeroed", lambda o, p: zero_central_directory(o, break_signatures(o, ["content.xml"])),
               exercises="content.xml's data intact, but no intact header or record points at it"),
    DeepDamage("stream-infozip", "rewritten by `zip -` to a pipe, central directory cut off",
               lambda o, p: without_central_directory(infozip_stream(o, zip64=False)),
               exercises="descriptors; local headers with a zero compressed size but the real uncompressed size"),
    DeepDamage("stream-infozip-zip64", "rewritten by `zip -fz -` to a pipe, central directory cut off",
               lambda o, p: without_central_directory(infozip_stream(o, zip64=True)),
               exercises="ZIP64 local headers (sizes in the extra field) and ZIP64 descriptors"),
    DeepDamage("stream-python", "rewritten by Python's zipfile to a pipe, central directory cut off",
               lambda o, p: without_central_directory(python_stream(o, zip64=False)),
               exercises="stored entries with zero sizes and a descriptor"),
    DeepDamage("stream-python-zip64", "rewritten by Python's zipfile to a pipe with ZIP64, central directory"
               " cut off", lambda o, p: without_central_directory(python_stream(o, zip64=True)),
               exercises="ZIP64 local headers with zero sizes, stored entries, ZIP64 descriptors"),
]


# Damage to the data itself: flipped bits, overwritten bursts, a zeroed sector (all at positions
# drawn from a generator seeded by the document and the kind, so every run damages alike), and a
# second document with pictures appended.


def _rng(o: h.Original, kind: str) -> random.Random:
    return random.Random(f"{o.path.name}/{kind}")


def flip_random_bits(o: h.Original, name: str, count: int, kind: str, within: int = 32) -> bytes:
    """`count` distinct bits of the entry's data flipped, all within `within` bytes of the first."""
    rng = _rng(o, kind)
    start, end = _span(o, name)
    first = rng.randrange(start * 8, end * 8)
    last = min(end * 8, first + within * 8)
    bits = {first}
    while len(bits) < count:
        bits.add(rng.randrange(max(start * 8, first - within * 8 + 1), last))
    data = bytearray(o.data)
    for bit in bits:
        data[bit // 8] ^= 1 << (bit % 8)
    return bytes(data)


def random_burst(o: h.Original, name: str, kind: str, size: int | None = None) -> bytes:
    """A burst of random bytes (6-32 unless `size` is given) at a random place of the entry's data,
    every byte changed."""
    rng = _rng(o, kind)
    start, end = _span(o, name)
    n = min(size or rng.randint(6, 32), end - start)
    at = rng.randrange(start, end - n + 1)
    junk = bytes((o.data[at + k] + rng.randint(1, 255)) % 256 for k in range(n))
    return o.data[:at] + junk + o.data[at + n:]


def zero_sector(o: h.Original, name: str) -> bytes:
    """The 512-byte sector of the file that holds the middle of the entry's data, zeroed."""
    at = (_at(o, name, 0.5) // 512) * 512
    n = min(512, len(o.data) - at)
    return o.data[:at] + bytes(n) + o.data[at + n:]


PICTURE = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000") + bytes(range(64))


def with_pictures(o: h.Original) -> bytes:
    """The document rewritten with two pictures added and listed in its manifest."""
    out = io.BytesIO()
    pictures = ["Pictures/10000000000000200000002000AB12CD.png", "Pictures/20000000000000200000002000EF34AB.png"]
    with zipfile.ZipFile(o.path) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            data = src.read(info)
            if info.filename == MANIFEST:
                listed = "".join(f' <manifest:file-entry manifest:full-path="{p}" manifest:media-type="image/png"/>\n'
                                 for p in pictures)
                data = data.replace(b"</manifest:manifest>", listed.encode() + b"</manifest:manifest>")
            dst.writestr(info, data)
        for k, p in enumerate(pictures):
            dst.writestr(zipfile.ZipInfo(p, (2026, 1, 1, 0, 0, 0)), PICTURE + bytes([k]))
    return out.getvalue()


def append_partner_with_pictures(o: h.Original, partner: h.Original) -> bytes:
    return o.data + with_pictures(partner)


DATA_DAMAGES = [
    DeepDamage("content-1-bit", "1 random bit flipped in content.xml's compressed data",
               lambda o, p: flip_random_bits(o, "content.xml", 1, "content-1-bit"), corrected=True,
               exercises="a flipped bit found and corrected against the CRC-32"),
    DeepDamage("settings-1-bit", "1 random bit flipped in settings.xml's compressed data",
               lambda o, p: flip_random_bits(o, "settings.xml", 1, "settings-1-bit"), corrected=True,
               exercises="a flipped bit found and corrected against the CRC-32"),
    DeepDamage("content-2-bits", "2 random bits within 32 bytes flipped in content.xml's compressed data",
               lambda o, p: flip_random_bits(o, "content.xml", 2, "content-2-bits"), corrected=True,
               exercises="a pair of flipped bits found and corrected against the CRC-32"),
    DeepDamage("settings-2-bits", "2 random bits within 32 bytes flipped in settings.xml's compressed data",
               lambda o, p: flip_random_bits(o, "settings.xml", 2, "settings-2-bits"), corrected=True,
               exercises="a pair of flipped bits found and corrected against the CRC-32"),
    DeepDamage("content-burst", "6-32 random bytes at a random place of content.xml's compressed data",
               lambda o, p: random_burst(o, "content.xml", "content-burst"), content_survives=False,
               exercises="decoding resumed behind the burst; a surviving StarMath annotation kept whole"),
    DeepDamage("content-12-bytes", "12 random bytes at a random place of content.xml's compressed data",
               lambda o, p: random_burst(o, "content.xml", "content-12-bytes", size=12), content_survives=False,
               exercises="decoding resumed behind 12 overwritten bytes; the tail put back across its unknown bytes"),
    DeepDamage("settings-burst", "6-32 random bytes at a random place of settings.xml's compressed data",
               lambda o, p: random_burst(o, "settings.xml", "settings-burst"),
               exercises="settings.xml resumed behind the burst or cut back, always well-formed"),
    DeepDamage("sector-zeroed", "the 512-byte sector holding the middle of content.xml's data zeroed",
               lambda o, p: zero_sector(o, "content.xml"), content_survives=False,
               exercises="a zeroed sector inside a stream (and whatever else the sector held)"),
    DeepDamage("appended-pictures", "a different formula document with two pictures appended behind the file",
               append_partner_with_pictures,
               exercises="the appended document's pictures stay out; the manifest lists exactly the files"),
]

# Every kind the deep-repair measurements and tests use.
ALL_DAMAGES = DEEP_DAMAGES + DATA_DAMAGES


def damage_all(originals: dict[str, h.Original], damages: list[DeepDamage],
               outdir: Path) -> dict[tuple[str, str], Path]:
    """Every document damaged every way; the partner of a document is the next one in order."""
    outdir.mkdir(parents=True, exist_ok=True)
    names = list(originals)
    made = {}
    for i, doc_name in enumerate(names):
        partner = originals[names[(i + 1) % len(names)]]
        for dmg in damages:
            path = outdir / f"{doc_name}--{dmg.name}.odf"
            path.write_bytes(dmg.apply(originals[doc_name], partner))
            made[(doc_name, dmg.name)] = path
    return made


# ---------------------------------------------------------------------------------------------
# Reading formulas


_TOKEN = re.compile(rb"<(m(?:i|n|o|text|s))\b[^>]*>([^<]*)</\1>")


def mathml_tokens(xml: bytes) -> list[tuple[bytes, bytes]]:
    """The token elements (mi, mn, mo, mtext, ms) with their text, in document order, that lie
    before any annotation: the part of a formula its MathML tree carries."""
    cut = xml.find(b"<annotation")
    if cut >= 0:
        xml = xml[:cut]
    return [(m.group(1), m.group(2).strip()) for m in _TOKEN.finditer(xml) if m.group(2).strip()]


def surviving_content(o: h.Original, damaged: bytes) -> bytes:
    """The longest prefix of the original content.xml that the damaged file's content.xml data
    still inflates to (up to a cut, or up to where damaged data makes the output go wrong)."""
    start, end = _span(o, "content.xml")
    d = zlib.decompressobj(-15)
    out = bytearray()
    for k in range(start, min(end, len(damaged))):
        try:
            out += d.decompress(damaged[k:k + 1])
        except zlib.error:
            break
    original = content_xml(o)
    n = 0
    while n < min(len(out), len(original)) and out[n] == original[n]:
        n += 1
    return bytes(out[:n])
