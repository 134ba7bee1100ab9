# The commands of the README: `make play`, `make test`, `make fuzz`, `make soak`,
# `make bench-link`, `make bench-league`, and `make install` or `make deb` to install.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev \
              clang libclang-rt-14-dev nlohmann-json3-dev libsodium-dev binkd strace \
              libtomlplusplus-dev time
TEST_PACKAGES := chromium python3-html5lib lintian
# How long each fuzz target runs: `make fuzz`, and the short run inside `make test`.
FUZZ_SECONDS       ?= 60
FUZZ_SMOKE_SECONDS ?= 6

.PHONY: all play test soak bench-link bench-league bench-scores bench-memory deps deps-test build build-asan build-fuzz fuzz install deb clean

all: build

# Installs the Debian packages the build needs when one is missing (as root, as CI runs).
define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages: $$missing"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Please install: $$missing (as root: apt-get install $$missing)"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

# What only the tests need: a browser for the web page of scores (large, so that
# `make play` and `make install` do without it), and lintian for the package.
deps-test: deps
	$(call install_missing,$(TEST_PACKAGES))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGAX_SANITIZE=ON -DGAX_BUILD_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The libFuzzer targets, in a tree of their own built with clang.
build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAX_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_BUILD)

play: build
	cd play && ../$(BUILD)/gax

test: deps-test build build-asan build-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	fuzz/run.sh $(FUZZ_SMOKE_SECONDS) $(FUZZ_BUILD)

# Eight nodes of random callers for five minutes, under AddressSanitizer (make test runs
# a short form of the same test).
SOAK_SECONDS ?= 300
soak: build-asan
	GAX_SOAK_SECONDS=$(SOAK_SECONDS) ASAN_OPTIONS=detect_leaks=1 $(ASAN_BUILD)/tests/e2e_tests --gtest_filter='Soak.*'

# The link between nodes, with the real binary: two nodes' move latency and wake-ups, and
# 100 nodes in one door with 50 linked games at once.
bench-link: build
	python3 bench/linked_game.py $(BUILD)/gax
	python3 bench/hundred_nodes.py $(BUILD)/gax

# The league at size: the bytes 50 boards carry against each entry sent once to each
# board, a store of 10,000 and of 1,000,000 signed entries (table, export, imports and
# their memory against one verify), the table from its tallies (gaxleague.tab) against
# the full count, and imports of packets against verifying alone.
# Several minutes, and some 2 GB of disk and memory at the largest size.
LEAGUE_BENCH_ENTRIES ?= 10000 1000000
bench-league: build
	$(BUILD)/bench/league_network_bench
	$(BUILD)/bench/league_scale_bench $(LEAGUE_BENCH_ENTRIES)
	$(BUILD)/bench/league_table_bench $(LEAGUE_BENCH_ENTRIES)
	$(BUILD)/bench/league_import_bench --benchmark_counters_tabular=true

# The bulletins of a full score file against a bare C read-and-sort, and their peak
# memory against the ANSI form's, each in one run.
bench-scores: build
	python3 bench/score_reads.py $(BUILD)/gax
	python3 bench/bulletin_memory.py $(BUILD)/gax

# A node's memory: Pss per node at 1, 100 and 1,000 nodes against a bare C program, with
# where one node's pages lie, and a whole game's peak resident size against /bin/sleep.
bench-memory: build
	python3 bench/node_memory.py --breakdown $(BUILD)/gax
	python3 bench/startup_and_memory.py $(BUILD)/gax

install: build
	cmake --install $(BUILD)

# The Debian package, as $(BUILD)/gax_<version>_<arch>.deb.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
