#!/usr/bin/env bash
# Benchmarks cmdbuild on generated libraries and checks its system requests
# against the fixed pattern predicted from the library's files.
#
# usage: bench/run.sh [--preset NAME]... [--seed N] [--runs N] [--no-callgrind] [--micro]
#
#   --preset NAME   a library preset (typical, largest); both when none is given
#   --seed N        the generator's seed (default 1)
#   --runs N        timed runs per library; the median is reported (default 5)
#   --no-callgrind  skip the instruction count (the slowest step)
#   --micro         also run the micro-benchmarks (bench/micro_bench.cpp)
#
# Installs what it needs (strace, valgrind, time, Google Benchmark), builds
# Release with CMDBUILD_BENCH=ON in build/bench, generates the libraries in
# build/bench-work (BENCH_WORK overrides) and runs cmdbuild in each, headless:
# no controlling terminal (setsid -w), standard input from /dev/null and the
# transcript, written to standard error, kept in a file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench
work=${BENCH_WORK:-$root/build/bench-work}

presets=()
seed=1
runs=5
callgrind=1
micro=0
while [ $# -gt 0 ]; do
  case $1 in
    --preset) presets+=("$2"); shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    --micro) micro=1; shift ;;
    *) sed -n '4,11p' "$0" >&2; exit 2 ;;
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

# One headless run of cmdbuild in the library directory, with an optional
# wrapper command in front of it; fails loudly unless the run completes.
run_headless() {
  local dir=$1
  shift
  (cd "$dir" && setsid -w "$@" "$build/cmdbuild" </dev/null 2>"$dir/transcript.txt") || {
    echo "cmdbuild failed in $dir (status $?):" >&2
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

# Timed runs: prints "wall user system maxrss_kib" of the median wall time.
time_runs() {
  local dir=$1 i
  for ((i = 0; i < runs; i++)); do
    (cd "$dir" && /usr/bin/time -f '%e %U %S %M' -o "$dir/time.txt" \
      setsid -w "$build/cmdbuild" </dev/null 2>"$dir/transcript.txt")
    cat "$dir/time.txt"
  done | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'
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

# calls CLASS KIND FILE / bytes CLASS KIND FILE
calls() { awk -v c="$1" -v k="$2" '$1 == c && $2 == k { print $3 }' "$3"; }
bytes() { awk -v c="$1" -v k="$2" '$1 == c && $2 == k { print $4 }' "$3"; }

compare() {  # label measured predicted
  local mark="ok"
  [ "$2" = "$3" ] || mark="DIFFERS"
  printf '  %-26s %12s %12s  %s\n' "$1" "$2" "$3" "$mark"
  [ "$2" = "$3" ]
}

report_library() {
  local preset=$1 dir=$work/$1 p=$work/$1.prediction counts=$work/$1.requests
  local lib_bytes sources wall user sys rss pattern=yes
  lib_bytes=$(value source_bytes "$p")
  sources=$(value sources "$p")
  read -r wall user sys rss <<<"$(time_runs "$dir")"
  check_database "$dir" "$(value database_bytes "$p")"
  count_requests "$dir" "$counts"
  check_database "$dir" "$(value database_bytes "$p")"

  echo
  echo "== $preset: $sources sources, $(value names "$p") commands, $lib_bytes bytes (seed $seed) =="
  awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v b="$lib_bytes" -v n="$runs" 'BEGIN {
    printf "  wall time        %8.3f s   median of %d runs; %.1f ns per library byte\n", w, n, w * 1e9 / b
    printf "  user CPU         %8.3f s\n  system CPU       %8.3f s   %.1f ns per library byte (user + system)\n", u, s, (u + s) * 1e9 / b
    printf "  peak RSS         %8.1f MiB (target: at most 16 MiB)\n", r / 1024 }'
  if [ "$callgrind" = 1 ]; then
    count_instructions "$dir" "$work/$preset.callgrind"
    local ir
    ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/$preset.callgrind")
    awk -v i="$ir" -v b="$lib_bytes" 'BEGIN {
      printf "  instructions     %12.0f user-space (callgrind); %.1f per library byte (target: at most 40)\n", i, i / b }'
  fi

  echo "  requests                       measured    predicted"
  compare "reads, sources" "$(calls sources read "$counts")" "$(value reads_cleaning "$p")" || pattern=no
  compare "reads, cleaned copies" "$(calls copies read "$counts")" \
    "$(($(value reads_discovery "$p") + $(value reads_include "$p")))" || pattern=no
  compare "writes, cleaned copies" "$(calls copies write "$counts")" "$(value writes_cleaning "$p")" || pattern=no
  compare "writes, COMMAND.DAT" "$(calls database write "$counts")" "$(value writes_database "$p")" || pattern=no
  compare "reads, COMMAND.DAT" "$(calls database read "$counts")" 0 || pattern=no
  compare "writes, console rows" "$(calls console write "$counts")" "$((2 * sources + 5))" || true
  printf '  %-26s %12s %12s\n' "reads, start-up (loader)" "$(calls startup read "$counts")" "-"
  compare "bytes read, sources" "$(bytes sources read "$counts")" "$lib_bytes" || pattern=no
  compare "bytes read, copies" "$(bytes copies read "$counts")" "$((2 * $(value copy_bytes "$p")))" || pattern=no
  compare "bytes written, copies" "$(bytes copies write "$counts")" "$(value copy_bytes "$p")" || pattern=no
  compare "bytes written, database" "$(bytes database write "$counts")" "$(value database_bytes "$p")" || pattern=no
  echo "  strace -c -f (all files, start-up and console included):"
  sed -n 's/^summary /    /p' "$counts"
  echo "  system requests exactly the predicted pattern: $pattern"
  if [ "$callgrind" = 1 ]; then
    echo "  instructions by pass (callgrind, inclusive):"
    grep -E 'builder::(scanLibrary|cleanSources|collectNames|includeCommands|deleteTemps)\(\)' \
      "$work/$preset.callgrind.inclusive" | sed -E 's/ +\?\?\?:builder::/  /; s/ \[[^]]*\]$//; s/^ */    /'
    echo "  where the instructions go (callgrind, self cost, top 12):"
    awk '/^ *[0-9,]+ \(/ && !/PROGRAM TOTALS/ && n < 12 {
        sub(/ \[[^]]*\]$/, ""); gsub(/std::source_location const&/, "loc"); print "    " $0; n++ }' \
      "$work/$preset.callgrind.top" | cut -c1-140
  fi
  echo "$preset $lib_bytes $wall $user $sys" >>"$work/summary.txt"
}

install_tools
build_tools
mkdir -p "$work"
rm -f "$work/summary.txt"
for preset in "${presets[@]}"; do
  rm -rf "${work:?}/$preset"
  "$build/bench/gen_library" "$preset" "$work/$preset" "$seed" >/dev/null
  "$build/bench/predict_requests" "$work/$preset" --expect "$preset" >"$work/$preset.prediction"
  report_library "$preset"
done

if grep -q '^typical ' "$work/summary.txt" && grep -q '^largest ' "$work/summary.txt"; then
  awk '{ per[$1] = $3 / $2; cpu[$1] = ($4 + $5) / $2 }
    END {
      printf "\ntime per byte, largest against typical: wall %.2f, CPU %.2f (target: at most 1.15)\n",
        per["largest"] / per["typical"], cpu["largest"] / cpu["typical"] }' "$work/summary.txt"
fi

if [ "$micro" = 1 ]; then
  echo
  "$build/bench/micro_bench"
fi
