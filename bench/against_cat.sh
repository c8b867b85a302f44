# Sourced by bench/reader.sh and bench/verify.sh: times a command reading a 15-minute recording
# against reading the same file with cat, side by side, and reports its peak memory.
#
# bench_setup TARGET...: sets RUNS (default 9), WORK (a temporary folder, removed at exit) and
# BIN (BUILD_DIR, default build/bench configured with the bench preset) and builds TARGETs
# there. Needs $ROOT.
bench_setup() {
  RUNS=${RUNS:-9}
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelcast-bench-XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  BIN=${BUILD_DIR:-$ROOT/build/bench}
  if [ "$BIN" = "$ROOT/build/bench" ]; then
    (cd "$ROOT" && cmake --preset bench >/dev/null)
  fi
  cmake --build "$BIN" -j "$(nproc)" --target "$@" >/dev/null
}
#
# against_cat LABEL LINE COMMAND...: records the benchmark tape file with its 65535-byte
# body (bench/record_tape_file: 78.9 MB, about 15 minutes at 44100 Hz) into $WORK, reads it once
# into the page cache, then runs `cat FILE > /dev/null` and `COMMAND FILE` in turn, one run of
# each, $RUNS times. A line of the command's output must be LINE (grep -x). Prints
# the medians of the wall times, the command's CPU time and its largest "Maximum resident set
# size" as /usr/bin/time saw it, and both against their targets: wall time at most 3x that of
# cat, peak RSS at most 16 MiB. Needs $BIN (a build with the benchmarks) and $WORK. With
# BASE_BUILD_DIR naming the release build of another version (built beforehand), the same
# command of that build (COMMAND's path under $BIN taken under BASE_BUILD_DIR) takes its turn
# in every round as well, and is reported the same way.
against_cat() {
  local label=$1 line=$2
  shift 2
  [ -x /usr/bin/time ] || { echo "$0 needs GNU time (Debian package 'time')" >&2; exit 1; }
  "$BIN/bench/record_tape_file" "$WORK/tape.wav" 65535
  local tape=$WORK/tape.wav
  cat "$tape" >/dev/null

  # run_once OUT COMMAND...: prints "<microseconds> <KiB> <CPU microseconds>".
  run_once() {
    local out=$1 start end
    shift
    start=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$WORK/time.txt" "$@" >"$out"
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $(awk '{printf "%d %d", $1, ($2 + $3) * 1e6}' "$WORK/time.txt")"
  }
  median_ms() { sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'; }

  local base=()
  if [ -n "${BASE_BUILD_DIR:-}" ]; then
    base=("$BASE_BUILD_DIR/${1#"$BIN"/}" "${@:2}")
  fi
  : >"$WORK/cat.txt"
  : >"$WORK/cmd.txt"
  : >"$WORK/base.txt"
  local r
  for ((r = 0; r < RUNS; r++)); do
    run_once /dev/null cat "$tape" >>"$WORK/cat.txt"
    if [ ${#base[@]} -gt 0 ]; then run_once "$WORK/base_report.txt" "${base[@]}" "$tape" >>"$WORK/base.txt"; fi
    run_once "$WORK/report.txt" "$@" "$tape" >>"$WORK/cmd.txt"
  done
  grep -qx "$line" "$WORK/report.txt" || { cat "$WORK/report.txt" >&2; exit 1; }

  local cat_ms
  cat_ms=$(cut -d' ' -f1 "$WORK/cat.txt" | median_ms)
  echo "== $label on a 15-minute recording, $(stat -c %s "$tape") bytes (medians of $RUNS runs each, taking turns)"
  printf '  %-34s wall %8s ms\n' "cat file > /dev/null" "$cat_ms"
  # report_times NAME FILE: the figures of the runs in FILE.
  report_times() {
    local name=$1 file=$2 cmd_ms cmd_mib cmd_cpu
    cmd_ms=$(cut -d' ' -f1 "$file" | median_ms)
    cmd_cpu=$(cut -d' ' -f3 "$file" | median_ms)
    cmd_mib=$(cut -d' ' -f2 "$file" | sort -n | tail -n 1 | awk '{printf "%.2f", $1 / 1024}')
    printf '  %-34s wall %8s ms   cpu %8s ms   peak RSS %6s MiB\n' "$name" "$cmd_ms" "$cmd_cpu" "$cmd_mib"
    awk -v v="$cmd_ms" -v c="$cat_ms" -v m="$cmd_mib" 'BEGIN {
      printf "  %-34s %8.2f (target <= 3)  %s\n", "wall time / cat", v / c, (v / c <= 3 ? "ok" : "OVER")
      printf "  %-34s %8.2f (target <= 16)  %s\n", "peak RSS (MiB)", m, (m <= 16 ? "ok" : "OVER")
    }'
  }
  if [ ${#base[@]} -gt 0 ]; then
    cmp -s "$WORK/base_report.txt" "$WORK/report.txt" || echo "  (the base build's report differs)"
    report_times "$label (base)" "$WORK/base.txt"
  fi
  report_times "$label" "$WORK/cmd.txt"
}
