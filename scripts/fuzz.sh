#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build/fuzz and runs
# each for a bounded time on a copy of its seed corpus, so the repository is
# never changed. Fails on any finding; a crashing input is kept in
# build/fuzz/findings/. FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-20}
build=$root/build/fuzz
findings=$build/findings
bash scripts/install-deps.sh --tests

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMDBUILD_WERROR=ON -DCMDBUILD_TESTS=OFF -DCMDBUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_reader fuzz_build fuzz_dump_check fuzz_options

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"
failed=0
for target in fuzz_reader fuzz_build fuzz_dump_check fuzz_options; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$root/fuzz/corpus/$target/"* "$work/$target/corpus/"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" >"$work/$target/log" 2>&1 || status=$?
  done_line=$(grep -E '^Done [0-9]+ runs' "$work/$target/log" || true)
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    echo "$target: FINDING (exit status $status)"
    tail -n 40 "$work/$target/log"
    for artifact in "$work/$target/artifacts/"*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$findings/$target-$(basename "$artifact")"
      echo "kept $findings/$target-$(basename "$artifact")"
    done
    failed=1
  elif [ -z "$done_line" ]; then
    echo "$target: did not fuzz"
    tail -n 20 "$work/$target/log"
    failed=1
  else
    echo "$target: $done_line; no finding"
  fi
done
exit "$failed"
