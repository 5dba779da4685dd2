#!/usr/bin/env bash
# The git status call through the shell service (the native half only: the judgement of the
# working folder, then git). GIT_STATUS_BASE=<git revision>: that revision's native half is built
# too and both run in turns in this one run; each prints median and p95 over every turn.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
mkdir -p "$build/bench"
compile() {  # <source root> <output>
  g++ -std=c++20 -O2 -I"$1/src" -o "$2" "$root/bench/git_status_bench.cpp" \
    "$1"/src/services/*.cpp "$1"/src/platform/dialogs.cpp \
    "$1"/src/core/{ipc,utf8,encoding,json_args}.cpp "$1/src/context/acl.cpp" -pthread
}
compile "$root" "$build/bench/git_status_bench" || exit 1
. "$root/bench/native-base.sh"
if [ -z "${GIT_STATUS_BASE:-}" ]; then
  exec "$build/bench/git_status_bench"
fi
base_build "$GIT_STATUS_BASE" git_status_bench || exit 1
samples=$(base_turns git_status_bench 5) || exit 1
for which in base new; do
  grep "^$which " "$samples" | awk '{print $2}' | sort -n |
    awk -v w="$which" -v rev="$GIT_STATUS_BASE" '{v[NR]=$1} END {
      m=v[int((NR+1)/2)]; p=v[int(NR*0.95+0.999)];
      printf "git status through the shell %s%s: median %.2f ms, p95 %.2f ms (%d calls)\n",
        w, (w=="base" ? " " rev : ""), m, p, NR }'
done
