#!/usr/bin/env bash
# Time to synchronise a notes library of 1,000 notes on the Drive stand-in (first sync and a
# no-change sync) and the longest main-thread task during each.
set -euo pipefail
cd "$(dirname "$0")/../ui"
RIZU_BENCH=1 npx vitest run src/notes/syncBenchmark.test.ts --reporter=dot 2>&1 | grep -E '^(notes sync|first sync|no-change sync)|FAIL|Error' || true
