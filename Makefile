# Entry points: `make demo`, `make check`, `make bench`, `make soak`, `make fuzz`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The clang build of the fuzz programs and only the libraries they link.
FUZZ_BUILD ?= $(BUILD)-fuzz

.PHONY: all deps configure build check demo bench soak clean fuzz-build fuzz

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build fuzz-build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300
	@bash scripts/fuzz check $(FUZZ_BUILD)

$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DHVRA_FUZZ=ON -DHVRA_BUILD_TESTS=OFF

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target hvra_fuzz_targets

# Long runs: FUZZ_RUNS (10^7 per target), or FUZZ_SECONDS; see scripts/fuzz.
fuzz: fuzz-build
	@bash scripts/fuzz long $(FUZZ_BUILD)

demo: build
	@bash scripts/demo $(BUILD)

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVRA_BUILD_BENCH=ON -DHVRA_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/bench $(BUILD)-bench

soak: build
	@bash scripts/soak $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(FUZZ_BUILD)
