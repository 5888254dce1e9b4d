#!/usr/bin/env python3
"""The smallest files that show each known failure of deep repair (see test_deep_interop.py),
written into a folder and, with --cli, repaired with --deep to show what the report says against
what it should say. No LibreOffice needed.

Usage: known_failure_fixtures.py --out DIR [--cli PATH/obrenta-torvello-cli]
"""

from __future__ import annotations

import argparse
import io
import json
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

FORMULA = (b'<?xml version="1.0" encoding="UTF-8"?><math xmlns="http://www.w3.org/1998/Math/MathML">'
           b'<semantics><mrow>' + b"".join(b"<mi>a%d</mi><mo>+</mo>" % k for k in range(40)) +
           b'<mn>1</mn></mrow><annotation encoding="StarMath 5.0">a0 + a1</annotation></semantics></math>')


def infozip_pipe(files: dict[str, bytes], options: list[str]) -> bytes:
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in files.items():
            (Path(tmp) / name).write_bytes(data)
        return subprocess.run(["zip", "-X", "-q"] + options + ["-"] + list(files), cwd=tmp,
                              stdout=subprocess.PIPE, check=True).stdout


def deflated_zip(name: str, data: bytes) -> bytes:
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, data)
    return b.getvalue()


def infozip_stream() -> bytes:
    # Local header: flag 8, CRC 0, compressed size 0, uncompressed size 1010; central directory intact.
    return infozip_pipe({"content.xml": FORMULA}, [])


def zip64_stored() -> bytes:
    # Local header sizes 0xFFFFFFFF, ZIP64 extra with the sizes, a ZIP64 descriptor behind the data.
    return infozip_pipe({"t.png": b"PNGDATA-0123456789"}, ["-fz", "-0"])


def signature_without_cd() -> bytes:
    data = bytearray(deflated_zip("content.xml", FORMULA))
    data[1] = ord("X")  # "PX\x03\x04"
    return bytes(data[:data.find(b"PK\x01\x02")])


def corrupt_content() -> bytes:
    data = bytearray(deflated_zip("content.xml", FORMULA))
    start = 30 + len("content.xml")
    size = zipfile.ZipFile(io.BytesIO(bytes(data))).getinfo("content.xml").compress_size
    at = start + size * 8 // 10  # the first 35 mi tokens (a0..a34) inflate intact in front of it
    data[at:at + 4] = b"\xde\xad\xbe\xef"
    return bytes(data)


FIXTURES = {
    "infozip-stream.odf": (infozip_stream, "content.xml verified and kept",
                           "content.xml lost, the empty formula written"),
    "zip64-stored.odf": (zip64_stored, "t.png verified, 18 bytes",
                         "t.png partial, the descriptor and the central directory appended to it"),
    "signature-without-cd.odf": (signature_without_cd, "content.xml found (from its header, whose other"
                                 " fields are intact) and kept", "nothing found: extraction failed"),
    "corrupt-content.odf": (corrupt_content, "content.xml partial and salvaged with the intact tokens a0..a34",
                            "content.xml partial, the empty formula written"),
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--cli")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    for name, (make, should, did) in FIXTURES.items():
        path = args.out / name
        path.write_bytes(make())
        print(f"{path}\n  should: {should}\n  measured: {did}")
        if args.cli:
            with tempfile.TemporaryDirectory() as tmp:
                proc = subprocess.run([args.cli, "repair", str(path), "--out", tmp, "--no-media", "--deep", "--json"],
                                      capture_output=True)
                f = json.loads(proc.stdout)["files"][0]
                print(f"  now: contentXml {f.get('contentXml')}; " + ", ".join(
                    f"{e['path']} {e['status']}" for e in f.get("deep", {}).get("entries", [])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
