#!/usr/bin/env python3
"""The Status column as a screen reader meets it.

In a real X session (Xvfb, Openbox) on a D-Bus session bus of its own, the desktop program is
started with fresh settings and three files: a formula whose content is intact, one whose
content.xml is lost to noise, and a plain text named .odf. Ctrl+R repairs them; then the file
list is read through AT-SPI, the way assistive technology reads it, and each file's Status cell
(name and description) and the Status header's count are checked. Ctrl+Q and Enter end the
program, which must exit cleanly.

pyatspi belongs to the system's Python, which need not be the one running the tests: the reading
is done by this script under that interpreter (`--read-list PID`), one fresh process per look so
that no cached value of an earlier look is reported.

Exits 77 (counted as skipped) when Xvfb, dbus-run-session or a Python with pyatspi is missing."""
import argparse
import json
import os
import pathlib
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import real_session  # noqa: E402  (the X session, shared with the real-session test)

LIST_NAME = "Files to repair"
FILE_COLUMN = "File Name"
STATUS_COLUMN = "Status"
EXPECTED_HEADER = "Status: 2 of 3 repaired, 1 with losses"
INNER_MARK = "OBRENTA_ACCESSIBLE_SESSION"  # set once the script runs on its own session bus


# --- the reader (runs under a Python with pyatspi) ------------------------------------------------

def read_list(pid):
    """The file list of the program `pid` as AT-SPI shows it, as JSON on stdout; exit 3 while the
    program or its list is not (yet) on the accessibility bus."""
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    application = None
    for index in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(index)
        try:
            if candidate is not None and candidate.get_process_id() == pid:
                application = candidate
                break
        except Exception:  # an application that left the bus while we looked
            continue
    if application is None:
        print(json.dumps({"missing": "application"}))
        return 3
    table = pyatspi.findDescendant(
        application, lambda node: node is not None and node.getRole() == pyatspi.ROLE_TABLE and node.name == LIST_NAME)
    if table is None:
        print(json.dumps({"missing": "table"}))
        return 3
    cells = table.queryTable()
    columns = []
    for column in range(cells.nColumns):
        header = cells.getColumnHeader(column)
        columns.append(header.name if header is not None else None)
    rows = []
    for row in range(cells.nRows):
        line = []
        for column in range(cells.nColumns):
            cell = cells.getAccessibleAt(row, column)
            if cell is None:
                line.append(None)
                continue
            x, y, width, height = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            line.append({"name": cell.name, "description": cell.description, "x": x, "width": width})
        rows.append(line)
    # The header last: it is set after the cell it counts, so a look that saw every cell decided
    # also sees their count.
    for column in range(cells.nColumns):
        header = cells.getColumnHeader(column)
        columns[column] = header.name if header is not None else None
    print(json.dumps({"columns": columns, "rows": rows}))
    return 0


# --- the documents --------------------------------------------------------------------------------

MATHML = ('<?xml version="1.0" encoding="UTF-8"?>\n'
          '<math xmlns="http://www.w3.org/1998/Math/MathML" display="block"><semantics><mrow>'
          '<mi>a</mi><mo>=</mo><msqrt><mrow><msup><mi>b</mi><mn>2</mn></msup><mo>+</mo>'
          '<msup><mi>c</mi><mn>2</mn></msup></mrow></msqrt></mrow>'
          '<annotation encoding="StarMath 5.0">a = sqrt{b^2 + c^2}</annotation></semantics></math>\n')


def formula_without_directory(path, lose_content=False):
    """A formula package whose central directory is gone; with `lose_content`, the deflated
    bytes of content.xml are overwritten with noise (same length, so the header still frames them)."""
    with zipfile.ZipFile(path, "w") as package:
        package.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.formula",
                         compress_type=zipfile.ZIP_STORED)
        package.writestr(zipfile.ZipInfo("content.xml"), MATHML, compress_type=zipfile.ZIP_DEFLATED)
    data = bytearray(path.read_bytes())
    with zipfile.ZipFile(path) as package:
        content = package.getinfo("content.xml")
        directory = package.start_dir
    if lose_content:
        name_length, extra_length = struct.unpack("<HH", data[content.header_offset + 26:content.header_offset + 30])
        start = content.header_offset + 30 + name_length + extra_length
        # Seeded: the same noise every run, so a run can be told again.
        data[start:start + content.compress_size] = random.Random(4711).randbytes(content.compress_size)
    path.write_bytes(bytes(data[:directory]))


