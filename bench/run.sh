#!/usr/bin/env bash
# Benchmarks cmdbuild on generated libraries, beside a replay of its own
# requests, and checks its system requests against the fixed pattern
# predicted from the library's files.
#
# usage: bench/run.sh [--preset NAME]... [--seed N] [--runs N] [--no-replay] [--retrace]
#                     [--strace] [--no-callgrind] [--micro]
#
#   --preset NAME   a library preset (typical, medium, short-lines, long-lines,
#                   largest); all five when none is given
#   --seed N        the generator's seed (default 1)
#   --runs N        timed runs per library; the median is reported (default 5)
#   --no-replay     time cmdbuild alone: no trace, no replay
#   --retrace       trace again even where a script of the same cmdbuild
#                   binary and library is kept from an earlier run
#   --strace        with --no-replay, trace every library, the largest too
#                   (slow: every traced call costs tens of microseconds; else
#                   only libraries predicted to need under a million calls)
#   --no-callgrind  skip the instruction count
#   --micro         also run the micro-benchmarks (bench/micro_bench.cpp)
#
# With the largest library among them, cmddump is measured too, in each of
# its modes on that library's COMMAND.DAT and on a database of 2 bytes:
# peak RSS and wall time, and user-space instructions per database byte
# (callgrind; --source only timed, since it builds the library again).
#
# Installs what it needs (strace, valgrind, Google Benchmark), builds Release
# with CMDBUILD_BENCH=ON in build/bench, generates the libraries in
# build/bench-work (BENCH_WORK overrides) and runs cmdbuild in each, headless:
# no controlling terminal (setsid -w), standard input from /dev/null and the
# transcript, written to standard error, kept in a file.
#
# The limit: one run of each library is traced with strace, the trace turned
# into a script of the requests the run made on its files (bench/
# trace_to_script), and bench/replay issues those requests and nothing else
# in a copy of the run's directory. Timed runs of cmdbuild and of the replay
# alternate, each measured by bench/run_counted (wall from fork to exit, the
# child's user and system time); the medians and their ratio are printed. The
# replay must write COMMAND.DAT and the transcript byte for byte as cmdbuild
# does: its copy of the database is zeroed before it runs. Tracing takes
# 100 to 150 microseconds a call (20 minutes on the largest library), so the
# script is kept with the hash of the cmdbuild binary and reused while the
# binary and the library stay the same.
#
# Beside the headless runs, cmdbuild runs at a pseudo-terminal (bench/
# pty_run: 25 x 80, TERM=xterm, a UTF-8 locale, the terminal's foreground
# job), where the transcript goes to /dev/tty: the writes to the terminal
# (the run's write-type calls less those of a headless run to its files)
# and the wall time against headless are printed.
#
# The request counts of every run come from the kernel's counters of the
# process (/proc/PID/io, read by bench/run_counted once the run has ended),
# which cost the run nothing; the trace, where there is one, shows the same
# calls by name (strace -c) and, with -y, by the file they went to. A run in
# an empty directory gives the fixed cost of start-up (exec and the loader),
# which is added to the library's predicted pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench
work=${BENCH_WORK:-$root/build/bench-work}

presets=()
seed=1
runs=5
replay=1
retrace=0
trace_all=0
callgrind=1
micro=0
while [ $# -gt 0 ]; do
  case $1 in
    --preset) presets+=("$2"); shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-replay) replay=0; shift ;;
    --retrace) retrace=1; shift ;;
    --strace) trace_all=1; shift ;;
    --no-callgrind) callgrind=0; shift ;;
    --micro) micro=1; shift ;;
    *) sed -n '5,20p' "$0" >&2; exit 2 ;;
  esac
