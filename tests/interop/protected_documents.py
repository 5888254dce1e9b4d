"""Password-protected documents: made by LibreOffice through Python UNO, damaged, repaired by the
CLI (which is not told the password unless a run says so), and opened again by LibreOffice with
the password.

What LibreOffice 7.4 writes when it stores with a password (measured here, see the test):

* every part but `mimetype` and `META-INF/manifest.xml` is encrypted, meta.xml and manifest.rdf
  included; the thumbnail is left out altogether. An encrypted part is STORED (method 0) with
  flag 0x0808 (UTF-8 names, data descriptor); its CRC-32 and sizes are those of the encrypted
  bytes. The manifest stays deflated and plain.
* each encrypted part's `manifest:file-entry` carries `manifest:size` (the plain size) and an
  `encryption-data` with checksum type sha256-1k, AES-256-CBC with a 16-byte IV of its own,
  a SHA-256 start key, and PBKDF2 with a salt of its own and 100000 iterations.
* LibreOffice 7.4 can no longer write Blowfish CFB packages, so `blowfish_package` builds one from
  a plain LibreOffice document with OpenSSL: raw deflate, Blowfish CFB64, 8-byte IV, a 16-byte
  PBKDF2-HMAC-SHA1 key (1024 iterations) from SHA1(password), checksum SHA1/1K.
* Loading with a wrong password or none, without an interaction handler, gives no document at
  once (loadComponentFromURL returns None): nothing prompts.

UNO needs the interpreter that python3-uno was built for, which need not be the one running the
tests: the UNO work runs in a worker process (`python3 protected_documents.py --uno-jobs FILE`)
under the first interpreter that can `import uno`. The worker starts one soffice with a private
profile and a pipe of its own, runs the jobs one by one with a watchdog that kills soffice's
process group when a job hangs (then starts it again), and always ends soffice in a finally block.
"""

from __future__ import annotations

import base64
import difflib
import hashlib
import itertools
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET
import zipfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable
from xml.sax.saxutils import escape

sys.path.insert(0, str(Path(__file__).resolve().parent))
import interop_harness as h  # noqa: E402
import office_types as ot  # noqa: E402

PASSWORD = "Kestrel-Quarz-4711"
WRONG_PASSWORD = "Heron-Basalt-0815"
MANIFEST = "META-INF/manifest.xml"
THUMBNAIL = "Thumbnails/thumbnail.png"
UNO_JOB_SECONDS = h.safety_seconds(120)  # a safety net against a hung load, not a measure of speed


# ---------------------------------------------------------------------------------------------
# The documents


# Prose. The other suites' documents repeat a short pattern of twenty words, which deflate shrinks
# to almost nothing after the first sentences: a cut at two thirds of such a content.xml leaves
# only its styles and first page, and no repair could keep more. Real prose compresses about 3:1
# and evenly, so the protected documents get a body of it: words drawn with Zipf frequencies from
# a few thousand made-up words, with recurring phrases as real text has, and sentences of varied
# length and punctuation. Fixed seeds keep every run the same.

_COMMON = ("the of and to a in is that for it as with was on be by this are or from at which not have an but "
           "they their its can has were one all been more when there will would so if into than other also some "
           "these who may only over such most after our any what about").split()


def _vocabulary(size: int = 3000, seed: int = 4711) -> list[str]:
    rng = random.Random(seed)
    onsets = "b c d f g h j k l m n p r s t v w y z br cr dr fr gr pl pr st tr ch sh th".split()
    vowels = "a e i o u ai ea ee ie oa ou".split()
    codas = ["", "", "", "", "n", "r", "s", "t", "l", "m", "nd", "nt", "st", "ck", "ng"]
    endings = ["", "", "", "", "s", "ed", "ing", "er", "ly", "tion", "ment", "al", "ness", "ous", "ive"]
    words, seen = list(_COMMON), set(_COMMON)
    while len(words) < size:
        word = "".join(rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas)
                       for _ in range(rng.choice((1, 1, 1, 2, 2, 2, 3)))) + rng.choice(endings)
        if len(word) > 1 and word not in seen:
            seen.add(word)
            words.append(word)
    return words


class Prose:
    """Sentences of made-up prose from a generator of its own (seeded)."""

    VOCABULARY = _vocabulary()
    _WORD_WEIGHTS = list(itertools.accumulate(1 / (r + 1) ** 1.1 for r in range(len(VOCABULARY))))

    def __init__(self, seed: int):
        self.rng = random.Random(seed)
        phrases = random.Random(99)
        self.phrases = [" ".join(phrases.choices(self.VOCABULARY, cum_weights=self._WORD_WEIGHTS,
                                                 k=phrases.choice((2, 2, 3, 3, 4)))) for _ in range(600)]
        self.phrase_weights = list(itertools.accumulate(1 / (r + 1) for r in range(len(self.phrases))))

    def words(self, n: int) -> str:
        """About n words, no capital and no full stop: a title or a cell's label."""
        rng, out = self.rng, []
        while sum(len(u.split()) for u in out) < n:
            if rng.random() < 0.45:
                out.append(rng.choices(self.phrases, cum_weights=self.phrase_weights)[0])
            else:
                out.append(rng.choices(self.VOCABULARY, cum_weights=self._WORD_WEIGHTS)[0])
            if rng.random() < 0.03:
                out[-1] = str(rng.randint(2, 2100))
            elif rng.random() < 0.07:
                out[-1] += rng.choice((",", ",", ",", ";", ":"))
        return " ".join(out).rstrip(",;:")

    def sentence(self) -> str:
        s = self.words(max(3, min(40, round(self.rng.gauss(16, 8)))))
        return s[0].upper() + s[1:] + self.rng.choice(".......?!")

    def paragraph(self, low: int, high: int) -> str:
        return " ".join(self.sentence() for _ in range(self.rng.randint(low, high)))

    def title(self) -> str:
        return self.words(self.rng.randint(3, 7)).rstrip(",;:").capitalize()


