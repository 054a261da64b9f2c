# Top-level entry points. `make test` is all a fresh machine needs:
# it installs missing packages, configures build/, builds and runs every test.

JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test asan tsan fuzz bench bench-core clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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
