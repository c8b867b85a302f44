#!/usr/bin/env bash
# Times the tape encoder against the floor and reports peak memory.
#
# Every figure is a ratio against a floor measured side by side in the same run: the timed
# programs take turns (one run of each, RUNS times) and the medians are compared; the ratio of
# the fastest runs is shown beside it. Each run writes a fresh file, removed again right after
# the run while its pages are still in memory, and starts only once the disk is synced and the
# system's dirty pages have drained: otherwise a run pays for writing back or freeing the blocks
# of an earlier one, and the floor of a job moves by a factor of two from run to run.
# Peak RSS is the largest "Maximum resident set size" that /usr/bin/time -v saw.
#
# Section 1: one tape file with a 65535-byte body recorded to a WAV file (bench/record_tape_file)
# against bench/write_floor, which writes the same number of bytes from a reused 1 MiB buffer,
# every write a whole 1 MiB-aligned span of the file. Also shown: the copying floor
# (write_floor ... copy), which first fills each buffer from ready pieces the size of a data
# byte's samples, the least any writer that copies each sample once has to do. Targets: wall
# time at most 1.15x the floor, peak RSS at most 8 MiB.
#
# Section 1b: the same at 22050 Hz with 8-bit samples, against the floor for its size (target at
# most 1.15x).
#
# Section 1c: eight tape files of 40000 bytes (about the most the MZ-700 takes beside the turbo
# loader) in the turbo layout at speeds 2, 3 and 4 (75 to 135 MB), and one in the standard layout,
# each against the floor for its own size (target at most 1.15x).
#
# Section 2: whole jobs of 1, 10 and 50 tape files run by the reelcast binary, against the floor
# for their WAV sizes (target at most 1.1x for 10 and 50), peak RSS flat per tape file, and the
# reading of job files of 20 MB.
#
# Environment: BUILD_DIR (default build/bench), RUNS (default 7), JOB_RUNS (default 7, for the
# jobs of section 2), TMPDIR (where the files are written), SETTLE_MB (default 64: before each
# timed run, wait up to 10 s until the system's dirty and in-writeback pages are below this),
# ONE_FILE=0 skips sections 1 and 1b, JOBS (default "1 10 50") the jobs' sizes in tape files,
# TURBO=0 skips section 1c, LARGE_JOB_FILES=0 skips the 20 MB job files, GBENCH=0 skips the Google Benchmark run at the
# end. To time on two processors, as on a machine with two cores: taskset -c 0,1 bench/run.sh.
# BASE_BUILD_DIR names the release build of another version (built beforehand, with its
# bench/record_tape_file and cmd/reelcast): its programs then take their turns in the same
# rounds, marked "(base)", and their ratios are shown beside the others.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/bench}
RUNS=${RUNS:-7}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelcast-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [ ! -x /usr/bin/time ]; then
  echo "bench/run.sh needs GNU time (/usr/bin/time, Debian package 'time')" >&2
  exit 1
fi

# ---- build -----------------------------------------------------------------------------------
if [ "$BUILD_DIR" = "$ROOT/build/bench" ]; then
  (cd "$ROOT" && cmake --preset bench >/dev/null)
else
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DREELCAST_TESTS=OFF \
    -DREELCAST_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target record_tape_file write_floor sonotrack_bench reelcast \
  >/dev/null

# ---- helpers ---------------------------------------------------------------------------------
# settle: syncs, then waits (up to 10 s) until the dirty pages and the pages under writeback of
# the whole system are below SETTLE_MB: a run that starts while an earlier one's pages are
# still going to the disk pays for them.
settle() {
  sync
  local limit=$((${SETTLE_MB:-64} * 1024)) k
  for ((k = 0; k < 100; k++)); do
    (($(awk '/^(Dirty|Writeback):/ {s += $2} END {print s}' /proc/meminfo) < limit)) && return
    sleep 0.1
  done
}

