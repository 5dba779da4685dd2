#!/usr/bin/env bash
# Prints the encrypt and decrypt figures of a 1 MB encrypted document; fails over budget.
set -euo pipefail
cd "$(dirname "$0")/../ui"
exec node ../bench/run-ts.mjs ../bench/crypto-qvlt.ts
