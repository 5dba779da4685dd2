# make run [FILE=path]  installs what is missing, builds and opens the editor
# make test             installs what is missing, builds and runs every test
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup deps ui native program build run test test-loaded test-native test-fuzz test-ui test-e2e test-desktop bench clean

setup:
	@bash scripts/setup

# npm ci only when the packages changed since the last install (npm ci leaves what it installs as
# released: nothing edits node_modules afterwards).
ui/node_modules/.installed: ui/package-lock.json ui/package.json
	cd ui && npm ci --no-audit --no-fund
	touch $@

tests/standins/node_modules/.installed: $(wildcard tests/standins/package-lock.json)
	if [ -f tests/standins/package-lock.json ]; then cd tests/standins && npm ci --no-audit --no-fund; fi
	mkdir -p tests/standins/node_modules && touch $@

deps: setup ui/node_modules/.installed tests/standins/node_modules/.installed

# The interface is built again only when what shapes ui/dist changed: its sources (tests aside),
# public files, page, configuration, packages, ui/.env, or the VITE_/APP_ settings of the
# environment (remembered in ui/node_modules/.build-env, rewritten only when they differ).
UI_DIST := ui/dist/index.html
UI_ENV_STAMP := ui/node_modules/.build-env
UI_INPUTS := $(shell find ui/src ui/public -type f ! -name '*.test.ts' ! -name '*.test.tsx' 2>/dev/null) \
	ui/index.html ui/package.json ui/package-lock.json ui/vite.config.ts \
	$(wildcard ui/tsconfig*.json ui/.env ui/.env.production ui/.env.local ui/.env.production.local)
UI_ENV := $(shell env | grep -E '^(VITE|APP)_' | LC_ALL=C sort | md5sum)

$(UI_ENV_STAMP): FORCE ui/node_modules/.installed
	@[ "$$(cat $@ 2>/dev/null)" = "$(UI_ENV)" ] || echo "$(UI_ENV)" > $@

$(UI_DIST): $(UI_INPUTS) $(UI_ENV_STAMP) | deps
	cd ui && npm run build
	touch $@

ui: deps $(UI_DIST)

# Configured once; afterwards cmake --build configures again by itself when CMakeLists changes.
# The asset table is regenerated, and the program relinked, only when ui/dist or sources changed.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

native: deps $(UI_DIST) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the program, for make run: tests and benchmarks are left alone.
program: deps $(UI_DIST) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target rizurazede

build: ui native

# FILE as given: the program names it from the folder make runs in, as from a terminal.
run: ui program
	./$(BUILD)/rizurazede $(if $(FILE),"$(FILE)")

FORCE:

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The parsers' fuzz targets (tests/fuzz/), built with clang in their own folder and run for
# FUZZ_SECONDS each, side by side; skipped where clang is missing.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
test-fuzz:
	@if ! command -v clang++ >/dev/null; then echo "test-fuzz: no clang++, fuzzing skipped"; exit 0; fi; \
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRIZU_FUZZ=ON -DRIZU_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null && \
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target rizu_fuzz && \
	cd $(FUZZ_BUILD) && ctest --output-on-failure -L fuzz -j $(JOBS)

test-ui:
	cd ui && npx vitest run

test-e2e:
	cd ui && npx vitest run --config vitest.e2e.config.ts

# Each test file opens its windows on an Xvfb display of its own (ui/e2e-desktop/own-screen.ts),
# so files run side by side; DESKTOP_WORKERS sets how many at once. The test that loads the machine
# with CPU burners of its own runs alone afterwards, so that its load falls on no other test.
LOADING_TESTS := e2e-desktop/keys-under-load.e2e.ts
test-desktop:
	cd ui && rc=0; \
	npx vitest run --config vitest.desktop.config.ts --exclude '$(LOADING_TESTS)' || rc=1; \
	npx vitest run --config vitest.desktop.config.ts $(LOADING_TESTS) || rc=1; \
	exit $$rc

# Every suite runs even when another one fails; the target fails if any did. The suites that
# keep the processors busy run one after another beside those that mostly wait on windows and
# browsers (scripts/test-suites); each suite's output is printed whole when it ends.
test: build
	@MAKE="$(MAKE)" bash scripts/test-suites

# make test beside a CPU load generator (one busy worker per core unless LOAD_WORKERS says
# otherwise), as on a machine doing other work; the verdicts must be the same as on a quiet one.
LOAD_WORKERS ?= $(shell nproc)
test-loaded: build
	@command -v stress-ng >/dev/null || { echo "test-loaded: stress-ng is missing (make setup installs it)"; exit 1; }
	@stress-ng --cpu $(LOAD_WORKERS) --quiet & load=$$!; \
	trap 'kill $$load 2>/dev/null; wait $$load 2>/dev/null' EXIT; \
	$(MAKE) --no-print-directory test

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) ui/dist