def _prose_text() -> str:
    prose, parts = Prose(1), []
    for chapter in range(1, 9):
        parts.append(f'<text:h text:outline-level="1">{chapter}. {escape(prose.title())}</text:h>')
        parts += [f"<text:p>{escape(prose.paragraph(2, 6))}</text:p>" for _ in range(prose.rng.randint(3, 6))]
        if chapter % 3 == 0:
            parts.append("<text:list>" + "".join(f"<text:list-item><text:p>{escape(prose.sentence())}</text:p>"
                                                 "</text:list-item>" for _ in range(4)) + "</text:list>")
    return "".join(parts)


def _prose_sheet() -> str:
    prose = Prose(2)
    rows = [["id", "item", "description", "amount", "share", "note"]]
    for k in range(1, 161):
        rows.append([k, prose.words(prose.rng.randint(1, 3)), prose.sentence(),
                     round(prose.rng.uniform(1, 5000), 2), round(prose.rng.random(), 4),
                     prose.sentence() if k % 3 == 0 else ""])
    return ot._sheet("Ledger", rows)


def _prose_frame(paragraphs: list[str], y: float, height: float) -> str:
    return (f'<draw:frame svg:x="2cm" svg:y="{y}cm" svg:width="22cm" svg:height="{height}cm"><draw:text-box>'
            + "".join(f"<text:p>{escape(p)}</text:p>" for p in paragraphs) + "</draw:text-box></draw:frame>")


def _prose_slides() -> str:
    prose = Prose(3)
    return "".join(f'<draw:page draw:name="slide{k}">' + _prose_frame([prose.title()], 1.0, 2.5)
                   + _prose_frame([prose.paragraph(4, 6)], 4.0, 12.0) + "</draw:page>" for k in range(1, 19))


def _prose_drawing() -> str:
    prose = Prose(4)
    return "".join(f'<draw:page draw:name="sheet{k}">'
                   + "".join(_prose_frame([prose.paragraph(2, 4)], 2.0 + 7.0 * b, 6.0) for b in range(3))
                   + "</draw:page>" for k in range(1, 11))


PROSE_DOCUMENTS = [
    ot.OfficeDocument("prose-letter", ot.TEXT, _prose_text()),
    ot.OfficeDocument("prose-ledger", ot.SPREADSHEET, _prose_sheet()),
    ot.OfficeDocument("prose-deck", ot.PRESENTATION, _prose_slides()),
    ot.OfficeDocument("prose-plan", ot.DRAWING, _prose_drawing()),
]


@dataclass(frozen=True)
class ProtectedDoc:
    name: str  # also the key of the tables
    extension: str
    filter: str  # LibreOffice's filter for storing (and for the plain copy that judges it)
    plain: str  # the plain original it is made from (PROSE_DOCUMENTS or the harness's formulas)
    cipher: str = "aes"  # "aes": stored by LibreOffice; "blowfish": built by blowfish_package

    @property
    def prose(self) -> bool:
        return any(d.name == self.plain for d in PROSE_DOCUMENTS)


DOCS = [
    ProtectedDoc("text", "odt", "writer8", "prose-letter"),
    ProtectedDoc("spreadsheet", "ods", "calc8", "prose-ledger"),
    ProtectedDoc("presentation", "odp", "impress8", "prose-deck"),
    ProtectedDoc("drawing", "odg", "draw8", "prose-plan"),
    ProtectedDoc("formula", "odf", "math8", "big"),
    ProtectedDoc("blowfish-text", "odt", "writer8", "prose-letter", cipher="blowfish"),
]


def make_plain_originals(lo: h.LibreOffice, workdir: Path) -> dict[str, Path]:
    """The plain documents the protected ones are made from, by the makers the other suites use."""
    wanted = {d.plain for d in DOCS}
    office = [d for d in PROSE_DOCUMENTS if d.name in wanted]
    formulas = [d for d in h.DOCUMENTS if d.name in wanted]
    made = {name: o.path for name, o in ot.make_originals(lo, office, workdir).items()}
    made.update({name: o.path for name, o in h.make_originals(lo, formulas, workdir).items()})
    return made


FILTERS = {"text": "writer8", "spreadsheet": "calc8", "presentation": "impress8", "drawing": "draw8"}


def held_out_documents(lo: h.LibreOffice, workdir: Path) -> list[tuple[ProtectedDoc, Path]]:
    """Protected documents that none of the suite's tables is made from: every document of the
    types suite (office_types.DOCUMENTS, pictures among them) and every formula but the suite's,
    stored by LibreOffice with the password, and two of them built as Blowfish packages."""
    office = ot.make_originals(lo, ot.DOCUMENTS, workdir / "held-out")
    formulas = h.make_originals(lo, [d for d in h.DOCUMENTS if d.name not in {x.plain for x in DOCS}],
                                workdir / "held-out")
    docs, plain = [], {}
    for d in ot.DOCUMENTS:
        docs.append(ProtectedDoc(d.name, d.type.extension, FILTERS[d.type.key], d.name))
        plain[d.name] = office[d.name].path
    for name, o in formulas.items():
        docs.append(ProtectedDoc(name, "odf", "math8", name))
        plain[name] = o.path
    for name in ("letter", "ledger"):
        base = next(d for d in docs if d.name == name)
        docs.append(ProtectedDoc(f"blowfish-{name}", base.extension, base.filter, name, cipher="blowfish"))
    out = workdir / "held-out" / "protected"
    out.mkdir(parents=True, exist_ok=True)
    paths = {d.name: out / f"{d.name}.{d.extension}" for d in docs}
    stores = [{"op": "store", "src": str(plain[d.plain]), "dst": str(paths[d.name]), "filter": d.filter,
               "password": None, "store_password": PASSWORD} for d in docs if d.cipher == "aes"]
    for job, result in zip(stores, run_uno_jobs(stores, workdir / "uno", "held-out-store")):
        if result["status"] != "opened" or not Path(job["dst"]).is_file():
            raise h.LibreOfficeError(f"LibreOffice did not store {job['dst']}: {result}")
    for d in docs:
        if d.cipher == "blowfish":
            blowfish_package(plain[d.plain], paths[d.name], PASSWORD)
    return [(d, paths[d.name]) for d in docs]


