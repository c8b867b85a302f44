#!/usr/bin/env bash
# Runs every test executable of a debug build (no sanitizers) under valgrind's memcheck, in
# parallel, and with them the reelcast binary that the end-to-end tests start:
#   tests/valgrind.sh [test executable names...]
# A test executable fails when valgrind reports an invalid access, a use of an uninitialised
# value or a leak (exit status 99), or when its tests fail. Logs go to $BUILD_DIR/valgrind/.
# Environment: BUILD_DIR (default build/valgrind), JOBS (default: number of cores), GTEST_FILTER
# (default: all but the two slow tables the asan preset leaves out too, every output format read
# back and the job files of many megabytes, which under memcheck would take an hour and reach no
# code the other tests do not).
# Not part of CI: the whole run takes about 21 minutes with 8 jobs on 15 cores (1234 s for 67
# test executables), nearly all of it the turbo loader's tests on the Z80, 7 s without memcheck.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/valgrind}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export GTEST_FILTER=${GTEST_FILTER:--RatesAndWidths/EveryFormat.*:*JobFilesOfManyMegabytes*}
LOGS=$BUILD_DIR/valgrind

command -v valgrind >/dev/null || { echo "tests/valgrind.sh needs valgrind (Debian package 'valgrind')" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DREELCAST_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" >/dev/null

if [ $# -gt 0 ]; then
  tests=("$@")
else
  mapfile -t tests < <(find "$BUILD_DIR/tests" -maxdepth 1 -type f -perm -u+x -name '*_test' -printf '%f\n' | sort)
fi
rm -rf "$LOGS"
mkdir -p "$LOGS"

# One test executable under memcheck. Children are followed into the reelcast binary; the
# shells, the Python interpreter, groff (which leaks by design: it exits right after) and cmake
# that some tests start are not the project's code. tests/valgrind.supp names what GoogleTest
# itself does.
run_one() {
  local name=$1 status=0
  valgrind --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
    --suppressions="$ROOT/tests/valgrind.supp" \
    --trace-children=yes --trace-children-skip='*/sh,*/bash,*/python3*,*/groff,*/troff,*/cmake' \
    --log-file="$LOGS/$name.%p.log" \
    "$BUILD_DIR/tests/$name" --gtest_brief=1 >"$LOGS/$name.out" 2>&1 || status=$?
  echo "$status" >"$LOGS/$name.status"
}
export -f run_one
export BUILD_DIR LOGS ROOT

start=$(date +%s)
printf '%s\n' "${tests[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$1"' _ {}
seconds=$(($(date +%s) - start))

passed=0 failed=0
for name in "${tests[@]}"; do
  status=$(cat "$LOGS/$name.status")
  # Error summaries of every process of this executable (the test itself and each reelcast run).
  errors=$(grep -h 'ERROR SUMMARY' "$LOGS/$name".*.log | awk '{s += $4} END {print s + 0}')
  runs=$(ls "$LOGS/$name".*.log | wc -l)
  if [ "$status" = 0 ] && [ "$errors" = 0 ]; then
    passed=$((passed + 1))
    printf '  ok    %-36s %3d process(es) clean\n' "$name" "$runs"
  else
    failed=$((failed + 1))
    printf '  FAIL  %-36s exit %s, %s valgrind error(s); see %s/%s.*\n' "$name" "$status" "$errors" "$LOGS" "$name"
  fi
done
echo "valgrind memcheck over ${#tests[@]} test executables in ${seconds}s"
echo "valgrind: $passed passed, $failed failed"
[ "$failed" = 0 ]
