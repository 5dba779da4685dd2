#!/usr/bin/env bash
# Clone and status of a repository with 2,000 files and 500 commits over the loopback git server:
# the desktop manager's road (system git) and the browser manager's (isomorphic-git).
set -euo pipefail
cd "$(dirname "$0")/../ui"
exec node ../bench/run-ts.mjs ../bench/git.ts
