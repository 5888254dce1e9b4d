#!/usr/bin/env bash
# Builds the program and repairs the bundled damaged sample with the command-line program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OBRENTA_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBRENTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target obrenta-torvello-cli
out=${OBRENTA_OUT_DIR:-$PWD/out}
"$build/src/cli/obrenta-torvello-cli" repair samples/damaged-formula.odf --out "$out"
echo
echo "The repaired file is $out/TRAVIK_damaged-formula.odf"