done
[ ${#presets[@]} -gt 0 ] || presets=(typical medium short-lines long-lines largest)

install_tools() {
  bash scripts/install-deps.sh
  local missing=()
  command -v strace >/dev/null || missing+=(strace)
  command -v valgrind >/dev/null || missing+=(valgrind)
  command -v setsid >/dev/null || missing+=(util-linux)
  [ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

build_tools() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMDBUILD_BENCH=ON \
    -DCMDBUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
}

# value KEY FILE: the number after KEY in a "key value" file.
value() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }

# One headless run in DIR of the command given: no controlling terminal,
# standard input from /dev/null, standard error to DIR/transcript.txt.
headless() {
  local dir=$1
  shift
  (cd "$dir" && setsid -w "$@" </dev/null 2>"$dir/transcript.txt")
}

# The same, stopping the benchmark unless the run completes.
run_in() {
  local dir=$1
  shift
  headless "$dir" "$@" || {
    echo "failed in $dir: $*" >&2
    tail -5 "$dir/transcript.txt" >&2
    exit 1
  }
}

# One headless run of cmdbuild in DIR, behind the wrapper commands given.
run_headless() {
  local dir=$1
  shift
  run_in "$dir" "$@" "$build/bin/cmdbuild"
}

check_database() {
  local dir=$1 expected=$2 actual
  actual=$(stat -c %s "$dir/COMMAND.DAT")
  if [ "$actual" != "$expected" ]; then
    echo "COMMAND.DAT is $actual bytes; the model expects $expected" >&2
    exit 1
  fi
}

# "wall user system maxrss_kib" of a run, from run_counted's file.
times_of() { echo "$(value wall "$1") $(value user "$1") $(value system "$1") $(value maxrss_kib "$1")"; }

# Timed runs of cmdbuild in the library's directory, each counted, and
# (unless --no-replay) of the replay in its copy, the two alternating. Their
# times go to PRESET.cmdbuild.times and PRESET.replay.times, and the counters
# of cmdbuild's runs to PRESET.io, all beside the directories, so that both
# directories hold the same files. Stops when two runs' counters differ.
time_runs() {
  local preset=$1 dir=$work/$1 i
  local io=$work/$preset.io first=$work/$preset.io.first counted=$work/$preset.io.requests
  : >"$work/$preset.cmdbuild.times"
  : >"$work/$preset.replay.times"
  for ((i = 0; i < runs; i++)); do
    run_headless "$dir" "$build/bench/run_counted" "$io"
    grep -E '^(syscr|syscw|rchar|wchar) ' "$io" >"$counted"
    if [ "$i" -gt 0 ] && ! cmp -s "$counted" "$first"; then
      echo "request counters differ between runs in $dir:" >&2
      diff "$first" "$counted" >&2
      exit 1
    fi
    mv "$counted" "$first"
    times_of "$io" >>"$work/$preset.cmdbuild.times"
    [ "$replay" = 1 ] || continue
    run_in "$dir.replay" "$build/bench/run_counted" "$work/$preset.replay.io" \
      "$build/bench/replay" "$work/$preset.script"
    times_of "$work/$preset.replay.io" >>"$work/$preset.replay.times"
  done
}

# The median of each column of a file of times, as one line.
medians() {
  local column
  for column in 1 2 3 4; do
    sort -g -k"$column,$column" "$1" | awk -v c="$column" -v n="$runs" 'NR == int((n + 1) / 2) { print $c }'
  done | paste -sd' '
}

# The fixed cost of a run: cmdbuild in a directory without a library.
measure_baseline() {
  local dir=$work/baseline
  rm -rf "$dir"
  mkdir -p "$dir"
  run_headless "$dir" "$build/bench/run_counted" "$dir/io.txt"
}

# The key under which a script is kept: the binaries that made it and the
# library it was made on.
script_key() {
  cat "$build/bin/cmdbuild" "$build/bench/trace_to_script" | sha256sum | cut -d' ' -f1
  echo "$1 seed $seed"
}

# Traces one run of cmdbuild in the library's directory (in the state every
# timed run finds it) and streams the trace both into the script of its
# requests, PRESET.script, and into the classification by file,
# PRESET.requests. Keeps the script while the binaries and library are the
# same, unless --retrace.
trace_requests() {
  local preset=$1 dir=$work/$1 script=$work/$1.script fifo
  local key=$script.key
  if [ "$retrace" = 0 ] && [ -s "$script" ] && [ -s "$work/$preset.requests" ] &&
    cmp -s "$key" <(script_key "$preset"); then
    echo "  (the script and request counts of an earlier trace of this binary and library)"
    return
  fi
  rm -f "$key"
  fifo=$(mktemp -u "$work/strace.XXXXXX")
  mkfifo "$fifo" "$fifo.classify"
  awk -f "$root/bench/classify_requests.awk" <"$fifo.classify" >"$work/$preset.requests" &
  local classifier=$!
  tee "$fifo.classify" <"$fifo" | "$build/bench/trace_to_script" "$script" 2>"$script.log" &
  local converter=$!
  local traced=0 converted=0
  headless "$dir" strace -f -C -y -X raw -x -s 65536 -e trace=%file,%desc -o "$fifo" \
    "$build/bin/cmdbuild" || traced=$?
  wait "$converter" || converted=$?
  wait "$classifier" || true
  rm -f "$fifo" "$fifo.classify"
  if [ "$converted" != 0 ]; then
    cat "$script.log" >&2
    exit 1
  fi
  if [ "$traced" != 0 ]; then
    echo "the traced run failed in $dir:" >&2
    tail -5 "$dir/transcript.txt" >&2
    exit 1
  fi
  script_key "$preset" >"$key"
}

# The replay's directory: a copy of the library's, in the same state, but
# with COMMAND.DAT zeroed, so that every byte of it has to come from the
# script's requests.
prepare_replay() {
  local dir=$work/$1
  rm -rf "$dir.replay"
  cp -a "$dir" "$dir.replay"
  head -c "$(stat -c %s "$dir/COMMAND.DAT")" /dev/zero >"$dir.replay/COMMAND.DAT"
}

# strace with file descriptors decoded, classified as it streams.
count_requests() {
  local dir=$1 out=$2 fifo
  fifo=$(mktemp -u "$work/strace.XXXXXX")
  mkfifo "$fifo"
  awk -f "$root/bench/classify_requests.awk" <"$fifo" >"$out" &
  local reader=$!
  run_headless "$dir" strace -f -C -y -s 0 \
    -e trace=read,pread64,readv,preadv,write,pwrite64,writev,pwritev -o "$fifo"
  wait "$reader"
  rm -f "$fifo"
}

count_instructions() {
  local dir=$1 out=$2
  run_headless "$dir" valgrind --tool=callgrind --callgrind-out-file="$out" -q
  callgrind_annotate --inclusive=no "$out" 2>/dev/null >"$out.top"
  callgrind_annotate --inclusive=yes "$out" 2>/dev/null >"$out.inclusive"
}

# calls CLASS KIND FILE / bytes CLASS KIND FILE, from the classified trace
calls() { awk -v c="$1" -v k="$2" '$1 == c && $2 == k { print $3 }' "$3"; }
bytes() { awk -v c="$1" -v k="$2" '$1 == c && $2 == k { print $4 }' "$3"; }

compare() {  # label measured predicted [note]
  local mark="ok"
  [ "$2" = "$3" ] || mark="DIFFERS"
  printf '  %-30s %12s %12s  %-7s %s\n' "$1" "$2" "$3" "$mark" "${4:-}"
  [ "$2" = "$3" ]
}

report_traced() {
  local p=$1 counts=$2
  echo "  strace -y, by file               measured    predicted"
  compare "reads, sources" "$(calls sources read "$counts")" "$(value reads_cleaning "$p")" || pattern=no
  compare "reads, cleaned copies" "$(calls copies read "$counts")" \
    "$(($(value reads_discovery "$p") + $(value reads_include "$p")))" || pattern=no
  compare "reads, COMMAND.DAT" "$(calls database read "$counts")" 0 || pattern=no
  compare "writes, cleaned copies" "$(calls copies write "$counts")" "$(value writes_cleaning "$p")" || pattern=no
  compare "writes, COMMAND.DAT" "$(calls database write "$counts")" "$(value writes_database "$p")" || pattern=no
  compare "bytes read, sources" "$(bytes sources read "$counts")" "$(value source_bytes "$p")" || pattern=no
  compare "bytes read, copies" "$(bytes copies read "$counts")" "$((2 * $(value copy_bytes "$p")))" || pattern=no
  compare "bytes written, copies" "$(bytes copies write "$counts")" "$(value copy_bytes "$p")" || pattern=no
  compare "bytes written, database" "$(bytes database write "$counts")" "$(value database_bytes "$p")" || pattern=no
  printf '  %-30s %12s %12s\n' "writes, console (rows)" "$(calls console write "$counts")" "-"
  printf '  %-30s %12s %12s\n' "reads, start-up (loader)" "$(calls startup read "$counts")" "-"
  echo "  strace -c -f:"
  sed -n 's/^summary /    /p' "$counts"
}

report_instructions() {
  local preset=$1 lib_bytes=$2 out=$work/$1.callgrind ir
  ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
  awk -v i="$ir" -v b="$lib_bytes" 'BEGIN {
    printf "  instructions   %14.0f user-space (callgrind); %.1f per library byte (target: at most 15, then 10)\n", i, i / b }'
  echo "  by pass (inclusive):"
  # Link-time optimisation may inline a pass into main: its work per source
  # (cleanSource, collectCommandNames, parseDefinitions) is shown then.
  grep -E 'builder::(scanLibrary|cleanSources?|collectNames|collectCommandNames|includeCommands|parseDefinitions|deleteTemps)\(' \
    "$out.inclusive" | sed -E 's/ +\?\?\?:builder::/  /; s/ \[[^]]*\]$//; s/ \[clone [^]]*\]//; s/^ */    /' || true
  echo "  top functions (self cost):"
  awk '/^ *[0-9,]+ \(/ && !/PROGRAM TOTALS/ && n < 15 {
      sub(/ \[[^]]*\]$/, ""); gsub(/std::source_location const&/, "loc"); print "    " $0; n++ }' \
    "$out.top" | cut -c1-140
}

