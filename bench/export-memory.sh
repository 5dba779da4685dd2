#!/usr/bin/env bash
# A PDF export of a 100 KB document in the real window: its time, the web process's peak, and its
# memory before and settled after. RIZU_PROGRAM=path/to/other/rizurazede measures a baseline.
#   EXPORTS=2 bash bench/export-memory.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -x "$root/${BUILD:-build}/rizurazede" ] || [ -n "${RIZU_PROGRAM:-}" ] || { echo "export-memory: build/rizurazede is not built; skipped"; exit 0; }
cd "$root/ui"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node ../bench/run-ts.mjs ../bench/export-memory.ts
