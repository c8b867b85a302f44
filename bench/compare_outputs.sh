#!/usr/bin/env bash
# Records the same jobs with two builds of reelcast and compares what they produce, byte for byte.
#
#   bench/compare_outputs.sh OLD_BIN NEW_BIN
#
# Each case runs once with each binary, in its own scratch folder holding a copy of examples/ and
# the inputs below; every file the case writes and everything it prints (stdout, stderr and the
# exit status) must be identical. One line per case: "same" or "DIFFERENT"; the exit status is 1
# when any case differs. The cases: the demo job, a 65535-byte random body (fixed seed) through
# `simple` on every machine at 44100/16 and 22050/8, a fast tape, a job mixing every data source,
# to-mzf images, and `verify` (text, -v, --json, --plot) of every recording. KEEP=1 keeps the
# scratch folders.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BIN NEW_BIN" >&2
  exit 2
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OLD=$(realpath "$1")
NEW=$(realpath "$2")
for b in "$OLD" "$NEW"; do
  [ -x "$b" ] || { echo "not an executable: $b" >&2; exit 2; }
done

WORK=$(mktemp -d)
if [ "${KEEP:-}" = 1 ]; then echo "scratch: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi

# The shared inputs, made once so both binaries read the same bytes.
INPUTS=$WORK/inputs
mkdir -p "$INPUTS"
cp -r "$ROOT/examples" "$INPUTS/examples"
python3 - "$INPUTS" <<'EOF'
import random, sys
d = sys.argv[1]
rng = random.Random(20270102)
open(d + "/body.bin", "wb").write(bytes(rng.randrange(256) for _ in range(65535)))
open(d + "/small.bin", "wb").write(bytes(rng.randrange(256) for _ in range(300)))
# A tape image: 128-byte header (attribute 01, name, size, load and start addresses), 40 bytes.
name = b"IMAGE\r".ljust(17, b"\r")
body = bytes(range(40))
head = bytes([1]) + name + len(body).to_bytes(2, "little") + (0x1234).to_bytes(2, "little") \
    + (0x1234).to_bytes(2, "little")
open(d + "/image.mzf", "wb").write(head.ljust(128, b"\0") + body)
EOF
cat >"$INPUTS/mixed.yaml" <<'EOF'
output_wav: mixed.wav
machine_type: mz-80b
invert_polarity: true
tape_files:
- file_attrib: "01"
  filename: BIN
  load_addr: 0x1200
  exec_after_load: true
  exec_addr: 0x1200
  text_comment: a binary file
  data_source: bin-file
  binary_filename: small.bin
- file_attrib: "05"
  filename: TEXT
  load_addr: 0
  data_source: ascii-text-file
  ascii_text_filename: examples/hello.bas
  ignore_cr: true
- file_attrib: "01"
  filename: RAW
  load_addr: 0x2000
  data_source: raw
  raw_data: [0x3E, 0x00, 0xC9]
- data_source: mzf-file
  mzf_filename: image.mzf
EOF

# The cases, one a line: a name, then the commands run in the case's folder ("$R" is the binary).
# Every recording a case makes is also read back by verify in all its forms.
CASES=$WORK/cases
{
  echo 'demo|"$R" from-yaml -in examples/demo.yaml; V demo.wav'
  for m in mz-700 mz-80k mz-80a mz-80b mz-800; do
    for rb in "44100 16" "22050 8"; do
      set -- $rb
      echo "simple-$m-$1-$2|\"\$R\" simple -o body.wav --mt $m -r $1 --bits $2 --fa 01 --fn BODY --la 0x1200 --ea 0x1200 --cm 'random body' -i body.bin; V body.wav"
    done
  done
  echo 'fast|"$R" simple -o fast.wav -f fast --level -3 --inv --fa 01 --fn FAST --la 0x1200 -i small.bin; V fast.wav'
  echo 'mixed|"$R" from-yaml -v -in mixed.yaml; V mixed.wav'
  echo 'from-mzf|"$R" from-mzf -o image.wav --mt mz-80k image.mzf; V image.wav'
  echo 'to-mzf|"$R" to-mzf -o body.mzf --fa 01 --fn BODY --la 0x1200 --ea 0x1200 --cm note -i body.bin; "$R" to-mzf -v -o small.mzf --fa 05 --fn SMALL --la 0 -i small.bin'
  echo 'example-yaml|"$R" example-yaml --fa 01 --fn EX --la 0x1200 --in small.bin --yml ex.yaml'
  echo 'convert-ascii|"$R" convert-ascii --help; "$R" convert-ascii a2m --ir -i examples/hello.bas -o hello.mz; "$R" convert-ascii m2a -i hello.mz -o hello.txt'
  echo 'errors|"$R" simple -r 8000 --fa 01 --fn X --la 0 -i small.bin || true; "$R" from-yaml -in missing.yaml || true; "$R" verify missing.wav || true'
} >"$CASES"

run_case() { # binary, folder, commands
  local bin=$1 dir=$2 cmds=$3
  mkdir -p "$dir"
  cp -r "$INPUTS/." "$dir/"
  (
    cd "$dir"
    R=$bin
    V() {
      "$R" verify "$1"; echo "rc $?"
      "$R" verify -v "$1"; echo "rc $?"
      "$R" verify --json "$1"; echo "rc $?"
      "$R" verify --plot "$1.svg" -x "extract-$1" "$1"; echo "rc $?"
    }
    set +e
    eval "$cmds"
    echo "rc $?"
  ) >"$dir.out" 2>"$dir.err"
}

status=0
while IFS='|' read -r name cmds; do
  run_case "$OLD" "$WORK/old/$name" "$cmds"
  run_case "$NEW" "$WORK/new/$name" "$cmds"
  if diff -r "$WORK/old/$name" "$WORK/new/$name" >/dev/null &&
    cmp -s "$WORK/old/$name.out" "$WORK/new/$name.out" &&
    cmp -s "$WORK/old/$name.err" "$WORK/new/$name.err"; then
    printf '%-24s same\n' "$name"
  else
    printf '%-24s DIFFERENT\n' "$name"
    status=1
  fi
done <"$CASES"
exit $status