# --- the session ----------------------------------------------------------------------------------

def pyatspi_python():
    """An interpreter that can `import pyatspi`: OBRENTA_ATSPI_PYTHON, this one, or the system's."""
    for candidate in (os.environ.get("OBRENTA_ATSPI_PYTHON"), sys.executable, "/usr/bin/python3"):
        if candidate and pathlib.Path(candidate).exists():
            try:
                if subprocess.run([candidate, "-c", "import pyatspi"], capture_output=True,
                                  timeout=real_session.safety_seconds(60)).returncode == 0:
                    return candidate
            except (OSError, subprocess.TimeoutExpired):
                pass
    return None


SessionError = real_session.SessionError


class AccessibleSession(real_session.Session):
    def __init__(self, args, home, python):
        super().__init__(args, home)
        self.python = python

    def start_display(self):
        super().start_display()
        # The bus dbus-run-session gave this script: the program and the reader meet on it.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        self.env["QT_ACCESSIBILITY"] = "1"
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # The accessibility bus is started on demand by the session bus; it must see this display.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XDG_RUNTIME_DIR"], env=self.env,
                       check=True, capture_output=True, timeout=real_session.safety_seconds(20))
        self.start_accessibility_bus()

    def start_accessibility_bus(self):
        def address():
            result = subprocess.run(
                ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True,
                timeout=real_session.safety_seconds(20))
            return result.returncode == 0 and result.stdout.strip()

        self.wait(address, "the accessibility bus", quiet=True)

    def look(self, pid):
        """One look at the file list, or None while it is not on the bus yet."""
        result = subprocess.run([self.python, str(pathlib.Path(__file__).resolve()), "--read-list", str(pid)],
                                env=self.env, capture_output=True, text=True,
                                timeout=real_session.safety_seconds(60))
        if result.returncode == 3:
            return None
        if result.returncode != 0:
            raise SessionError(f"reading the file list failed ({result.returncode}): {result.stderr.strip()[-2000:]}")
        return json.loads(result.stdout)

    def run(self):
        self.start_display()
        files = self.home / "files"
        files.mkdir()
        intact = files / "intact.odf"
        lost = files / "lost-content.odf"
        text = files / "not-a-document.odf"
        formula_without_directory(intact)
        formula_without_directory(lost, lose_content=True)
        text.write_text("A shopping list, not a document.\nBread\nMilk\n")
        documents = [intact, lost, text]

        log = open(self.home / "program.log", "w")
        program = subprocess.Popen([self.args.program, *map(str, documents)], env=self.env, cwd=self.home,
                                   stdout=log, stderr=log)
        self.processes.append(program)
        main = self.window(real_session.MAIN_CAPTION)

        def listed():
            if program.poll() is not None:
                raise SessionError(f"the program ended with {program.returncode}")
            state = self.look(program.pid)
            return state if state and len(state["rows"]) == len(documents) else None

        state = self.wait(listed, "the three files in the accessible file list")
        columns = state["columns"]
        if FILE_COLUMN not in columns or STATUS_COLUMN not in columns:
            raise SessionError(f"the list's column headers are {columns}")
        file_column = columns.index(FILE_COLUMN)
        status_column = columns.index(STATUS_COLUMN)
        if any(row[status_column]["name"] for row in state["rows"]):
            raise SessionError(f"a verdict before the repair: {state['rows']}")
        self.screenshot("listed")

        self.key(main, "ctrl+r")

        def decided():
            if program.poll() is not None:
                raise SessionError(f"the program ended with {program.returncode}")
            look = self.look(program.pid)
            return look if look and all(row[status_column]["name"] for row in look["rows"]) else None

        self.wait(decided, "a verdict in every Status cell", timeout=real_session.safety_seconds(120))
        # Every verdict is in; one more look, so that nothing is read halfway through an update.
        state = self.look(program.pid)
        self.screenshot("decided")
        print(json.dumps(state, indent=1), flush=True)

        header = state["columns"][status_column]
        if header != EXPECTED_HEADER:
            raise SessionError(f"the Status header reads {header!r}, not {EXPECTED_HEADER!r}")
        verdicts = {}
        for row in state["rows"]:
            status = row[status_column]
            verdicts[pathlib.Path(row[file_column]["name"]).name] = (status["name"], status["description"])
            # Shown first: the verdict stands left of the path it belongs to.
            if not status["x"] + status["width"] <= row[file_column]["x"]:
                raise SessionError(f"the Status cell is not left of the file name: {row}")
        expected = {
            intact.name: ("Repaired", lambda d: d.endswith(" repaired: every part was recovered and checked.")),
            lost.name: ("Repaired with losses", lambda d: " repaired with losses: " in d and "content" in d),
            text.name: ("Not repaired", lambda d: d.startswith("Not repaired: ") and d.endswith(".")),
        }
        if set(verdicts) != set(expected):
            raise SessionError(f"the list holds {sorted(verdicts)}")
        for name, (verdict, sentence) in expected.items():
            got, description = verdicts[name]
            if got != verdict:
                raise SessionError(f"{name}: the Status cell reads {got!r}, not {verdict!r}")
            if not sentence(description):
                raise SessionError(f"{name}: the Status cell's description is {description!r}")

        # Ctrl+Q asks; the files are repaired and not saved, so Yes is Alt+Y (Enter would keep them);
        # the program must end cleanly with the bridge still up.
        self.key(main, "ctrl+q")
        question = self.window("Obrenta Torvello")
        self.key(question, "alt+y")
        code = self.wait(lambda: program.poll() is not None and (program.returncode,), "the program to exit")[0]
        if code != 0:
            raise SessionError(f"the program exited with {code}")
        log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--grab")
    parser.add_argument("--artefacts")
    parser.add_argument("--read-list", type=int, metavar="PID")
    args = parser.parse_args()
    if args.read_list is not None:
        return read_list(args.read_list)
    if not (args.program and args.grab and args.artefacts):
        parser.error("--program, --grab and --artefacts are needed")
    for name in ("program", "grab", "artefacts"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for tool in ("Xvfb", "dbus-run-session"):
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} is not installed (scripts/setup.sh installs it)", flush=True)
            return 77
    for tool in ("xdotool", "dbus-send", "dbus-update-activation-environment"):
        if not shutil.which(tool):
            print(f"FAILED: {tool} is not installed (scripts/setup.sh installs it)", flush=True)
            return 1
    python = pyatspi_python()
    if python is None:
        print("SKIPPED: no Python with pyatspi (scripts/setup.sh installs python3-pyatspi)", flush=True)
        return 77

    if os.environ.get(INNER_MARK) != "1":
        # A session bus of our own, ended with us: nothing of the desktop's reaches the program.
        env = dict(os.environ, **{INNER_MARK: "1"})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # A group of its own, so that a hang takes the whole session down with it.
        inner = subprocess.Popen(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                                 env=env, start_new_session=True)
        try:
            return inner.wait(real_session.safety_seconds(220))
        except subprocess.TimeoutExpired:
            os.killpg(inner.pid, signal.SIGTERM)
            try:
                inner.wait(real_session.safety_seconds(10))
            except subprocess.TimeoutExpired:
                os.killpg(inner.pid, signal.SIGKILL)
                inner.wait()
            print("FAILED: the session did not end in time", flush=True)
            return 1

    shutil.rmtree(args.artefacts, ignore_errors=True)
    with tempfile.TemporaryDirectory(prefix="obrenta-a11y-") as home:
        session = AccessibleSession(args, pathlib.Path(home), python)
        if not real_session.run_and_report(session, pathlib.Path(home), args.artefacts, "accessible status session"):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
