#!/usr/bin/env bash
# Times `reelcast verify` on a 15-minute recording against reading the same file with cat, and
# reports its peak memory.
#
# The recording is one tape file with a 65535-byte body recorded by `reelcast simple` (78.9 MB,
# about 15 minutes at 44100 Hz). Both commands run RUNS times, one after the other, on the file
# in the page cache; the median wall time of each and the largest "Maximum resident set size"
# that /usr/bin/time -v saw are reported.
# Targets: wall time at most 3x that of `cat file > /dev/null`, peak RSS at most 16 MiB.
#
# Environment: BUILD_DIR (default build/release), RUNS (default 7).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"
bench_setup bench/verify.sh reelcast
REELCAST=$BUILD_DIR/cmd/reelcast

write_bench_body "$WORK/body.bin"
"$REELCAST" simple -in "$WORK/body.bin" -fa 01 -fn BENCH -la 0x1200 -out "$WORK/tape.wav" >/dev/null
BYTES=$(stat -c %s "$WORK/tape.wav")
cat "$WORK/tape.wav" >/dev/null  # into the page cache before either is timed

echo "== reelcast verify on a 15-minute recording, $BYTES bytes (median of $RUNS runs)"
OUT=/dev/null measure "cat file > /dev/null" cat "$WORK/tape.wav"
CAT_MS=$WALL_MS
measure "reelcast verify" "$REELCAST" verify "$WORK/tape.wav"
VERIFY_MS=$WALL_MS
VERIFY_RSS=$RSS_KB
grep -qx 'Recovered:     1' "$WORK/last.out" || { cat "$WORK/last.out" >&2; exit 1; }
verdict "wall time / cat" "$(awk -v a="$VERIFY_MS" -v b="$CAT_MS" 'BEGIN {print a / b}')" 3
verdict "peak RSS (MiB)" "$(awk -v k="$VERIFY_RSS" 'BEGIN {print k / 1024}')" 16
