# `make run` and `make test` do the whole set-up on a fresh Debian machine:
# system packages (scripts/install-deps), CMake configure, build, then run.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
# `make install` puts the program under PREFIX, staged below DESTDIR when given.
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build run test bench screenshots clean install package

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/with-display ./$(BUILD)/quorvane

test: build
	@bash scripts/run-tests $(BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, written to dist/.
package: build
	@bash scripts/make-deb $(BUILD) dist

bench: build
	@bash scripts/run-bench $(BUILD)

screenshots: build
	@cmake --build $(BUILD) --target quorvane_screenshots -j $(JOBS)
	@bash scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD)

fuzz:
	@bash scripts/fuzz
