#!/usr/bin/env bash
# Checks the benchmark's limit, the replay of a run's requests: a traced run
# of cmdbuild on a small generated library, turned into a script, replayed in
# a fresh copy of the library's directory, must leave the same COMMAND.DAT,
# transcript and library, byte for byte, and end with the same status; and a
# trace of the replay must show the same requests as the run's. Then checks
# that the conversion refuses what it cannot replay rather than drop it.
#
# usage: check_replay.sh GEN_LIBRARY TRACE_TO_SCRIPT REPLAY CMDBUILD WORK
# Needs strace (bench/run.sh installs it).
set -euo pipefail
[ $# -eq 5 ] || { sed -n '9p' "$0" >&2; exit 2; }
gen=$1 convert=$2 replay=$3 cmdbuild=$4 work=$5
command -v strace >/dev/null || { echo "strace is needed: bash bench/run.sh installs it" >&2; exit 1; }

fail() { echo "check_replay: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$gen" small "$work/library" >/dev/null
for copy in run replay replay-traced; do cp -a "$work/library" "$work/$copy"; done

# traced DIR OUT PROGRAM...: runs PROGRAM headless in DIR under strace, the
# trace to OUT (outside DIR, so that DIR holds the same files for every
# program); prints the exit status.
traced() {
  local dir=$1 out=$2 status=0
  shift 2
  (cd "$dir" && setsid -w strace -f -y -X raw -x -s 65536 -e trace=%file,%desc -o "$out" \
    "$@" </dev/null 2>"$dir/transcript.txt") || status=$?
  echo "$status"
}

run_status=$(traced "$work/run" "$work/run.trace" "$cmdbuild")
[ "$run_status" = 0 ] || fail "cmdbuild ended with $run_status: $(tail -1 "$work/run/transcript.txt")"
"$convert" "$work/run.script" --list "$work/run.list" <"$work/run.trace" 2>/dev/null ||
  fail "the run's trace could not be converted"
grep -q '^write ' "$work/run.list" || fail "the script holds no write request"

replay_status=0
(cd "$work/replay" && setsid -w "$replay" "$work/run.script" </dev/null 2>"$work/replay/transcript.txt") ||
  replay_status=$?
[ "$replay_status" = "$run_status" ] ||
  fail "the replay ended with $replay_status, the run with $run_status: $(tail -1 "$work/replay/transcript.txt")"
[ -s "$work/replay/COMMAND.DAT" ] || fail "the replay wrote no COMMAND.DAT"
for file in COMMAND.DAT transcript.txt; do
  cmp "$work/run/$file" "$work/replay/$file" || fail "the replay's $file differs from the run's"
done
diff -r "$work/run/LIB" "$work/replay/LIB" || fail "the replay left the library otherwise than the run"

traced "$work/replay-traced" "$work/replay.trace" "$replay" "$work/run.script" >/dev/null
"$convert" "$work/replay.script" --list "$work/replay.list" <"$work/replay.trace" 2>/dev/null ||
  fail "the replay's trace could not be converted"
diff "$work/run.list" "$work/replay.list" >"$work/requests.diff" ||
  fail "the replay's requests differ from the run's: $(head -5 "$work/requests.diff")"

# Lines of a trace that no script may lose: each must stop the conversion,
# where the same trace with a request it can replay converts.
cwd=$work/run
convert_with() {
  printf '%s\n%s\n%s\n' "1 openat(-100<$cwd>, \"COMMAND.DAT\", 0x80941, 0666) = 3<$cwd/COMMAND.DAT>" \
    "$1" "1 +++ exited with 0 +++" | "$convert" "$work/fabricated.script" --list "$work/fabricated.list"
}
convert_with "1 write(3<$cwd/COMMAND.DAT>, \"\\x01\\x02\", 2) = 2" 2>/dev/null ||
  fail "the conversion refused a write it can replay"
grep -q '^write 3 <2 bytes' "$work/fabricated.list" || fail "the fabricated write is not in the script"
refused=(
  "1 mmap(NULL, 4096, 0x1, 0x2, 3<$cwd/COMMAND.DAT>, 0) = 0x7f0000000000"
  "1 write(3<$cwd/COMMAND.DAT>, \"\\x01\\x02\"..., 40) = 40"
  "1 ioctl(2<$cwd/transcript.txt>, 0x5413, 0x7ffc00000000) = 0"
  "1 read(3<$cwd/COMMAND.DAT>, 0x7ffc00000000, 128 <unfinished ...>"
  "1 rename(\"LIB/A.\$\$\$\", \"LIB/B.\$\$\$\") = 0"
)
for line in "${refused[@]}"; do
  if convert_with "$line" 2>/dev/null; then fail "the conversion took a call it cannot replay: $line"; fi
done
echo "check_replay: the replay of $(grep -c . "$work/run.list") requests matches the run"
rm -rf "$work"
