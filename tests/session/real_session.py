#!/usr/bin/env python3
"""The desktop program in a real X session, as a user meets it.

Starts Xvfb and the Openbox window manager, starts the program (whose file dialog opens by
itself), types a damaged .docx into the dialog, starts the program a second time with a damaged
formula and a damaged .xlsx (it must hand them over to the running window, bring that window to
the front and leave quietly), repairs
with Ctrl+R, chooses the destination folder through Browse folder, tries to exit with the repaired
files not saved (the question counts them, and Enter keeps the program), saves with Ctrl+S, closes
the notice with Enter, saves again into the same folder (the question about files of the same names
is answered Keep both), opens the user guide with F1 and exits with Ctrl+Q. Checks the captions, the
repaired archives written, the page Help opened and the exit. Screenshots of each step are kept
in the build tree (--artefacts).

Exits 77 (counted as skipped) only when Xvfb is not installed."""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

MAIN_CAPTION = "Obrenta Torvello - v1.0"
PASSWORD_CAPTION = "Password-protected document"


def safety_seconds(seconds):
    """A time limit: a safety net against a hang, never the expected time, so it is stretched by
    OBRENTA_TIMEOUT_SCALE (scripts/test.sh sets it for the slow sanitized build)."""
    try:
        scale = max(1.0, float(os.environ.get("OBRENTA_TIMEOUT_SCALE", "1")))
    except ValueError:
        scale = 1.0
    return seconds * scale


TIMEOUT = safety_seconds(30.0)


class SessionError(Exception):
    pass


