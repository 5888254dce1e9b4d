#!/usr/bin/env bash
# Starts the desktop program. On a machine without a display it says so and runs the command-line
# repair of the bundled sample instead. Builds first when the programs are missing.
#
#   scripts/run-desktop.sh [FILE.odf ...]    files go into the desktop program's list
#   scripts/run-desktop.sh --cli             the command-line repair even with a display
#
# Environment: BUILD_DIR (default: build), OUT_DIR for the command-line repair (default: out/repaired).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${BUILD_DIR:-build}"
gui="$build/src/shell/obrenta-torvello"
cli="$build/src/cli/obrenta-torvello-cli"
sample="samples/damaged-formula.odf"
out="${OUT_DIR:-out/repaired}"

force_cli=0
if [ "${1:-}" = "--cli" ]; then
  force_cli=1
  shift
fi

has_display() {
  [ "${QT_QPA_PLATFORM:-}" = "offscreen" ] && return 1
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  # A DISPLAY that nothing answers on counts as none.
  if command -v xdpyinfo >/dev/null 2>&1; then
    xdpyinfo >/dev/null 2>&1
  elif command -v xset >/dev/null 2>&1; then
    xset q >/dev/null 2>&1
  else
    return 0
  fi
}

build_targets() {
  if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target "$@"
}

if [ "$force_cli" = 0 ] && has_display; then
  [ -x "$gui" ] || build_targets obrenta-torvello
  exec "$gui" "$@"
fi

if [ "$force_cli" = 0 ]; then
  echo "No display found: running the command-line repair of $sample instead." >&2
fi
[ -x "$cli" ] || build_targets obrenta-torvello-cli
if [ ! -f "$sample" ]; then
  echo "run-desktop.sh: the sample $sample is missing" >&2
  exit 1
fi
mkdir -p "$out"
status=0
"$cli" repair "$sample" --out "$out" || status=$?
echo "Repaired archive(s) in $out:" >&2
ls -l "$out" >&2
exit $status