# timed OUT COMMAND...: settles, runs COMMAND once, which writes the file OUT, and removes OUT
# again before its pages go to the disk (so that removing it frees no blocks on the disk, for
# every program alike); sets MS (wall time) and KB (peak RSS). With OVERWRITE=1 (the command
# empties and rewrites the file of the previous run) OUT is kept. The command's standard output
# goes to $WORK/last.out; a failing command ends the script unless MAY_FAIL=1.
timed() {
  local out=$1 status=0 start end
  shift
  [ "${OVERWRITE:-0}" = 1 ] || rm -f "$out"
  settle
  start=$(date +%s%N)
  /usr/bin/time -v -o "$WORK/time.txt" "$@" >"$WORK/last.out" || status=$?
  end=$(date +%s%N)
  [ "${OVERWRITE:-0}" = 1 ] || rm -f "$out"
  if ((status != 0)) && [ "${MAY_FAIL:-0}" != 1 ]; then
    echo "$*: exit status $status" >&2
    cat "$WORK/last.out" >&2
    exit 1
  fi
  MS=$(((end - start) / 1000))
  KB=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'; }
minimum() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 {printf "%.1f", $1 / 1000}'; }

# side_by_side N LABEL OUT CMD -- LABEL OUT CMD -- ...: runs the commands in turn, N rounds;
# prints each one's median and fastest wall time and peak RSS and sets WALL_<i>, MIN_<i> and
# RSS_<i> (from 0).
side_by_side() {
  local n=$1
  shift
  local labels=() outs=() cmds=() cur=()
  while (($# > 0)); do
    labels+=("$1")
    outs+=("$2")
    shift 2
    cur=()
    while (($# > 0)) && [ "$1" != "--" ]; do
      cur+=("$1")
      shift
    done
    (($# > 0)) && shift
    cmds+=("$(printf '%q ' "${cur[@]}")")
  done
  local k r
  declare -A times rss
  for ((r = 0; r < n; r++)); do
    for ((k = 0; k < ${#labels[@]}; k++)); do
      eval "timed \"\${outs[$k]}\" ${cmds[$k]}"
      times[$k]="${times[$k]:-} $MS"
      ((KB > ${rss[$k]:-0})) && rss[$k]=$KB
    done
  done
  for ((k = 0; k < ${#labels[@]}; k++)); do
    # shellcheck disable=SC2086
    eval "WALL_$k=$(median ${times[$k]})"
    # shellcheck disable=SC2086
    eval "MIN_$k=$(minimum ${times[$k]})"
    eval "RSS_$k=${rss[$k]}"
    eval "printf '  %-34s wall %8s ms (fastest %8s)   peak RSS %6.2f MiB\n' \"\${labels[$k]}\" \
      \"\$WALL_$k\" \"\$MIN_$k\" \"\$(awk -v k=\$RSS_$k 'BEGIN {print k / 1024}')\""
  done
}

# verdict LABEL VALUE LIMIT: prints whether VALUE <= LIMIT.
verdict() {
  awk -v l="$1" -v v="$2" -v m="$3" \
    'BEGIN {printf "  %-34s %8.2f (target <= %s)  %s\n", l, v, m, (v <= m ? "ok" : "OVER")}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }

# wall_ratio LABEL ROW FLOOR_ROW [LIMIT]: the median wall time of row ROW of the last
# side_by_side against that of FLOOR_ROW, with the ratio of their fastest runs beside it, and
# whether the median ratio is within LIMIT (when given). ROW "base" is the base build's row,
# the last one (shown only with BASE_BUILD_DIR).
wall_ratio() {
  local label=$1 row=$2 floor=$3 limit=${4:-}
  if [ "$row" = base ]; then
    [ -n "${BASE_BUILD_DIR:-}" ] || return 0
    row=$BASE_ROW
    label="$label (base)"
  fi
  local wall min floorWall floorMin
  eval "wall=\$WALL_$row min=\$MIN_$row floorWall=\$WALL_$floor floorMin=\$MIN_$floor"
  awk -v l="$label" -v a="$wall" -v b="$floorWall" -v c="$min" -v d="$floorMin" -v m="$limit" \
    'BEGIN {
       v = a / b
       printf "  %-34s %8.2f (fastest %.2f)", l, v, c / d
       if (m != "") printf " (target <= %s)  %s", m, (v <= m ? "ok" : "OVER")
       printf "\n"
     }'
}

# base LABEL OUT COMMAND...: the arguments for side_by_side that add the base build's run of
# COMMAND (its path relative to the build folder), or none without BASE_BUILD_DIR.
BASE_ARGS=()
base() {
  BASE_ARGS=()
  [ -n "${BASE_BUILD_DIR:-}" ] || return 0
  local label=$1 out=$2 cmd=$3
  shift 3
  BASE_ARGS=(-- "$label (base)" "$out" "$BASE_BUILD_DIR/$cmd" "$@")
}

# ---- 1: one tape file, 65535-byte body -------------------------------------------------------
if [ "${ONE_FILE:-1}" != 0 ]; then
  echo "== one tape file, 65535-byte body (medians of $RUNS runs each, taking turns)"
  "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535
  BYTES=$(stat -c %s "$WORK/tape.wav")
  base record_tape_file "$WORK/tape.wav" bench/record_tape_file "$WORK/tape.wav" 65535
  side_by_side "$RUNS" \
    "record_tape_file" "$WORK/tape.wav" "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535 -- \
    "write_floor ($BYTES bytes)" "$WORK/floor.bin" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$BYTES" -- \
    "write_floor copy" "$WORK/floor.bin" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$BYTES" copy \
    "${BASE_ARGS[@]}"
  BASE_ROW=3
  wall_ratio "wall time / floor" 0 1 1.15
  wall_ratio "wall time / floor" base 1 1.15
  wall_ratio "wall time / copying floor" 0 2
  verdict "peak RSS (MiB)" "$(awk -v k="$RSS_0" 'BEGIN {print k / 1024}')" 8
  # The same, each run emptying and rewriting the file of the previous one (as re-recording
  # tape.wav does): freeing the old file's blocks is then part of every run, for both programs.
  echo "   overwriting the previous run's file:"
  "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535
  "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$BYTES"
  [ -z "${BASE_BUILD_DIR:-}" ] || cp "$WORK/tape.wav" "$WORK/base.wav"
  base record_tape_file "$WORK/base.wav" bench/record_tape_file "$WORK/base.wav" 65535
  OVERWRITE=1 side_by_side "$RUNS" \
    "record_tape_file" "$WORK/tape.wav" "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535 -- \
    "write_floor ($BYTES bytes)" "$WORK/floor.bin" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$BYTES" \
    "${BASE_ARGS[@]}"
  BASE_ROW=2
  wall_ratio "wall time / floor" 0 1 1.15
  wall_ratio "wall time / floor" base 1 1.15
  rm -f "$WORK/tape.wav" "$WORK/floor.bin" "$WORK/base.wav"
fi

# ---- 1b: the same tape file at 22050 Hz, 8-bit ------------------------------------------------
# A rate with two phases of edge placement and a quarter of the bytes: the time stays in
# proportion to the bytes written.
if [ "${ONE_FILE:-1}" != 0 ]; then
  echo "== one tape file, 65535-byte body, 22050 Hz 8-bit (medians of $RUNS runs each, taking turns)"
  "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535 22050 8
  BYTES=$(stat -c %s "$WORK/tape.wav")
  base "record_tape_file 22050 Hz 8-bit" "$WORK/tape.wav" bench/record_tape_file "$WORK/tape.wav" 65535 22050 8
  side_by_side "$RUNS" \
    "record_tape_file 22050 Hz 8-bit" "$WORK/tape.wav" "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 65535 22050 8 -- \
    "write_floor ($BYTES bytes)" "$WORK/floor.bin" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$BYTES" \
    "${BASE_ARGS[@]}"
  BASE_ROW=2
  wall_ratio "wall time / floor" 0 1 1.15
  wall_ratio "wall time / floor" base 1 1.15
  verdict "peak RSS (MiB)" "$(awk -v k="$RSS_0" 'BEGIN {print k / 1024}')" 8
  rm -f "$WORK/tape.wav" "$WORK/floor.bin"
fi

# ---- 1c: the turbo layout ----------------------------------------------------------------------
# The loader in the fast layout and the body in pulses 2 to 4 times shorter: more pulses per
# second of signal, the same bytes of samples to write per second.
if [ "${TURBO:-1}" != 0 ]; then
  echo "== 40000-byte tape files, turbo layout (medians of $RUNS runs each, taking turns)"
  rows=()
  for layout in "turbo 2 8" "turbo 3 8" "turbo 4 8" "standard 3 1"; do
    set -- $layout
    "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 40000 44100 16 "$1" "$2" "$3"
    bytes=$(stat -c %s "$WORK/tape.wav")
    label="record_tape_file $1"
    [ "$1" = turbo ] && label="$label $2, $3 files"
    rows+=("$label" "$WORK/tape.wav" "$BUILD_DIR/bench/record_tape_file" "$WORK/tape.wav" 40000 44100 16 "$1" "$2" "$3" --
           "write_floor ($bytes bytes)" "$WORK/floor.bin" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$bytes" --)
  done
  unset 'rows[${#rows[@]}-1]'
  side_by_side "$RUNS" "${rows[@]}"
  wall_ratio "turbo 2: wall time / floor" 0 1 1.15
  wall_ratio "turbo 3: wall time / floor" 2 3 1.15
  wall_ratio "turbo 4: wall time / floor" 4 5 1.15
  wall_ratio "standard: wall time / floor" 6 7 1.15
  rm -f "$WORK/tape.wav" "$WORK/floor.bin"
fi

# ---- 2: whole jobs through the reelcast binary -----------------------------------------------
# Jobs of 1, 10 and 50 tape files, each body the same 65535 bytes (the pattern of section 1),
# recorded by `reelcast from-yaml`, taking turns with the floor for the job's WAV size (JOB_RUNS
# rounds, default 7). The recording is kept as references to pulse templates, so peak RSS stays
# nearly flat as the job grows while the WAV file grows with it.
echo "== jobs of 65535-byte tape files via reelcast from-yaml (medians of ${JOB_RUNS:-7} runs each)"
REELCAST=$BUILD_DIR/cmd/reelcast
python3 -c '
import sys
x, out = 12345, bytearray()
for _ in range(65535):
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    out.append((x >> 16) & 0xFF)
sys.stdout.buffer.write(out)' >"$WORK/body.bin"
write_job() {  # write_job FILE TAPE_FILES
  {
    printf 'output_wav: %s\nmachine_type: mz-700\ntape_files:\n' "$WORK/job.wav"
    for ((n = 1; n <= $2; n++)); do
      printf -- '- {file_attrib: "01", filename: BENCH%d, load_addr: 0x1200, data_source: bin-file, binary_filename: %s}\n' \
        "$n" "$WORK/body.bin"
    done
  } >"$1"
}
for files in ${JOBS:-1 10 50}; do
  write_job "$WORK/job$files.yaml" "$files"
  "$REELCAST" from-yaml -in "$WORK/job$files.yaml" >"$WORK/last.out"
  tail -n 1 "$WORK/last.out" | grep -qx 'Done.' || { cat "$WORK/last.out" >&2; exit 1; }
  WAV=$(stat -c %s "$WORK/job.wav")
  echo "  job of $files tape file(s): WAV $WAV bytes ($(awk -v w="$WAV" 'BEGIN {printf "%.1f", w / 1048576}') MiB)"
  base "  reelcast from-yaml" "$WORK/job.wav" cmd/reelcast from-yaml -in "$WORK/job$files.yaml"
  side_by_side "${JOB_RUNS:-7}" \
    "  reelcast from-yaml" "$WORK/job.wav" "$REELCAST" from-yaml -in "$WORK/job$files.yaml" -- \
    "  write_floor" "$WORK/floor.bin" "$BUILD_DIR/bench/write_floor" "$WORK/floor.bin" "$WAV" \
    "${BASE_ARGS[@]}"
  BASE_ROW=2
  limit=1.1
  ((files > 1)) || limit=
  wall_ratio "  wall time / floor" 0 1 $limit
  wall_ratio "  wall time / floor" base 1 $limit
  eval "JOB_RSS_$files=$RSS_0"
  rm -f "$WORK/job.wav" "$WORK/floor.bin"
done
[ -z "${JOB_RSS_1:-}" ] ||
  verdict "peak RSS, one tape file (MiB)" "$(awk -v k="$JOB_RSS_1" 'BEGIN {print k / 1024}')" 8
# The references cost one byte per data byte, about 0.13 MiB per full tape file; a WAV file
# holds at most about 54 such tape files (4 GiB of samples), which bounds the growth.
[ -z "${JOB_RSS_1:-}" ] || [ -z "${JOB_RSS_50:-}" ] ||
  verdict "peak RSS growth per tape file (KiB)" "$(awk -v a="$JOB_RSS_1" -v b="$JOB_RSS_50" 'BEGIN {print (b - a) / 49}')" 512

# Job files of about 20 MB: peak memory and time of reading them (one run each). A comment of
# 20 MiB before a one-file job; one raw_data list of 4 million bytes (refused as too long a body
# after reading); 20 MiB of random bytes (refused at the first byte).
if [ "${LARGE_JOB_FILES:-1}" != 0 ]; then
  echo "== job files of about 20 MB via reelcast from-yaml (one run each)"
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
    MAY_FAIL=1 timed "$WORK/big.wav" "$REELCAST" from-yaml -in "$WORK/$name.yaml"
    printf '  %-34s wall %8.1f ms   peak RSS %6.2f MiB\n' "$name.yaml ($(stat -c %s "$WORK/$name.yaml") bytes)" \
      "$(awk -v m="$MS" 'BEGIN {print m / 1000}')" "$(awk -v k="$KB" 'BEGIN {print k / 1024}')"
    printf '  %-34s %s\n' "" "$(tail -n 1 "$WORK/last.out" | cut -c 1-110)"
  done
  rm -f "$WORK/big.wav"
fi

# ---- 3: Google Benchmark ---------------------------------------------------------------------
if [ "${GBENCH:-1}" != 0 ]; then
  echo "== encoder throughput"
  "$BUILD_DIR/bench/sonotrack_bench" --benchmark_min_time=0.2
fi
