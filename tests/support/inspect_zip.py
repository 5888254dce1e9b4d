#!/usr/bin/env python3
"""Prints what an independent reader (Python's zipfile) sees in each archive given, as JSON."""
import hashlib
import json
import struct
import sys
import zipfile


def main(path):
    with zipfile.ZipFile(path) as z, open(path, "rb") as raw:
        bad = z.testzip()
        entries = []
        for info in z.infolist():
            raw.seek(info.header_offset)
            local = raw.read(30)
            (sig, needed, flag, method, mtime, mdate, crc, csize, usize, n, e) = struct.unpack("<IHHHHHIIIHH", local)
            raw.read(n)
            local_extra = raw.read(e)
            entries.append({
                "name_hex": raw_name(path, info),
                "method": info.compress_type,
                "flag": info.flag_bits,
                "local_flag": flag,
                "made_by": info.create_version | (info.create_system << 8),
                "needed": info.extract_version,
                "local_needed": needed,
                "crc": info.CRC,
                "size": info.file_size,
                "compressed_size": info.compress_size,
                "central_extra": info.extra.hex(),
                "local_extra": local_extra.hex(),
                "dos": (info.date_time[0], info.date_time[1], info.date_time[2],
                        info.date_time[3], info.date_time[4], info.date_time[5]),
                "data_hex": z.read(info).hex() if info.file_size <= 4096 else "",
                "data_sha256": hashlib.sha256(z.read(info)).hexdigest(),
            })
        print(json.dumps({"bad": bad, "entries": entries}))


def raw_name(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset + 26)
        n, = struct.unpack("<H", f.read(2))
        f.seek(info.header_offset + 30)
        return f.read(n).hex()


if __name__ == "__main__":
    # One line of JSON per archive; one that zipfile cannot read gives an empty object.
    for archive in sys.argv[1:]:
        try:
            main(archive)
        except Exception:  # whatever stops the reader, the next archive still gets its line
            print("{}")
