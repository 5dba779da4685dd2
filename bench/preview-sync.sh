#!/usr/bin/env bash
# Split view in the real window: how far the synced preview stands from a full render's place at
# 25 %, 50 % and 90 % of a 100 KB and a 1 MB document, and how soon a key typed there shows in the
# preview (median and p95), under a virtual display.
#   bash bench/preview-sync.sh [--keys N] [--sizes 100,1024]
# BASELINE=<another build of the program> adds its figures, each document opened in turn by both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
[ -x "$build/rizurazede" ] || { echo "preview-sync: $build/rizurazede is not built; skipped"; exit 0; }
if [ -n "${BASELINE:-}" ] && [ ! -x "$BASELINE" ]; then echo "BASELINE is not a program: $BASELINE"; exit 1; fi
cd "$root/ui"
export RIZU_PROGRAM="$build/rizurazede"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node ../bench/run-ts.mjs ../bench/preview-sync.ts -- "$@"
