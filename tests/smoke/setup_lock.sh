#!/usr/bin/env bash
# scripts/setup against a package manager whose lock another installation holds (apt-get, dpkg-query
# and sleep replaced by recorders): it waits and then installs; past its bound it gives up clearly.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
# Every package named after the options is installed except the colour emoji font.
status=0
for p in "$@"; do
  case $p in
    -*) ;;
    fonts-noto-color-emoji) echo "dpkg-query: no packages found matching $p" >&2; status=1 ;;
    *) echo "$p install ok installed" ;;
  esac
done
exit $status
SH
cat > "$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
n=$(cat "$WORK/busy"); echo "apt-get $*" >> "$WORK/log"
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) > "$WORK/busy"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
SH
printf '#!/usr/bin/env bash\necho sleep >> "$WORK/log"\n' > "$work/bin/sleep"
printf '#!/usr/bin/env bash\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH" WORK="$work"
fail=0

echo 3 > "$work/busy"; : > "$work/log"
out=$(bash "$root/scripts/setup" 2>&1) || { echo "FAIL: setup failed while the lock was only busy for a while: $out"; fail=1; }
grep -q "waiting for another installation" <<<"$out" || { echo "FAIL: no word about waiting: $out"; fail=1; }
[ "$(grep -c '^apt-get' "$work/log")" = 5 ] || { echo "FAIL: expected 3 refused and 2 good calls:"; cat "$work/log"; fail=1; }
grep -q -- '-o DPkg::Lock::Timeout=.* install .*fonts-noto-color-emoji' "$work/log" || { echo "FAIL: the emoji font was not installed"; cat "$work/log"; fail=1; }

echo 1000 > "$work/busy"; : > "$work/log"
rc=0; out=$(RIZU_APT_LOCK_WAIT=0 bash "$root/scripts/setup" 2>&1) || rc=$?
[ $rc -ne 0 ] || { echo "FAIL: setup succeeded although the lock never came free"; fail=1; }
grep -q "still busy with another installation" <<<"$out" || { echo "FAIL: no clear message when giving up: $out"; fail=1; }

echo 0 > "$work/busy"; : > "$work/log"
printf '#!/usr/bin/env bash\necho "E: Unable to locate package fonts-noto-color-emoji" >&2; exit 100\n' > "$work/bin/apt-get"
rc=0; out=$(bash "$root/scripts/setup" 2>&1) || rc=$?
[ $rc -ne 0 ] && grep -q "Unable to locate package" <<<"$out" && ! grep -q waiting <<<"$out" \
  || { echo "FAIL: another apt error must fail at once with apt's message: $out"; fail=1; }

[ $fail -eq 0 ] && echo "ok   setup waits for the package manager's lock"
exit $fail
