#!/usr/bin/env bash
# PNG and PDF export time of a 20-page mixed document in chromium and in the real window.
#   RUNS=3 bash bench/export.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$root/ui/dist/index.html" ] || [ -n "${RIZU_E2E_DIST:-}" ] || { echo "export: ui/dist is not built; skipped"; exit 0; }
cd "$root/ui"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node ../bench/run-ts.mjs ../bench/export.ts