# The replay's result against cmdbuild's: the same database and transcript.
check_replay() {
  local dir=$work/$1
  if cmp -s "$dir/COMMAND.DAT" "$dir.replay/COMMAND.DAT" &&
    cmp -s "$dir/transcript.txt" "$dir.replay/transcript.txt"; then
    echo "  the replay wrote COMMAND.DAT and the transcript byte for byte as cmdbuild did"
  else
    echo "the replay's COMMAND.DAT or transcript differs from cmdbuild's in $dir.replay" >&2
    exit 1
  fi
}

report_times() {
  local preset=$1 lib_bytes=$2 wall user sys rss
  read -r wall user sys rss <<<"$(medians "$work/$preset.cmdbuild.times")"
  awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v b="$lib_bytes" -v n="$runs" 'BEGIN {
    printf "  wall time      %8.3f s    median of %d runs; %.1f ns per library byte\n", w, n, w * 1e9 / b
    printf "  user CPU       %8.3f s\n", u
    printf "  system CPU     %8.3f s    user + system: %.1f ns per library byte\n", s, (u + s) * 1e9 / b
    printf "  peak RSS       %8.1f MiB  (target: at most 8 MiB)\n", r / 1024 }'
  if [ "$replay" = 0 ]; then
    echo "$preset $lib_bytes $wall $user $sys - - -" >>"$work/summary.txt"
    return
  fi
  local rwall ruser rsys walk
  read -r rwall ruser rsys _ <<<"$(medians "$work/$preset.replay.times")"
  "$build/bench/run_counted" "$work/$preset.walk.io" "$build/bench/replay" --walk "$work/$preset.script"
  walk=$(value wall "$work/$preset.walk.io")
  echo "  against a replay of its own requests ($(value requests "$work/$preset.script.info") requests), medians of $runs alternated runs:"
  awk -v w="$wall" -v u="$user" -v s="$sys" -v rw="$rwall" -v ru="$ruser" -v rs="$rsys" -v k="$walk" 'BEGIN {
    printf "                   wall      user    system\n"
    printf "  cmdbuild      %7.3f s %7.3f s %7.3f s\n", w, u, s
    printf "  replay        %7.3f s %7.3f s %7.3f s   (its own part, start-up and its script: %.3f s)\n", rw, ru, rs, k
    printf "  ratio         %7.2f   %9s %9s     user + system: %.2f (target: wall at most 1.05)\n",
      w / rw, "", "", (u + s) / (ru + rs)
    printf "                                          wall against the replay less its own part: %.2f\n", w / (rw - k) }'
  echo "$preset $lib_bytes $wall $user $sys $rwall $ruser $rsys" >>"$work/summary.txt"
}

