#!/usr/bin/env bash
# Times `reelcast verify` on a 15-minute recording against reading the same file with cat, and
# reports its peak memory.
#
# The recording is the benchmark tape file with its 65535-byte body (bench/record_tape_file, the
# same WAV as `reelcast simple` records for it: 78.9 MB, about 15 minutes at 44100 Hz), in the
# page cache. The two commands take turns, one run of
# each, RUNS times; the medians of their wall times are compared, and the largest "Maximum
# resident set size" that /usr/bin/time -v saw of verify is reported.
# Targets: wall time at most 3x that of `cat file > /dev/null`, peak RSS at most 16 MiB.
#
# Environment: BUILD_DIR (a build with the benchmarks; default build/release, built here with the
# release preset), RUNS (default 9).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-9}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelcast-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
[ -x /usr/bin/time ] || { echo "bench/verify.sh needs GNU time (Debian package 'time')" >&2; exit 1; }
BIN=${BUILD_DIR:-$ROOT/build/release}
if [ "$BIN" = "$ROOT/build/release" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null)
fi
cmake --build "$BIN" -j "$(nproc)" --target reelcast record_tape_file >/dev/null
REELCAST=$BIN/cmd/reelcast

# The benchmark tape file (bench/bench_body.h), recorded as `reelcast simple` records it.
"$BIN/bench/record_tape_file" "$WORK/tape.wav" 65535
TAPE=$WORK/tape.wav
cat "$TAPE" >/dev/null  # into the page cache before either is timed

# run_once OUT COMMAND...: runs COMMAND with standard output to OUT; prints "<microseconds> <KiB>".
run_once() {
  local out=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$WORK/rss.txt" "$@" >"$out"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$WORK/rss.txt")"
}
median_ms() { sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'; }

: >"$WORK/cat.txt"
: >"$WORK/verify.txt"
for ((r = 0; r < RUNS; r++)); do
  run_once /dev/null cat "$TAPE" >>"$WORK/cat.txt"
  run_once "$WORK/report.txt" "$REELCAST" verify "$TAPE" >>"$WORK/verify.txt"
done
grep -qx 'Recovered:     1' "$WORK/report.txt" || { cat "$WORK/report.txt" >&2; exit 1; }

CAT_MS=$(cut -d' ' -f1 "$WORK/cat.txt" | median_ms)
VERIFY_MS=$(cut -d' ' -f1 "$WORK/verify.txt" | median_ms)
VERIFY_MIB=$(cut -d' ' -f2 "$WORK/verify.txt" | sort -n | tail -n 1 | awk '{printf "%.2f", $1 / 1024}')
echo "== reelcast verify on a 15-minute recording, $(stat -c %s "$TAPE") bytes (medians of $RUNS runs each, taking turns)"
printf '  %-34s wall %8s ms\n' "cat file > /dev/null" "$CAT_MS"
printf '  %-34s wall %8s ms   peak RSS %6s MiB\n' "reelcast verify" "$VERIFY_MS" "$VERIFY_MIB"
awk -v v="$VERIFY_MS" -v c="$CAT_MS" -v m="$VERIFY_MIB" 'BEGIN {
  printf "  %-34s %8.2f (target <= 3)  %s\n", "wall time / cat", v / c, (v / c <= 3 ? "ok" : "OVER")
  printf "  %-34s %8.2f (target <= 16)  %s\n", "peak RSS (MiB)", m, (m <= 16 ? "ok" : "OVER")
}'
