#!/usr/bin/env bash
# Memory of the preview at 100 KB and 1 MB, in headless chromium; prints figures, not a test.
set -euo pipefail
cd "$(dirname "$0")"
node preview-memory.mjs
