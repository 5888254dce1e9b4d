#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan and runs the engine's tests (zipkit, recovery), the
# jobs, the view, the shell and the command-line program: everything that crosses threads (the real
# session under Xvfb runs in test.sh only). Not part of test.sh: it needs its own build.
#
#   scripts/tsan.sh              build and run
#   scripts/tsan.sh -R Stop      extra arguments go to ctest
#
# Qt itself is not built with ThreadSanitizer: ignore_noninstrumented_modules=1 leaves the memory
# operations of Qt's own code unjudged (their locks still count), and scripts/tsan.supp suppresses
# nothing. Any report fails the run. The tests start other processes with fork() + exec
# (tests/support/ChildProcess), never QProcess: Qt's clone(CLONE_VM | CLONE_VFORK) child hides the
# spawning thread's lock operations from the sanitizer, which then reports races that are not there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OBRENTA_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOBRENTA_TSAN=ON -DOBRENTA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target zipkit_tests input_tests protection_tests workfolder_tests packing_tests recovery_tests deep_tests deflate_tests \
    document_tests jobs_tests cli_tests bad_sector_cli_tests \
    obrenta-torvello-cli ViewLayoutTest ViewCommandsTest ViewControlsTest MessageBoxTest FileDialogMemoryTest StartupTest AboutBoxTest \
    SplashScreenTest MainFrameTest LookContrastTest
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/scripts/tsan.supp}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900 -E '^(interop|install|session|fuzz)' "$@"
