#!/usr/bin/env bash
# Benchmarks cmdbuild on generated libraries and checks its system requests
# against the fixed pattern predicted from the library's files.
#
# usage: bench/run.sh [--preset NAME]... [--seed N] [--runs N] [--strace] [--no-callgrind] [--micro]
#
#   --preset NAME   a library preset (typical, largest); both when none is given
#   --seed N        the generator's seed (default 1)
#   --runs N        timed runs per library; the median is reported (default 5)
#   --strace        trace every library with strace, the largest too (slow: every
#                   traced call costs tens of microseconds; without this flag only
#                   libraries predicted to need under a million calls are traced)
#   --no-callgrind  skip the instruction count
#   --micro         also run the micro-benchmarks (bench/micro_bench.cpp)
#
# Installs what it needs (strace, valgrind, time, Google Benchmark), builds
# Release with CMDBUILD_BENCH=ON in build/bench, generates the libraries in
# build/bench-work (BENCH_WORK overrides) and runs cmdbuild in each, headless:
# no controlling terminal (setsid -w), standard input from /dev/null and the
# transcript, written to standard error, kept in a file.
#
# The request counts of every run come from the kernel's counters of the
# process (/proc/PID/io, read by bench/run_counted once the run has ended),
# which cost the run nothing; strace -c -f, where it runs, shows the same
# calls by name and, with -y, by the file they went to. A run in an empty
# directory gives the fixed cost of start-up (exec and the loader), which is
# added to the library's predicted pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench
work=${BENCH_WORK:-$root/build/bench-work}

presets=()
seed=1
runs=5
trace_all=0
callgrind=1
micro=0
while [ $# -gt 0 ]; do
  case $1 in
    --preset) presets+=("$2"); shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --strace) trace_all=1; shift ;;
    --no-callgrind) callgrind=0; shift ;;
    --micro) micro=1; shift ;;
    *) sed -n '4,14p' "$0" >&2; exit 2 ;;
  esac
done
[ ${#presets[@]} -gt 0 ] || presets=(typical largest)

install_tools() {
  bash scripts/install-deps.sh
  local missing=()
  command -v strace >/dev/null || missing+=(strace)
  command -v valgrind >/dev/null || missing+=(valgrind)
  command -v setsid >/dev/null || missing+=(util-linux)
  [ -x /usr/bin/time ] || missing+=(time)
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

# One headless run of cmdbuild in DIR, behind the wrapper commands given;
# stops the benchmark unless the run completes.
run_headless() {
  local dir=$1
  shift
  (cd "$dir" && setsid -w "$@" "$build/bin/cmdbuild" </dev/null 2>"$dir/transcript.txt") || {
    echo "cmdbuild failed in $dir:" >&2
    tail -5 "$dir/transcript.txt" >&2
    exit 1
  }
}

check_database() {
  local dir=$1 expected=$2 actual
  actual=$(stat -c %s "$dir/COMMAND.DAT")
  if [ "$actual" != "$expected" ]; then
    echo "COMMAND.DAT is $actual bytes; the model expects $expected" >&2
    exit 1
  fi
}

# Timed runs, each also counted: "wall user system maxrss_kib" lines in
# DIR/times.txt, and the counters of the runs in DIR/io.txt. Stops when two
# runs' counters differ.
time_runs() {
  local dir=$1 i
  : >"$dir/times.txt"
  for ((i = 0; i < runs; i++)); do
    run_headless "$dir" /usr/bin/time -f '%e %U %S %M' -o "$dir/time.txt" \
      "$build/bench/run_counted" "$dir/io.txt"
    grep -E '^(syscr|syscw|rchar|wchar) ' "$dir/io.txt" >"$dir/io.requests"
    if [ "$i" -gt 0 ] && ! cmp -s "$dir/io.requests" "$dir/io.first"; then
      echo "request counters differ between runs in $dir:" >&2
      diff "$dir/io.first" "$dir/io.requests" >&2
      exit 1
    fi
    mv "$dir/io.requests" "$dir/io.first"
    cat "$dir/time.txt" >>"$dir/times.txt"
  done
}

# The fixed cost of a run: cmdbuild in a directory without a library.
measure_baseline() {
  local dir=$work/baseline
  rm -rf "$dir"
  mkdir -p "$dir"
  run_headless "$dir" "$build/bench/run_counted" "$dir/io.txt"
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
    printf "  instructions   %14.0f user-space (callgrind); %.1f per library byte (target: at most 40)\n", i, i / b }'
  echo "  by pass (inclusive):"
  grep -E 'builder::(scanLibrary|cleanSources|collectNames|includeCommands|deleteTemps)\(\)' \
    "$out.inclusive" | sed -E 's/ +\?\?\?:builder::/  /; s/ \[[^]]*\]$//; s/^ */    /'
  echo "  top functions (self cost):"
  awk '/^ *[0-9,]+ \(/ && !/PROGRAM TOTALS/ && n < 15 {
      sub(/ \[[^]]*\]$/, ""); gsub(/std::source_location const&/, "loc"); print "    " $0; n++ }' \
    "$out.top" | cut -c1-140
}

report_library() {
  local preset=$1 dir=$work/$1 p=$work/$1.prediction base=$work/baseline
  local lib_bytes sources rows console_bytes wall user sys rss pattern=yes
  lib_bytes=$(value source_bytes "$p")
  sources=$(value sources "$p")
  time_runs "$dir"
  read -r wall user sys rss <<<"$(sort -n "$dir/times.txt" | awk -v n="$runs" 'NR == int((n + 1) / 2)')"
  check_database "$dir" "$(value database_bytes "$p")"
  rows=$(wc -l <"$dir/transcript.txt")
  console_bytes=$(stat -c %s "$dir/transcript.txt")

  echo
  echo "== $preset: $sources sources, $(value names "$p") commands, $lib_bytes bytes (seed $seed) =="
  awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v b="$lib_bytes" -v n="$runs" 'BEGIN {
    printf "  wall time      %8.3f s    median of %d runs; %.1f ns per library byte\n", w, n, w * 1e9 / b
    printf "  user CPU       %8.3f s\n", u
    printf "  system CPU     %8.3f s    user + system: %.1f ns per library byte\n", s, (u + s) * 1e9 / b
    printf "  peak RSS       %8.1f MiB  (target: at most 16 MiB)\n", r / 1024 }'
  [ "$callgrind" = 0 ] || { count_instructions "$dir" "$work/$preset.callgrind"; report_instructions "$preset" "$lib_bytes"; }

  local io=$dir/io.txt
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
  if [ "$trace_all" = 1 ] || [ "$predicted_calls" -lt 1000000 ]; then
    count_requests "$dir" "$work/$preset.requests"
    check_database "$dir" "$(value database_bytes "$p")"
    report_traced "$p" "$work/$preset.requests"
  else
    echo "  (strace skipped: $predicted_calls calls to trace; --strace traces them)"
  fi
  echo "  system requests exactly the predicted pattern: $pattern"
  echo "$preset $lib_bytes $wall $user $sys" >>"$work/summary.txt"
}

install_tools
build_tools
mkdir -p "$work"
rm -f "$work/summary.txt"
measure_baseline
for preset in "${presets[@]}"; do
  rm -rf "${work:?}/$preset"
  "$build/bench/gen_library" "$preset" "$work/$preset" "$seed" >/dev/null
  "$build/bench/predict_requests" "$work/$preset" --expect "$preset" >"$work/$preset.prediction"
  report_library "$preset"
done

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
