#!/usr/bin/env python3
"""Prints, as a Markdown table, how held-out password-protected documents whose keys were lost fare
(protected_documents.held_out_documents: documents none of the protected suite's tables is made
from). Each is cut off in the middle of its last entry (the manifest, which holds every part's salt
and vector) and in the middle of content.xml, repaired by the CLI without the password and with it
(--password-file), and opened by LibreOffice with the password: how many repairs open, how many
have a manifest that tells the truth (protected_documents.package_problems: every listed part there
and what it claims to be, every part listed), and how many the CLI says it saved. With --cli-before, the same for a second CLI (an earlier build).

Usage: measure_lost_keys.py --cli PATH/obrenta-torvello-cli [--cli-before PATH] [--keep DIR]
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
    parser.add_argument("--cli-before", help="an earlier build of the CLI, measured the same way")
    parser.add_argument("--keep", help="work in this folder and leave it behind")
    args = parser.parse_args()
    if h.LibreOffice.find() is None or pd.uno_python() is None:
        print("needs soffice and Python UNO (scripts/setup.sh)", file=sys.stderr)
        return 1
    started = time.monotonic()
    workdir = h.suite_workdir(args.keep, "obrenta-measure-lost-keys-")
    try:
        lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
        docs = pd.held_out_documents(lo, workdir)
        n = len(docs)
        for label, cli in (("before", args.cli_before), ("now", args.cli)):
            if cli is None:
                continue
            verdicts = pd.lost_keys_runs(cli, docs, workdir / label, pd.supports_password_file(cli))
            print(f"\n{label} ({cli}):\n")
            print(pd.lost_keys_table(verdicts, n))
            refused = sorted(f"{run}/{doc}/{kind}: {v.status}" for (run, doc, kind), (v, _) in verdicts.items()
                             if not v.opens)
            if refused:
                print("\nnot opened: " + "; ".join(refused))
            untrue = sorted({p for (run, _, _), (_, ps) in verdicts.items() if run != "plain" for p in ps})
            if untrue:
                print("\nuntrue manifests (deep runs), what they say: " + "; ".join(untrue[:12]))
        version = subprocess.run([h.LibreOffice.find(), "--version"], capture_output=True, text=True,
                                 timeout=120).stdout.strip()
        print(f"\n{n} documents ({', '.join(d.name for d, _ in docs)}); {version};"
              f" the whole run {time.monotonic() - started:.0f} s.")
    finally:
        h.release_workdir(args.keep, workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
