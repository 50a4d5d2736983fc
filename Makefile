# Entry points: `make demo`, `make check` (with `make sanitize-check` and `make check-busy`), `make bench`, `make soak`, `make fuzz`,
# `make sizes`, `make package`.
BUILD ?= build
CORES := $(shell nproc)
JOBS ?= $(CORES)
# A check must end within CI's time on the machine it runs on, which may have
# two cores: below FULL_CHECK_CORES the i386 and sanitizer trees are left out
# (`make check` says so; CROSS="armhf i386" SANITIZE=thread take them in). The
# host and armhf suites always run.
FULL_CHECK_CORES ?= 8
SMALL_MACHINE := $(shell [ $(CORES) -lt $(FULL_CHECK_CORES) ] && echo 1)
# Tests run at once. The process tests mostly wait for their processes'
# signs, so on a small machine twice the cores keep them busy (a two-core
# machine takes half an hour less); the tests must bear that load
# (scripts/repeat-tests runs them so).
CTEST_JOBS ?= $(if $(SMALL_MACHINE),$(shell echo $$(( $(CORES) * 2 ))),$(JOBS))
CMAKE_FLAGS ?=
# The trees this Makefile configures compile each program and library in
# batches of sources (one compiler run per batch): the headers that every
# test and handler file shares are parsed once a batch, which cuts a clean
# build's CPU time by about a quarter or more. One of them, the cross tree
# named by FILE_BY_FILE (i386: it carries the x86 gateway loops, as the host
# tree does), compiles file by file instead, as a tree configured by hand
# without these flags does: a source that compiles only thanks to an include
# that another file of its batch brought in fails the check there. With that
# target left out of CROSS, nothing checks the file-by-file build.
UNITY_FLAGS ?= -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
FILE_BY_FILE ?= i386
# The clang build of the fuzz programs and only the libraries they link.
FUZZ_BUILD ?= $(BUILD)-fuzz
# The sanitizer tree: the threaded daemons' libraries and their tests, built
# with -fsanitize=$(SANITIZE) (thread or address; empty leaves it out).
SANITIZE ?= $(if $(SMALL_MACHINE),,thread)
SANITIZE_BUILD ?= $(BUILD)-sanitize-$(SANITIZE)

# The cross builds (cmake/toolchain-<target>.cmake), each in $(BUILD)-<target>,
# their programs run by qemu-user. Two build side by side, each with half
# the jobs, since one alone leaves cores idle while it links; one alone takes
# them all. They are built
# for size (-Os), as the box's flash wants them; the host build keeps its
# debug information for the tests' crash reports.
# `make check CROSS=` leaves them out; `make check CROSS=armhf` takes one.
CROSS ?= $(if $(SMALL_MACHINE),armhf,armhf i386)
CROSS_BUILD_TYPE ?= MinSizeRel
CROSS_JOBS ?= $(shell echo $$(( ($(JOBS) + $(words $(CROSS)) - 1) / ($(words $(CROSS)) + 0$(if $(CROSS),,1)) )))

.PHONY: all deps deps-demo deps-package configure configure-demo build check check-scope demo bench soak clean fuzz-build fuzz cross-build cross-check sizes package \
	sanitize-build sanitize-check

all: build

deps:
	@HVRA_CROSS="$(CROSS)" bash scripts/install-deps check

# Only what the demo builds and runs: no test framework, clang or cross
# compilers (scripts/install-deps).
deps-demo:
	@bash scripts/install-deps demo

# The host tree with the tests. A tree that `make demo` made without them
# gets them on here.
configure: deps
	@grep -qs '^HVRA_BUILD_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt && [ -f $(BUILD)/build.ninja ] || \
		cmake -S . -B $(BUILD) -G Ninja $(UNITY_FLAGS) -DHVRA_BUILD_TESTS=ON -DHVRA_KERNEL_MODULES=ON $(CMAKE_FLAGS)

# The demo builds its programs in whatever host tree there is; it makes a new
# one without the tests, whose framework it does not install.
DEMO_TARGETS = hvrad hvraws hvracmd hvra-sandbox
configure-demo: deps-demo
	@[ -f $(BUILD)/build.ninja ] || \
		cmake -S . -B $(BUILD) -G Ninja $(UNITY_FLAGS) -DHVRA_BUILD_TESTS=OFF -DHVRA_KERNEL_MODULES=OFF $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A failed test runs once more before it counts: the process tests share the
