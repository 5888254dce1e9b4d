#!/usr/bin/env python3
"""Makes samples/damaged-formula.odf: a small formula document written the way office suites
stream it (data descriptors behind deflated entries), then damaged like an interrupted download
with a few stray bytes in front: the central directory is cut off halfway."""
import io
import struct
import sys
import zlib
import zipfile

CONTENT = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE math:math PUBLIC "-//OpenOffice.org//DTD Modified W3C MathML 1.01//EN" "math.dtd">
<math:math xmlns:math="http://www.w3.org/1998/Math/MathML" display="block">
 <math:semantics>
  <math:mrow>
   <math:mi>E</math:mi>
   <math:mo stretchy="false">=</math:mo>
   <math:mrow>
    <math:mi>m</math:mi>
    <math:mo stretchy="false">&#x2062;</math:mo>
    <math:msup>
     <math:mi>c</math:mi>
     <math:mn>2</math:mn>
    </math:msup>
   </math:mrow>
  </math:mrow>
  <math:annotation encoding="StarMath 5.0">E = m c^2</math:annotation>
 </math:semantics>
</math:math>"""

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.formula"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="settings.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Thumbnails/thumbnail.png" manifest:media-type="image/png"/>
</manifest:manifest>"""

META = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.2"><office:meta><meta:generator>Obrenta Torvello sample</meta:generator></office:meta></office:document-meta>"""

SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-settings xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"><office:settings/></office:document-settings>"""


def png(width, height):
    """A small picture: a pale page with a dark formula bar, as a thumbnail would show it."""
    rows = b""
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            ink = height // 3 < y < 2 * height // 3 and width // 5 < x < 4 * width // 5 and (x // 6) % 3 != 2
            row += bytes((40, 40, 60) if ink else (250, 250, 245))
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class Unseekable(io.RawIOBase):
    """Makes zipfile stream its entries with data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def main(out_path):
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w") as z:
        stamp = (2024, 5, 17, 10, 30, 0)
        z.writestr(zipfile.ZipInfo("mimetype", stamp), "application/vnd.oasis.opendocument.formula",
                   compress_type=zipfile.ZIP_STORED)
        for name, data in (("content.xml", CONTENT), ("settings.xml", SETTINGS), ("meta.xml", META),
                           ("Thumbnails/thumbnail.png", png(96, 64)), ("META-INF/manifest.xml", MANIFEST)):
            z.writestr(zipfile.ZipInfo(name, stamp), data, compress_type=zipfile.ZIP_DEFLATED)
    archive = bytes(sink.data)
    central = archive.rfind(b"PK\x01\x02", 0, archive.rfind(b"PK\x05\x06"))
    first_central = archive.find(b"PK\x01\x02")
    cut = first_central + (len(archive) - first_central) // 2
    damaged = b"\x00\x13junk!" + archive[:cut]
    with open(out_path, "wb") as f:
        f.write(damaged)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/damaged-formula.odf")
