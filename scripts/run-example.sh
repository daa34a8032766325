#!/usr/bin/env bash
# Builds cmdbuild and cmddump into build/release/bin/ and runs cmdbuild on the
# bundled example library in examples/. The closing line tells how the run
# ended, whatever the status, and the script exits with cmdbuild's status.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMDBUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
cd examples
# A database left by an earlier run must not be taken for this run's.
rm -f COMMAND.DAT
status=0
../build/release/bin/cmdbuild || status=$?
if [ -e COMMAND.DAT ]; then
  written="COMMAND.DAT is $(wc -c <COMMAND.DAT) bytes"
else
  written="no COMMAND.DAT"
fi
echo "exit status $status; $written"
exit "$status"
