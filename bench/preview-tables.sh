#!/usr/bin/env bash
# Large tables in the preview: text to the whole table shown, 1,000, 10,000 and 20,000 rows,
# median and p95 (bench/preview-tables.mjs). BASELINE_TREE=<a worktree of an earlier commit, with
# its ui/node_modules installed> runs that tree's preview beside this one, turn by turn.
set -euo pipefail
cd "$(dirname "$0")"
exec node preview-tables.mjs "$@"
