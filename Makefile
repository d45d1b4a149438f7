# The two commands of the README, plus build and bench. Every target runs the set-up first,
# which installs nothing when everything is present.
JOBS ?= $(shell nproc)
# The tests wait on programs and fakes more than they compute: a small machine runs at least three
# at once (four on two cores left sanitized programs waiting past the suites' bounds). BROWSERS
# bounds the browser suites running at once (each takes one browser slot, the walk two).
TEST_JOBS ?= $(shell j=$(JOBS); [ $$j -lt 3 ] && j=3; echo $$j)
BROWSERS  ?= $(shell b=$$(( $(JOBS) / 2 )); [ $$b -lt 2 ] && b=2; echo $$b)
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
	@printf '{"version":{"major":1,"minor":0},"local":[{"browser":[{"id":"0","slots":%d}]}]}\n' $(BROWSERS) >build/test/ctest-resources.json
	@cd build/test && ctest --output-on-failure -j $(TEST_JOBS) --timeout 1200 --resource-spec-file ctest-resources.json

bench: setup
	@cmake -S . -B build $(GEN) $(RELEASE_FLAGS) -DPOMEX_BENCH=ON >/dev/null
	@cmake --build build -j $(JOBS)
	@bash scripts/run-benchmarks.sh build/bench

clean:
	rm -rf build
