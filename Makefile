# Quick start:  make run   (build and start the wedge)
#               make test  (build and run every test)
#               make install / uninstall / package  (PREFIX=/usr/local, DESTDIR)
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)
# make install PREFIX=... DESTDIR=...
PREFIX ?= /usr/local
DESTDIR ?=
# make fuzz FUZZ_SECONDS=n: each fuzz target runs n seconds
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build test run bench fuzz clean install uninstall package

all: build

# The Debian packages are looked at once per build tree and again only
# when their list changes, so building never waits on apt-get or sudo.
DEPS_STAMP = $(BUILD)/.debian-packages.stamp
deps: $(DEPS_STAMP)

$(DEPS_STAMP): tools/debian-packages.txt tools/install-deps.sh
	@tools/install-deps.sh
	@mkdir -p $(BUILD) && touch $@

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# A test that cannot run here (a program missing, or a case only root can
# make) is skipped, and its reason is said after the run.
test: build
	@rm -f $(BUILD)/Testing/junit.xml
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit $(abspath $(BUILD))/Testing/junit.xml; rc=$$?; \
	tools/skipped.sh $(BUILD)/Testing/junit.xml; exit $$rc

# What make run starts: the program with its libraries and key-release
# watcher, and the demo reader; the tests and benchmarks wait for make test.
RUN_TARGETS = tolvan tolvan-vserial tolvan-key-release
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@tools/run.sh $(BUILD)

bench: build
	@tools/bench.sh $(BUILD)

fuzz: deps
	@tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Root installing a tree someone else built (sudo make install) installs
# what is built: building as root would leave root's files in their tree.
# DESTDIR is made absolute, so that the list of installed files CMake keeps
# names the same files wherever make uninstall is run from.
install: BUILD_FIRST = if [ ! -d $(BUILD) ] || [ -O $(BUILD) ]; then $(MAKE) --no-print-directory build; fi
install:
	@$(BUILD_FIRST)
	@DESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes the files of the last make install from this build tree; nothing
# needs building for it.
uninstall:
	@cmake -DBUILD="$(abspath $(BUILD))" -DPREFIX="$(PREFIX)" -DDESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" -P cmake/uninstall.cmake

# cpack installs too, and writes its list of files over the one make
# uninstall reads; the list of the last make install is put back.
package: build
	@if [ -e $(BUILD)/install_manifest.txt ]; then cp -p $(BUILD)/install_manifest.txt $(BUILD)/install_manifest.txt.keep; fi
	@cd $(BUILD) && cpack -G DEB; rc=$$?; \
	if [ -e install_manifest.txt.keep ]; then mv install_manifest.txt.keep install_manifest.txt; else rm -f install_manifest.txt; fi; \
	exit $$rc

clean:
	rm -rf $(BUILD) build-asan $(FUZZ_BUILD)
