#!/usr/bin/env bash
# Start-up as the screen shows it: times after launch until the editor's text and the preview's
# first screenful of a 100 KB document are on the virtual display, read from its frame buffer
# (bench/first-screen.mjs), median and p95 over RUNS starts (default 7).
# BASELINE=<another build of the program> adds its figures, its starts interleaved with the others.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
program="$build/rizurazede"
[ -x "$program" ] || { echo "first-screen: $program is not built; skipped"; exit 0; }
if [ -n "${BASELINE:-}" ] && [ ! -x "$BASELINE" ]; then echo "BASELINE is not a program: $BASELINE"; exit 1; fi
# A display of our own whose frame buffer is a file, and a session bus shared by the starts.
if [ -z "${FIRST_SCREEN_FB:-}" ]; then
  fb="$(mktemp -d)"
  trap 'rm -rf "$fb"' EXIT
  FIRST_SCREEN_FB="$fb" xvfb-run -a -s "-screen 0 1920x1080x24 -fbdir $fb" dbus-run-session -- bash "$0" "$@"
  exit
fi
node "$root/bench/first-screen.mjs" "$FIRST_SCREEN_FB/Xvfb_screen0" "${RUNS:-7}" "$program" ${BASELINE:+"$BASELINE"}
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
