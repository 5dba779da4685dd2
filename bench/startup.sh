#!/usr/bin/env bash
# Start-up of the real program with a 100 KB document on the command line, warm: the time from
# starting the process to its page having loaded, and the memory (PSS) of the whole process tree
# (the shell and its WebKit processes) once loaded. One warm-up run, then RUNS measured runs.
# Budget: under 1 s and under 300 MB. Prints figures; not a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
program="$build/rizurazede"
xclose="$build/rizu_xclose"
[ -x "$program" ] && [ -x "$xclose" ] || { echo "build first: make native"; exit 1; }
# A desktop session has a display and a session bus (which the accessibility bus rides on);
# without them every start would pay for launching a bus, so the runs share one of each.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash "$0" "$@"
fi
runs="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# A 100 KB Markdown document.
doc="$work/notes.md"
for i in $(seq 1 700); do
  printf '\n## Section %d\n\nSome *emphasis*, a [link](https://example.org/%d) and `code`.\n\n- item one\n- item two\n\n| a | b |\n|---|---|\n| %d | %d |\n' "$i" "$i" "$i" "$((i * 2))"
done | head -c 102400 >"$doc"

# PSS in kB of a process and all its descendants.
tree_pss() {
  local pids=("$1") all=() next
  while [ ${#pids[@]} -gt 0 ]; do
    all+=("${pids[@]}")
    next=()
    for p in "${pids[@]}"; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do next+=("$c"); done
    done
    pids=("${next[@]+"${next[@]}"}")
  done
  local sum=0 kb
  for p in "${all[@]}"; do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    sum=$((sum + ${kb:-0}))
  done
  echo "$sum ${#all[@]}"
}

one_run() {
  local log="$work/stderr" t0 t1 pid
  : >"$log"
  t0=$(date +%s%N)
  RIZU_LOG_STARTUP=1 "$program" "$doc" 2>"$log" &
  pid=$!
  for _ in $(seq 1 3000); do
    grep -q "page loaded" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  t1=$(date +%s%N)
  grep -q "page loaded" "$log" || { echo "no page loaded:"; cat "$log"; kill "$pid" 2>/dev/null; return 1; }
  sleep 1  # let the interface open the document before memory is read
  read -r pss procs < <(tree_pss "$pid")
  "$xclose" close "$pid" 10 >/dev/null || kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(((t1 - t0) / 1000000)) $((pss / 1024)) $procs"
}

one_run >/dev/null  # warm-up: disk cache, fontconfig, the web-site data folder
times=() mems=()
for r in $(seq 1 "$runs"); do
  read -r ms mb procs < <(one_run)
  echo "run $r: page loaded after $ms ms; PSS $mb MB over $procs processes"
  times+=("$ms") mems+=("$mb")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
mt=$(median "${times[@]}") mm=$(median "${mems[@]}")
verdict() { [ "$1" -lt "$2" ] && echo "within" || echo "OVER"; }
echo "startup (warm, median of $runs): $mt ms to page loaded ($(verdict "$mt" 1000) the 1000 ms budget)"
echo "memory (median of $runs): $mm MB PSS of the process tree ($(verdict "$mm" 300) the 300 MB budget)"
echo "machine load while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
