#!/usr/bin/env python3
"""Every room of src/ includes only its own headers and those of the rooms below it.

The CMake targets already link only downwards, but every room sees the whole src/ folder as its
include path, so a header of a higher room would still compile into a lower one. This check
reads the includes themselves. Usage: check_rooms.py SRC_DIR
"""

import re
import sys
from pathlib import Path

ENGINE = ["zipkit", "input", "workfolder", "packing", "recovery", "deep/deflate", "protection", "deep", "document"]

# Each room and the rooms it may include, besides its own.
MAY_USE = {
    "zipkit": [],
    "input": ["zipkit"],
    "workfolder": ["input", "zipkit"],
    "packing": ["workfolder", "input", "zipkit"],
    "recovery": ["workfolder", "input", "zipkit"],
    "deep/deflate": [],
    "protection": ["zipkit"],
    "deep": ["deep/deflate", "protection", "recovery", "workfolder", "input", "zipkit"],
    "document": ["deep", "deep/deflate", "protection", "recovery", "workfolder", "input", "zipkit"],
    "jobs": ENGINE,
    "cli": ["jobs"] + ENGINE,
    "msgbox": ["jobs"],
    "view": ["msgbox", "jobs"],
    "shell": ["view", "msgbox", "jobs"] + ENGINE,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+(?:/[a-z]+)*)/[A-Za-z0-9_]+\.h"', re.M)


def room_of(path: Path, src: Path) -> str:
    folder = path.parent.relative_to(src).as_posix()
    return folder


def main() -> int:
    src = Path(sys.argv[1])
    faults = []
    rooms_seen = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        room = room_of(path, src)
        if room == ".":
            continue
        rooms_seen.add(room)
        if room not in MAY_USE:
            faults.append(f"{path.relative_to(src)}: the room {room!r} is not in the table of rooms")
            continue
        allowed = {room, *MAY_USE[room]}
        for used in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if used not in allowed:
                faults.append(f"{path.relative_to(src)}: {room} includes a header of {used}")
    for fault in faults:
        print(fault)
    if not rooms_seen:
        print(f"no sources found under {src}")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