# The checker on the same library, beside the build: `cmdbuild --check`
# timed as the build is (medians of the same number of runs), its peak RSS,
# and with callgrind its user-space instructions per library byte. Run after
# the build's figures, since its report takes the transcript's place.
report_check() {
  local preset=$1 lib_bytes=$2 dir=$work/$1 io=$work/$1.check.io i
  local times=$work/$preset.check.times wall user sys rss build_wall ir=-
  : >"$times"
  for ((i = 0; i < runs; i++)); do
    headless "$dir" "$build/bench/run_counted" "$io" "$build/bin/cmdbuild" --check || true
    times_of "$io" >>"$times"
  done
  read -r wall user sys rss <<<"$(medians "$times")"
  read -r build_wall _ <<<"$(medians "$work/$preset.cmdbuild.times")"
  echo "  cmdbuild --check, medians of $runs runs (its own reads, in large blocks):"
  awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v bw="$build_wall" 'BEGIN {
    printf "  check wall     %8.3f s    %.2f of the build'"'"'s wall (target: at most 0.10)\n", w, w / bw
    printf "  check CPU      %8.3f s user, %.3f s system; peak RSS %.1f MiB (target: at most 32 MiB)\n", u, s, r / 1024 }'
  if [ "$callgrind" = 1 ]; then
    local out=$work/$preset.check.callgrind
    headless "$dir" valgrind --tool=callgrind --callgrind-out-file="$out" -q \
      "$build/bin/cmdbuild" --check || true
    ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
    awk -v i="$ir" -v b="$lib_bytes" 'BEGIN {
      printf "  check instructions %10.0f user-space (callgrind); %.1f per library byte (target: at most 20)\n", i, i / b }'
    ir=$(awk -v i="$ir" -v b="$lib_bytes" 'BEGIN { printf "%.1f", i / b }')
  fi
  echo "$preset $wall $build_wall $ir" >>"$work/check-summary.txt"
}

