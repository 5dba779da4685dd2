#!/usr/bin/env bash
# A click right after typing (and after an open dead key, and on a busy page): click -> painted
# change for its press, median and p95, under Xvfb.
#   bash bench/click-after-keys.sh [--count N]
# BASELINE=<another build of the program> adds its rows beside the program's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
[ -x "$build/rizurazede" ] || { echo "click-after-keys: $build/rizurazede is not built; skipped"; exit 0; }
mkdir -p "$build/bench"
cc -O2 -o "$build/bench/rizu_keylat" "$root/bench/keylat.c" -lX11 -lXdamage -lXtst
cc -O2 -o "$build/bench/rizu_bareview" "$root/bench/bareview.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
cd "$root/ui"
export RIZU_PROGRAM="$build/rizurazede" RIZU_KEYLAT="$build/bench/rizu_keylat" RIZU_BAREVIEW="$build/bench/rizu_bareview"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node ../bench/run-ts.mjs ../bench/click-after-keys.ts -- "$@"
