#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OBRENTA_TEST_BUILD_DIR:-build-asan}
# The sanitizers slow everything down several times, a busy machine more: every time limit of the
# tests (ctest's and their own) is stretched by this factor.
export OBRENTA_TIMEOUT_SCALE=${OBRENTA_TIMEOUT_SCALE:-4}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOBRENTA_SANITIZE=ON \
  -DOBRENTA_TIMEOUT_SCALE="$OBRENTA_TIMEOUT_SCALE" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen
# Qt Test ends a test function after 5 minutes; the same stretch for it.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-$((300000 * OBRENTA_TIMEOUT_SCALE))}
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900
