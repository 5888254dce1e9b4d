#!/usr/bin/env python3
"""Makes a batch of damaged documents for the batch benchmark from the documents of a folder.

    bench/make_batch.py SOURCE_FOLDER OUT_FOLDER COUNT [SEED]

Each output is one of the source documents, chosen in turn, damaged in one of four seeded ways:
its central directory cut off, its end cut at a random point past the first third, a run of bytes
inside it overwritten with zeros, or junk put in front of it. The same arguments give the same
files. The source documents are only read.
"""
import os
import random
import sys


def damage(data: bytes, rng: random.Random) -> bytes:
    kind = rng.randrange(4)
    if kind == 0:
        first_cd = data.find(b"PK\x01\x02")
        return data[:first_cd] if first_cd > 0 else data[: len(data) * 9 // 10]
    if kind == 1:
        return data[: rng.randrange(len(data) // 3, len(data))]
    if kind == 2:
        start = rng.randrange(len(data) // 4, len(data) * 3 // 4)
        length = min(rng.randrange(16, 512), len(data) - start)
        return data[:start] + bytes(length) + data[start + length :]
    return bytes(rng.randrange(256) for _ in range(rng.randrange(64, 4096))) + data


def main() -> int:
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    source, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) == 5 else 1)
    docs = sorted(
        os.path.join(source, n)
        for n in os.listdir(source)
        if os.path.splitext(n)[1].lower() in (".odt", ".ods", ".odp", ".odg", ".odc", ".odf", ".docx", ".xlsx", ".pptx")
    )
    if not docs:
        print(f"no documents in {source}", file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        path = docs[i % len(docs)]
        with open(path, "rb") as f:
            data = f.read()
        base, ext = os.path.splitext(os.path.basename(path))
        with open(os.path.join(out, f"{i:04d}-{base}{ext}"), "wb") as f:
            f.write(damage(data, rng))
    return 0


if __name__ == "__main__":
    sys.exit(main())