# Timed runs of cmdbuild at a pseudo-terminal in the library's directory,
# against the headless ones: the writes that went to the terminal and the
# median wall time.
report_terminal() {
  local preset=$1 dir=$work/$1 io=$work/$1.pty.io times=$work/$1.pty.times i
  : >"$times"
  for ((i = 0; i < runs; i++)); do
    (cd "$dir" && "$build/bench/pty_run" "$work/$preset.pty.screen" \
      "$build/bench/run_counted" "$io" "$build/bin/cmdbuild") || {
      echo "the run at a pseudo-terminal failed in $dir" >&2
      exit 1
    }
    times_of "$io" >>"$times"
  done
  # A headless run writes its files and one write a row; the rest of a
  # run at the terminal went to the terminal.
  local file_writes=$(( $(value syscw "$work/$preset.io") - $(wc -l <"$dir/transcript.txt") ))
  local tty_writes=$(( $(value syscw "$io") - file_writes ))
  local wall headless
  read -r wall _ <<<"$(medians "$times")"
  read -r headless _ <<<"$(medians "$work/$preset.cmdbuild.times")"
  awk -v t="$tty_writes" -v b="$(stat -c %s "$work/$preset.pty.screen")" -v w="$wall" -v h="$headless" \
    -v n="$runs" 'BEGIN {
    printf "  at a pseudo-terminal (25 x 80): %d writes to the terminal, %d bytes received\n", t, b
    printf "  wall time      %8.3f s    median of %d runs; %.2f x headless (%.3f s)\n", w, n, w / h, h }'
}

