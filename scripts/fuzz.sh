#!/usr/bin/env bash
# Builds the libFuzzer targets (clang with ASan and UBSan, libxml2) and runs one of them for a
# bounded time, or runs both briefly from their seeds as CI does (ctest's fuzz.smoke).
#
#   scripts/fuzz.sh [TARGET] [SECONDS]   TARGET: scan-extract (default) or protected; 120 s by default
#   scripts/fuzz.sh --smoke [SECONDS]    each target for SECONDS (60 by default), from its seeds
#                                        alone, with a fixed -seed
#
# The build folder is $OBRENTA_FUZZ_BUILD_DIR, build-fuzz by default (fuzz.smoke builds in its test
# build's fuzz-smoke folder). scan-extract starts from seeds made by fuzz/make_seeds.py; protected
# from password-protected packages made by obrenta-fuzz-protected-seeds, and deep repair gets
# their password when it asks. Findings (crash-*, leak-*, timeout-*, oom-*) go to BUILD/artifacts;
# the corpus grown by a run is kept in BUILD/corpus/TARGET and reused by the next. Reproduce one
# finding with
#   build-fuzz/fuzz/obrenta-fuzz-TARGET build-fuzz/artifacts/crash-...
# and reduce it with -minimize_crash=1 -runs=10000.
#
# The smoke fails on a crash, a sanitizer's report, a leak, an allocation past the limit or a
# failed check. It does not fail on a slow input, of which the deflate resumer has a known class:
# each target runs in libFuzzer's fork mode, where a unit that runs past -timeout ends its job and
# the next job goes on.
# The targets read each input from memory and extract into memory; only scan-extract's save path
# writes, into a folder of its own on /dev/shm (tmpfs), which it removes when it ends (not after a
# crash).
set -euo pipefail

usage() {
  echo "usage: scripts/fuzz.sh [scan-extract|protected] [seconds] | --smoke [seconds]" >&2
  exit 2
}
smoke=0
target=scan-extract
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
  seconds=${1:-60}
else
  case "${1:-}" in scan-extract | protected) target=$1; shift ;; esac
  seconds=${1:-120}
fi
case "$seconds" in *[!0-9]* | "") usage ;; esac
[ $# -le 1 ] || usage
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${OBRENTA_FUZZ_BUILD_DIR:-$repo/build-fuzz}

# CI installed everything before the tests; a run by hand makes sure of it.
[ "$smoke" = 1 ] || OBRENTA_WITH_OFFICE=${OBRENTA_WITH_OFFICE:-0} "$repo/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOBRENTA_BUILD_FUZZ=ON -DOBRENTA_BUILD_GUI=OFF -DOBRENTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target obrenta-fuzz-scan-extract obrenta-fuzz-protected obrenta-fuzz-protected-seeds

# Seeds are made afresh each run: they are the same bytes every time.
make_seeds() {
  rm -rf "$build/seeds/$1"
  case "$1" in
    scan-extract) python3 "$repo/fuzz/make_seeds.py" "$build/seeds/$1" ;;
    protected) "$build/fuzz/obrenta-fuzz-protected-seeds" "$build/seeds/$1" ;;
  esac
}

# -malloc_limit_mb: no single allocation may follow a claimed size (libdeflate's whole-entry path
# takes at most 8 MiB in and out). -rss_limit_mb: memory stays bounded. -max_len leaves room for a
# 65535-byte name; a unit that takes -timeout seconds is a hang for inputs that long.
limits=(-max_len=70000 -malloc_limit_mb=64 -rss_limit_mb=1024)
dict() {
  case "$1" in
    scan-extract) echo "$repo/fuzz/zip.dict" ;;
    protected) echo "$repo/fuzz/protected.dict" ;;
  esac
}

if [ "$smoke" = 0 ]; then
  make_seeds "$target"
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  exec "$build/fuzz/obrenta-fuzz-$target" -max_total_time="$seconds" -timeout=25 "${limits[@]}" \
    -dict="$(dict "$target")" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$build/corpus/$target" "$build/seeds/$target"
fi

# The smoke: the same options whatever the calling environment set.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
artifacts="$build/smoke-artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"
status=0
for target in scan-extract protected; do
  exe="$build/fuzz/obrenta-fuzz-$target"
  make_seeds "$target"
  if [ "$target" = protected ]; then
    # Every seed once, checked like any input; and the seeds must still reach decryption and
    # encryption anew, or the fuzzing below would never get there.
    trace=$(OBRENTA_FUZZ_TRACE=1 "$exe" -artifact_prefix="$artifacts/" "$build/seeds/$target"/* 2>&1) || {
      echo "$trace"
      echo "fuzz smoke: a protected seed fails its checks" >&2
      status=1
      continue
    }
    if ! grep -Eq 'password accepted, [0-9]+ parts decrypted, [1-9][0-9]* encrypted anew and opened' <<<"$trace"; then
      grep 'obrenta fuzz trace' <<<"$trace" | sort | uniq -c
      echo "fuzz smoke: no protected seed is decrypted and encrypted anew any more" >&2
      status=1
      continue
    fi
  fi
  corpus="$build/smoke-corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  echo "fuzz smoke: obrenta-fuzz-$target for $seconds s"
  # One job at a time: CI has two cores, and the smoke runs alone. A job ends at a slow unit
  # (-timeout, ignored); a crash, leak, failed check or allocation past the limit ends the run.
  # Fork mode exits with its last job's status, so 70, libFuzzer's for a timeout, is no failure.
  rc=0
  "$exe" -fork=1 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0 -timeout_exitcode=70 -seed=1 \
    -max_total_time="$seconds" -timeout=10 "${limits[@]}" -dict="$(dict "$target")" \
    -artifact_prefix="$artifacts/" "$corpus" "$build/seeds/$target" || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 70 ]; then
    echo "fuzz smoke: obrenta-fuzz-$target failed (status $rc); its findings in $artifacts:" >&2
    ls "$artifacts" >&2
    echo "reproduce one with $exe $artifacts/FILE" >&2
    status=1
  fi
done
exit "$status"
