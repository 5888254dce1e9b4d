"""Interoperability harness: genuine formula documents from LibreOffice, damage, repair, and a
LibreOffice verdict on the result.

How LibreOffice is driven (measured with LibreOffice 7.4 on Debian 12):

* LibreOffice must be the full `libreoffice-math` package. The `libreoffice-math-nogui` variant
  leaves out the Math window's .ui files (share/config/soffice.cfg/modules/smath/ui/
  mathwindow.ui and the rest); even a headless load builds the Math view from them, so with
  the -nogui package every load of a formula, genuine or not, ends in "Error: source file could
  not be loaded". No filter name, --infilter, Python UNO or xvfb-run helps with that; installing
  `libreoffice-math` does (scripts/setup.sh).
* (a) A formula document is made from a MathML file: `soffice --convert-to odf:math8 f.mml`.
  The MathML carries the formula as StarMath text in `<annotation encoding="StarMath 5.0">`:
  LibreOffice rebuilds the formula from that text and ignores the placeholder tree beside it.
  Pure presentation MathML without an annotation works too (LibreOffice then writes the
  StarMath text itself).
* (b) A document's formula is exported with `soffice --convert-to mml f.odf` (filter
  "MathML XML (Math)"). Two exports of the same formula are byte for byte equal.
* Every run gets a profile of its own (`-env:UserInstallation=file://<private folder>`), so it
  never meets a running LibreOffice of the user, and a timeout after which its whole process
  group is killed. One call converts many files; a file it cannot load gets the line
  "Error: source file could not be loaded" and no output, and the call goes on with the next.
  One call takes at most about 244 files: the ones named after them are dropped without a word
  and with exit status 0, so `convert` hands LibreOffice at most 200 files per call.
* LibreOffice can repair a broken package on load (media descriptor property `RepairPackage`),
  but only when its interaction handler says yes to the repair question. `--convert-to` loads
  with Hidden, ReadOnly and Silent and without an interaction handler, so nobody says yes and
  `RepairPackage` stays false: a damaged package simply fails to load. The damaged inputs below
  prove it: LibreOffice refuses every one of them.

What the harness offers (the deep-repair measurements reuse it): `DOCUMENTS` (formulas),
`DAMAGES` (damage kinds with what the specified repair guarantees for each), `LibreOffice`
(make documents, export formulas), `make_originals`, `damage_all`, `CliRepairer`, `safety_seconds`, `evaluate`
and `summary_table`; for the test scripts `suite_workdir`, `release_workdir`, `calls_report`
and `suite_main`.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable
from xml.sax.saxutils import escape

# ---------------------------------------------------------------------------------------------
# Formulas


@dataclass(frozen=True)
class Document:
    name: str
    starmath: str | None = None  # the formula as StarMath text ...
    mathml: str | None = None  # ... or as presentation MathML (the <math> element's content)


def _big_formula() -> str:
    # Many lines, so that content.xml is tens of KiB and its deflate stream has many blocks.
    lines = []
    for k in range(40):
        lines.append(f"sum from {{i={k}}} to {{n_{k}}} i^{k} = int from 0 to %infinity e^{{-x^{k + 1}}} dx"
                     f" + left( matrix{{ a_{k} # b_{k * 7 % 13} ## c # %alpha_{k} }} right)"
                     f' - "line {k}" cdot %DELTA^{{{k % 5}}} over sqrt{{{k} + y}}')
    return " newline ".join(lines)


DOCUMENTS = [
    # One letter: content.xml is 194 bytes, just above the 191 bytes below which it is replaced.
    Document("tiny", starmath="x"),
    Document("quadratic", starmath="x = {-b +- sqrt{b^2 - 4ac}} over {2a}"),
    Document("mathml", mathml="<mrow><msup><mi>e</mi><mrow><mi>i</mi><mi>&#x3C0;</mi></mrow></msup>"
             "<mo>+</mo><mn>1</mn><mo>=</mo><mn>0</mn></mrow>"),
    Document("big", starmath=_big_formula()),
]


def mathml_source(doc: Document) -> str:
    head = '<?xml version="1.0" encoding="UTF-8"?>\n<math xmlns="http://www.w3.org/1998/Math/MathML" display="block">'
    if doc.starmath is not None:
        # The placeholder tree is ignored: LibreOffice builds the formula from the annotation.
        body = ('<semantics><mi>?</mi><annotation encoding="StarMath 5.0">' + escape(doc.starmath) +
                "</annotation></semantics>")
    else:
        body = doc.mathml
    return head + body + "</math>\n"


# ---------------------------------------------------------------------------------------------
# Time limits


def timeout_scale() -> float:
    """OBRENTA_TIMEOUT_SCALE, set by scripts/test.sh for the sanitized build (1 without it)."""
    try:
        return max(1.0, float(os.environ.get("OBRENTA_TIMEOUT_SCALE", "1")))
    except ValueError:
        return 1.0


def safety_seconds(seconds: float) -> float:
    """A time limit: a safety net against a hang, never the expected run time, so it is
    stretched for a slow build on a busy machine."""
    return seconds * timeout_scale()


# ---------------------------------------------------------------------------------------------
# LibreOffice


class LibreOfficeError(RuntimeError):
    pass


class LibreOffice:
    """Headless LibreOffice with a private profile; every call has a time limit."""

    # soffice silently ignores the files after the first 244 or so of one command line.
    FILES_PER_CALL = 200

    def __init__(self, soffice: str, profile_dir: Path, timeout: float = 240.0):
        self.soffice = soffice
        self.profile_dir = Path(profile_dir)
        self.timeout = safety_seconds(timeout)
        self.calls = []  # (seconds, number of files) per call, for the report
        self.crashes = []  # (file, exit status) of single-file calls that crashed

    @staticmethod
    def find() -> str | None:
        return os.environ.get("OBRENTA_SOFFICE") or shutil.which("soffice")

    def _run(self, args: list[str]) -> tuple[int | None, str]:
        self.profile_dir.mkdir(parents=True, exist_ok=True)
        cmd = [self.soffice, "-env:UserInstallation=" + self.profile_dir.resolve().as_uri(),
               "--headless", "--norestore", "--nologo", "--nolockcheck"] + args
        # A session of its own, so that a timeout can end soffice and its children together.
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=self.timeout)
            return proc.returncode, out.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, _ = proc.communicate()
            return None, out.decode("utf-8", "replace")

    def convert(self, inputs: list[Path], target: str, outdir: Path,
                infilter: str | None = None) -> dict[Path, Path | None]:
        """Converts each input into outdir (output named after the input's stem); maps every
        input to its output, or to None when LibreOffice could not load it. With `infilter`
        LibreOffice loads every input with that import filter only (without it, a file that no
        office filter takes is opened as plain text)."""
        outdir.mkdir(parents=True, exist_ok=True)
        stems = [p.stem for p in inputs]
        if len(set(stems)) != len(stems):
            raise ValueError("inputs converted together need distinct names")
        if len(inputs) > self.FILES_PER_CALL:
            done = {}
            for i in range(0, len(inputs), self.FILES_PER_CALL):
                done.update(self.convert(inputs[i:i + self.FILES_PER_CALL], target, outdir, infilter))
            return done
        expected = {p: outdir / (p.stem + "." + target.split(":")[0]) for p in inputs}
        for out in expected.values():
            if out.exists():
                out.unlink()
        start = time.monotonic()
        filters = [f"--infilter={infilter}"] if infilter else []
        rc, log = self._run(filters + ["--convert-to", target, "--outdir", str(outdir)] + [str(p) for p in inputs])
        self.calls.append((time.monotonic() - start, len(inputs)))
        done = {p: (o if o.exists() and o.stat().st_size > 0 else None) for p, o in expected.items()}
        if rc is None:
            raise LibreOfficeError(f"soffice did not finish within {self.timeout} s:\n{log}")
        if rc != 0:
            if len(inputs) == 1:
                # It crashed on this very file: that file did not open.
                self.crashes.append((inputs[0], rc))
                return done
            # The call ended abnormally on one of the files: the files after it were never
            # tried, so they are not "refused". Give each unconverted file a call of its own.
            for p in [p for p, o in done.items() if o is None]:
                done.update(self.convert([p], target, outdir, infilter))
        return done

    def make_documents(self, docs: list[Document], workdir: Path, outdir: Path) -> dict[str, Path]:
        """(a) Genuine formula documents, written by LibreOffice from MathML."""
        workdir.mkdir(parents=True, exist_ok=True)
        sources = []
        for doc in docs:
            src = workdir / (doc.name + ".mml")
            src.write_text(mathml_source(doc), encoding="utf-8")
            sources.append(src)
        made = self.convert(sources, "odf:math8", outdir)
        missing = [p.name for p, o in made.items() if o is None]
        if missing:
            raise LibreOfficeError("LibreOffice could not make formula documents from " + ", ".join(missing))
        return {doc.name: made[src] for doc, src in zip(docs, sources)}

    def export_formulas(self, documents: list[Path], outdir: Path) -> dict[Path, bytes | None]:
        """(b) The formula of each document as LibreOffice exports it (MathML), or None when
        LibreOffice does not open the document."""
        done = self.convert(documents, "mml", outdir)
        return {p: (o.read_bytes() if o else None) for p, o in done.items()}


# ---------------------------------------------------------------------------------------------
# Damage


@dataclass
class Original:
    """An intact document and where its parts lie."""
    path: Path
    data: bytes
    cd_offset: int
    cd_size: int
    entries: dict[str, tuple[int, int, int]]  # name -> (local header offset, data start, data end)

    @staticmethod
    def load(path: Path) -> "Original":
        data = path.read_bytes()
        eocd = data.rfind(b"PK\x05\x06")
        if eocd < 0:
            raise ValueError(f"{path}: no end of central directory")
        cd_size, cd_offset = struct.unpack("<II", data[eocd + 12:eocd + 20])
        entries = {}
        with zipfile.ZipFile(path) as z:
            if z.testzip() is not None:
                raise ValueError(f"{path}: not intact")
            for info in z.infolist():
                o = info.header_offset
                name_len, extra_len = struct.unpack("<HH", data[o + 26:o + 30])
                start = o + 30 + name_len + extra_len
                entries[info.filename] = (o, start, start + info.compress_size)
        return Original(path, data, cd_offset, cd_size, entries)

    def zero_data(self, name: str) -> bytes:
        _, start, end = self.entries[name]
        return self.data[:start] + bytes(end - start) + self.data[end:]

    def cut_inside(self, name: str) -> bytes:
        _, start, end = self.entries[name]
        return self.data[:(start + end) // 2]


def _junk(n: int) -> bytes:
    # Deterministic bytes without any "P", so the junk cannot hold a ZIP signature.
    out = bytearray()
    x = 0x2545F491
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        b = (x >> 16) & 0xFF
        if b != ord("P"):
            out.append(b)
    return bytes(out)


# What the specified (plain) repair guarantees for a damage kind.
FORMULA = "formula"  # the repaired file opens and keeps its formula
OPENS = "opens"  # the repaired file opens; the formula's bytes are gone
NOTHING = "nothing"  # known loss: the repaired file is a valid archive that LibreOffice refuses


@dataclass(frozen=True)
class Damage:
    name: str
    description: str
    apply: Callable[[Original], bytes]
    plain: str
    why: str = ""
    content_survives: bool = True  # the bytes of content.xml are still in the damaged file


DAMAGES = [
    Damage("cd-zeroed", "central directory and end record overwritten with zeros",
           lambda o: o.data[:o.cd_offset] + bytes(len(o.data) - o.cd_offset), FORMULA),
    Damage("cd-missing", "file cut where the central directory begins", lambda o: o.data[:o.cd_offset], FORMULA),
    Damage("cut-in-cd", "file cut in the middle of the central directory",
           lambda o: o.data[:o.cd_offset + o.cd_size // 2], FORMULA),
    Damage("junk-prepended", "1 KiB of junk before the archive", lambda o: _junk(1024) + o.data, FORMULA),
    Damage("settings-zeroed", "data of settings.xml zeroed", lambda o: o.zero_data("settings.xml"), FORMULA),
    Damage("meta-zeroed", "data of meta.xml zeroed", lambda o: o.zero_data("meta.xml"), FORMULA),
    Damage("content-zeroed", "data of content.xml zeroed", lambda o: o.zero_data("content.xml"), OPENS,
           "content.xml cannot be inflated, so it is left out and becomes the empty formula", False),
    Damage("cut-in-content", "file cut inside content.xml", lambda o: o.cut_inside("content.xml"), NOTHING,
           "content.xml's sizes are only in its lost data descriptor, so it is left out and becomes the empty"
           " formula; the manifest behind it is gone, and LibreOffice refuses a package without one", False),
    Damage("manifest-zeroed", "data of META-INF/manifest.xml zeroed", lambda o: o.zero_data("META-INF/manifest.xml"),
           NOTHING, "the manifest cannot be inflated and is left out; LibreOffice refuses a package without it"),
    Damage("cut-in-manifest", "file cut inside META-INF/manifest.xml, the last entry",
           lambda o: o.cut_inside("META-INF/manifest.xml"), NOTHING,
           "the manifest's sizes are only in its lost data descriptor, so it is left out;"
           " LibreOffice refuses a package without it"),
]


def damage_all(originals: dict[str, Original], damages: list[Damage], outdir: Path) -> dict[tuple[str, str], Path]:
    outdir.mkdir(parents=True, exist_ok=True)
    made = {}
    for doc_name, orig in originals.items():
        for dmg in damages:
            path = outdir / f"{doc_name}--{dmg.name}.odf"
            path.write_bytes(dmg.apply(orig))
            made[(doc_name, dmg.name)] = path
    return made


def make_originals(lo: LibreOffice, docs: list[Document], workdir: Path) -> dict[str, Original]:
    made = lo.make_documents(docs, workdir / "sources", workdir / "originals")
    return {name: Original.load(path) for name, path in made.items()}


# ---------------------------------------------------------------------------------------------
# Repair


@dataclass
class RepairOutcome:
    archive: Path | None  # the repaired file, None when the repairer wrote none
    detail: dict = field(default_factory=dict)  # what the repairer reported about the file


class CliRepairer:
    """obrenta-torvello-cli repair with its JSON report, a few files per run: one run of hundreds
    of files takes many minutes under the sanitizers, and a time limit per run stays a safety net
    only while each run is small."""

    name = "obrenta-torvello-cli"
    FILES_PER_CALL = 25

    def __init__(self, cli: str, extra_args: list[str] | None = None, timeout: float = 300.0):
        self.cli = cli
        self.extra_args = extra_args or []
        self.timeout = safety_seconds(timeout)  # per run
        self.exit_status = None  # of all runs together, as one run of every file would give it
        self.stderr = ""
        self.verdicts: list[str] = []  # the report's verdict per file, in its order

    def repair(self, damaged: list[Path], outdir: Path) -> dict[Path, RepairOutcome]:
        outdir.mkdir(parents=True, exist_ok=True)
        names = [p.name for p in damaged]
        if len(set(names)) != len(names):
            # Runs of their own would write the same TRAVIK_<name> over each other.
            raise ValueError("files repaired together need distinct names")
        statuses, errors, records = [], [], []
        for i in range(0, len(damaged), self.FILES_PER_CALL):
            part = damaged[i:i + self.FILES_PER_CALL]
            cmd = [self.cli, "repair"] + [str(p) for p in part] + ["--out", str(outdir), "--no-media", "--json"]
            proc = subprocess.run(cmd + self.extra_args, capture_output=True, timeout=self.timeout,
                                  stdin=subprocess.DEVNULL)
            statuses.append(proc.returncode)
            errors.append(proc.stderr.decode("utf-8", "replace"))
            try:
                records += json.loads(proc.stdout)["files"]
            except (ValueError, KeyError, TypeError) as e:
                raise RuntimeError(f"no JSON report from {' '.join(cmd)} (exit status {proc.returncode}):\n"
                                   + errors[-1][-4000:]) from e
        self.exit_status = combined_exit_status(statuses)
        self.stderr = "".join(errors)
        self.verdicts = [f.get("verdict", "") for f in records]
        by_path = {Path(f["path"]): f for f in records}
        out = {}
        for p in damaged:
            f = by_path.get(p, {})
            archive = Path(f["outputArchive"]) if f.get("saved") and f.get("outputArchive") else None
            out[p] = RepairOutcome(archive, f)
        return out

    def saved_everything_status(self) -> int:
        """The exit status of a run that saved every file: 3 when some were saved with losses."""
        return 3 if "repaired-with-losses" in self.verdicts else 0


def combined_exit_status(statuses: list[int]) -> int:
    """The exit status one run of all the files would have had, from those of its parts: 0 when
    every part saved everything with nothing lost, 3 when all saved but some with losses, else
    the first other status (1, 2, or a signal's)."""
    failed = [s for s in statuses if s not in (0, 3)]
    if failed:
        return failed[0]
    return 3 if 3 in statuses else 0


# ---------------------------------------------------------------------------------------------
# Verdicts


@dataclass
class CaseResult:
    document: str
    damage: Damage
    damaged_opens: bool
    repaired: RepairOutcome
    repaired_opens: bool
    formula_equal: bool


def evaluate(lo: LibreOffice, originals: dict[str, Original], damaged: dict[tuple[str, str], Path],
             repaired: dict[Path, RepairOutcome], damages: list[Damage],
             workdir: Path) -> tuple[dict[str, bytes], list[CaseResult]]:
    """One LibreOffice call exports the originals, the damaged files and the repaired files."""
    inputs = [o.path for o in originals.values()] + list(damaged.values())
    inputs += [r.archive for r in repaired.values() if r.archive is not None]
    exported = lo.export_formulas(inputs, workdir / "exported")
    reference = {}
    for name, orig in originals.items():
        mml = exported[orig.path]
        if mml is None:
            raise LibreOfficeError(f"LibreOffice does not open its own document {orig.path}")
        reference[name] = mml
    by_name = {d.name: d for d in damages}
    results = []
    for (doc_name, dmg_name), path in damaged.items():
        outcome = repaired[path]
        repaired_mml = exported.get(outcome.archive) if outcome.archive else None
        results.append(CaseResult(doc_name, by_name[dmg_name], exported[path] is not None, outcome,
                                  repaired_mml is not None, repaired_mml == reference[doc_name]))
    return reference, results


def starmath_annotation(mml: bytes) -> str | None:
    m = re.search(rb'<annotation encoding="StarMath 5.0">(.*?)</annotation>', mml, re.S)
    if not m:
        return None
    text = m.group(1).decode("utf-8")
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")


def summary_table(results: list[CaseResult], damages: list[Damage]) -> str:
    """Per damage kind: how many documents LibreOffice opens damaged and repaired, and how many
    keep their formula."""
    rows = [("damage", "opens damaged", "opens repaired", "formula equal", "plain repair guarantees")]
    for dmg in damages:
        rs = [r for r in results if r.damage.name == dmg.name]
        n = len(rs)
        rows.append((dmg.name, f"{sum(r.damaged_opens for r in rs)}/{n}", f"{sum(r.repaired_opens for r in rs)}/{n}",
                     f"{sum(r.formula_equal for r in rs)}/{n}",
                     {FORMULA: "opens, same formula", OPENS: "opens", NOTHING: "a valid archive"}[dmg.plain]))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for i, row in enumerate(rows):
        lines.append(" | ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
        if i == 0:
            lines.append("-+-".join("-" * w for w in widths))
    return "\n".join(lines)


def private_workdir(prefix: str = "obrenta-interop-") -> Path:
    return Path(tempfile.mkdtemp(prefix=prefix))


# ---------------------------------------------------------------------------------------------
# What every interop test script does around its tests


def suite_workdir(keep: str | None, prefix: str = "obrenta-interop-") -> Path:
    """`keep` emptied when given (it stays behind for a look), else a private folder."""
    if not keep:
        return private_workdir(prefix)
    workdir = Path(keep)
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    return workdir


def release_workdir(keep: str | None, workdir: Path) -> None:
    if not keep:
        shutil.rmtree(workdir, ignore_errors=True)


def calls_report(lo: LibreOffice) -> str:
    """The soffice calls made (seconds, files), then a line per file that soffice crashed on."""
    lines = ["LibreOffice calls (s, files): " + ", ".join(f"({s:.1f}, {n})" for s, n in lo.calls)]
    lines += [f"  LibreOffice crashed (exit status {status}) on {path.name}" for path, status in lo.crashes]
    return "\n".join(lines)


def suite_main(configure: Callable[[str, str | None], None], install_hint: str,
               skip_reason: Callable[[], str | None] | None = None) -> int:
    """Command line of a test script: `--cli PATH [--keep DIR] [unittest arguments]`. Hands the
    CLI's path and the kept folder to `configure`, then runs the script's tests. Without soffice
    the run fails, unless OBRENTA_WITH_OFFICE=0 said to go without it (exit status 77, skipped);
    `skip_reason` may name another missing piece, which skips too."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--keep", help="work in this folder and leave it behind")
    args, rest = parser.parse_known_args()
    configure(args.cli, args.keep)
    if LibreOffice.find() is None:
        if os.environ.get("OBRENTA_WITH_OFFICE") == "0":
            print("skipped: no soffice (OBRENTA_WITH_OFFICE=0)")
            return 77
        print(f"soffice not found: {install_hint}", file=sys.stderr)
        return 1
    reason = skip_reason() if skip_reason else None
    if reason:
        print(f"skipped: {reason}")
        return 77
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1
