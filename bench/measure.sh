# Helpers of the benchmark scripts, sourced by them after setting ROOT (the checkout): the
# scratch folder and build, timing a command over repeated runs, judging a figure against its
# target, and the body of the benchmark tape files.

# bench_setup SCRIPT TARGET...: sets BUILD_DIR (default build/release), RUNS (default 7) and
# WORK (a scratch folder removed on exit), checks for GNU time and builds the targets in
# BUILD_DIR (the release preset when it is build/release).
bench_setup() {
  local script=$1
  shift
  BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
  RUNS=${RUNS:-7}
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelcast-bench-XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  if [ ! -x /usr/bin/time ]; then
    echo "$script needs GNU time (/usr/bin/time, Debian package 'time')" >&2
    exit 1
  fi
  if [ "$BUILD_DIR" = "$ROOT/build/release" ]; then
    (cd "$ROOT" && cmake --preset release >/dev/null)
  else
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DREELCAST_TESTS=OFF \
      -DREELCAST_BENCH=ON >/dev/null
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "$@" >/dev/null
}

# measure NAME COMMAND...: runs COMMAND RUNS times; sets WALL_MS (median) and RSS_KB (largest).
# The command's standard output goes to $WORK/last.out (or to OUT when set); a failing command
# ends the script unless MAY_FAIL=1.
measure() {
  local name=$1
  shift
  local times=() rss=0 start end kb
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    local status=0
    /usr/bin/time -v -o "$WORK/time.txt" "$@" >"${OUT:-$WORK/last.out}" || status=$?
    if ((status != 0)) && [ "${MAY_FAIL:-0}" != 1 ]; then
      echo "$name: exit status $status" >&2
      cat "$WORK/last.out" >&2
      exit 1
    fi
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

# write_bench_body FILE: the 65535 pseudo-random bytes used as the body of every benchmark
# tape file.
write_bench_body() {
  python3 -c '
import sys
x, out = 12345, bytearray()
for _ in range(65535):
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    out.append((x >> 16) & 0xFF)
sys.stdout.buffer.write(out)' >"$1"
}