report_library() {
  local preset=$1 dir=$work/$1 p=$work/$1.prediction base=$work/baseline
  local lib_bytes sources rows console_bytes pattern=yes
  lib_bytes=$(value source_bytes "$p")
  sources=$(value sources "$p")
  echo
  echo "== $preset: $sources sources, $(value names "$p") commands, $lib_bytes bytes (seed $seed) =="
  # Every timed run finds the database of the run before it.
  run_headless "$dir"
  if [ "$replay" = 1 ]; then
    trace_requests "$preset"
    "$build/bench/replay" --info "$work/$preset.script" >"$work/$preset.script.info"
    prepare_replay "$preset"
  fi
  time_runs "$preset"
  check_database "$dir" "$(value database_bytes "$p")"
  [ "$replay" = 0 ] || check_replay "$preset"
  rows=$(wc -l <"$dir/transcript.txt")
  console_bytes=$(stat -c %s "$dir/transcript.txt")

  report_times "$preset" "$lib_bytes"
  report_terminal "$preset"
  [ "$callgrind" = 0 ] || { count_instructions "$dir" "$work/$preset.callgrind"; report_instructions "$preset" "$lib_bytes"; }

  local io=$work/$preset.io
  local reads=$(( $(value reads_total "$p") + $(value syscr "$base/io.txt") ))
  # The empty run writes its count word and its screen rows; the rest is start-up.
  local fixed_writes=$(( $(value syscw "$base/io.txt") - 1 - $(wc -l <"$base/transcript.txt") ))
  local writes=$(( $(value writes_total "$p") + rows + fixed_writes ))
  local fixed_written=$(( $(value wchar "$base/io.txt") - 2 - $(stat -c %s "$base/transcript.txt") ))
  echo "  system requests (/proc/PID/io)   measured    predicted"
  compare "read-type calls" "$(value syscr "$io")" "$reads" \
    "$(value reads_total "$p") for the library + $(value syscr "$base/io.txt") at start-up" || pattern=no
  compare "write-type calls" "$(value syscw "$io")" "$writes" \
    "$(value writes_total "$p") to files + $rows screen rows + $fixed_writes" || pattern=no
  compare "bytes read" "$(value rchar "$io")" \
    "$(( lib_bytes + 2 * $(value copy_bytes "$p") + $(value rchar "$base/io.txt") ))" || pattern=no
  compare "bytes written" "$(value wchar "$io")" \
    "$(( $(value copy_bytes "$p") + $(value database_bytes "$p") + console_bytes + fixed_written ))" || pattern=no
  echo "  predicted pattern: reads $(value reads_cleaning "$p") cleaning + $(value reads_discovery "$p")" \
    "discovery + $(value reads_include "$p") include (one per 128-byte block, plus the end probe of each pass);"
  echo "    writes $(value writes_cleaning "$p") cleaning (2 x $(value kept_lines "$p") kept lines) +" \
    "$(value writes_database "$p") database (1 + 4 x $(value entries "$p") entries" \
    "- $(value entries_without_name "$p") without name - $(value entries_without_text "$p") without text)"

  local predicted_calls=$(( reads + writes ))
  if [ "$replay" = 1 ]; then
    report_traced "$p" "$work/$preset.requests"
  elif [ "$trace_all" = 1 ] || [ "$predicted_calls" -lt 1000000 ]; then
    count_requests "$dir" "$work/$preset.requests"
    check_database "$dir" "$(value database_bytes "$p")"
    report_traced "$p" "$work/$preset.requests"
  else
    echo "  (strace skipped: $predicted_calls calls to trace; --strace traces them)"
  fi
  echo "  system requests exactly the predicted pattern: $pattern"
  report_check "$preset" "$lib_bytes"
}

