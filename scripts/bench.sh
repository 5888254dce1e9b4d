#!/usr/bin/env bash
# Builds the benchmarks (build-bench, Release), generates their inputs in a scratch folder, runs
# them and prints a summary table. Inputs never go into the repository.
#
#   scripts/bench.sh [--full] [--scratch DIR] [--keep]
#
#   --full        repair+save at 1 GiB and packing of a 256 MiB folder (default: 256 MiB and 64 MiB)
#                 (or OBRENTA_BENCH_FULL=1)
#   --scratch DIR parent folder of the scratch folder (default: $TMPDIR or /tmp)
#   --keep        keep the scratch folder and its inputs
#
# Sizes in MiB can be set one by one: OBRENTA_BENCH_SCAN_MIB (1024), OBRENTA_BENCH_CLAIMS_MIB
# (1024), OBRENTA_BENCH_DENSE_MIB (64), OBRENTA_BENCH_TREE_MIB, OBRENTA_BENCH_DOC_MIB,
# OBRENTA_BENCH_DOC_ENTRIES (20000); OBRENTA_BENCH_ROUNDS (3) alternating rounds of repair+save;
# OBRENTA_BENCH_DELETE_FOLDERS (4) x OBRENTA_BENCH_DELETE_ENTRIES (40000) files for the deletion,
# OBRENTA_BENCH_DELETE_ROUNDS (3) alternating rounds of it; OBRENTA_BENCH_TINY_ENTRIES ("60000 300000")
# the entry counts of the tiny documents; OBRENTA_BENCH_BITFLIP_KIB ("10 30 100 300 1000 3000", with
# --full also 10000) the deflated sizes of the prose parts bits are flipped in,
# OBRENTA_BENCH_BITFLIP_TRIALS (10) single flips and pairs per size.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
full=${OBRENTA_BENCH_FULL:-0}
scratch_parent=${TMPDIR:-/tmp}
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --scratch) scratch_parent=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/bench.sh [--full] [--scratch DIR] [--keep]" >&2; exit 2 ;;
  esac
  shift
done

scan_mib=${OBRENTA_BENCH_SCAN_MIB:-1024}
claims_mib=${OBRENTA_BENCH_CLAIMS_MIB:-1024}
dense_mib=${OBRENTA_BENCH_DENSE_MIB:-1024}
if [ "$full" = 1 ]; then
  tree_mib=${OBRENTA_BENCH_TREE_MIB:-256}
  doc_mib=${OBRENTA_BENCH_DOC_MIB:-1024}
else
  tree_mib=${OBRENTA_BENCH_TREE_MIB:-64}
  doc_mib=${OBRENTA_BENCH_DOC_MIB:-256}
fi
doc_entries=${OBRENTA_BENCH_DOC_ENTRIES:-20000}
formula_mib=${OBRENTA_BENCH_FORMULA_MIB:-234}
rounds=${OBRENTA_BENCH_ROUNDS:-3}
del_folders=${OBRENTA_BENCH_DELETE_FOLDERS:-4}
del_entries=${OBRENTA_BENCH_DELETE_ENTRIES:-40000}
del_rounds=${OBRENTA_BENCH_DELETE_ROUNDS:-3}

OBRENTA_WITH_OFFICE=${OBRENTA_WITH_OFFICE:-0} "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBRENTA_BUILD_BENCH=ON \
  -DOBRENTA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target obrenta-bench-gen obrenta-bench-repair obrenta-bench-delete bench_scan bench_inflate \
  bench_pack obrenta-bench-bitflip obrenta-torvello-cli
bin="$build/bench"
cli="$build/src/cli/obrenta-torvello-cli"

