#!/usr/bin/env bash
# Main-thread time of one keystroke in the editor pane at 10 KB, 100 KB and 1 MB (budget 16 ms).
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/editor-keystroke.mjs "$@"
