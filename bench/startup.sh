#!/usr/bin/env bash
# Start-up and memory of the real program, warm, under a virtual display, beside a floor measured
# in the same run: a bare window with one web view of the same WebKitGTK whose page holds only a
# text area with the same text (bench/bareview.c). Median and p95 over RUNS runs (default 5) of:
#   - page loaded, 100 KB document on the command line;
#   - first preview shown (the preview has rendered content on screen; the page logs it and the
#     program copies the page console to standard error with RIZU_CONSOLE=1); the floor's figure is its page loaded,
#     when its text is on screen;
#   - PSS of the whole process tree (the program and its WebKit processes) 5 s after start, 100 KB,
#     and of the program started without a document (its fixed cost);
#   - PSS once the window has settled with a 1 MB document (RUNS_1MB runs, default 3): sampled
#     every second until it moved less than 2 % over 5 s (at most 90 s).
# BASELINE=<another build of the program> adds its figures as a column, run interleaved with the
# others (e.g. a build of an earlier commit), so before and after share the machine's load.
# Budgets: page loaded under 1 s, first preview under 1.5 s, 100 KB under 300 MB, 1 MB settled
# under 500 MB; the program's excess over the floor at 100 KB at most 70 MB. Prints figures; not a
# test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
program="$build/rizurazede"
xclose="$build/rizu_xclose"
[ -x "$program" ] && [ -x "$xclose" ] || { echo "build first: make native"; exit 1; }
bare="$build/bench/rizu_bareview"
if [ ! -x "$bare" ] || [ "$root/bench/bareview.c" -nt "$bare" ]; then
  mkdir -p "$build/bench"
  # shellcheck disable=SC2046
  cc -O2 -o "$bare" "$root/bench/bareview.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
fi
# A desktop session has a display and a session bus (which the accessibility bus rides on);
# without them every start would pay for launching a bus, so the runs share one of each.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash "$0" "$@"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Never written: reading it with a time-out waits without starting a command.
mkfifo "$work/never"
exec {never}<>"$work/never"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# A Markdown document of $1 bytes in the file $2: the one the Node benches use too.
make_doc() {
  node --input-type=module -e "import { writeFileSync } from 'node:fs'; import { startupDocument } from '$root/bench/startup-document.mjs';
    writeFileSync(process.argv[1], startupDocument(Number(process.argv[2])));" "$2" "$1"
}
doc="$work/notes.md" big="$work/big.md"
make_doc 102400 "$doc"
make_doc 1048576 "$big"

# PSS in kB of a process and all its descendants, and how many processes.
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

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until FILE holds PATTERN (the process PID still running, at most 60 s); prints the line.
# Only shell builtins run while waiting: a command started every few ms slows the start measured.
wait_line() {
  local file="$1" pattern="$2" pid="$3" fd line part="" i
  exec {fd}<"$file"
  for ((i = 0; i < 6000; i++)); do
    while IFS= read -r -u "$fd" line; do
      line="$part$line" part=""
      if [[ "$line" == *"$pattern"* ]]; then
        exec {fd}<&-
        printf '%s\n' "$line"
        return 0
      fi
    done
    part+="$line"
    kill -0 "$pid" 2>/dev/null || break
    read -r -t 0.01 -u "$never" _ || true
  done
  exec {fd}<&-
  return 1
}

stop() {
  local kind="$1" pid="$2"
  if [ "$kind" = bare ]; then kill "$pid"; else "$xclose" close "$pid" 10 >/dev/null || kill "$pid"; fi
  wait "$pid" 2>/dev/null || true
}

# One start: KIND (app; empty: the program without a document; bare: the floor), DOCUMENT,
# MODE (5s: PSS 5 s after start; settle: PSS once settled).
# Prints "<page loaded ms> <first preview ms> <PSS MB> <processes> <seconds to settle>".
one_run() {
  local kind="$1" file="$2" mode="$3" out="$work/stdout" err="$work/stderr" t0 pid line loaded shown
  : >"$out"
  : >"$err"
  t0=$(now_ms)
  if [ "$kind" = app ] || [ "$kind" = base ]; then
    RIZU_LOG_STARTUP=1 RIZU_CONSOLE=1 "$([ "$kind" = app ] && echo "$program" || echo "$baseline")" "$file" >"$out" 2>"$err" &
  elif [ "$kind" = empty ]; then
    RIZU_LOG_STARTUP=1 "$program" >"$out" 2>"$err" &
  else
    "$bare" "$file" >"$out" 2>"$err" &
  fi
  pid=$!
  if [ "$kind" != bare ]; then
    wait_line "$err" "page loaded" "$pid" >/dev/null || { echo "no page loaded:" >&2; cat "$err" >&2; stop app "$pid"; return 1; }
    loaded=$(($(now_ms) - t0)) shown=$loaded
  fi
  if [ "$kind" = app ] || [ "$kind" = base ]; then
    line=$(wait_line "$err" "First content shown at" "$pid") || { echo "no preview shown:" >&2; tail "$err" >&2; stop app "$pid"; return 1; }
    shown=$(($(sed -E 's/.*First content shown at ([0-9]+).*/\1/' <<<"$line") - t0))
  elif [ "$kind" = bare ]; then
    line=$(wait_line "$err" "page loaded at" "$pid") || { echo "bare page did not load:" >&2; cat "$err" >&2; stop bare "$pid"; return 1; }
    loaded=$(($(sed -E 's/.*page loaded at ([0-9]+).*/\1/' <<<"$line") - t0))
    shown=$loaded
  fi
  local pss procs settle=0
  if [ "$mode" = 5s ]; then
    local rest=$((5000 - ($(now_ms) - t0)))
    [ "$rest" -gt 0 ] && sleep "$(awk -v ms="$rest" 'BEGIN {print ms / 1000}')"
    read -r pss procs < <(tree_pss "$pid")
  else
    local samples=() n lo hi v
    for settle in $(seq 1 90); do
      sleep 1
      read -r pss procs < <(tree_pss "$pid")
      samples+=("$pss")
      n=${#samples[@]}
      [ "$n" -ge 6 ] || continue
      lo=$pss hi=$pss
      for v in "${samples[@]:n-6}"; do
        [ "$v" -lt "$lo" ] && lo=$v
        [ "$v" -gt "$hi" ] && hi=$v
      done
      [ $(((hi - lo) * 100)) -lt $((2 * hi)) ] && break
    done
  fi
  stop "$kind" "$pid"
  echo "$loaded $shown $((pss / 1024)) $procs $settle"
}

# median and p95 (nearest rank) of the numbers given.
stats() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; i=int(NR*0.95+0.999); if (i<1) i=1; if (i>NR) i=NR; printf "%s (p95 %s)", m, a[i]}'
}

