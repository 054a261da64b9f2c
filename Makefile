# Top-level entry points. `make test` is all a fresh machine needs:
# it installs missing packages, configures build/, builds and runs every test.

JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test asan tsan fuzz bench bench-core clean

all: build

deps:
	@scripts/install-deps

# Configures only a build folder that has no build.ninja yet, or when a
# CMakeLists.txt or cmake/ file is newer than it; after that ninja re-runs
# CMake by itself whenever the build needs it.
KV_CMAKE_INPUTS := $(shell find . -path './build*' -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print)

configure: deps $(BUILD)/build.ninja

$(BUILD)/build.ninja: $(KV_CMAKE_INPUTS)
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	@touch $@

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds and starts the demo program in $(BUILD)/run, where it keeps its data
# files, kelvardo.INI and QVLError.Log: in the graphical back end when there is
# a display (and the program has one), in the console back end otherwise.
# RUN_ARGS passes options, e.g. RUN_ARGS=--console.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kelvardo
	mkdir -p $(BUILD)/run
	cd $(BUILD)/run && ../app/kelvardo $(RUN_ARGS)

# The whole CTest log goes to $(BUILD)/ctest.log; the terminal gets the
# failed tests with their output, the counts and CTest's closing line.
test: build
	@scripts/run-tests $(BUILD) $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# The same suite under ThreadSanitizer, for the tests with several threads.
tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DKV_TSAN=ON -DKV_BENCH=OFF"

# The libFuzzer targets, built with clang.
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DKV_FUZZ=ON -DKV_TESTS=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)

# Side-by-side benchmarks against SQLite and LMDB (release build): the
# record-level workloads (kv_bench), and the storage core alone (bench-core).
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target kv_bench
	build-bench/bench/kv_bench $(BENCH_ARGS)

bench-core: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target kv_core_bench
	build-bench/bench/core/kv_core_bench $(BENCH_ARGS)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench
