#!/usr/bin/env bash
# The incremental preview against the full render, for longer than the unit test does: every
# corpus document, then seeded random documents edited step by step, each step compared.
# Prints the number of cases and of differences (and the first differences, shrunk).
#   bash bench/preview-diff.sh [--seed N] [--seconds S] [--edits E]
set -euo pipefail
cd "$(dirname "$0")/../ui"
exec node ../bench/run-ts.mjs src/preview/harness/diffRun.ts -- --seconds "${DIFF_SECONDS:-120}" "$@"
