#!/usr/bin/env bash
# Builds and runs the native bridge benchmark against the service sources.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${BUILD_DIR:-$root/build}/bench"
mkdir -p "$out"
g++ -std=c++20 -O2 -I"$root/src" -o "$out/bridge_bench" "$root/bench/bridge_bench.cpp" \
  "$root"/src/platform/{services,fs_service,shell_service,path_service,service_args,encoding,dialogs}.cpp \
  "$root/src/platform/bridge.cpp" "$root/src/context/acl.cpp" "$root/src/shell/ipc.cpp" "$root/src/shell/utf8.cpp" -pthread
"$out/bridge_bench"