_MAGIC = {"png": b"\x89PNG\r\n\x1a\n", "jpg": b"\xff\xd8\xff", "jpeg": b"\xff\xd8\xff", "gif": b"GIF8"}


def package_problems(path: Path) -> list[str]:
    """What makes a package's manifest untrue, which LibreOffice 7.4 forgives when it loads through
    UNO but a stricter reader need not: a listed file that is not there, one the package holds but
    does not list, a part listed as plain XML that does not parse, a picture listed as plain without
    its format's magic number. Parts listed with encryption data are not looked into."""
    m = "{urn:oasis:names:tc:opendocument:xmlns:manifest:1.0}"
    problems = []
    with zipfile.ZipFile(path) as z:
        names = {n for n in z.namelist() if not n.endswith("/")}
        if MANIFEST not in names:
            return ["no manifest"]
        root = ET.fromstring(z.read(MANIFEST))
        listed = set()
        for entry in root.iter(m + "file-entry"):
            name = entry.get(m + "full-path")
            if name == "/" or name.endswith("/"):
                continue
            listed.add(name)
            if name not in names:
                problems.append(f"{name}: listed, not there")
                continue
            if entry.find(m + "encryption-data") is not None:
                continue
            extension = name.rsplit(".", 1)[-1].lower()
            if extension in ("xml", "rdf"):
                try:
                    ET.fromstring(z.read(name))
                except ET.ParseError:
                    problems.append(f"{name}: listed as plain XML, does not parse")
            elif extension in _MAGIC and not z.read(name).startswith(_MAGIC[extension]):
                problems.append(f"{name}: listed as a plain picture, is none")
        problems += [f"{n}: not listed" for n in sorted(names - listed - {"mimetype", MANIFEST})]
    return problems


def lost_keys_runs(cli: str, docs: list[tuple[ProtectedDoc, Path]], workdir: Path,
                   password_file: bool) -> dict[tuple[str, str, str], Verdict]:
    """Each document damaged in the LOST_KEYS_DAMAGES ways, repaired by the CLI without the password
    (deep and plain) and (with --password-file) with it, and opened by LibreOffice with the password: per
    (run, document, damage) whether it opened and whether the CLI said it saved it, and what
    package_problems finds in the repair."""
    damaged_dir = workdir / "lost-keys"
    damaged_dir.mkdir(parents=True, exist_ok=True)
    damaged = {}
    for d, path in docs:
        o = h.Original.load(path)
        for dmg in LOST_KEYS_DAMAGES:
            p = damaged_dir / f"{d.name}--{dmg.name}.{d.extension}"
            p.write_bytes(dmg.apply(o))
            damaged[(d.name, dmg.name)] = (d, p)
    runs = {"deep": [], "plain": ["--plain"]}
    if password_file:
        secret = workdir / "secret-lost-keys.txt"
        secret.write_text(PASSWORD, encoding="utf-8")
        runs["deep+password"] = ["--password-file", str(secret)]
    copies = workdir / "lost-keys-copies"
    copies.mkdir(parents=True, exist_ok=True)
    jobs, keys, claimed, problems = [], [], {}, {}
    for k, (run, extra) in enumerate(runs.items()):
        cli_run = run_cli(cli, [p for _, p in damaged.values()], workdir / "lost-keys-repaired" / f"run-{k}", extra)
        for (name, kind), (d, p) in damaged.items():
            claimed[(run, name, kind)] = bool(cli_run.files.get(p, {}).get("saved"))
            out = cli_run.output_of(p)
            if out is not None:
                problems[(run, name, kind)] = package_problems(out)
                keys.append((run, name, kind))
                jobs.append(_open_job(out, copies / f"{len(jobs)}.{d.extension}", d, PASSWORD))
    results = dict(zip(keys, run_uno_jobs(jobs, workdir / "uno", "lost-keys-open"))) if jobs else {}
    return {key: (Verdict(results[key]["status"] if key in results else "no output", claimed=claimed[key]),
                  problems.get(key, ["no output"])) for key in claimed}