mkdir -p "$scratch_parent"
scratch=$(mktemp -d "$(cd "$scratch_parent" && pwd)/obrenta-bench.XXXXXX")
case "$scratch/" in "$repo"/*) echo "the scratch folder must lie outside the repository" >&2; exit 2 ;; esac
cleanup() { [ "$keep" = 1 ] && echo "inputs kept in $scratch" || rm -rf "$scratch"; }
trap cleanup EXIT

now() { date +%s.%N; }
# Field of one benchmark (by exact name) in a Google Benchmark JSON file.
gbfield() {
  python3 - "$@" <<'EOF'
import json, sys
path, name, field = sys.argv[1:4]
for b in json.load(open(path))["benchmarks"]:
    if b["name"] == name:
        print(b[field])
        break
EOF
}
calc() { python3 -c "print(format($1, '$2'))"; }
met() { python3 -c "print('yes' if $1 else 'NO')"; }
# Runs a command and writes "wall_seconds peak_rss_kib user_seconds system_seconds" (GNU time) to $1.
timed() {
  local out=$1; shift
  /usr/bin/time -f '%e %M %U %S' -o "$out" "$@"
}

rows=()
row() { rows+=("$(printf '%-4s %-48s %-52s %-22s %s' "$@")"); }

echo "== Obrenta Torvello benchmarks: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "== load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (figures are only comparable on an idle machine)"
echo "== scratch folder: $scratch"
if git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
  dirty=$(git -C "$repo" status --porcelain -- src | head -1)
  echo "== source: commit $(git -C "$repo" rev-parse --short HEAD)${dirty:+, with uncommitted changes in src/}"
fi

# (a) Scan throughput against cat on the same page-cached file.
echo; echo "== (a) scan of a ${scan_mib} MiB file where nearly every offset must be examined"
"$bin/obrenta-bench-gen" scan "$scratch/scan.bin" "$scan_mib"
cat "$scratch/scan.bin" >/dev/null
cat_times=()
for _ in 1 2 3 4 5; do
  t0=$(now); cat "$scratch/scan.bin" >/dev/null; t1=$(now)
  cat_times+=("$(calc "$t1 - $t0" .4f)")
done
cat_s=$(printf '%s\n' "${cat_times[@]}" | sort -n | sed -n 3p)
"$bin/bench_scan" --benchmark_repetitions=3 --benchmark_out="$scratch/scan.json" \
  --benchmark_out_format=json "$scratch/scan.bin"
scan_ms=$(gbfield "$scratch/scan.json" ScanLocalHeaders/min_time:2.000_median real_time)
records=$(gbfield "$scratch/scan.json" ScanLocalHeaders/min_time:2.000_median records)
scan_rate=$(calc "$scan_mib / 1024 / ($scan_ms / 1000)" .2f)
cat_rate=$(calc "$scan_mib / 1024 / $cat_s" .2f)
scan_ratio=$(calc "$cat_s / ($scan_ms / 1000)" .2f)
echo "cat runs (s): ${cat_times[*]}; median $cat_s s"
row a "scan ${scan_mib} MiB (records ${records%.*})" "${scan_rate} GiB/s vs cat ${cat_rate} GiB/s" "${scan_ratio}x cat" \
  "$(met "$scan_ratio >= 0.6")  (goal >= 0.6x)"
scan_cpu=$(gbfield "$scratch/scan.json" ScanLocalHeaders/min_time:2.000_median cpu_time)
read_cpu=$(gbfield "$scratch/scan.json" ReadLoop/min_time:2.000_median cpu_time)
row a "  CPU time of one pass" "scan $(calc "$scan_cpu" .0f) ms vs read() loop $(calc "$read_cpu" .0f) ms" "" ""
# The same file, whole processes as a user would time them: the command line's scan (which
# prints the records found) against cat, alternating, medians.
scan_proc=() cat_proc=()
for _ in 1 2 3 4 5; do
  t0=$(now); "$cli" scan --quiet "$scratch/scan.bin" >/dev/null; t1=$(now)
  scan_proc+=("$(calc "$t1 - $t0" .4f)")
  t0=$(now); cat "$scratch/scan.bin" >/dev/null; t1=$(now)
  cat_proc+=("$(calc "$t1 - $t0" .4f)")
done
scan_proc_s=$(printf '%s\n' "${scan_proc[@]}" | sort -n | sed -n 3p)
cat_proc_s=$(printf '%s\n' "${cat_proc[@]}" | sort -n | sed -n 3p)
echo "obrenta-torvello-cli scan runs (s): ${scan_proc[*]}; cat runs (s): ${cat_proc[*]}"
proc_ratio=$(calc "$cat_proc_s / $scan_proc_s" .2f)
row a "  whole processes: obrenta-torvello-cli scan" "${scan_proc_s} s vs cat ${cat_proc_s} s (medians of 5)" \
  "${proc_ratio}x cat" "$(met "$proc_ratio >= 0.85")  (goal >= 0.85x)"
rm -f "$scratch/scan.bin"

# (b) Peak memory of scan + extract of a damaged archive whose headers claim huge sizes.
echo; echo "== (b) scan + extract of a ${claims_mib} MiB archive whose headers claim up to 4 GiB"
"$bin/obrenta-bench-gen" claims "$scratch/claims.odf" "$claims_mib"
mkdir -p "$scratch/claims"
sync
result=$("$bin/obrenta-bench-repair" extract "$scratch/claims.odf" "$scratch/claims") || true
echo "$result"
rss=$(sed -n 's/.*peak_rss_MiB=\([0-9.]*\).*/\1/p' <<<"$result")
secs=$(sed -n 's/.*total_s=\([0-9.]*\).*/\1/p' <<<"$result")
row b "scan+extract ${claims_mib} MiB, huge claims" "peak RSS ${rss} MiB, ${secs} s" "" \
  "$(met "$rss < 64")  (goal < 64 MiB)"
