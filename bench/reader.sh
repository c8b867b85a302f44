#!/usr/bin/env bash
# Times the tape reader of the library on a 15-minute recording against reading the same file
# with cat, and reports its peak memory (bench/against_cat.sh). bench/read_tape_file reads the
# file with read(2), turns the 16-bit samples into floats and pushes them into the reader; its
# last line tells whether the tape file came back. The reader works on threads of its own beside
# the caller's: its CPU time is shown beside the wall time.
#
# Environment: BUILD_DIR (a build with the benchmarks; default build/release, built here with the
# release preset), RUNS (default 9).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-9}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelcast-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
BIN=${BUILD_DIR:-$ROOT/build/release}
if [ "$BIN" = "$ROOT/build/release" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null)
fi
cmake --build "$BIN" -j "$(nproc)" --target read_tape_file record_tape_file >/dev/null

# shellcheck source=bench/against_cat.sh
. "$ROOT/bench/against_cat.sh"
against_cat "tape reader" '.* 1 tape file(s), 1 recovered' "$BIN/bench/read_tape_file"
