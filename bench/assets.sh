#!/usr/bin/env bash
# Asset provider: decompress-and-serve throughput of the largest script chunk of the real table.
set -euo pipefail
build="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}"
[ -x "$build/rizu_bench_assets" ] || { echo "build first: make native"; exit 1; }
"$build/rizu_bench_assets"