rm -rf "$scratch/claims" "$scratch/claims.odf"

# (b') The same measure for a file made only of back-to-back headers with long names: every
# header becomes a record, and no list of them may grow with the file.
echo; echo "== (b') scan + extract of ${dense_mib} MiB of back-to-back headers with 1000-byte names"
"$bin/obrenta-bench-gen" dense "$scratch/dense.odf" "$dense_mib"
mkdir -p "$scratch/dense"
sync
result=$("$bin/obrenta-bench-repair" extract "$scratch/dense.odf" "$scratch/dense") || true
echo "$result"
rss=$(sed -n 's/.*peak_rss_MiB=\([0-9.]*\).*/\1/p' <<<"$result")
recs=$(sed -n 's/.*records=\([0-9]*\).*/\1/p' <<<"$result")
row "b'" "scan+extract ${dense_mib} MiB, dense headers" "peak RSS ${rss} MiB, ${recs} records" "" \
  "$(met "$rss < 64")  (goal < 64 MiB)"
rm -rf "$scratch/dense" "$scratch/dense.odf"

# (c) Inflate throughput: the kit against zlib's raw inflate on the same stream.
echo; echo "== (c) inflate throughput, kit vs zlib"
"$bin/bench_inflate" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_out="$scratch/inflate.json" --benchmark_out_format=json "$scratch"
for size in 65536 1048576 8388608 33554432; do
  kit=$(gbfield "$scratch/inflate.json" "BM_KitInflate/${size}_median" bytes_per_second)
  zl=$(gbfield "$scratch/inflate.json" "BM_ZlibInflate/${size}_median" bytes_per_second)
  ratio=$(calc "$kit / $zl" .2f)
  row c "inflate $((size / 1024)) KiB of XML" "kit $(calc "$kit / 1048576" .0f) MiB/s vs zlib $(calc "$zl / 1048576" .0f) MiB/s" \
    "${ratio}x zlib" "$(met "$ratio >= 0.95")  (goal >= zlib, 5% noise)"
done

# (d) Packing against a minimal minizip writer at level 8 on the same folder.
echo; echo "== (d) packing a ${tree_mib} MiB folder of $((doc_entries * tree_mib / doc_mib)) files"
"$bin/obrenta-bench-gen" tree "$scratch/tree" "$tree_mib" "$((doc_entries * tree_mib / doc_mib))"
sync
"$bin/bench_pack" --benchmark_out="$scratch/pack.json" --benchmark_out_format=json "$scratch/tree" \
  "$scratch/pack.odf"
pack_name=PackFolder/iterations:2/process_time/real_time
mini_name=MinizipLevel8/iterations:2/process_time/real_time
pack_ms=$(gbfield "$scratch/pack.json" $pack_name real_time)
mini_ms=$(gbfield "$scratch/pack.json" $mini_name real_time)
pack_cpu=$(gbfield "$scratch/pack.json" $pack_name cpu_time)
mini_cpu=$(gbfield "$scratch/pack.json" $mini_name cpu_time)
ratio=$(calc "$pack_ms / $mini_ms" .2f)
row d "pack ${tree_mib} MiB folder" "PackFolder $(calc "$pack_ms / 1000" .2f) s vs minizip $(calc "$mini_ms / 1000" .2f) s" \
  "${ratio}x minizip time" "$(met "$ratio <= 1.1")  (goal <= 1.1x)"