# machine's cores with every other test, and a wait that a loaded machine
# stretched past its bound says nothing about the code. A test that fails
# twice fails the check.
# A test that passed only on its second run is listed at the end of the check
# with its tree (scripts/retried-tests): it still has a race to mend.
CTEST_RETRY ?= --repeat until-pass:2

# Each suite's ctest, or with BUSY=1 that ctest with the machine kept busy
# beside it (scripts/busy: twice the cores of busy loops at normal priority,
# gone when the ctest ends); the builds before it run alone.
# `make check-busy` is the check so: the suite must hold there, at the first
# run, as it must on a shared CI machine or a box's slow processor.
BUSY ?=
CTEST = $(if $(BUSY),sh $(CURDIR)/scripts/busy )ctest

# Every tree's suite runs even when one before it failed, so that the list of
# retried tests and the failures are whole; the check fails if any did.
check: check-scope build fuzz-build cross-build sanitize-build
	@status=0; \
	(cd $(BUILD) && $(CTEST) -j $(CTEST_JOBS) --output-on-failure --timeout 300 $(CTEST_RETRY)) || status=1; \
	$(MAKE) --no-print-directory cross-check || status=1; \
	$(MAKE) --no-print-directory sanitize-check || status=1; \
	bash scripts/fuzz check $(FUZZ_BUILD) || status=1; \
	bash scripts/retried-tests $(BUILD) $(addprefix $(BUILD)-,$(CROSS)) $(if $(SANITIZE),$(SANITIZE_BUILD)); \
	exit $$status

.PHONY: check-busy
check-busy:
	@$(MAKE) --no-print-directory check BUSY=1

# What this check leaves out, said first.
check-scope:
	@echo "== $(CORES) cores, $(CTEST_JOBS) tests at once$(if $(BUSY), beside $$(( $(CORES) * 2 )) busy loops); trees: host$(if $(CROSS), $(CROSS))$(if $(SANITIZE), sanitize-$(SANITIZE)), fuzz"
	$(if $(SMALL_MACHINE),$(if $(filter i386,$(CROSS)),,@echo "== fewer than $(FULL_CHECK_CORES) cores: the i386 tree is left out (CROSS=\"armhf i386\" takes it in)"))
	$(if $(SMALL_MACHINE),$(if $(SANITIZE),,@echo "== fewer than $(FULL_CHECK_CORES) cores: the sanitizer tree is left out (SANITIZE=thread takes it in)"))

$(SANITIZE_BUILD)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja $(UNITY_FLAGS) -DHVRA_SANITIZE=$(SANITIZE) $(CMAKE_FLAGS)

sanitize-build: $(if $(SANITIZE),deps $(SANITIZE_BUILD)/build.ninja)
	$(if $(SANITIZE),cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target hvra_sanitize_targets)

sanitize-check: sanitize-build
	$(if $(SANITIZE),@echo "== tests of the threaded daemons under -fsanitize=$(SANITIZE)")
	$(if $(SANITIZE),cd $(SANITIZE_BUILD) && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -j $(CTEST_JOBS) --output-on-failure --timeout 600 $(CTEST_RETRY))

# A cross target's batching flags: file by file for the FILE_BY_FILE tree.
unity_of = $(if $(filter $(1),$(FILE_BY_FILE)),-DCMAKE_UNITY_BUILD=OFF,$(UNITY_FLAGS))

# A file-by-file tree that an older Makefile configured in batches is turned
# to file by file before it builds, and a tree that `make package` made
# without the tests takes them in.
define cross_target
$(BUILD)-$(1)/build.ninja: | deps
	cmake -S . -B $(BUILD)-$(1) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(1).cmake \
		-DCMAKE_BUILD_TYPE=$(CROSS_BUILD_TYPE) $(call unity_of,$(1)) $(CMAKE_FLAGS)

