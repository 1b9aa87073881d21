# The front door: `make demo` plays a random demo sound, `make test` runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

# The programs and the demo sounds build with these; the tests need more.
BUILD_PACKAGES := g++ cmake make pkg-config libsdl2-dev libpulse-dev libpipewire-0.3-dev libspa-0.2-dev \
                  libsoxr-dev libsndfile1-dev
# The tests play through PulseAudio and PipeWire servers they start themselves.
TEST_PACKAGES  := $(BUILD_PACKAGES) faketime sox ffmpeg man-db groff-base dpkg-dev lintian python3 \
                  pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber
TEST_PACKAGES  += libgtest-dev libgmock-dev
BENCH_PACKAGES := $(BUILD_PACKAGES) hyperfine time libbenchmark-dev sox ffmpeg python3 git
BENCH_SERVER_PACKAGES := $(BUILD_PACKAGES) python3 pulseaudio pulseaudio-utils pipewire pipewire-bin \
                         pipewire-pulse wireplumber
BENCH_BUILD    ?= $(BUILD)-bench
# WERROR=ON makes every compiler warning an error (CI builds so).
WERROR         ?= OFF
# No "Entering/Leaving directory" lines, also when this make runs under
# another one.
MAKEFLAGS      += --no-print-directory

.PHONY: all help build test test-sanitize test-demo demo package install clean packages-build packages-test packages-bench packages-package bench bench-servers

all: build

help:
	@echo "make demo           build and play a random demo sound (no device: into $(BUILD)/demo/played.wav)"
	@echo "make test           build everything and run every test"
	@echo "make test-sanitize  every test again under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make test-demo      make demo from a fresh copy of the tree, with and without a device"
	@echo "make fuzz           run each fuzz target for FUZZ_SECONDS ($(FUZZ_SECONDS)) seconds"
	@echo "make bench          benchmarks against peer tools, into bench/RESULTS.md"
	@echo "make bench-servers  start and end latency through PulseAudio and PipeWire"
	@echo "make package        the Debian package and its debug symbols (huskal-dbgsym), in $(BUILD)/"
	@echo "make install        install the programs, manual pages and completion under PREFIX ($(PREFIX))"
	@echo "make                build the programs into $(BUILD)/bin/"
	@echo "make clean          remove $(BUILD)/"
	@echo "Each installs the Debian packages it needs first. JOBS=N builds N at a time, WERROR=ON fails on warnings."

packages-build:
	@tools/ensure-packages $(BUILD_PACKAGES)

packages-test:
	@tools/ensure-packages $(TEST_PACKAGES)

packages-bench:
	@tools/ensure-packages $(BENCH_PACKAGES)

# make demo, make and make test share $(BUILD)/. The first two configure it
# without the tests, which need GoogleTest, when they find it unconfigured,
# and use it as they find it otherwise; make test turns the tests on, once.
CONFIGURE := cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSKAL_WERROR=$(WERROR)

$(BUILD)/CMakeCache.txt:
	$(CONFIGURE) -DHUSKAL_TESTS=OFF

build: packages-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: packages-test
	@grep -qx 'HUSKAL_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt 2> /dev/null || $(CONFIGURE) -DHUSKAL_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole test suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, leaks checked; any report fails a test.
SANITIZE_BUILD ?= $(BUILD)-sanitize
SANITIZE_ENV   := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
                  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-sanitize: packages-test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHUSKAL_SANITIZE=ON -DHUSKAL_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# make demo as a newcomer runs it, from a fresh copy of the tracked files:
# without a device, with the disk driver, into an unwritable build/demo/.
# It costs a build of its own, so it is not part of make test.
test-demo: packages-test
	JOBS=$(JOBS) tests/demo/fresh_clone_demo.sh

# Benchmarks against peer tools, in a release build of their own; the table
# goes to bench/RESULTS.md. A missed target is reported, never a failure.
bench: packages-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DHUSKAL_TESTS=OFF -DHUSKAL_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run --bin $(BENCH_BUILD)/bin --micro $(BENCH_BUILD)/bin/huskal-microbench --write bench/RESULTS.md

# Start and end latency through a PulseAudio and a PipeWire of its own,
# beside paplay and pw-play; prints a table for bench/RESULTS.md.
bench-servers:
	@tools/ensure-packages $(BENCH_SERVER_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DHUSKAL_TESTS=OFF -DHUSKAL_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vplay
	bench/server-latency --bin $(BENCH_BUILD)/bin

# The demo builds the three programs and the demo sounds, nothing else, and
# shows how far the build has got and what goes wrong (the compiler's warnings
# and errors); then tools/mkdemo/run-demo plays one sound at random with huskal
# in build/demo/.
demo: packages-build
	@test -f $(BUILD)/CMakeCache.txt || { \
	  echo "make demo: building huskal, huskal-command, vplay and the demo sounds in $(BUILD)/"; \
	  $(CONFIGURE) -DHUSKAL_TESTS=OFF > /dev/null; }
	@tools/mkdemo/build-demo $(BUILD) $(JOBS)
	@tools/mkdemo/run-demo $(BUILD)

# cpack strips the programs with binutils and works out their dependencies
# with file and dpkg-shlibdeps.
PACKAGE_PACKAGES := dpkg-dev file binutils

packages-package:
	@tools/ensure-packages $(PACKAGE_PACKAGES)

package: build packages-package
	cd $(BUILD) && cpack

PREFIX ?= /usr/local

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)

# Fuzzing: libFuzzer targets built with clang in a build of their own, each
# run for FUZZ_SECONDS over its seeds in fuzz/corpus/. `make test` does not
# run them.
FUZZ_PACKAGES := $(BUILD_PACKAGES) clang-19 libclang-rt-19-dev
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 60
FUZZ_CXX      ?= clang++-19

.PHONY: fuzz packages-fuzz

packages-fuzz:
	@tools/ensure-packages $(FUZZ_PACKAGES)

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DHUSKAL_FUZZ=ON -DHUSKAL_TESTS=OFF

fuzz: packages-fuzz $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run-fuzzers $(FUZZ_BUILD)/bin $(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus
