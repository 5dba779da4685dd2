#!/usr/bin/env bash
# What the built interface (ui/dist) loads at start before anything is used, in headless chromium:
# scripts and sheets with their sizes, and the page's JS heap (bench/start-chunks.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f ui/dist/index.html ] || { echo "build first: make ui"; exit 1; }
node bench/start-chunks.mjs ui/dist
