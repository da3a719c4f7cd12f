# The two commands of the project: `make demo` and `make test`. Both install
# what is missing (scripts/install-deps), then build with CMake.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Most of the tests' time is the camera's real waits (the Python and CLI
# tests above all): twice as many tests as jobs keep the cores busy.
TEST_JOBS  ?= $(shell echo $$((2 * $(JOBS))))
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_ARGS ?=

.PHONY: all deps format format-check build build-asan test test-plain test-asan test-tsan test-fuzz fuzz memcheck demo bench docs clean

all: build

deps:
	@scripts/install-deps

# The layout of the C and C++ sources (.clang-format): `make format` applies
# it in place, `make format-check` lists the files off style and fails.
format: deps
	@scripts/format

format-check: deps
	@scripts/format --check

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
	ctest --test-dir $(BUILD) --output-on-failure -j$(TEST_JOBS)

test-asan: build-asan
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j$(TEST_JOBS)

$(BUILD_TSAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_TSAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOVA_BUILD_BENCH=OFF \
	  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread $(CMAKE_ARGS)

# Two cameras driven from two threads, and the message handler set from one
# thread while another prints, under ThreadSanitizer.
test-tsan: deps $(BUILD_TSAN)/CMakeCache.txt
	cmake --build $(BUILD_TSAN) -j$(JOBS) --target test_two_cameras_linux test_two_cameras_macos \
	  test_messages_linux test_messages_macos
	ctest --test-dir $(BUILD_TSAN) -R '^(two_cameras|messages)\.' --output-on-failure -j$(TEST_JOBS)

# A few seconds of each fuzz target (clang, libFuzzer); `make fuzz` runs
# them for FUZZ_SECONDS each.
test-fuzz: deps
	FUZZ_BUILD=$(BUILD_FUZZ) JOBS=$(JOBS) scripts/fuzz 5

fuzz: deps
	FUZZ_BUILD=$(BUILD_FUZZ) JOBS=$(JOBS) scripts/fuzz $(FUZZ_SECONDS)

# Every test: the layout check first (it takes a second), then plain, under
# AddressSanitizer and UndefinedBehaviorSanitizer, the two-camera test under
# ThreadSanitizer, and a fuzz smoke run.
test: format-check test-plain test-asan test-tsan test-fuzz

demo: build
	$(BUILD)/bin/fova demo --output-dir fova-demo

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; "$$b" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true || exit 1; done

docs: build
	cmake --build $(BUILD) --target docs
	@echo "API reference: $(BUILD)/docs/html/index.html"

# The demo under valgrind: no error, no leak.
memcheck: build
	cd $(BUILD)/bin && valgrind --error-exitcode=9 --leak-check=full \
	  --errors-for-leak-kinds=definite,indirect,possible ./fova demo --output-dir "$$(mktemp -d)"

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ)