runs="${RUNS:-5}" runs_big="${RUNS_1MB:-3}"
baseline="${BASELINE:-}" kinds="app empty bare" big_kinds="app bare"
if [ -n "$baseline" ]; then
  [ -x "$baseline" ] || { echo "BASELINE is not a program: $baseline"; exit 1; }
  kinds="app base empty bare" big_kinds="app base bare"
  one_run base "$doc" 5s >/dev/null
fi
one_run app "$doc" 5s >/dev/null   # warm-up: disk cache, fontconfig, the web-site data folder
one_run bare "$doc" 5s >/dev/null
declare -A col
for kind in app base empty bare; do col[$kind.loaded]="" col[$kind.shown]="" col[$kind.pss]="" col[$kind.big]="" col[$kind.settle]=""; done
for r in $(seq 1 "$runs"); do
  for kind in $kinds; do   # interleaved, so load on the machine falls on all alike
    read -r ms shown mb procs _ < <(one_run "$kind" "$doc" 5s)
    echo "100 KB run $r, $kind: page loaded $ms ms, first preview $shown ms, PSS after 5 s $mb MB over $procs processes"
    col[$kind.loaded]+=" $ms" col[$kind.shown]+=" $shown" col[$kind.pss]+=" $mb"
  done
done
for r in $(seq 1 "$runs_big"); do
  for kind in $big_kinds; do
    read -r ms shown mb procs settle < <(one_run "$kind" "$big" settle)
    echo "1 MB run $r, $kind: page loaded $ms ms, first preview $shown ms, PSS $mb MB over $procs processes, settled after $settle s"
    col[$kind.big]+=" $mb" col[$kind.settle]+=" $settle"
  done
done
# How much more than the floor a column's median holds: KIND, figure (pss or big).
excess() {
  local kind="$1" what="$2" mine floor
  [ -n "${col[$kind.$what]}" ] || { echo "-"; return; }
  mine=$(printf '%s\n' ${col[$kind.$what]} | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  floor=$(printf '%s\n' ${col[bare.$what]} | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo $((mine - floor))
}
# One line of the table: label, then the figures of program, baseline (when given) and floor.
row() {
  local label="$1" app="$2" base="$3" bare="$4"
  if [ -n "$baseline" ]; then printf '%-58s | %-22s | %-22s | %s\n' "$label" "$app" "$base" "$bare"
  else printf '%-58s | %-22s | %s\n' "$label" "$app" "$bare"; fi
}
# shellcheck disable=SC2086
{
  echo
  row "median (p95); $runs runs at 100 KB, $runs_big at 1 MB" "program" "baseline" "floor: bare web view, text area"
  row "page loaded, 100 KB (ms; budget 1000)" "$(stats ${col[app.loaded]})" "$(stats ${col[base.loaded]})" "$(stats ${col[bare.loaded]})"
  row "first preview shown, 100 KB (ms; budget 1500; floor: text)" "$(stats ${col[app.shown]})" "$(stats ${col[base.shown]})" "$(stats ${col[bare.shown]})"
  row "PSS 5 s after start, 100 KB (MB; budget 300)" "$(stats ${col[app.pss]})" "$(stats ${col[base.pss]})" "$(stats ${col[bare.pss]})"
  row "PSS 5 s after start, the program without a document (MB)" "$(stats ${col[empty.pss]})" "-" "-"
  row "PSS settled, 1 MB (MB; budget 500)" "$(stats ${col[app.big]})" "$(stats ${col[base.big]})" "$(stats ${col[bare.big]})"
  row "excess over the floor, PSS 5 s, 100 KB (MB; target 70)" "$(excess app pss)" "$(excess base pss)" "-"
  row "excess over the floor, PSS settled, 1 MB (MB)" "$(excess app big)" "$(excess base big)" "-"
  row "seconds until settled, 1 MB" "$(stats ${col[app.settle]})" "$(stats ${col[base.settle]})" "$(stats ${col[bare.settle]})"
}
echo "machine load while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
