#!/usr/bin/env bash
# Times the tape encoder against the floor and reports peak memory.
#
# Section 1: one tape file with a 65535-byte body recorded to a WAV file (bench/record_tape_file)
# against a program that only writes the same number of bytes from a 1 MiB buffer
# (bench/write_floor). Each program runs RUNS times; the median wall time is reported and the
# largest "Maximum resident set size" that /usr/bin/time -v saw.
# Targets: wall time at most 1.3x the floor, peak RSS at most 8 MiB.
#
# Environment: BUILD_DIR (default build/release), RUNS (default 7), GBENCH=0 skips the Google
# Benchmark run at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
RUNS=${RUNS:-7}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelcast-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [ ! -x /usr/bin/time ]; then
  echo "bench/run.sh needs GNU time (/usr/bin/time, Debian package 'time')" >&2
  exit 1
fi

# ---- build -----------------------------------------------------------------------------------
if [ "$BUILD_DIR" = "$ROOT/build/release" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null)
else
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DREELCAST_TESTS=OFF \
    -DREELCAST_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target record_tape_file write_floor sonotrack_bench \
  >/dev/null

# ---- helpers ---------------------------------------------------------------------------------
# measure NAME COMMAND...: runs COMMAND RUNS times; sets WALL_MS (median) and RSS_KB (largest).
measure() {
  local name=$1
  shift
  local times=() rss=0 start end kb
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -v -o "$WORK/time.txt" "$@"
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
    ((kb > rss)) && rss=$kb
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  WALL_MS=$(echo "$sorted" | awk -v n="$RUNS" 'NR == int((n + 1) / 2) {printf "%.1f", $1 / 1000}')
  RSS_KB=$rss
  printf '  %-34s wall %8s ms   peak RSS %6.2f MiB\n' "$name" "$WALL_MS" \
    "$(echo "$RSS_KB" | awk '{print $1 / 1024}')"
}

# verdict LABEL VALUE LIMIT: prints whether VALUE <= LIMIT.
verdict() {
  awk -v l="$1" -v v="$2" -v m="$3" \
    'BEGIN {printf "  %-34s %8.2f (target <= %s)  %s\n", l, v, m, (v <= m ? "ok" : "OVER")}'
}

# ---- 1: one tape file, 65535-byte body -------------------------------------------------------
echo "== one tape file, 65535-byte body (median of $RUNS runs)"
measure "record_tape_file" "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535
TAPE_MS=$WALL_MS
TAPE_RSS=$RSS_KB
BYTES=$(stat -c %s "$WORK/tape.wav")
measure "write_floor ($BYTES bytes)" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$BYTES"
FLOOR_MS=$WALL_MS
verdict "wall time / floor" "$(awk -v a="$TAPE_MS" -v b="$FLOOR_MS" 'BEGIN {print a / b}')" 1.3
verdict "peak RSS (MiB)" "$(awk -v k="$TAPE_RSS" 'BEGIN {print k / 1024}')" 8

# ---- 2: whole jobs through the reelcast binary -----------------------------------------------
# Jobs of 1, 10 and 50 tape files run by `reelcast from-yaml` go here: write each job file to
# $WORK, then `measure "job of N tape files" "$REELCAST" from-yaml ...` and compare against
# `write_floor` with the size of the WAV file it made, as in section 1.

# ---- 3: Google Benchmark ---------------------------------------------------------------------
if [ "${GBENCH:-1}" != 0 ]; then
  echo "== encoder throughput"
  "$BUILD_DIR/bench/sonotrack_bench" --benchmark_min_time=0.2
fi
