#!/usr/bin/env bash
# Typing in the real window: keystroke -> painted change of the editor, median and p95, at 10 KB,
# 100 KB and 1 MB, in the edit-only and split views, beside two floors measured in the same web
# view (a bare text area and a bare virtualised editing surface holding the same text).
#   bash bench/editor-window.sh [--count N] [--sizes 10,100,1024] [--surfaces edit,split,textarea,cm]
# BASELINE=<another build of the program> adds its edit-only and split rows beside the program's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
[ -x "$build/rizurazede" ] || { echo "editor-window: $build/rizurazede is not built; skipped"; exit 0; }
mkdir -p "$build/bench"
cc -O2 -o "$build/bench/rizu_keylat" "$root/bench/keylat.c" -lX11 -lXdamage -lXtst
(cd "$root/ui" && npx esbuild src/editor/harness/floor.ts --bundle --format=iife --minify --log-level=warning \
  --outfile="$build/bench/editor-floor.js")
cd "$root/ui"
export RIZU_PROGRAM="$build/rizurazede" RIZU_KEYLAT="$build/bench/rizu_keylat" RIZU_FLOOR_SCRIPT="$build/bench/editor-floor.js"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node ../bench/run-ts.mjs ../bench/editor-window.ts -- "$@"
