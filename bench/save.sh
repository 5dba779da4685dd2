#!/usr/bin/env bash
# A checked save of a 1 MiB document through the file service (BENCH_DIR: the folder to save in,
# so another file system can be measured).
set -euo pipefail
build="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}"
[ -x "$build/rizu_bench_save" ] || { echo "build first: make native"; exit 1; }
"$build/rizu_bench_save" "${SAVES:-200}"
