#!/usr/bin/env bash
# The git status call through the shell service (the native half only: the judgement of the
# working folder, then git), at the repository's top and from a folder of it, and the history's
# call in a repository of 1,000 commits (the 20 the history lists, and all). GIT_STATUS_BASE=<git
# revision>: that revision's native half is built too and both run in turns in this one run; each
# prints median and p95 over every turn. A revision that refuses git in a folder below the top is
# measured at the top beside the call from the folder.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/${BUILD:-build}}"
mkdir -p "$build/bench"
compile() {  # <source root> <output>
  g++ -std=c++20 -O2 -I"$1/src" -o "$2" "$root/bench/git_status_bench.cpp" \
    "$1"/src/services/*.cpp "$1"/src/git/*.cpp "$1"/src/reach/*.cpp "$1"/src/platform/dialogs.cpp \
    "$1"/src/core/{ipc,utf8,encoding,json_args,process}.cpp "$1/src/context/acl.cpp" -pthread
}
compile "$root" "$build/bench/git_status_bench" || exit 1
. "$root/bench/native-base.sh"
if [ -z "${GIT_STATUS_BASE:-}" ]; then
  "$build/bench/git_status_bench" && "$build/bench/git_status_bench" --in notes &&
    "$build/bench/git_status_bench" --history 20 && exec "$build/bench/git_status_bench" --history 1000
fi
base_build "$GIT_STATUS_BASE" git_status_bench || exit 1
report() {  # <samples> <where new ran> <where base ran> <what was called>
  for which in base new; do
    grep "^$which " "$1" | awk '{print $2}' | sort -n |
      awk -v what="$4" -v w="$which" -v rev="$GIT_STATUS_BASE" -v at="$([ "$which" = base ] && echo "$3" || echo "$2")" '{v[NR]=$1} END {
        m=v[int((NR+1)/2)]; p=v[int(NR*0.95+0.999)];
        printf "%s through the shell %s%s, %s: median %.2f ms, p95 %.2f ms (%d calls)\n",
          what, w, (w=="base" ? " " rev : ""), at, m, p, NR }'
  done
}
samples=$(base_turns git_status_bench 5) || exit 1
report "$samples" "at the top" "at the top" "git status"
base_in="--in notes" base_at="from notes/"
if ! "$build/bench/git_status_bench_base" --in notes >/dev/null 2>&1; then
  base_in="" base_at="at the top (it refuses the folder)"
fi
samples=$(base_turns git_status_bench 5 "$base_in" "--in notes") || exit 1
report "$samples" "from notes/" "$base_at" "git status"
for listed in 20 1000; do
  samples=$(base_turns git_status_bench 5 "--history $listed" "--history $listed") || exit 1
  report "$samples" "$listed listed" "$listed listed" "the history of 1,000 commits"
done