row d "  CPU time of all threads, same runs" "PackFolder $(calc "$pack_cpu / 1000" .2f) s vs minizip $(calc "$mini_cpu / 1000" .2f) s" "" ""
rm -rf "$scratch/tree"

# (e) Repair + save end to end against bsdtar -xf + zip -8 -r of the same archive.
echo; echo "== (e) repair + save of a ${doc_mib} MiB archive of ${doc_entries} entries"
"$bin/obrenta-bench-gen" document "$scratch/doc.odf" "$doc_mib" "$doc_entries"
cat "$scratch/doc.odf" >/dev/null
# Alternating rounds, median of each side: one round is at the mercy of whatever else runs.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ours_all=() ours_cpu_all=() ours_rss_all=() tools_all=() tools_cpu_all=() tools_kib_all=()
for round in $(seq "$rounds"); do
  rm -rf "$scratch/engine" "$scratch/tools" "$scratch/tools.zip"
  mkdir -p "$scratch/engine" "$scratch/tools"
  sync # each side starts with no dirty pages of the other to write back
  result=$("$bin/obrenta-bench-repair" repair "$scratch/doc.odf" "$scratch/engine" "$scratch/engine/TRAVIK_doc.odf")
  echo "round $round, engine: $result"
  ours_all+=("$(sed -n 's/.*total_s=\([0-9.]*\).*/\1/p' <<<"$result")")
  ours_cpu_all+=("$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$result")")
  ours_rss_all+=("$(sed -n 's/.*peak_rss_MiB=\([0-9.]*\).*/\1/p' <<<"$result")")
  unzip -tq "$scratch/engine/TRAVIK_doc.odf" >/dev/null && echo "round $round: TRAVIK_doc.odf passes unzip -t" ||
    echo "round $round: TRAVIK_doc.odf FAILS unzip -t"
  sync
  (cd "$scratch/tools" && timed "$scratch/bsdtar.time" bsdtar -xf "$scratch/doc.odf" &&
    timed "$scratch/zip.time" zip -8 -r -q "$scratch/tools.zip" .)
  read -r tar_s tar_kib tar_user tar_sys <"$scratch/bsdtar.time"
  read -r zip_s zip_kib zip_user zip_sys <"$scratch/zip.time"
  echo "round $round, bsdtar -xf: ${tar_s} s, peak ${tar_kib} KiB; zip -8 -r: ${zip_s} s, peak ${zip_kib} KiB"
  tools_all+=("$(calc "$tar_s + $zip_s" .2f)")
  tools_cpu_all+=("$(calc "$tar_user + $tar_sys + $zip_user + $zip_sys" .2f)")
  tools_kib_all+=("$((tar_kib > zip_kib ? tar_kib : zip_kib))")
done
ours_s=$(median "${ours_all[@]}")
tools_s=$(median "${tools_all[@]}")
ours_rss=$(printf '%s\n' "${ours_rss_all[@]}" | sort -g | tail -1)
speedup=$(calc "$tools_s / $ours_s" .2f)
row e "repair+save ${doc_mib} MiB, ${doc_entries} entries" "${ours_s} s vs bsdtar+zip ${tools_s} s (median of $rounds)" \
  "${speedup}x faster" "$(met "$speedup >= 2")  (goal >= 2x)"
row e "  CPU time, medians of the same rounds" "$(median "${ours_cpu_all[@]}") s vs bsdtar+zip $(median "${tools_cpu_all[@]}") s" "" ""
row e "  highest peak RSS of the rounds" "${ours_rss} MiB (bsdtar, zip: at most $(($(printf '%s\n' "${tools_kib_all[@]}" | sort -g | tail -1) / 1024)) MiB)" "" \
  "$(met "$ours_rss < 128")  (goal < 128 MiB)"

