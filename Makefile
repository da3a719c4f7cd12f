# The two commands of the project: `make demo` and `make test`. Both install
# what is missing (scripts/install-deps), then build with CMake.
BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= 4
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_ARGS ?=

.PHONY: all deps build build-asan test test-plain test-asan demo bench docs clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

$(BUILD_ASAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_ASAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFOVA_SANITIZE=ON -DFOVA_BUILD_BENCH=OFF $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

build-asan: deps $(BUILD_ASAN)/CMakeCache.txt
	cmake --build $(BUILD_ASAN) -j$(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan: build-asan
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j$(JOBS)

# Every test, plain and under the sanitizers.
test: test-plain test-asan

demo: build
	cd $(BUILD)/bin && ./fova_example_open_camera && FOVASIM_SCENE=pattern ./fova_example_first_snap && FOVASIM_SCENE=pattern ./fova_example_first_stream

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; "$$b" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true || exit 1; done

docs: build
	cmake --build $(BUILD) --target docs
	@echo "API reference: $(BUILD)/docs/html/index.html"

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
