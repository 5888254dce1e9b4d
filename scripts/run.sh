#!/usr/bin/env bash
# Builds the programs and starts the desktop program; without a display it says so and repairs
# the bundled damaged sample with the command-line program instead (see run-desktop.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OBRENTA_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBRENTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target obrenta-torvello obrenta-torvello-cli
BUILD_DIR="$build" OUT_DIR="${OBRENTA_OUT_DIR:-$PWD/out}" exec scripts/run-desktop.sh "$@"