def lost_keys_table(verdicts: dict[tuple[str, str, str], tuple[Verdict, list[str]]], n: int) -> str:
    order = ["deep", "plain", "deep+password"]
    runs = sorted({run for run, _, _ in verdicts}, key=lambda r: order.index(r) if r in order else len(order))
    rows = ["| damage | " + " | ".join(runs) + " |", "|" + "---|" * (len(runs) + 1)]
    for dmg in LOST_KEYS_DAMAGES:
        cells = []
        for run in runs:
            vs = [v for (r, _, kind), v in verdicts.items() if r == run and kind == dmg.name]
            cells.append(f"{sum(v.opens for v, _ in vs)}/{n} open, {sum(not p for _, p in vs)}/{n} with a true"
                         f" manifest; {sum(v.claimed for v, _ in vs)} saved")
        rows.append(f"| {dmg.name} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def picture_case(cli: str, workdir: Path, password_file: bool) -> dict[str, dict]:
    """The types suite's document with a picture, stored with the password and repaired intact by the
    CLI with its media copied: without the password, and with it. Per run: the media folder's files
    and bytes, the picture LibreOffice put in the package (its plain bytes), and the CLI's output."""
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "picture-profile")
    doc = next(d for d in ot.DOCUMENTS if d.name == "picture")
    plain = ot.make_originals(lo, [doc], workdir / "picture")[doc.name].path
    protected = workdir / "picture" / "protected-picture.odt"
    store = [{"op": "store", "src": str(plain), "dst": str(protected), "filter": "writer8", "password": None,
              "store_password": PASSWORD}]
    result = run_uno_jobs(store, workdir / "uno", "picture-store")[0]
    if result["status"] != "opened" or not protected.is_file():
        raise h.LibreOfficeError(f"LibreOffice did not store {protected}: {result}")
    with zipfile.ZipFile(plain) as z:
        pictures = {Path(n).name: z.read(n) for n in z.namelist() if n.startswith("Pictures/")}
    runs = {"none": []}
    if password_file:
        secret = workdir / "secret-picture.txt"
        secret.write_text(PASSWORD, encoding="utf-8")
        runs["password"] = ["--password-file", str(secret)]
    out = {}
    for run, extra in runs.items():
        outdir = workdir / "picture" / f"out-{run}"
        outdir.mkdir(parents=True, exist_ok=True)
        proc = subprocess.run([cli, "repair", str(protected), "--out", str(outdir)] + extra, capture_output=True,
                              timeout=h.safety_seconds(300), stdin=subprocess.DEVNULL)
        media = outdir / (protected.name + "_MediaContent")
        out[run] = {"pictures": pictures,
                    "media": {p.name: p.read_bytes() for p in media.iterdir()} if media.is_dir() else {},
                    "log": (proc.stdout + proc.stderr).decode("utf-8", "replace"), "status": proc.returncode}
    return out


# ---------------------------------------------------------------------------------------------
# Blowfish CFB packages, built with OpenSSL


def _blowfish_cfb(data: bytes, key: bytes, iv: bytes) -> bytes:
    # Blowfish lives in OpenSSL 3's legacy provider.
    proc = subprocess.run(["openssl", "enc", "-bf-cfb", "-K", key.hex(), "-iv", iv.hex(), "-nosalt",
                           "-provider", "legacy", "-provider", "default"],
                          input=data, capture_output=True, timeout=h.safety_seconds(60), check=True)
    return proc.stdout


def _encryption_data(checksum: bytes, iv: bytes, salt: bytes) -> str:
    b64 = lambda b: base64.b64encode(b).decode()  # noqa: E731
    return (f'<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="{b64(checksum)}">'
            f'<manifest:algorithm manifest:algorithm-name="Blowfish CFB" manifest:initialisation-vector="{b64(iv)}"/>'
            '<manifest:start-key-generation manifest:start-key-generation-name="SHA1" manifest:key-size="20"/>'
            '<manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="16"'
            f' manifest:iteration-count="1024" manifest:salt="{b64(salt)}"/></manifest:encryption-data>')


def blowfish_package(plain: Path, out: Path, password: str) -> None:
    """`plain` (a LibreOffice package) encrypted the old way; the thumbnail left out as LibreOffice
    does. Salts and IVs come from a generator seeded by the file name, so a run is repeatable."""
    rng = random.Random(out.name)
    start_key = hashlib.sha1(password.encode("utf-8")).digest()
    with zipfile.ZipFile(plain) as src:
        manifest = src.read(MANIFEST).decode("utf-8")
        parts = []  # (ZipInfo, bytes as written)
        for info in src.infolist():
            name = info.filename
            if name == THUMBNAIL or name == MANIFEST:
                continue
            data = src.read(info)
            if name == "mimetype" or name.endswith("/"):
                parts.append((zipfile.ZipInfo(name, info.date_time), data))
                continue
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            deflated = packer.compress(data) + packer.flush()
            salt, iv = rng.randbytes(16), rng.randbytes(8)
            key = hashlib.pbkdf2_hmac("sha1", start_key, salt, 1024, 16)
            parts.append((zipfile.ZipInfo(name, info.date_time), _blowfish_cfb(deflated, key, iv)))
            entry = re.search(r'<manifest:file-entry manifest:full-path="' + re.escape(name) + r'"[^>]*?/>', manifest)
            if entry is None:
                raise ValueError(f"{plain}: {name} not in the manifest")
            opened = entry.group(0)[:-2] + f' manifest:size="{len(data)}">'
            manifest = manifest.replace(entry.group(0), opened + _encryption_data(
                hashlib.sha1(deflated[:1024]).digest(), iv, salt) + "</manifest:file-entry>")
        manifest = re.sub(r'\s*<manifest:file-entry manifest:full-path="Thumbnails/[^"]*"[^>]*/>', "", manifest)
    with zipfile.ZipFile(out, "w") as dst:
        for info, data in parts:
            dst.writestr(info, data, zipfile.ZIP_STORED)
        dst.writestr(zipfile.ZipInfo(MANIFEST, (2026, 1, 1, 0, 0, 0)), manifest.encode("utf-8"), zipfile.ZIP_DEFLATED)


