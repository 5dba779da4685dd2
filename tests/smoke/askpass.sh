#!/usr/bin/env bash
# The program as git's credential helper: the system git asks it (GIT_ASKPASS) for the user name
# and password of the one origin the credentials are bound to, and gets nothing for another.
set -uo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
program="$1"
fill() {  # <protocol> <host>: what git's credential fill answers, with no other helper configured
  printf 'protocol=%s\nhost=%s\n\n' "$1" "$2" |
    env -i HOME="$work" PATH="$PATH" GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_ASKPASS="$program" \
      RIZU_ASKPASS=1 RIZU_GIT_USERNAME=ada RIZU_GIT_PASSWORD='s3cret word' RIZU_GIT_ORIGIN=https://example.org \
      git credential fill 2>"$work/stderr"
}
out="$(fill https example.org:443)"
expected="$(printf 'protocol=https\nhost=example.org:443\nusername=ada\npassword=s3cret word')"
[ "$out" = "$expected" ] || { echo "FAIL: same origin gave:"; echo "$out"; cat "$work/stderr"; exit 1; }
if out="$(fill https evil.example)"; then
  echo "FAIL: another origin got credentials:"; echo "$out"; exit 1
fi
case "$out" in *s3cret*|*ada*) echo "FAIL: another origin saw credentials"; exit 1 ;; esac
# Without the mode variable the program is the editor, not a helper.
direct="$(RIZU_GIT_PASSWORD=x RIZU_GIT_ORIGIN=https://example.org env -u DISPLAY -u WAYLAND_DISPLAY \
  XDG_DATA_HOME="$work" XDG_CACHE_HOME="$work" "$program" "Password for 'https://example.org': " 2>/dev/null)"
[ -z "$direct" ] || { echo "FAIL: printed without RIZU_ASKPASS: $direct"; exit 1; }
echo "3 passed, 0 failed"