cross-build-$(1): deps $(BUILD)-$(1)/build.ninja
	@grep -qs '^HVRA_BUILD_TESTS:BOOL=ON$$$$' $(BUILD)-$(1)/CMakeCache.txt || cmake $(BUILD)-$(1) -DHVRA_BUILD_TESTS=ON
	$(if $(filter $(1),$(FILE_BY_FILE)),@grep -qs '^CMAKE_UNITY_BUILD:[A-Z]*=OFF$$$$' $(BUILD)-$(1)/CMakeCache.txt || \
		cmake $(BUILD)-$(1) -DCMAKE_UNITY_BUILD=OFF)
	cmake --build $(BUILD)-$(1) -j $(CROSS_JOBS)

cross-check-$(1): cross-build-$(1)
	@echo "== tests of the $(1) build, under qemu-user"
	cd $(BUILD)-$(1) && $(CTEST) -j $(CTEST_JOBS) --output-on-failure --timeout 600 $(CTEST_RETRY)

.PHONY: cross-build-$(1) cross-check-$(1)
endef
$(foreach t,$(CROSS),$(eval $(call cross_target,$(t))))

cross-build: deps
	$(if $(CROSS),@$(MAKE) --no-print-directory -j $(words $(CROSS)) $(addprefix cross-build-,$(CROSS)))

# One target after the other: each ctest already runs $(CTEST_JOBS) tests at once.
cross-check: cross-build
	@status=0; for t in $(CROSS); do $(MAKE) --no-print-directory cross-check-$$t || status=1; done; exit $$status

# Stripped size of every deliverable per build, as a table.
sizes: build cross-build
	@bash scripts/sizes $(BUILD) $(addprefix $(BUILD)-,$(CROSS))

# The Debian packages (cmake/install.cmake): the box's, armhf, by default;
# CROSS on the command line names the cross targets to pack instead
# (`make package CROSS="armhf i386"`), PACKAGE_HOST=1 adds the host tree's
# (`make package CROSS= PACKAGE_HOST=1` packs it alone). Each lands in its
# tree: $(BUILD)-armhf/halvora_<version>_armhf.deb, $(BUILD)/..._amd64.deb.
# Only what packing needs is installed (scripts/install-deps package) and
# only the deliverables are built; a tree that does not exist yet is
# configured without the tests (a later `make check` takes them in).
PACKAGE_CROSS := $(if $(filter command line environment,$(origin CROSS)),$(CROSS),armhf)
PACKAGE_HOST ?=
PACKAGE_TREES = $(if $(PACKAGE_HOST),$(BUILD)) $(addprefix $(BUILD)-,$(PACKAGE_CROSS))
PACKAGE_FLAGS = $(UNITY_FLAGS) -DHVRA_BUILD_TESTS=OFF -DHVRA_KERNEL_MODULES=OFF $(CMAKE_FLAGS)

deps-package:
	@HVRA_CROSS="$(PACKAGE_CROSS)" HVRA_PACKAGE_HOST=$(PACKAGE_HOST) bash scripts/install-deps package

package: deps-package
	$(if $(strip $(PACKAGE_TREES)),,$(error make package: no tree to pack (CROSS is empty and PACKAGE_HOST unset)))
	$(if $(PACKAGE_HOST),@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja $(PACKAGE_FLAGS))
	@for t in $(PACKAGE_CROSS); do \
		[ -f $(BUILD)-$$t/build.ninja ] || cmake -S . -B $(BUILD)-$$t -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$$t.cmake \
			-DCMAKE_BUILD_TYPE=$(CROSS_BUILD_TYPE) $(PACKAGE_FLAGS) || exit 1; \
	done
	@for tree in $(PACKAGE_TREES); do \
		cmake --build $$tree -j $(JOBS) --target hvra_deliverables && (cd $$tree && cpack -G DEB) || exit 1; \
	done

$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja $(UNITY_FLAGS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DHVRA_FUZZ=ON -DHVRA_BUILD_TESTS=OFF

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target hvra_fuzz_targets

# Long runs: FUZZ_RUNS (10^7 per target), or FUZZ_SECONDS; see scripts/fuzz.
fuzz: fuzz-build
	@bash scripts/fuzz long $(FUZZ_BUILD)

demo: configure-demo
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo $(BUILD)

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVRA_BUILD_BENCH=ON -DHVRA_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/bench $(BUILD)-bench

soak: build
	@bash scripts/soak $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(FUZZ_BUILD) $(SANITIZE_BUILD) $(addprefix $(BUILD)-,$(CROSS))
