#!/usr/bin/env bash
# The batch benchmark: one obrenta-torvello-cli run over a few hundred damaged documents made from
# the foreign corpus (bench/make_batch.py), on one core (taskset -c 0, --jobs 1) and on two
# (taskset -c 0,1, the default --jobs: one per core it may use), in alternating rounds. Prints the
# wall time, the peak memory and the speed-up, and checks that the log of --jobs 1 and of two
# workers is the same byte for byte. Inputs go to a scratch folder outside the repository.
# Case k then runs the same batch through the real window (bench/WindowBatchDriver.cpp, offscreen:
# the view takes the files, repairs them, saves them with the media copy off) against the same
# command line, alternating, on the same cores with the same number of workers.
#
#   scripts/bench-batch.sh [COUNT]      COUNT documents (default 448)
#
# OBRENTA_BENCH_ROUNDS (3) rounds; OBRENTA_BENCH_BUILD (build-bench) the build folder, built in
# Release; OBRENTA_BENCH_CORPUS (/work/shared/corpus/foreign) the documents the batch is made from;
# OBRENTA_BENCH_WINDOW_CPUS ("0 0,1") the core sets of case m, one worker per core.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-448}
rounds=${OBRENTA_BENCH_ROUNDS:-3}
build=${OBRENTA_BENCH_BUILD:-$repo/build-bench}
corpus=${OBRENTA_BENCH_CORPUS:-/work/shared/corpus/foreign}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBRENTA_BUILD_GUI=ON -DOBRENTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target obrenta-torvello-cli obrenta-bench-window >/dev/null
cli="$build/src/cli/obrenta-torvello-cli"
window="$build/bench/obrenta-bench-window"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/obrenta-batch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
python3 "$repo/bench/make_batch.py" "$corpus" "$scratch/in" "$count"
files=("$scratch"/in/*)

# One run: writes "wall_seconds peak_rss_kib" to $1 and the log to $2.
run() {
  local times=$1 log=$2 cpus=$3; shift 3
  rm -rf "$scratch/out"
  mkdir -p "$scratch/out"
  TMPDIR="$scratch" NO_COLOR=1 /usr/bin/time -f '%e %M' -o "$times" taskset -c "$cpus" \
    "$cli" repair --out "$scratch/out" --no-media "$@" "${files[@]}" >"$log" 2>/dev/null || true
}
# The same through the window: "wall_seconds peak_rss_kib" to $1, the driver's own line to $2.
run_window() {
  local times=$1 said=$2 cpus=$3; shift 3
  rm -rf "$scratch/out"
  mkdir -p "$scratch/out"
  TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$times" taskset -c "$cpus" \
    "$window" --out "$scratch/out" "$@" "${files[@]}" 2>"$said" || true
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

one=() two=() one_kib=() two_kib=()
for round in $(seq 1 "$rounds"); do
  run "$scratch/one.time" "$scratch/one.log" 0 --jobs 1
  run "$scratch/two.time" "$scratch/two.log" 0,1
  read -r s k < <(tail -1 "$scratch/one.time"); one+=("$s"); one_kib+=("$k")
  read -r s k < <(tail -1 "$scratch/two.time"); two+=("$s"); two_kib+=("$k")
  same=$(cmp -s "$scratch/one.log" "$scratch/two.log" && echo same || echo DIFFERENT)
  echo "round $round: 1 core ${one[-1]} s, ${one_kib[-1]} KiB; 2 cores ${two[-1]} s, ${two_kib[-1]} KiB; logs $same"
done
saved=$(find "$scratch/out" -name 'TRAVIK_*' | wc -l)
m1=$(median "${one[@]}") m2=$(median "${two[@]}")
echo "$count documents ($saved archives written), medians of $rounds: 1 core $m1 s (peak $(median "${one_kib[@]}") KiB)," \
  "2 cores $m2 s (peak $(median "${two_kib[@]}") KiB), speed-up $(python3 -c "print(format($m1 / $m2, '.2f'))")x"

# Case k: the window against the command line, same cores, one worker per core.
for cpus in ${OBRENTA_BENCH_WINDOW_CPUS:-0 0,1}; do
  jobs=$(($(tr -cd , <<<"$cpus" | wc -c) + 1))
  c=() w=() c_kib=() w_kib=()
  for round in $(seq 1 "$rounds"); do
    run "$scratch/c.time" "$scratch/c.log" "$cpus" --jobs "$jobs"
    run_window "$scratch/w.time" "$scratch/w.said" "$cpus" --jobs "$jobs"
    read -r s k < <(tail -1 "$scratch/c.time"); c+=("$s"); c_kib+=("$k")
    read -r s k < <(tail -1 "$scratch/w.time"); w+=("$s"); w_kib+=("$k")
    echo "window, cores $cpus, round $round: command line ${c[-1]} s, ${c_kib[-1]} KiB; window ${w[-1]} s, ${w_kib[-1]} KiB ($(grep -v XDG_RUNTIME "$scratch/w.said" | tail -1))"
  done
  mc=$(median "${c[@]}") mw=$(median "${w[@]}")
  echo "window, cores $cpus, $jobs workers, medians of $rounds: command line $mc s (peak $(median "${c_kib[@]}") KiB)," \
    "window $mw s (peak $(median "${w_kib[@]}") KiB), window/command line $(python3 -c "print(format($mw / $mc, '.2f'))")x (goal <= 1.10x)"
done
