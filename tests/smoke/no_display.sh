#!/usr/bin/env bash
# Without a display the application cannot be built: status 101 and the reason on stderr.
set -uo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work" XDG_CACHE_HOME="$work" "$1" notes.md 2>"$work/stderr"
status=$?
[ "$status" -eq 101 ] || { echo "FAIL: exit status $status, expected 101"; cat "$work/stderr"; exit 1; }
grep -q "error while running rizurazede application: failed to initialize gtk" "$work/stderr" ||
  { echo "FAIL: unexpected message:"; cat "$work/stderr"; exit 1; }
echo "1 passed, 0 failed"
