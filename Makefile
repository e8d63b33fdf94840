# `make run` and `make test` do the whole set-up on a fresh Debian machine:
# system packages (scripts/install-deps), CMake configure, build, then run.
# Where make itself is missing, `./make run` and `./make test` install it first.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
# `make install` puts the program under PREFIX, staged below DESTDIR when given;
# `make uninstall` with the same two removes it again. Both use a build of the
# program alone (no tests, no benchmarks) in a folder of its own.
PREFIX  ?= /usr/local
DESTDIR ?=
RELEASE_BUILD ?= build-release
# The program alone: GoogleTest and Google Benchmark are neither needed nor looked for.
PROGRAM_ONLY := -DQUORVANE_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
WITH_TESTS   := -DQUORVANE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF

.PHONY: all deps deps-build deps-package configure build run test test-asan bench screenshots clean \
        release install uninstall package package-check fuzz fuzz-build test-setup

all: build

deps:
	@bash scripts/install-deps build package test

deps-build:
	@bash scripts/install-deps build

configure: deps
	@cmake -S . -B $(BUILD) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WITH_TESTS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what building and running need. A build folder made by `make test`
# keeps its tests; a new one is made without them.
run: deps-build
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) >/dev/null; \
	 else cmake -S . -B $(BUILD) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo $(PROGRAM_ONLY) >/dev/null; fi
	@cmake --build $(BUILD) --target quorvane -j $(JOBS)
	@bash scripts/with-display ./$(BUILD)/quorvane

test: build
	@bash scripts/run-tests $(BUILD)

# What a fresh system has to show beyond a running program, without the GUI
# suite: the unit tests, and the installation and package checks on a single
# build of the package (the byte-for-byte comparison of two builds is left
# to `make test` and `make package-check`).
test-setup: configure
	@cmake --build $(BUILD) --target quorvane quorvane_icons unit_tests -j $(JOBS)
	@QUORVANE_PACKAGE_BUILDS=1 bash scripts/run-tests $(BUILD) -L 'unit|install' -E '^install\.reproducible_package$$'

# The program and its data, without the tests.
release: deps-build
	@cmake -S . -B $(RELEASE_BUILD) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo $(PROGRAM_ONLY) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)

install: release
	@bash scripts/install-program install $(RELEASE_BUILD) "$(DESTDIR)" "$(PREFIX)"

uninstall:
	@bash scripts/install-program uninstall $(RELEASE_BUILD) "$(DESTDIR)" "$(PREFIX)"

# The Debian source and binary packages (dpkg-buildpackage, debian/), built
# from a copy of the sources and written to dist/.
package: deps-package
	@bash scripts/make-package dist

deps-package:
	@bash scripts/install-deps build package

# The package twice, from copies of the sources in two other folders: the two
# must be the same byte for byte.
package-check: deps-package
	@rm -rf $(RELEASE_BUILD)/packages && mkdir -p $(RELEASE_BUILD)
	@bash tests/install/reproducible_package.sh $(RELEASE_BUILD)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer, in
# a build directory of its own. Leak detection is off: Tcl, Tk and the embedded
# Python keep their interpreters' memory until the process ends, by design.
ASAN_BUILD ?= build-asan
SANITIZE   := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-asan: export ASAN_OPTIONS := detect_leaks=0:abort_on_error=1:strict_string_checks=1
test-asan: export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_HARDEN=OFF -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@bash scripts/run-tests $(ASAN_BUILD)

bench: build
	@bash scripts/run-bench $(BUILD)

screenshots: build
	@cmake --build $(BUILD) --target quorvane_screenshots -j $(JOBS)
	@bash scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD)

fuzz:
	@bash scripts/fuzz

# The fuzz target compiled and linked, not run: what CI builds so that it
# cannot break unseen.
fuzz-build:
	@bash scripts/fuzz --build-only