class Session:
    def __init__(self, args, home):
        self.args = args
        self.home = home
        self.artefacts = pathlib.Path(args.artefacts)
        self.processes = []
        self.env = None
        self.shot = 0
        self.managed = False  # a window manager runs: the active window can be asked for

    # --- the X server and the window manager -------------------------------------------------

    def start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise SessionError("Xvfb did not start")
                number += chunk
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS")}
        runtime = self.home / "runtime"
        runtime.mkdir(mode=0o700)
        for folder in ("config", "tmp", "bin"):
            (self.home / folder).mkdir()
        # xdg-open records what it was asked to open: the test's browser and file manager.
        opener = self.home / "bin" / "xdg-open"
        opener.write_text('#!/bin/sh\nprintf "%s\\n" "$@" >> "$OBRENTA_SESSION_OPENED"\n')
        opener.chmod(0o755)
        env.update({
            "DISPLAY": ":" + number.decode().strip(),
            "QT_QPA_PLATFORM": "xcb",
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / "config"),
            "XDG_RUNTIME_DIR": str(runtime),
            "TMPDIR": str(self.home / "tmp"),
            "PATH": str(self.home / "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "OBRENTA_SESSION_OPENED": str(self.home / "opened.txt"),
            "XDG_CURRENT_DESKTOP": "",
            "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
            # The window's own account of what it asked (never a password): the exit question's count.
            "QT_LOGGING_RULES": "obrenta.ui.info=true",
        })
        self.env = env
        if shutil.which("openbox"):
            openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.processes.append(openbox)
            # It must manage the screen before the program maps its window; the desktops it
            # announces on the root window say it does.
            self.wait(lambda: openbox.poll() is not None or self.xdotool("get_num_desktops", check=False),
                      "openbox to take over the screen")
            if openbox.poll() is not None:
                raise SessionError("openbox did not start")
            self.managed = True
        else:
            print("note: openbox is not installed; running without a window manager", flush=True)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(safety_seconds(5))
                except subprocess.TimeoutExpired:
                    process.kill()

    # --- helpers ------------------------------------------------------------------------------

    def xdotool(self, *arguments, check=True):
        result = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True,
                                timeout=safety_seconds(20))
        if result.returncode != 0:
            if check:
                raise SessionError(f"xdotool {' '.join(arguments)}: {result.stderr.strip()}")
            return None
        return result.stdout.strip()

    def wait(self, condition, what, timeout=TIMEOUT, quiet=False):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.2)
        if not quiet:
            self.screenshot("timeout")
        raise SessionError(f"timed out waiting for {what}")

    def window_or_none(self, caption, seconds):
        try:
            return self.window(caption, seconds, quiet=True)
        except SessionError:
            return None

    def gone_within(self, window_id, seconds):
        deadline = time.monotonic() + seconds
        while self.is_visible(window_id):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def window(self, caption, timeout=TIMEOUT, quiet=False):
        """The id of the visible window whose caption is exactly `caption`."""
        pattern = "^" + caption.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.") + "$"

        def find():
            found = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False)
            return found.split()[-1] if found else None

        return self.wait(find, f"a window named {caption!r}", timeout, quiet)

    def gone(self, window_id, what):
        def visible():
            return (self.xdotool("search", "--onlyvisible", "--name", ".", check=False) or "").split()

        self.wait(lambda: window_id not in visible(), what)

    def is_visible(self, window_id):
        return window_id in (self.xdotool("search", "--onlyvisible", "--name", ".", check=False) or "").split()

    def activate(self, window_id):
        self.xdotool("windowactivate", "--sync", window_id, check=False)
        if self.managed:
            self.wait(lambda: self.xdotool("getactivewindow", check=False) == window_id, "the window to be active")
        else:
            self.wait(lambda: self.xdotool("getwindowfocus", check=False) is not None, "the focus")

    def key(self, window_id, *keys):
        # Real key presses (XTEST) into the window once it has the focus.
        self.activate(window_id)
        self.xdotool("key", "--clearmodifiers", *keys)

    def screenshot(self, name):
        self.shot += 1
        self.artefacts.mkdir(parents=True, exist_ok=True)
        target = self.artefacts / f"{self.shot:02d}-{name}.png"
        subprocess.run([self.args.grab, str(target)], env=self.env, timeout=safety_seconds(30), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return target

    # --- the cycle ----------------------------------------------------------------------------

    def run(self):
        self.start_display()
        files = self.home / "files"
        out = self.home / "repaired"
        files.mkdir()
        out.mkdir()
        damaged = files / pathlib.Path(self.args.sample).name
        shutil.copy2(self.args.sample, damaged)
        # Office Open XML documents, chosen in the file dialog and handed over by a second start.
        letter = files / "letter.docx"
        sheet = files / "sheet.xlsx"
        write_office_open_xml(letter, "word/document.xml",
                              b'<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                              b'<w:body><w:p><w:r><w:t>Dear reader</w:t></w:r></w:p></w:body></w:document>')
        write_office_open_xml(sheet, "xl/workbook.xml",
                              b'<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>')

        log = open(self.home / "program.log", "w")
        program = subprocess.Popen([self.args.program], env=self.env, cwd=self.home, stdout=log, stderr=log)
        self.processes.append(program)

        main = self.window(MAIN_CAPTION)
        # The exact caption: nothing appended by the platform.
        name = self.xdotool("getwindowname", main)
        if name != MAIN_CAPTION:
            raise SessionError(f"main window caption is {name!r}")
        dialog = self.window("Open")
        self.screenshot("start-with-file-dialog")
        # A .docx typed into the dialog's name field is taken, whatever filter shows.
        self.activate(dialog)
        self.xdotool("type", "--delay", "20", str(letter))
        self.key(dialog, "Return")
        self.gone(dialog, "the file dialog to close")

        # A second start with files (relative to its own folder): handed over, quietly.
        second = subprocess.run([self.args.program, damaged.name, sheet.name], env=self.env, cwd=files,
                                capture_output=True, text=True, timeout=safety_seconds(40))
        if second.returncode != 0:
            raise SessionError(f"second start ended with {second.returncode}: {second.stderr}")
        if self.xdotool("search", "--onlyvisible", "--name", "^Obrenta Torvello$", check=False):
            self.screenshot("unexpected-notice")
            raise SessionError("a second start with a file showed a notice")
        self.wait(lambda: self.xdotool("getactivewindow", check=False) == main, "the main window to be active")
        self.screenshot("file-handed-over")

        # Repair with the key the menu shows.
        self.key(main, "ctrl+r")
        work = self.home / "tmp"
        self.wait(lambda: any(work.rglob("content.xml")), "the repair to extract content.xml")

        # Browse folder through its mnemonic, type the folder, confirm. The item is offered only
        # once the repair has ended, and the menu may open late: until the dialog shows, close
        # the menu and ask again.
        browse_caption = "Select path to save repaired file(s)"
        deadline = time.monotonic() + TIMEOUT
        while True:
            self.key(main, "alt+f")
            time.sleep(0.5)
            self.xdotool("key", "b")
            browse = self.window_or_none(browse_caption, safety_seconds(2.0))
            if browse or time.monotonic() > deadline:
                break
            self.xdotool("key", "Escape")
            browse = self.window_or_none(browse_caption, 0.5)  # the late answer to that "b"
            if browse:
                break
        if not browse:
            self.screenshot("timeout")
            raise SessionError("Browse folder showed no dialog")
        self.activate(browse)
        self.xdotool("type", "--delay", "15", str(out))
        self.xdotool("key", "Return")
        if not self.gone_within(browse, safety_seconds(3.0)):
            self.xdotool("key", "Return")  # the first Return went into the folder
        self.gone(browse, "the folder dialog to close")
        self.screenshot("repaired")

        # Ctrl+Q with three repaired files not saved: the question says so, and Enter is Cancel.
        program_log = self.home / "program.log"
        self.key(main, "ctrl+q")
        question = self.window("Obrenta Torvello")
        time.sleep(0.5)
        self.screenshot("exit-question-unsaved")
        self.wait(lambda: "exit asked with 3 repaired file(s) not saved" in program_log.read_text(errors="replace"),
                  "the exit question to count the unsaved files")
        self.key(question, "Return")
        self.gone(question, "the exit question to close")
        time.sleep(1.0)
        if program.poll() is not None:
            raise SessionError(f"Enter at the exit question ended the program ({program.returncode})")
        if not self.is_visible(main):
            raise SessionError("the main window went after Enter at the exit question")

        # Save; the notice says where; Enter closes it.
        self.key(main, "ctrl+s")
        notice = self.window("Obrenta Torvello")
        time.sleep(0.5)
        self.screenshot("saved-notice")
        self.key(notice, "Return")
        self.gone(notice, "the notice to close")

        archive = out / ("TRAVIK_" + damaged.name)
        if not archive.is_file():
            raise SessionError(f"{archive.name} was not written; {sorted(p.name for p in out.iterdir())}")

        # Save again into the same folder: one question about the files of the same names; Alt+K
        # keeps both, so each new archive gets a numbered name beside the first.
        first_archive = archive.read_bytes()
        self.key(main, "ctrl+s")
        question = self.window("Obrenta Torvello")
        time.sleep(0.5)
        self.screenshot("same-names-question")
        self.key(question, "alt+k")
        self.gone(question, "the question about files of the same names to close")
        notice = self.window("Obrenta Torvello")
        self.key(notice, "Return")
        self.gone(notice, "the second notice to close")
        for document in (damaged, letter, sheet):
            stem, suffix = os.path.splitext(document.name)
            for name in ("TRAVIK_" + document.name, f"TRAVIK_{stem} (2){suffix}"):
                if not (out / name).is_file():
                    raise SessionError(f"{name} is missing after keeping both; {sorted(p.name for p in out.iterdir())}")
        if archive.read_bytes() != first_archive:
            raise SessionError(f"{archive.name} was replaced although both were to be kept")
        with zipfile.ZipFile(archive) as saved:
            if saved.testzip() is not None or "content.xml" not in saved.namelist():
                raise SessionError(f"{archive.name} is not a sound package: {saved.namelist()}")
        for document, main_part in ((letter, "word/document.xml"), (sheet, "xl/workbook.xml")):
            repaired = out / ("TRAVIK_" + document.name)
            if not repaired.is_file():
                raise SessionError(f"{repaired.name} was not written; {sorted(p.name for p in out.iterdir())}")
            with zipfile.ZipFile(repaired) as saved:
                if saved.testzip() is not None or main_part not in saved.namelist() \
                        or "content.xml" in saved.namelist():
                    raise SessionError(f"{repaired.name} is not its own package: {saved.namelist()}")

        # F1: the user guide, built beside the program, goes to the browser.
        opened = self.home / "opened.txt"
        self.key(main, "F1")
        self.wait(lambda: opened.is_file() and opened.read_text().strip(), "Help to open the user guide")
        target = opened.read_text().split()[0]
        path = pathlib.Path(target[len("file://"):] if target.startswith("file://") else target)
        if path.name != "index.html" or not path.is_file():
            raise SessionError(f"Help opened {target!r}")

        # Ctrl+Q asks; Enter answers Yes; the program ends and removes its work folder.
        self.key(main, "ctrl+q")
        question = self.window("Obrenta Torvello")
        self.screenshot("exit-question")
        self.key(question, "Return")
        code = self.wait(lambda: program.poll() is not None and (program.returncode,), "the program to exit")[0]
        if code != 0:
            raise SessionError(f"the program exited with {code}")
        if any(work.rglob("content.xml")):
            raise SessionError("the work folder was left behind")
        log.close()



class PasswordSession(Session):
    """A protected document with a damaged part: the repair asks for its password; a wrong one is
    asked for again, saying so; the right one is taken and no third question comes."""

    def run(self):
        self.start_display()
        files = self.home / "files"
        files.mkdir()
        protected = files / "protected.odt"
        write_protected_text(protected, "Kestrel-Quarz-4711")
        log = open(self.home / "program.log", "w")
        # Given at the first start: listed, and no file dialog.
        program = subprocess.Popen([self.args.program, str(protected)], env=self.env, cwd=self.home,
                                   stdout=log, stderr=log)
        self.processes.append(program)
        main = self.window(MAIN_CAPTION)
        time.sleep(3.5)  # the splash screen stays for about 2 s, on top of every window
        self.key(main, "ctrl+r")
        for attempt, password in enumerate(("not-the-password", "Kestrel-Quarz-4711")):
            prompt = self.window(PASSWORD_CAPTION)
            time.sleep(0.3)
            self.screenshot(f"password-asked-{attempt + 1}")
            self.activate(prompt)
            self.xdotool("type", "--delay", "20", password)
            self.xdotool("key", "Return")
            self.gone(prompt, "the password prompt to close")
        if self.window_or_none(PASSWORD_CAPTION, safety_seconds(3.0)):
            self.screenshot("password-asked-again")
            raise SessionError("the right password was asked for again")
        work = self.home / "tmp"
        self.wait(lambda: any(work.rglob("content.xml")), "the repair to write the protected document's parts")
        self.screenshot("password-repaired")
        program_log = (self.home / "program.log").read_text(errors="replace")
        if "Kestrel" in program_log:
            raise SessionError("the password reached the program's output")
        # One repaired file not saved: Ctrl+Q asks, Alt+Y leaves.
        self.key(main, "ctrl+q")
        question = self.window("Obrenta Torvello")
        self.key(question, "alt+y")
        code = self.wait(lambda: program.poll() is not None and (program.returncode,), "the program to exit")[0]
        if code != 0:
            raise SessionError(f"the program exited with {code}")
        log.close()


def write_protected_text(path, password):
    """A text document protected with `password` as office suites write one (AES-256-CBC, PBKDF2
    over the password's SHA-256, a SHA-256 checksum of each part's first kilobyte): its styles.xml
    whole, its content.xml with 16 bytes overwritten behind the first kilobyte, damaged, so that
    the repair asks for the password."""
    import base64
    import hashlib
    import io
    import zlib
    office = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
              'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"')
    body = "".join(f"<text:p>Paragraph {i * 7919 % 10007} of the protected letter.</text:p>" for i in range(2000))
    parts = {
        "styles.xml": f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {office}>'
                      '<office:styles/></office:document-styles>',
        "content.xml": f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {office}><office:body>'
                       f'<office:text>{body}</office:text></office:body></office:document-content>',
    }
    b64 = lambda data: base64.b64encode(data).decode()
    ns = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"
    start_key = hashlib.sha256(password.encode()).digest()
    entries, ciphertexts = "", {}
    for name, xml in parts.items():
        plain = xml.encode()
        deflater = zlib.compressobj(6, zlib.DEFLATED, -15)
        compressed = deflater.compress(plain) + deflater.flush()
        salt, iv = os.urandom(16), os.urandom(16)
        key = hashlib.pbkdf2_hmac("sha1", start_key, salt, 1024, 32)
        pad = 16 - len(compressed) % 16
        padded = compressed + os.urandom(pad - 1) + bytes([pad])
        ciphertexts[name] = subprocess.run(
            ["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
            input=padded, capture_output=True, check=True).stdout
        entries += (f' <manifest:file-entry manifest:full-path="{name}" manifest:media-type="text/xml" '
                    f'manifest:size="{len(plain)}">\n  <manifest:encryption-data manifest:checksum-type='
                    f'"{ns}#sha256-1k" manifest:checksum="{b64(hashlib.sha256(compressed[:1024]).digest())}">\n'
                    '   <manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" '
                    f'manifest:initialisation-vector="{b64(iv)}"/>\n'
                    '   <manifest:start-key-generation manifest:start-key-generation-name='
                    '"http://www.w3.org/2000/09/xmldsig#sha256" manifest:key-size="32"/>\n'
                    f'   <manifest:key-derivation manifest:key-derivation-name="{ns}#pbkdf2" manifest:key-size="32" '
                    f'manifest:iteration-count="1024" manifest:salt="{b64(salt)}"/>\n'
                    '  </manifest:encryption-data>\n </manifest:file-entry>\n')
    manifest = (f'<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest xmlns:manifest="{ns}" '
                'manifest:version="1.3">\n <manifest:file-entry manifest:full-path="/" manifest:version="1.3" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/>\n'
                + entries + '</manifest:manifest>\n')
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr(zipfile.ZipInfo("META-INF/manifest.xml"), manifest, zipfile.ZIP_DEFLATED)
        for name, ciphertext in ciphertexts.items():
            z.writestr(zipfile.ZipInfo(name), ciphertext)
    data = bytearray(buffer.getvalue())
    content = ciphertexts["content.xml"]
    # Behind the first kilobyte, whose checksum tells a wrong password from the right one.
    at = data.index(content[:64]) + max(1100, len(content) * 3 // 4)
    data[at:at + 16] = os.urandom(16)
    path.write_bytes(bytes(data))


def write_office_open_xml(path, main_part, xml):
    """A small Office Open XML package with `main_part`, its central directory cut off as a cut
    download leaves it."""
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   f'relationships/officeDocument" Target="{main_part}"/></Relationships>')
        z.writestr(main_part, xml)
    data = buffer.getvalue()
    path.write_bytes(data[:data.index(b"PK\x01\x02")])


def run_and_report(session, home, artefacts, name):
    """Runs `session` and says how it went; on a failure the end of the program's output (kept in
    `home`) comes first. True when it passed."""
    started = time.monotonic()
    try:
        session.run()
    except (SessionError, subprocess.TimeoutExpired) as error:
        log = home / "program.log"
        if log.is_file():
            print("--- program output ---\n" + log.read_text(errors="replace")[-4000:], flush=True)
        print(f"FAILED: {error} (screenshots in {artefacts})", flush=True)
        return False
    finally:
        session.stop()
    print(f"{name} passed in {time.monotonic() - started:.1f} s; screenshots in {artefacts}", flush=True)
    return True

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--grab", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    for name in ("program", "grab", "sample", "artefacts"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if not shutil.which("Xvfb"):
        print("SKIPPED: Xvfb is not installed (scripts/setup.sh installs it)", flush=True)
        return 77
    if not shutil.which("xdotool"):
        print("FAILED: xdotool is not installed (scripts/setup.sh installs it)", flush=True)
        return 1
    shutil.rmtree(args.artefacts, ignore_errors=True)
    with tempfile.TemporaryDirectory(prefix="obrenta-session-") as home:
        if not run_and_report(Session(args, pathlib.Path(home)), pathlib.Path(home), args.artefacts, "real session"):
            return 1
    with tempfile.TemporaryDirectory(prefix="obrenta-session-") as home:
        if not run_and_report(PasswordSession(args, pathlib.Path(home)), pathlib.Path(home),
                              args.artefacts, "password session"):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
