#!/usr/bin/env python3
"""Prints, as a Markdown table, how password-protected documents fare (protected_documents.py):
per damage kind, how many of the damaged files LibreOffice opens with the password, and for each
repair run (deep and plain without the password; with the right and a wrong one through
--password-file when the CLI has it) how many repairs open with the password, how many keep the
original's words exactly, the average fraction of words kept, and how many the CLI says it saved;
then, per document, the fraction of words each run keeps of the cut content.xml.

Usage: measure_protected.py --cli PATH/obrenta-torvello-cli [--keep DIR]
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import protected_documents as pd  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--keep", help="work in this folder and leave it behind")
    args = parser.parse_args()
    if h.LibreOffice.find() is None or pd.uno_python() is None:
        print("needs soffice and Python UNO (scripts/setup.sh)", file=sys.stderr)
        return 1
    started = time.monotonic()
    workdir = h.suite_workdir(args.keep, "obrenta-measure-protected-")
    try:
        chain = pd.run_chain(args.cli, workdir)
        version = subprocess.run([h.LibreOffice.find(), "--version"], capture_output=True, text=True,
                                 timeout=120).stdout.strip()
        print(pd.table(chain))
        print()
        print(pd.cut_fractions(chain))
        print(f"\n{len(pd.DOCS)} documents ({', '.join(d.name for d in pd.DOCS)}), {len(pd.DAMAGES)} damage kinds;"
              f" {version}; the whole run {time.monotonic() - started:.0f} s.")
        print("\nDamage kinds:\n")
        for dmg in pd.DAMAGES:
            print(f"- `{dmg.name}`: {dmg.description}")
    finally:
        h.release_workdir(args.keep, workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
