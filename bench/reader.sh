#!/usr/bin/env bash
# Times the tape reader of the library on a 15-minute recording against reading the same file
# with cat, and reports its peak memory (bench/against_cat.sh). bench/read_tape_file reads the
# file with read(2) and pushes its 16-bit samples into the reader as they are; its
# last line tells whether the tape file came back. The reader works on threads of its own beside
# the caller's: its CPU time is shown beside the wall time. Then the same with the samples
# pulled (`read_tape_file --pull`: the reader's threads read each span with pread(2), as
# `reelcast verify` reads plain WAV files), to show what the second way in pays.
#
# Environment: BUILD_DIR (a build with the benchmarks; default build/bench, built here with the
# bench preset), RUNS (default 9).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/against_cat.sh
. "$ROOT/bench/against_cat.sh"
bench_setup read_tape_file record_tape_file

against_cat "tape reader" '.* 1 tape file(s), 1 recovered' "$BIN/bench/read_tape_file"
BASE_BUILD_DIR= against_cat "tape reader, pulled" '.* 1 tape file(s), 1 recovered' "$BIN/bench/read_tape_file" --pull