# Whole processes as a user runs them, deep repair on (the default): the command line's repair
# and save of FILE against bsdtar -xf - reading it from standard input, then zip -8 -r with
# mimetype first and stored. Both sides work on the scratch file system; alternating rounds,
# medians. Arguments: case label, description, file, goal ratio.
whole_repair() {
  local label=$1 what=$2 file=$3 goal=$4 with_plain=${5:-0}
  local ours=() ours_kib=() tools=() plain=()
  for round in $(seq "$rounds"); do
    if [ "$with_plain" = 1 ]; then
      rm -rf "$scratch/cli-out"
      mkdir -p "$scratch/cli-out"
      sync
      TMPDIR="$scratch" timed "$scratch/plain.time" "$cli" repair "$file" --out "$scratch/cli-out" --no-media --quiet \
        --plain || echo "round $round: the plain repair says not every file was repaired and saved"
      read -r plain_s _ _ _ <"$scratch/plain.time"
      echo "round $round, obrenta-torvello-cli repair --plain: ${plain_s} s"
      plain+=("$plain_s")
    fi
    rm -rf "$scratch/cli-out" "$scratch/tools" "$scratch/tools.zip"
    mkdir -p "$scratch/cli-out" "$scratch/tools"
    sync
    TMPDIR="$scratch" timed "$scratch/cli.time" "$cli" repair "$file" --out "$scratch/cli-out" --no-media --quiet ||
      echo "round $round: the command line says not every file was repaired and saved"
    read -r cli_s cli_kib _ _ <"$scratch/cli.time"
    unzip -tq "$scratch/cli-out/TRAVIK_$(basename "$file")" >/dev/null || echo "round $round: the repaired file FAILS unzip -t"
    sync
    # bsdtar reports a damaged archive (no central directory) with exit status 1 after extracting
    # everything it could: the files are there, and zip packs them.
    (cd "$scratch/tools" && timed "$scratch/bsdtar.time" sh -c "bsdtar -xf - < '$file' 2>/dev/null || true" &&
      timed "$scratch/zip.time" sh -c "zip -q -X -0 '$scratch/tools.zip' mimetype && zip -q -X -8 -r '$scratch/tools.zip' . -x mimetype")
    read -r tar_s _ _ _ <"$scratch/bsdtar.time"
    read -r zip_s _ _ _ <"$scratch/zip.time"
    echo "round $round, obrenta-torvello-cli repair: ${cli_s} s, peak ${cli_kib} KiB; bsdtar: ${tar_s} s; zip: ${zip_s} s"
    ours+=("$cli_s") ours_kib+=("$cli_kib") tools+=("$(calc "$tar_s + $zip_s" .2f)")
  done
  local ours_s tools_s peak speedup
  ours_s=$(median "${ours[@]}")
  tools_s=$(median "${tools[@]}")
  peak=$(($(printf '%s\n' "${ours_kib[@]}" | sort -g | tail -1) / 1024))
  speedup=$(calc "$tools_s / $ours_s" .2f)
  row "$label" "$what" "${ours_s} s vs bsdtar+zip ${tools_s} s (median of $rounds)" "${speedup}x faster" \
    "$(met "$speedup >= $goal")  (goal >= ${goal}x)"
  row "$label" "  peak RSS of the whole process" "${peak} MiB" "" "$(met "$peak < 64")  (goal < 64 MiB)"
  if [ "$with_plain" = 1 ]; then
    local plain_s cost
    plain_s=$(median "${plain[@]}")
    cost=$(calc "$ours_s / $plain_s" .2f)
    row "$label" "  deep repair (the default) against --plain" "${ours_s} s vs ${plain_s} s (medians)" "${cost}x" \
      "$(met "$cost <= 1.3")  (goal <= 1.3x)"
  fi
  rm -rf "$scratch/cli-out" "$scratch/tools" "$scratch/tools.zip"
}
echo; echo "== (e') the same archive, whole processes, deep repair on"
whole_repair "e'" "repair+save ${doc_mib} MiB, ${doc_entries} entries, CLI" "$scratch/doc.odf" 3
rm -f "$scratch/doc.odf"
echo; echo "== (g) a ${formula_mib} MiB formula document, central directory cut off, whole processes"
"$bin/obrenta-bench-gen" formula "$scratch/formula.odf" "$formula_mib"
cat "$scratch/formula.odf" >/dev/null
whole_repair g "repair+save ${formula_mib} MiB formula, 250 pictures, CLI" "$scratch/formula.odf" 3 1
rm -f "$scratch/formula.odf"

