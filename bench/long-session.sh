#!/usr/bin/env bash
# The web process's memory over a long editing session in the real window (keys, previews,
# dialogs, an export every few minutes): settled after the first minute against the end.
#   MINUTES=60 EXPORT_EVERY=5 EXPORT=PDF bash bench/long-session.sh   (make bench: 10 minutes)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -x "$root/${BUILD:-build}/rizurazede" ] || [ -n "${RIZU_PROGRAM:-}" ] || { echo "long-session: build/rizurazede is not built; skipped"; exit 0; }
export MINUTES="${MINUTES:-10}"
cd "$root/ui"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node ../bench/run-ts.mjs ../bench/long-session.ts
