#!/usr/bin/env bash
# Times the tape encoder against the floor and reports peak memory.
#
# Section 1: one tape file with a 65535-byte body recorded to a WAV file (bench/record_tape_file)
# against a program that only writes the same number of bytes from a 1 MiB buffer
# (bench/write_floor). Each program runs RUNS times; the median wall time is reported and the
# largest "Maximum resident set size" that /usr/bin/time -v saw.
# Targets: wall time at most 1.3x the floor, peak RSS at most 8 MiB.
#
# Section 2: whole jobs of 1, 10 and 50 tape files run by the reelcast binary, against the floor
# for their WAV sizes, and the reading of job files of 20 MB.
#
# Environment: BUILD_DIR (default build/release), RUNS (default 7), JOB_RUNS (default 3, for the
# jobs of section 2), GBENCH=0 skips the Google Benchmark run at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"
bench_setup bench/run.sh record_tape_file write_floor sonotrack_bench reelcast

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
# Jobs of 1, 10 and 50 tape files, each body the same 65535 bytes (the pattern of section 1),
# recorded by `reelcast from-yaml` (median of JOB_RUNS runs each, default 3). The recording is
# kept as references to pulse templates, so peak RSS stays nearly flat as the job grows while
# the WAV file grows with it; the wall time is set against the floor for the job's WAV size.
echo "== jobs of 65535-byte tape files via reelcast from-yaml (median of ${JOB_RUNS:-3} runs)"
REELCAST=$BUILD_DIR/cmd/reelcast
write_bench_body "$WORK/body.bin"
write_job() {  # write_job FILE TAPE_FILES
  {
    printf 'output_wav: %s\nmachine_type: mz-700\ntape_files:\n' "$WORK/job.wav"
    for ((n = 1; n <= $2; n++)); do
      printf -- '- {file_attrib: "01", filename: BENCH%d, load_addr: 0x1200, data_source: bin-file, binary_filename: %s}\n' \
        "$n" "$WORK/body.bin"
    done
  } >"$1"
}
SAVED_RUNS=$RUNS
RUNS=${JOB_RUNS:-3}
for files in 1 10 50; do
  write_job "$WORK/job$files.yaml" "$files"
  measure "job of $files tape file(s)" "$REELCAST" from-yaml -in "$WORK/job$files.yaml" >/dev/null
  tail -n 1 "$WORK/last.out" | grep -qx 'Done.' || { cat "$WORK/last.out" >&2; exit 1; }
  JOB_MS=$WALL_MS
  JOB_RSS=$RSS_KB
  WAV=$(stat -c %s "$WORK/job.wav")
  printf '  %-34s wall %8s ms   peak RSS %6.2f MiB   WAV %d bytes (%.1f MiB)\n' "job of $files tape file(s)" \
    "$JOB_MS" "$(echo "$JOB_RSS" | awk '{print $1 / 1024}')" "$WAV" "$(echo "$WAV" | awk '{print $1 / 1048576}')"
  rm -f "$WORK/job.wav"
  measure "  write_floor ($WAV bytes)" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$WAV" >/dev/null
  rm -f "$WORK/floor.bin"
  verdict "  wall time / floor" "$(awk -v a="$JOB_MS" -v b="$WALL_MS" 'BEGIN {print a / b}')" 1.3
  eval "JOB_RSS_$files=$JOB_RSS"
done
# The references cost one or two bytes per data byte, about 0.25 MiB per full tape file; a WAV
# file holds at most about 54 such tape files (4 GiB of samples), which bounds the growth.
verdict "peak RSS growth per tape file (KiB)" "$(awk -v a="$JOB_RSS_1" -v b="$JOB_RSS_50" 'BEGIN {print (b - a) / 49}')" 512

# Job files of about 20 MB: peak memory and time of reading them (one run each). A comment of
# 20 MiB before a one-file job; one raw_data list of 4 million bytes (refused as too long a body
# after reading); 20 MiB of random bytes (refused at the first byte).
echo "== job files of about 20 MB via reelcast from-yaml (one run each)"
RUNS=1
python3 - "$WORK" <<'PY'
import os, random, sys
work = sys.argv[1]
n = 20 * 1024 * 1024
job = 'output_wav: %s/big.wav\nmachine_type: mz-700\ntape_files:\n' % work
with open(os.path.join(work, 'padded.yaml'), 'w') as f:
    f.write(('#' + 'x' * 78 + '\n') * (n // 80))
    f.write(job + '- {file_attrib: "01", filename: A, data_source: raw, raw_data: [0xC9]}\n')
with open(os.path.join(work, 'rawlist.yaml'), 'w') as f:
    f.write(job + '- file_attrib: "01"\n  filename: A\n  data_source: raw\n  raw_data: [')
    f.write(', '.join(['0x3E'] * 4000000) + ']\n')
with open(os.path.join(work, 'garbage.yaml'), 'wb') as f:
    f.write(random.Random(1).randbytes(n))
PY
for name in padded rawlist garbage; do
  MAY_FAIL=1 measure "$name.yaml ($(stat -c %s "$WORK/$name.yaml") bytes)" "$REELCAST" from-yaml \
    -in "$WORK/$name.yaml"
  printf '  %-34s %s\n' "" "$(tail -n 1 "$WORK/last.out" | cut -c 1-110)"
done
rm -f "$WORK/big.wav"
RUNS=$SAVED_RUNS

# ---- 3: Google Benchmark ---------------------------------------------------------------------
if [ "${GBENCH:-1}" != 0 ]; then
  echo "== encoder throughput"
  "$BUILD_DIR/bench/sonotrack_bench" --benchmark_min_time=0.2
fi
