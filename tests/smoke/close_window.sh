#!/usr/bin/env bash
# The real window under Xvfb: the page loads from the embedded table, and a close request
# (what a window manager sends) ends the process with status 0. How long that takes is printed;
# the verdict waits for the process and does not depend on how busy the machine is.
#   close_window.sh <program>   (RIZU_XCLOSE: the rizu_xclose helper; default beside the program)
set -euo pipefail
program="$(realpath "$1")"
xclose="${RIZU_XCLOSE:-$(dirname "$program")/rizu_xclose}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export PROGRAM="$program" XCLOSE="$xclose" WORK="$work"

# A random first display number keeps parallel test runs from racing for the same one.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24" bash -c '
set -u
RIZU_LOG_STARTUP=1 "$PROGRAM" "$WORK/notes.md" 2>"$WORK/stderr" &
pid=$!
for _ in $(seq 1 600); do
  grep -q "page loaded" "$WORK/stderr" && break
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended before its page loaded"; cat "$WORK/stderr"; exit 1; }
  sleep 0.1
done
grep -q "page loaded rizu://localhost/ " "$WORK/stderr" || { echo "FAIL: no page loaded from rizu://localhost/"; cat "$WORK/stderr"; kill "$pid"; exit 1; }
t0=$(date +%s%N)
"$XCLOSE" close "$pid" 10 || { kill "$pid"; exit 1; }
for _ in $(seq 1 12000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.005; done
t1=$(date +%s%N)
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: still running a minute after the close request"; kill -9 "$pid"; exit 1; fi
wait "$pid"; status=$?
ms=$(( (t1 - t0) / 1000000 ))
echo "closed: status $status after $ms ms"
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; cat "$WORK/stderr"; exit 1; }
'
mode=$(stat -c %a "$work/data/OrvanTessel.Rizurazede")
[ "$mode" = 700 ] || { echo "FAIL: web-site data folder has mode $mode, not 700"; exit 1; }
echo "1 passed, 0 failed"
