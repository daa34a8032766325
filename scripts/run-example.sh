#!/usr/bin/env bash
# Builds cmdbuild and cmddump into build/release/bin/ and runs cmdbuild on
# the bundled example library in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMDBUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
cd examples
../build/release/bin/cmdbuild
status=$?
echo "exit status $status; COMMAND.DAT is $(wc -c < COMMAND.DAT) bytes"
