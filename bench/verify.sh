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
# Environment: BUILD_DIR (a build with the benchmarks; default build/bench, built here with the
# bench preset), RUNS (default 9), BASE_BUILD_DIR (another version's release build, taking
# turns with this one: see bench/against_cat.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/against_cat.sh
. "$ROOT/bench/against_cat.sh"
bench_setup reelcast record_tape_file
REELCAST=$BIN/cmd/reelcast

# The benchmark tape file (bench/bench_body.h), recorded as `reelcast simple` records it.
against_cat "reelcast verify" 'Recovered:     1' "$REELCAST" verify
