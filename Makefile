# The two commands of the README, plus build and bench. Every target runs the set-up first,
# which installs nothing when everything is present.
JOBS ?= $(shell nproc)
GEN  := -G Ninja
# The program and benchmarks build optimised in build/; the tests build with sanitizers in build/test.
RELEASE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DPOMEX_TESTS=OFF
TEST_FLAGS    := -DCMAKE_BUILD_TYPE=Debug -DPOMEX_SANITIZE=ON -DPOMEX_TESTS=ON

.PHONY: setup build run test bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B build $(GEN) $(RELEASE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	@if [ -x build/pomex ]; then exec build/pomex $(ARGS); \
	else echo "pomex: the libraries are built, but the program's entry (gui/main.cpp) does not exist yet; nothing to start."; fi

test: setup
	@cmake -S . -B build/test $(GEN) $(TEST_FLAGS) >/dev/null
	@cmake --build build/test -j $(JOBS)
	@cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 1200

bench: setup
	@cmake -S . -B build $(GEN) $(RELEASE_FLAGS) -DPOMEX_BENCH=ON >/dev/null
	@cmake --build build -j $(JOBS)
	@bash scripts/run-benchmarks.sh build/bench

clean:
	rm -rf build
