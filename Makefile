# The commands people type. CMake and Ninja do the work; see CMakeLists.txt.
#   make run      build, then play scenarios/demo.havlok on the simulated server
#   make test     build, then run every test (64-bit)
#   make test32   the same in the 32-bit x86 build (the real server's word size)
#   make asan     the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   make tsan     the network backend's tests (its worker thread) with ThreadSanitizer
#   make bench    build, then run the benchmarks
#   make dist     build/havlok-VERSION-BUILD-linux-i486.tar.gz: what an administrator unpacks into
#                 the game directory, built against the published platform in PLATFORM (below)
#   make web-test the help pages (web/help) in headless Chromium; screenshots in build/web-test/
#   make scale    the plug-in at 1 000 000 stored players and 32 connected (scripts/scale.py): rank
#                 line, map change, mass sale, write-ahead log, memory and the one-off pauses, each
#                 figure against its limit; fails when one is missed. Not part of make test or CI.
#   make scale32  the same in the 32-bit x86 build, which also limits the memory the stored players add
#   make platform the build against the published SDK and host in PLATFORM (default ../shared/platform),
#                 in build-platform/: the whole tree, 32-bit, with the SDK's own tier0 and vstdlib, and
#                 the whole test suite there, with the ABI check of sdk/ against the published headers
#                 (build-platform/abi-differences.txt). No benchmarks or fuzzer. About 2 minutes from
#                 scratch with 8 jobs.
#   make clean    remove all builds

JOBS := $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
CTEST_FLAGS := --output-on-failure --no-tests=error -j$(JOBS)

.PHONY: all run test test32 asan tsan bench dist web-test scale scale32 clean deps deps32 build build32 build-asan build-tsan \
        platform

all: build

deps:
	@bash scripts/deps.sh native

deps32:
	@bash scripts/deps.sh i386

# $(call cmake_build,DIR,CONFIGURE-ARGS): configure once, then let Ninja keep it up to date.
define cmake_build
	@test -f $(1)/build.ninja || cmake -S . -B $(1) -G Ninja $(2)
	cmake --build $(1) -j $(JOBS)
endef

# The published platform (see make platform). Configured each time, so that another PLATFORM
# takes effect.
PLATFORM ?= $(abspath ../shared/platform)
define platform_configure
	@bash scripts/deps.sh platform
	cmake -S . -B build-platform -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAVLOK_PLATFORM=$(PLATFORM)
endef

build: deps
	$(call cmake_build,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo)

build32: deps32
	$(call cmake_build,build32,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/m32.cmake)

build-asan: deps
	$(call cmake_build,build-asan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAVLOK_SANITIZE=ON)

run: build
	build/havlok-server scenarios/demo.havlok

test: build
	ctest --test-dir build $(CTEST_FLAGS)

test32: build32
	ctest --test-dir build32 $(CTEST_FLAGS)

asan: build-asan
	ctest --test-dir build-asan $(CTEST_FLAGS)

# Only the tests of the code that runs on the worker thread, or meets it.
TSAN_TESTS := ^(Network|MariaDB)
build-tsan: deps
	$(call cmake_build,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAVLOK_TSAN=ON)

tsan: build-tsan
	ctest --test-dir build-tsan $(CTEST_FLAGS) -R '$(TSAN_TESTS)'

bench: build
	@test -x build/havlok_bench || { echo "build/havlok_bench was not built (Google Benchmark missing, or no bench/ sources)" >&2; exit 1; }
	build/havlok_bench

# The shipped plug-in is the one built against the published platform (build-platform/, see make
# platform), which packs the archive at every build and writes its name to dist_archive.txt; it is
# handed out from build/. Without the platform, scripts/platform_check.sh says what it needs.
dist:
	@bash scripts/platform_check.sh "$(PLATFORM)"
	$(platform_configure)
	cmake --build build-platform -j $(JOBS) --target havlok_dist
	@mkdir -p build
	@archive=$$(cat build-platform/dist_archive.txt) && cp "$$archive" build/ && echo "build/$$(basename "$$archive")"

# Node.js drives the system's Chromium through playwright-core, installed from tests/web's lock file
# (again whenever the lock file is newer than the installed packages).
WEB_TEST_DIR := tests/web
web-test:
	@bash scripts/deps.sh web
	@test $(WEB_TEST_DIR)/node_modules/.package-lock.json -nt $(WEB_TEST_DIR)/package-lock.json || \
	    (cd $(WEB_TEST_DIR) && npm ci --no-audit --no-fund --no-update-notifier </dev/null)
	node --test $(WEB_TEST_DIR)/help_pages.test.js

# The database (about 200 MB) is made in a temporary folder and removed afterwards.
scale: build
	python3 scripts/scale.py --server build/havlok-server --plugin build/havlok_mm.so --template build/server-template --label 64-bit

scale32: build32
	python3 scripts/scale.py --server build32/havlok-server --plugin build32/havlok_mm.so --template build32/server-template \
	    --label 32-bit --check-growth

platform:
	@bash scripts/platform_check.sh "$(PLATFORM)"
	$(platform_configure)
	cmake --build build-platform -j $(JOBS)
	ctest --test-dir build-platform $(CTEST_FLAGS)

clean:
	rm -rf build build32 build-asan build-platform
