#!/usr/bin/env bash
# Builds a libFuzzer target with the `fuzz` preset and runs it for a given time:
#   tests/fuzz/run.sh <target> <seconds> [more libFuzzer flags, e.g. -fork=4]
# The corpus grows in build/fuzz/corpus/<target>, seeded from examples/ and from
# tests/fuzz/seeds/<target>/ when present; crashes and slow inputs are written to
# build/fuzz/findings/<target>/. A dictionary tests/fuzz/<target>.dict is used when present.
# Needs clang++ with libFuzzer (Debian: clang and libclang-rt-dev).
set -euo pipefail
usage="usage: tests/fuzz/run.sh <target> <seconds> [libFuzzer flags...]"
target=${1:?$usage}
seconds=${2:?$usage}
shift 2
cd "$(dirname "$0")/../.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target" -j "$(nproc 2>/dev/null || echo 2)"

corpus=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target
mkdir -p "$corpus" "$findings"
seeds=(examples)
if [ -d "tests/fuzz/seeds/$target" ]; then seeds+=("tests/fuzz/seeds/$target"); fi
flags=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/")
if [ -f "tests/fuzz/$target.dict" ]; then flags+=(-dict="tests/fuzz/$target.dict"); fi

exe=$(find build/fuzz -type f -name "$target" -perm -u+x | head -n 1)
exec "$exe" "${flags[@]}" "$@" "$corpus" "${seeds[@]}"