# cmddump's modes on one database: peak RSS and time (run_counted), and
# instructions per byte (callgrind) unless the mode is too slow under it.
# With "tiny", only the modes that need no entry, and no instructions (the
# start-up alone, over 2 bytes).
report_dump() {
  local database=$1 tiny=${2:-} bytes out=$work/dump
  bytes=$(stat -c %s "$database")
  mkdir -p "$out"
  echo
  echo "== cmddump on $database ($bytes bytes) =="
  printf '  %-32s %10s %9s %22s\n' mode "peak RSS" wall "instructions per byte"
  local modes=("" --json --check --graph --source)
  [ -n "$tiny" ] || modes+=("--needs #1 --transitive" "--needed-by #1 --transitive")
  local mode ir per
  for mode in "${modes[@]}"; do
    # shellcheck disable=SC2086  # the mode's words
    "$build/bench/run_counted" "$out/counted" "$build/bin/cmddump" $mode "$database" \
      >/dev/null 2>"$out/stderr" || { echo "cmddump $mode failed:" >&2; cat "$out/stderr" >&2; exit 1; }
    per="-"
    if [ "$callgrind" = 1 ] && [ -z "$tiny" ] && [ "$mode" != --source ]; then
      # shellcheck disable=SC2086
      valgrind --tool=callgrind --callgrind-out-file="$out/callgrind" -q \
        "$build/bin/cmddump" $mode "$database" >/dev/null 2>&1
      ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out/callgrind")
      per=$(awk -v i="$ir" -v b="$bytes" 'BEGIN { printf "%.2f", i / b }')
    fi
    printf '  %-32s %6s KiB %7.3f s %22s\n' "${mode:-(text)}" "$(value maxrss_kib "$out/counted")" \
      "$(value wall "$out/counted")" "$per"
  done
  echo "  (targets: peak RSS at most 8 MiB; per byte at most 15 for the text, 20 for --json, 2 for --check)"
}

install_tools
build_tools
mkdir -p "$work"
rm -f "$work/summary.txt" "$work/check-summary.txt"
measure_baseline
for preset in "${presets[@]}"; do
  rm -rf "${work:?}/$preset" "$work/$preset.replay"
  "$build/bench/gen_library" "$preset" "$work/$preset" "$seed" >/dev/null
  "$build/bench/predict_requests" "$work/$preset" --expect "$preset" >"$work/$preset.prediction"
  report_library "$preset"
done

if [ -f "$work/largest/COMMAND.DAT" ]; then
  printf '\0\0' >"$work/empty.dat"
  report_dump "$work/largest/COMMAND.DAT"
  report_dump "$work/empty.dat" tiny
fi

echo
echo "library           bytes | cmdbuild: wall     user   system |  replay: wall     user   system | ratio"
awk '{
  replayed = $6 == "-" ? "             -        -        -" : sprintf("%14.3f %8.3f %8.3f", $6, $7, $8)
  ratio = $6 == "-" ? "-" : sprintf("%.2f", $3 / $6)
  printf "%-12s %8.2f M |     %8.3f %8.3f %8.3f |%s | %5s\n", $1, $2 / 1e6, $3, $4, $5, replayed, ratio
}' "$work/summary.txt"

echo
echo "library      | check: wall  build: wall  ratio | check: instructions per library byte"
awk '{ printf "%-12s |   %8.3f     %8.3f  %5.2f | %s\n", $1, $2, $3, $2 / $3, $4 }' "$work/check-summary.txt"

if grep -q '^typical ' "$work/summary.txt" && grep -q '^largest ' "$work/summary.txt"; then
  awk '{ per[$1] = $3 / $2; cpu[$1] = ($4 + $5) / $2 }
    END {
      printf "\ntime per library byte, largest against typical: wall %.2f, CPU %.2f (target: at most 1.15)\n",
        per["largest"] / per["typical"], cpu["largest"] / cpu["typical"] }' "$work/summary.txt"
fi

if [ "$micro" = 1 ]; then
  echo
  "$build/bench/micro_bench"
fi
