#!/usr/bin/env bash
# Preview: full render on the main thread (baseline), the incremental worker preview, and the
# rendering worker alone in Node (heap and first render, before and after).
set -euo pipefail
cd "$(dirname "$0")"
status=0
node preview-render.mjs || status=1
node preview-incremental.mjs || status=1
node preview-diagrams.mjs || status=1
node preview-worker.mjs || status=1
exit $status