# (h) Many tiny entries, central directory cut: what the repairs and the save keep per entry, not
# the bytes, decides the memory. Whole processes, deep repair (the default) and --plain, one run
# each: peak RSS and wall time.
for tiny in ${OBRENTA_BENCH_TINY_ENTRIES:-60000 300000}; do
  echo; echo "== (h) repair + save of ${tiny} tiny entries, central directory cut, whole processes"
  "$bin/obrenta-bench-gen" tiny "$scratch/tiny.odf" "$tiny"
  cat "$scratch/tiny.odf" >/dev/null
  for mode in deep plain; do
    rm -rf "$scratch/cli-out"
    mkdir -p "$scratch/cli-out"
    sync
    flag=()
    [ "$mode" = plain ] && flag=(--plain)
    # The formula's content is cut XML, so the repair reports losses (status 3); the archive is
    # checked instead.
    TMPDIR="$scratch" timed "$scratch/tiny.time" "$cli" repair "$scratch/tiny.odf" --out "$scratch/cli-out" \
      --no-media --quiet "${flag[@]}" || true
    # GNU time puts "Command exited with non-zero status" above the figures.
    read -r tiny_s tiny_kib _ _ < <(tail -n 1 "$scratch/tiny.time")
    unzip -tq "$scratch/cli-out/TRAVIK_tiny.odf" >/dev/null || echo "$mode: the repaired file FAILS unzip -t"
    echo "${tiny} tiny entries, ${mode}: ${tiny_s} s, peak ${tiny_kib} KiB"
    row h "repair+save ${tiny} tiny entries, ${mode}" "${tiny_s} s, peak RSS $((tiny_kib / 1024)) MiB" "" \
      "$(met "$tiny_kib < 64 * 1024")  (goal < 64 MiB)"
  done
  rm -rf "$scratch/cli-out" "$scratch/tiny.odf"
done

# (i) A spreadsheet cut inside its content.xml, the ZIP cut with it (a truncated download): making
# the cut XML well-formed must take time that grows with the part, not faster. Two sizes of XML,
# whole processes, deep repair.
cut_times=()
for cut_mib in ${OBRENTA_BENCH_CUT_SHEET_MIB:-8 32}; do
  echo; echo "== (i) repair + save of a spreadsheet whose ${cut_mib} MiB content.xml is cut at 90 %"
  python3 - "$scratch/cut.ods" "$cut_mib" <<'EOF2'
import sys, zipfile
path, mib = sys.argv[1], int(sys.argv[2])
row = ''.join('<table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell>'
              % (c, c) for c in range(6))
head = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"><office:body>'
        '<office:spreadsheet><table:table table:name="S">')
rows = mib * 1024 * 1024 // (len(row) + 36)
content = (head + ''.join('<table:table-row>%s</table:table-row>' % row.replace('>0<', '>%d<' % r)
                          for r in range(rows)) + '</table:table></office:spreadsheet></office:body>'
           '</office:document-content>').encode()
with zipfile.ZipFile(path, 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), b'application/vnd.oasis.opendocument.spreadsheet')
    z.writestr(zipfile.ZipInfo('content.xml'), content, compress_type=zipfile.ZIP_DEFLATED)
