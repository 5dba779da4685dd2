#!/usr/bin/env bash
# A 10 MB file across the bridge, both ways: first the native half alone (the binary road, and
# for comparison the base64 message road), then the whole road from the page of the real program
# when it is built.
# BRIDGE_BASE=<git revision>: the native half of that revision is built too, and both run in
# turns in this one run (same machine, same moment); each prints median and p95 of the binary
# road over every turn.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
mkdir -p "$build/bench"
compile() {  # <source root> <output>
  g++ -std=c++20 -O2 -I"$1/src" -o "$2" "$root/bench/bridge_bench.cpp" \
    "$1"/src/services/*.cpp "$1"/src/platform/{dialogs,bridge}.cpp \
    "$1"/src/core/{ipc,utf8,encoding,json_args}.cpp "$1/src/context/acl.cpp" -pthread
}
compile "$root" "$build/bench/bridge_bench" || exit 1
if [ -n "${BRIDGE_BASE:-}" ]; then
  . "$root/bench/native-base.sh"
  base_build "$BRIDGE_BASE" bridge_bench || exit 1
  samples=$(base_turns bridge_bench 6) || exit 1
  for which in base new; do
    for column in 2 3; do
      label=$([ "$column" = 2 ] && echo read || echo write)
      grep "^$which " "$samples" | awk -v c="$column" '{print $c}' | sort -n |
        awk -v w="$which" -v l="$label" -v rev="${BRIDGE_BASE}" '{v[NR]=$1} END {
          m=v[int((NR+1)/2)]; p=v[int(NR*0.95+0.999)];
          printf "bridge (native side, 10 MB, binary road) %s%s %s: median %.1f ms, p95 %.1f ms (%d runs)\n",
            w, (w=="base" ? " " rev : ""), l, m, p, NR }'
    done
  done
fi
"$build/bench/bridge_bench"
status=$?
if [ -x "$build/rizurazede" ]; then
  (cd "$root/ui" && RIZU_PROGRAM="$build/rizurazede" xvfb-run -a node ../bench/run-ts.mjs ../bench/bridge-desktop.ts) || status=$?
else
  echo "bridge (desktop): $build/rizurazede is not built; skipped"
fi
exit $status
