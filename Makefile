# make run [FILE=path]  installs what is missing, builds and opens the editor
# make test             installs what is missing, builds and runs every test
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup deps ui native build run test test-native test-ui test-e2e test-desktop bench clean

setup:
	@bash scripts/setup

# npm ci only when the lock file changed since the last install.
ui/node_modules/.installed: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	touch $@

tests/standins/node_modules/.installed: $(wildcard tests/standins/package-lock.json)
	if [ -f tests/standins/package-lock.json ]; then cd tests/standins && npm ci --no-audit --no-fund; fi
	mkdir -p tests/standins/node_modules && touch $@

deps: setup ui/node_modules/.installed tests/standins/node_modules/.installed

ui: deps
	cd ui && npm run build

native: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: ui native

# FILE is made absolute (relative to where make runs): the file service reads absolute paths only.
run: build
	./$(BUILD)/rizurazede $(if $(FILE),"$(abspath $(FILE))")

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-ui:
	cd ui && npx vitest run

test-e2e:
	cd ui && npx vitest run --config vitest.e2e.config.ts

test-desktop:
	cd ui && xvfb-run -a npx vitest run --config vitest.desktop.config.ts

# Every suite runs even when an earlier one fails; the target fails if any did.
test: build
	@rc=0; \
	$(MAKE) --no-print-directory test-native || rc=1; \
	$(MAKE) --no-print-directory test-ui || rc=1; \
	$(MAKE) --no-print-directory test-e2e || rc=1; \
	$(MAKE) --no-print-directory test-desktop || rc=1; \
	exit $$rc

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) ui/dist