data = open(path, 'rb').read()
open(path, 'wb').write(data[:len(data) * 9 // 10])
EOF2
  rm -rf "$scratch/cli-out"; mkdir -p "$scratch/cli-out"
  TMPDIR="$scratch" timed "$scratch/cut.time" "$cli" repair "$scratch/cut.ods" --out "$scratch/cli-out" \
    --no-media --quiet || true
  read -r cut_s cut_kib _ _ < <(tail -n 1 "$scratch/cut.time")
  echo "${cut_mib} MiB cut content.xml: ${cut_s} s, peak ${cut_kib} KiB"
  cut_times+=("$cut_s")
  row i "repair+save, ${cut_mib} MiB content.xml cut at 90 %" "${cut_s} s, peak RSS $((cut_kib / 1024)) MiB" "" ""
  rm -rf "$scratch/cli-out" "$scratch/cut.ods"
done
if [ "${#cut_times[@]}" = 2 ]; then
  cut_ratio=$(calc "${cut_times[1]} / max(${cut_times[0]}, 0.01)" .1f)
  row i "  time of the 4x larger part" "${cut_ratio}x the smaller's" "" "$(met "$cut_ratio <= 6")  (goal <= 6x)"
fi

# (j) Flipped bits in deflated XML of real prose, 10 KiB to 3 MiB deflated (10 MiB with --full):
# the share corrected exactly, the time and the peak memory per size, against the goal of at most
# 2 s + 2 s per MiB of deflated data on one core.
if [ "$full" = 1 ]; then
  flip_kib=${OBRENTA_BENCH_BITFLIP_KIB:-10 30 100 300 1000 3000 10000}
else
  flip_kib=${OBRENTA_BENCH_BITFLIP_KIB:-10 30 100 300 1000 3000}
fi
flip_trials=${OBRENTA_BENCH_BITFLIP_TRIALS:-10}
echo; echo "== (j) flipped bits in deflated prose XML of ${flip_kib// /, } KiB, ${flip_trials} single flips and pairs each"
# shellcheck disable=SC2086
python3 "$repo/scripts/make-prose-xml.py" "$scratch/prose" $flip_kib
for kib in $flip_kib; do
  out=$("$bin/obrenta-bench-bitflip" --trials "$flip_trials" --xml "$scratch/prose/prose-${kib}k.xml")
  echo "$out"
  goal_ms=$(calc "2000 + 2000 * $kib / 1024" .0f)
  for kind in single pair; do
    line=$(grep -E "^prose-${kib}k.xml +${kind} " <<<"$out")
    counts=$(sed -n 's/.* \([0-9]*\/ *[0-9]*\) corrected.*/\1/p' <<<"$line" | tr -d ' ')
    mean=$(sed -n 's/.*mean *\([0-9.]*\) ms.*/\1/p' <<<"$line")
    worst=$(sed -n 's/.*worst *\([0-9.]*\) ms.*/\1/p' <<<"$line")
    rss=$(sed -n 's/.*peak RSS \([0-9]*\) MiB.*/\1/p' <<<"$line")
    row j "${kib} KiB deflated prose, ${kind} flips" "${counts} corrected, mean ${mean} ms, worst ${worst} ms, peak RSS ${rss} MiB" \
      "" "$(met "$worst <= $goal_ms")  (goal worst <= ${goal_ms} ms)"
  done
done
rm -rf "$scratch/prose"

# (f) Deleting the work root that big repaired documents leave, against rm -rf of the same tree.
del_files=$((del_folders * del_entries))
echo; echo "== (f) deleting a work root of ${del_folders} folders x ${del_entries} files"
make_tree() {
  rm -rf "$scratch/MthTemp"
  "$bin/obrenta-bench-delete" make "$scratch/MthTemp" "$del_folders" "$del_entries"
  sync
}
ours_del=() rm_del=()
for round in $(seq "$del_rounds"); do
  make_tree
  result=$("$bin/obrenta-bench-delete" ours "$scratch/MthTemp")
  echo "round $round, RemoveWorkTree: $result"
  ours_del+=("$(sed -n 's/.*delete_s=\([0-9.]*\).*/\1/p' <<<"$result")")
  make_tree
  t0=$(now); rm -rf "$scratch/MthTemp"; t1=$(now)
  rm_del+=("$(calc "$t1 - $t0" .3f)")
  echo "round $round, rm -rf: ${rm_del[-1]} s"
done
make_tree
previous=$("$bin/obrenta-bench-delete" previous "$scratch/MthTemp")
echo "the walk used before (std::filesystem, one status call per entry): $previous"
ours_del_s=$(median "${ours_del[@]}")
rm_del_s=$(median "${rm_del[@]}")
del_ratio=$(calc "$ours_del_s / $rm_del_s" .2f)
row f "delete ${del_files} files in ${del_folders} work folders" "${ours_del_s} s vs rm -rf ${rm_del_s} s (median of $del_rounds)" \
  "${del_ratio}x rm -rf time" "$(met "$del_ratio <= 1.1")  (goal <= 1.1x)"
row f "  the walk used before, one round" "$(sed -n 's/.*delete_s=\([0-9.]*\).*/\1/p' <<<"$previous") s" "" ""

echo
echo "== Summary ($(date -u +%Y-%m-%dT%H:%MZ), load average now $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-4s %-48s %-52s %-22s %s\n' case measurement figures ratio "goal met"
printf '%s\n' "${rows[@]}"
