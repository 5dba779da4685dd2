#!/usr/bin/env bash
# KevoTeam: replaying a history of 1,000 messages when joining a room (Chromium, the
# realtime-database stand-in on 127.0.0.1), with the longest main-thread task during it.
set -euo pipefail
cd "$(dirname "$0")/../ui"
exec node ../bench/run-ts.mjs ../bench/team-replay.ts
