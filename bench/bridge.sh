#!/usr/bin/env bash
# A 10 MB file across the bridge, both ways: first the native half alone (the binary road, and
# for comparison the base64 message road), then the whole road from the page of the real program
# when it is built.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
mkdir -p "$build/bench"
g++ -std=c++20 -O2 -I"$root/src" -o "$build/bench/bridge_bench" "$root/bench/bridge_bench.cpp" \
  "$root"/src/services/*.cpp "$root"/src/platform/{dialogs,bridge}.cpp \
  "$root"/src/core/{ipc,utf8,encoding,json_args}.cpp "$root/src/context/acl.cpp" -pthread || exit 1
"$build/bench/bridge_bench"
status=$?
if [ -x "$build/rizurazede" ]; then
  (cd "$root/ui" && RIZU_PROGRAM="$build/rizurazede" xvfb-run -a npx vite-node ../bench/bridge-desktop.ts) || status=$?
else
  echo "bridge (desktop): $build/rizurazede is not built; skipped"
fi
exit $status