def encrypted_parts(path: Path) -> dict[str, dict[str, str]]:
    """Per part with encryption data in the manifest: the algorithm, checksum type, start key and
    key derivation names (and iteration count)."""
    m = "{urn:oasis:names:tc:opendocument:xmlns:manifest:1.0}"
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read(MANIFEST))
    out = {}
    for entry in root.iter(m + "file-entry"):
        enc = entry.find(m + "encryption-data")
        if enc is None:
            continue
        start = enc.find(m + "start-key-generation")
        out[entry.get(m + "full-path")] = {
            "checksum": enc.get(m + "checksum-type"),
            "algorithm": enc.find(m + "algorithm").get(m + "algorithm-name"),
            "start-key": start.get(m + "start-key-generation-name") if start is not None else "SHA1",
            "derivation": enc.find(m + "key-derivation").get(m + "key-derivation-name"),
            "iterations": enc.find(m + "key-derivation").get(m + "iteration-count"),
        }
    return out


# ---------------------------------------------------------------------------------------------
# The UNO worker (runs under an interpreter with python3-uno)


class _Office:
    def __init__(self, soffice: str, profile: Path, pidfile: Path):
        self.soffice, self.profile, self.pidfile = soffice, profile, pidfile
        self.proc = None
        self.desktop = None
        self.killed = False
        self.starts = 0

    def start(self):
        import uno  # only here: the test's own interpreter may not have it
        self.starts += 1
        pipe = f"obrenta-protected-{os.getpid()}-{self.starts}"
        self.proc = subprocess.Popen(
            [self.soffice, "-env:UserInstallation=" + self.profile.resolve().as_uri(), "--headless", "--invisible",
             "--norestore", "--nologo", "--nolockcheck", "--nodefault", f"--accept=pipe,name={pipe};urp;"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        # The test's process kills this group too if the worker itself has to be killed.
        self.pidfile.write_text(str(self.proc.pid))
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + h.safety_seconds(90)
        while True:
            try:
                ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                break
            except Exception:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("soffice did not accept a connection")
                time.sleep(0.2)
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        self.killed = False

    def kill(self):
        self.killed = True
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def stop(self):
        if self.proc is None:
            return
        try:
            if self.desktop is not None and not self.killed:
                self.desktop.terminate()
            self.proc.wait(timeout=h.safety_seconds(20))
        except Exception:
            pass
        finally:
            self.kill()
            self.proc.wait()
            self.proc = self.desktop = None

    def run(self, job: dict) -> dict:
        if self.proc is None or self.proc.poll() is not None:
            self.stop()
            self.start()
        watchdog = threading.Timer(UNO_JOB_SECONDS, self.kill)
        watchdog.start()
        began = time.monotonic()
        try:
            result = self._do(job)
        except Exception as e:  # noqa: BLE001 -- a dead soffice raises whatever the bridge has
            result = {"status": "hung" if self.killed else "crashed", "message": f"{type(e).__name__}: {e}"[:300]}
        finally:
            watchdog.cancel()
        result["seconds"] = round(time.monotonic() - began, 2)
        if self.killed or self.proc.poll() is not None:
            self.stop()
        return result

    def _do(self, job: dict) -> dict:
        import uno
        from com.sun.star.beans import PropertyValue

        def props(**kw):
            out = []
            for k, v in kw.items():
                p = PropertyValue()
                p.Name, p.Value = k, v
                out.append(p)
            return tuple(out)

        load = {"Hidden": True}
        if job["op"] == "open":
            load["ReadOnly"] = True
        if job.get("password") is not None:
            load["Password"] = job["password"]
        # No InteractionHandler: a missing or wrong password must give no document, never a prompt.
        try:
            doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(str(Path(job["src"]).resolve())),
                                                    "_blank", 0, props(**load))
        except Exception as e:  # noqa: BLE001
            if self.killed or self.proc.poll() is not None:
                raise
            return {"status": "refused", "message": f"{type(e).__name__}: {e}"[:300]}
        if doc is None:
            return {"status": "refused", "message": "no document"}
        try:
            store = {"FilterName": job["filter"]}
            if job["op"] == "store" and job.get("store_password"):
                store["Password"] = job["store_password"]
            try:
                doc.storeToURL(uno.systemPathToFileUrl(str(Path(job["dst"]).resolve())), props(**store))
            except Exception as e:  # noqa: BLE001
                if self.killed or self.proc.poll() is not None:
                    raise
                # Opened, but not as a document that this type's filter can store.
                return {"status": "other-type", "message": f"{type(e).__name__}: {e}"[:300]}
            return {"status": "opened"}
        finally:
            try:
                doc.close(True)
            except Exception:  # noqa: BLE001
                try:
                    doc.dispose()
                except Exception:  # noqa: BLE001
                    pass


def _worker(job_file: Path) -> int:
    spec = json.loads(job_file.read_text())
    office = _Office(spec["soffice"], Path(spec["profile"]), Path(spec["pidfile"]))
    results = []
    try:
        for job in spec["jobs"]:
            results.append(office.run(job))
    finally:
        office.stop()
        Path(spec["results"]).write_text(json.dumps(results))
    return 0


def uno_python() -> str | None:
    """An interpreter that can `import uno`: OBRENTA_UNO_PYTHON, this one, or the system's."""
    for candidate in (os.environ.get("OBRENTA_UNO_PYTHON"), sys.executable, "/usr/bin/python3"):
        if candidate and Path(candidate).exists():
            try:
                if subprocess.run([candidate, "-c", "import uno"], capture_output=True,
                                  timeout=h.safety_seconds(60)).returncode == 0:
                    return candidate
            except (OSError, subprocess.TimeoutExpired):
                pass
    return None


def run_uno_jobs(jobs: list[dict], workdir: Path, name: str) -> list[dict]:
    """Runs the jobs in one worker (one soffice, restarted after a hang or crash)."""
    workdir.mkdir(parents=True, exist_ok=True)
    python = uno_python()
    if python is None:
        raise h.LibreOfficeError("no Python with uno (install python3-uno)")
    spec = {"soffice": h.LibreOffice.find(), "profile": str(workdir / "uno-profile"),
            "pidfile": str(workdir / f"{name}.soffice-pid"), "results": str(workdir / f"{name}.results.json"),
            "jobs": jobs}
    job_file = workdir / f"{name}.jobs.json"
    job_file.write_text(json.dumps(spec))
    Path(spec["results"]).unlink(missing_ok=True)
    proc = subprocess.Popen([python, str(Path(__file__).resolve()), "--uno-jobs", str(job_file)],
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        proc.wait(timeout=h.safety_seconds(120) + 2 * UNO_JOB_SECONDS * len(jobs))
    except subprocess.TimeoutExpired:
        pass
    finally:
        for pid in (proc.pid, _read_pid(Path(spec["pidfile"]))):
            if pid:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        proc.wait()
    results_file = Path(spec["results"])
    if not results_file.exists():
        raise h.LibreOfficeError(f"the UNO worker ended with status {proc.returncode} and no results")
    results = json.loads(results_file.read_text())
    if len(results) != len(jobs):
        raise h.LibreOfficeError(f"the UNO worker did {len(results)} of {len(jobs)} jobs")
    return results


def _read_pid(path: Path) -> int | None:
    try:
        return int(path.read_text())
    except (OSError, ValueError):
        return None


# ---------------------------------------------------------------------------------------------
# Words


def content_text(package: Path) -> str:
    """The text of a plain package's content: inside office:body (a formula: all of its MathML,
    annotation included)."""
    with zipfile.ZipFile(package) as z:
        root = ET.fromstring(z.read("content.xml"))
    body = root.find("{urn:oasis:names:tc:opendocument:xmlns:office:1.0}body")
    return " ".join((body if body is not None else root).itertext())


def content_words(package: Path) -> list[str]:
    return re.findall(r"\w+", content_text(package))


def prose_measures(package: Path) -> tuple[float, float]:
    """How a plain package's body text compresses (zlib level 6), and what share of its deflated
    content.xml the deflated body text makes up."""
    text = content_text(package).encode("utf-8")
    packed = len(zlib.compress(text, 6))
    with zipfile.ZipFile(package) as z:
        content = z.getinfo("content.xml").compress_size
    return len(text) / packed, packed / content


def words_kept(reference: list[str], got: list[str]) -> float:
    if not reference:
        return 1.0
    matcher = difflib.SequenceMatcher(None, reference, got, autojunk=False)
    return sum(b.size for b in matcher.get_matching_blocks()) / len(reference)


# ---------------------------------------------------------------------------------------------
# Damage


def _flip_middle_bit(o: h.Original, name: str) -> bytes:
    _, start, end = o.entries[name]
    data = bytearray(o.data)
    data[(start + end) // 2] ^= 0x10
    return bytes(data)


def _truncate_two_thirds(o: h.Original, name: str) -> bytes:
    # The part's last third goes; what follows it (the manifest with the keys' salts and IVs, the
    # central directory) stays, now at the wrong offsets.
    _, start, end = o.entries[name]
    return o.data[:start + (end - start) * 2 // 3] + o.data[end:]


def _cut_half_into(o: h.Original, name: str | None) -> bytes:
    """The file cut off in the middle of the data of `name` (None: of the last entry, which
    LibreOffice makes the manifest): nothing behind the cut survives, the manifest that holds every
    part's salt and vector included."""
    _, start, end = o.entries[name] if name else max(o.entries.values())
    return o.data[:start + (end - start) // 2]


def _eocd(o: h.Original) -> int:
    return o.data.rfind(b"PK\x05\x06")


@dataclass(frozen=True)
class ProtectedDamage:
    name: str
    description: str
    apply: Callable[[h.Original], bytes]
    parts_present: bool = True  # every encrypted part's bytes are still there unchanged, or one bit off
    plain_too: bool = False  # repaired with --plain as well


DAMAGES = [
    ProtectedDamage("intact", "the protected document as LibreOffice wrote it", lambda o: o.data, plain_too=True),
    ProtectedDamage("cd-removed", "central directory taken out, end record kept",
                    lambda o: o.data[:o.cd_offset] + o.data[_eocd(o):], plain_too=True),
    ProtectedDamage("end-removed", "end of central directory record taken out", lambda o: o.data[:_eocd(o)],
                    plain_too=True),
    ProtectedDamage("junk-before", "1 KiB of junk before the package", lambda o: h._junk(1024) + o.data),
    ProtectedDamage("content-bit", "one bit flipped in the middle of content.xml's encrypted data",
                    lambda o: _flip_middle_bit(o, "content.xml")),
    ProtectedDamage("manifest-bit", "one bit flipped in the middle of the manifest's deflated data",
                    lambda o: _flip_middle_bit(o, MANIFEST)),
    ProtectedDamage("content-cut", "last third of content.xml's encrypted data cut out, the rest kept",
                    lambda o: _truncate_two_thirds(o, "content.xml"), parts_present=False),
]
# The keys lost: the file ends inside its last entry, the manifest, or inside content.xml, and with
# the manifest went every part's salt and vector. No password decrypts those parts again; the repair
# must still open.
LOST_KEYS_DAMAGES = [
    ProtectedDamage("last-entry-cut", "the file cut off in the middle of its last entry, the manifest",
                    lambda o: _cut_half_into(o, None), parts_present=False),
    ProtectedDamage("content-cut-off", "the file cut off in the middle of content.xml's encrypted data",
                    lambda o: _cut_half_into(o, "content.xml"), parts_present=False),
]
DAMAGES += LOST_KEYS_DAMAGES
DAMAGE_BY_NAME = {d.name: d for d in DAMAGES}


# ---------------------------------------------------------------------------------------------
# The CLI


@dataclass
class CliRun:
    args: list[str]
    exit_status: int
    stdout: str
    stderr: str
    files: dict[Path, dict]  # per damaged file: its JSON record ({} in a log run)

    def output_of(self, path: Path) -> Path | None:
        f = self.files.get(path, {})
        out = f.get("outputArchive")
        return Path(out) if f.get("saved") and out and Path(out).is_file() else None


def run_cli(cli: str, files: list[Path], outdir: Path, extra: list[str], json_report: bool = True,
            timeout: float = 900.0) -> CliRun:
    outdir.mkdir(parents=True, exist_ok=True)
    args = ["repair"] + [str(p) for p in files] + ["--out", str(outdir), "--no-media"] + extra
    if json_report:
        args.append("--json")
    proc = subprocess.run([cli] + args, capture_output=True, timeout=h.safety_seconds(timeout), stdin=subprocess.DEVNULL)
    out, err = proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")
    records = {}
    if json_report:
        try:
            records = {Path(f["path"]): f for f in json.loads(out)["files"]}
        except (ValueError, KeyError, TypeError):
            records = {}  # no report (a crash, an unknown option): every file counts as not repaired
    return CliRun(args, proc.returncode, out, err, records)


def supports_password_file(cli: str) -> bool:
    proc = subprocess.run([cli, "repair", "--help"], capture_output=True, timeout=h.safety_seconds(60),
                          stdin=subprocess.DEVNULL)
    return "--password-file" in (proc.stdout + proc.stderr).decode("utf-8", "replace")


# ---------------------------------------------------------------------------------------------
# The whole chain


@dataclass
class Verdict:
    status: str  # opened, refused, other-type, hung, crashed, or "no output"
    kept: float = 0.0  # fraction of the original's words, in order
    equal: bool = False
    claimed: bool = False  # the CLI's JSON says the file was saved

    @property
    def opens(self) -> bool:
        return self.status == "opened"


# Repair runs: name -> (CLI arguments, password file content or None, damage kinds)
RUNS = {
    "deep": ([], None, [d.name for d in DAMAGES]),
    "plain": (["--plain"], None, [d.name for d in DAMAGES if d.plain_too]),
    "deep+password": ([], PASSWORD, [d.name for d in DAMAGES]),
    "deep+wrong-password": ([], WRONG_PASSWORD, [d.name for d in DAMAGES]),
}
PASSWORD_RUNS = ("deep+password", "deep+wrong-password")


@dataclass
class Chain:
    workdir: Path
    plain: dict[str, Path]  # plain original by its name
    originals: dict[str, h.Original]  # protected, by document name
    reference: dict[str, list[str]]  # words of each protected original opened with the password
    plain_words: dict[str, list[str]]  # words of the plain original each was made from
    original_checks: dict[tuple[str, str], dict]  # (doc, "password" | "none" | "wrong") -> UNO result
    damaged: dict[tuple[str, str], Path]
    damaged_opens: dict[tuple[str, str], str]  # with the password, as damaged
    password_file: bool
    runs: dict[str, CliRun] = field(default_factory=dict)
    verdicts: dict[tuple[str, str, str], Verdict] = field(default_factory=dict)  # (run, doc, kind)
    log_runs: dict[str, CliRun] = field(default_factory=dict)  # the same runs with the text log


def _open_job(src: Path, dst: Path, doc: ProtectedDoc, password: str | None) -> dict:
    return {"op": "open", "src": str(src), "dst": str(dst), "filter": doc.filter, "password": password}


def run_chain(cli: str, workdir: Path) -> Chain:
    lo = h.LibreOffice(h.LibreOffice.find(), workdir / "profile")
    plain = make_plain_originals(lo, workdir)
    docs = {d.name: d for d in DOCS}

    # Protected originals: LibreOffice stores the AES ones; the Blowfish one is built here.
    protected_dir = workdir / "protected"
    protected_dir.mkdir(parents=True, exist_ok=True)
    paths = {d.name: protected_dir / f"{d.name}.{d.extension}" for d in DOCS}
    stores = [{"op": "store", "src": str(plain[d.plain]), "dst": str(paths[d.name]), "filter": d.filter,
               "password": None, "store_password": PASSWORD} for d in DOCS if d.cipher == "aes"]
    for job, result in zip(stores, run_uno_jobs(stores, workdir / "uno", "store")):
        if result["status"] != "opened" or not Path(job["dst"]).is_file():
            raise h.LibreOfficeError(f"LibreOffice did not store {job['dst']}: {result}")
    for d in DOCS:
        if d.cipher == "blowfish":
            blowfish_package(plain[d.plain], paths[d.name], PASSWORD)
    originals = {name: h.Original.load(p) for name, p in paths.items()}

    damaged_dir = workdir / "damaged"
    damaged_dir.mkdir(parents=True, exist_ok=True)
    damaged = {}
    for d in DOCS:
        for dmg in DAMAGES:
            p = damaged_dir / f"{d.name}--{dmg.name}.{d.extension}"
            p.write_bytes(dmg.apply(originals[d.name]))
            damaged[(d.name, dmg.name)] = p

    password_file = supports_password_file(cli)
    chain = Chain(workdir, plain, originals, {}, {}, {}, damaged, {}, password_file)
    for k, (run, (extra, password, kinds)) in enumerate(RUNS.items()):
        if password is not None:
            if not password_file:
                continue
            # Neutral names: a path holding "password" would pass for the CLI mentioning it.
            pw_file = workdir / f"secret-{k}.txt"
            pw_file.write_text(password, encoding="utf-8")
            extra = extra + ["--password-file", str(pw_file)]
        files = [damaged[(d.name, k)] for d in DOCS for k in kinds]
        chain.runs[run] = run_cli(cli, files, workdir / "repaired" / f"run-{k}", extra)
        if password is not None:
            # The text log too, for the password check; into a folder of its own.
            chain.log_runs[run] = run_cli(cli, files, workdir / "repaired" / f"run-{k}-log", extra, json_report=False)

    # One UNO worker opens everything: the originals three ways, the plain originals, the damaged
    # files and every repair, each with the password, into a plain copy of its type.
    copies = workdir / "copies"
    copies.mkdir(parents=True, exist_ok=True)
    jobs, keys = [], []

    def add(key, src, doc, password):
        keys.append(key)
        jobs.append(_open_job(src, copies / f"{len(jobs)}.{doc.extension}", doc, password))

    for d in DOCS:
        add(("original", d.name, "password"), paths[d.name], d, PASSWORD)
        add(("original", d.name, "none"), paths[d.name], d, None)
        add(("original", d.name, "wrong"), paths[d.name], d, WRONG_PASSWORD)
        add(("plain", d.name), plain[d.plain], d, None)
        for dmg in DAMAGES:
            add(("damaged", d.name, dmg.name), damaged[(d.name, dmg.name)], d, PASSWORD)
    for run, cli_run in chain.runs.items():
        for d in DOCS:
            for kind in RUNS[run][2]:
                out = cli_run.output_of(damaged[(d.name, kind)])
                if out is not None:
                    add(("repaired", run, d.name, kind), out, d, PASSWORD)
    results = dict(zip(keys, zip(jobs, run_uno_jobs(jobs, workdir / "uno", "open"))))

    def words_of(key):
        job, result = results[key]
        return content_words(Path(job["dst"])) if result["status"] == "opened" else None

    for d in DOCS:
        for how in ("password", "none", "wrong"):
            chain.original_checks[(d.name, how)] = results[("original", d.name, how)][1]
        words = words_of(("original", d.name, "password"))
        if words is None:
            raise h.LibreOfficeError(f"LibreOffice does not open its protected {d.name} with the password")
        chain.reference[d.name] = words
        chain.plain_words[d.name] = words_of(("plain", d.name)) or []
        for dmg in DAMAGES:
            chain.damaged_opens[(d.name, dmg.name)] = results[("damaged", d.name, dmg.name)][1]["status"]
    for run, cli_run in chain.runs.items():
        for d in DOCS:
            for kind in RUNS[run][2]:
                record = cli_run.files.get(damaged[(d.name, kind)], {})
                key = ("repaired", run, d.name, kind)
                if key not in results:
                    chain.verdicts[(run, d.name, kind)] = Verdict("no output", claimed=bool(record.get("saved")))
                    continue
                status = results[key][1]["status"]
                got = words_of(key)
                ref = chain.reference[d.name]
                chain.verdicts[(run, d.name, kind)] = Verdict(
                    status, words_kept(ref, got) if got is not None else 0.0, got == ref, bool(record.get("saved")))
    return chain


def cut_fractions(chain: Chain) -> str:
    """Markdown: per document and run, the fraction of words a repair of the cut content.xml keeps."""
    runs = [r for r in RUNS if r in chain.runs and "content-cut" in RUNS[r][2]]
    rows = ["| content-cut, words kept | " + " | ".join(runs) + " |", "|" + "---|" * (len(runs) + 1)]
    for d in DOCS:
        rows.append(f"| {d.name} | " + " | ".join(f"{chain.verdicts[(run, d.name, 'content-cut')].kept:.2f}"
                                                  for run in runs) + " |")
    return "\n".join(rows)


def table(chain: Chain) -> str:
    """Markdown: per damage kind and run, how many documents open with the password, how many keep
    their words exactly, and the average fraction of words kept."""
    n = len(DOCS)
    runs = [r for r in RUNS if r in chain.runs]
    head = "| damage | LibreOffice, damaged | " + " | ".join(runs) + " |"
    rows = [head, "|" + "---|" * (len(runs) + 2)]
    for dmg in DAMAGES:
        damaged = sum(chain.damaged_opens[(d.name, dmg.name)] == "opened" for d in DOCS)
        cells = [dmg.name, f"{damaged}/{n} open"]
        for run in runs:
            if dmg.name not in RUNS[run][2]:
                cells.append("")
                continue
            vs = [chain.verdicts[(run, d.name, dmg.name)] for d in DOCS]
            cells.append(f"{sum(v.opens for v in vs)}/{n} open, {sum(v.equal for v in vs)}/{n} same words,"
                         f" {100 * sum(v.kept for v in vs) / n:.0f} % of words; {sum(v.claimed for v in vs)} saved")
        rows.append("| " + " | ".join(cells) + " |")
    if not chain.password_file:
        rows.append("")
        rows.append("(the CLI has no --password-file: the runs with a password were not made)")
    return "\n".join(rows)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--uno-jobs":
        sys.exit(_worker(Path(sys.argv[2])))
    print("usage: protected_documents.py --uno-jobs FILE (the UNO worker; see test_protected_interop.py)",
          file=sys.stderr)
    sys.exit(2)
