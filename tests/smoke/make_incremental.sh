#!/usr/bin/env bash
# The Makefile's own steps on a small copy of the tree, with npm and cmake replaced by recorders:
# an unchanged tree runs the program without building the interface or configuring again, and each
# input of the interface (a source, the lock file, a VITE_ setting) builds it again; tests do not.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$root/Makefile" .
mkdir -p scripts bin ui/src ui/public/themes
printf '#!/usr/bin/env bash\nexit 0\n' > scripts/setup
for f in ui/src/main.tsx ui/src/main.test.ts ui/public/themes/default.css ui/index.html ui/package.json \
         ui/package-lock.json ui/vite.config.ts ui/tsconfig.json; do echo "$f" > "$f"; done

cat > bin/npm <<'EOF'
#!/usr/bin/env bash
echo "npm $*" >> "$LOG"
if [ "$1" = ci ]; then mkdir -p node_modules; fi
if [ "$1" = run ] && [ "$2" = build ]; then mkdir -p dist && echo built > dist/index.html; fi
EOF
cat > bin/cmake <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >> "$LOG"
if [ "$1" = -S ]; then mkdir -p "$4" && touch "$4/CMakeCache.txt"; fi
if [ "$1" = --build ]; then printf '#!/usr/bin/env bash\necho "program ran" >> "$LOG"\n' > "$2/rizurazede"; chmod +x "$2/rizurazede"; fi
EOF
chmod +x bin/npm bin/cmake
export PATH="$work/bin:$PATH" LOG="$work/log"
unset $(env | grep -E '^(VITE|APP)_' | cut -d= -f1) 2>/dev/null || true

fail=0
# step NAME EXPECTED: runs `make run`, then compares the recorded steps with EXPECTED.
step() {
  local name="$1"; shift
  : > "$LOG"
  make --no-print-directory -s run BUILD=build >/dev/null 2>"$work/err" || { echo "FAIL $name: make failed"; cat "$work/err"; fail=1; return; }
  local got; got="$(tr '\n' ';' < "$LOG")"
  if [ "$got" != "$1" ]; then echo "FAIL $name"; echo "  expected: $1"; echo "  got:      $got"; fail=1; else echo "ok   $name"; fi
}

step "first run" "npm ci --no-audit --no-fund;npm run build;cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo;cmake --build build -j $(nproc) --target rizurazede;program ran;"
step "unchanged tree" "cmake --build build -j $(nproc) --target rizurazede;program ran;"
touch ui/src/main.test.ts
step "a test changed" "cmake --build build -j $(nproc) --target rizurazede;program ran;"
touch ui/src/main.tsx
step "a source changed" "npm run build;cmake --build build -j $(nproc) --target rizurazede;program ran;"
touch ui/public/themes/default.css
step "a public file changed" "npm run build;cmake --build build -j $(nproc) --target rizurazede;program ran;"
export VITE_SOME_ADDRESS=http://127.0.0.1:1
step "a VITE_ setting appeared" "npm run build;cmake --build build -j $(nproc) --target rizurazede;program ran;"
step "the same setting again" "cmake --build build -j $(nproc) --target rizurazede;program ran;"
touch ui/package-lock.json
step "the lock file changed" "npm ci --no-audit --no-fund;npm run build;cmake --build build -j $(nproc) --target rizurazede;program ran;"
exit $fail
