# Two commands for a fresh machine: `make play` and `make test`.
# Each installs the Debian packages it needs, configures, builds and runs.
JOBS ?= $(shell nproc)

.PHONY: play test check-includes bench bench-results bench-smoke fuzz fuzz-regress fuzz-build deps game-build test-build bench-build clean

deps:
	./scripts/install-deps.sh

game-build: deps
	cmake --preset game
	cmake --build --preset game -j $(JOBS)

# The bundled game runs from its built data folder, which holds the archives, the settings
# the game reads from its own folder and the game itself. With a display it opens a
# window; without one it runs headless on the offscreen driver. ARGS adds further words.
play: game-build
	cd build/game/gamedata && if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./skijump window $(ARGS); \
	else \
	  SDL_VIDEODRIVER=offscreen ./skijump $(ARGS); \
	fi

test-build: deps
	cmake --preset test -DENGINE_BUILD_BENCH=OFF
	cmake --build --preset test -j $(JOBS)

test: test-build
	ctest --preset test -j $(JOBS)

# Every source file the unity batches of the test build group together is parsed on its
# own, as the builds without batches compile it: a file that misses an include fails here
# without a second full build. CI runs it after the tests.
check-includes: test-build
	python3 scripts/check-includes.py build/test $(JOBS)

bench-build: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

bench: bench-build
	./build/bench/bench/engine_bench

# bench/RESULTS.md made from one whole run: the Release runner once, pinned to two cores
# (BENCH_CORES), its figures written as JSON with the commit, then every row
# written from that JSON by bench/make_results.py against the targets in bench/targets.tsv.
BENCH_CORES ?= 0,1
bench-results: bench-build
	cd build/bench && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy taskset -c $(BENCH_CORES) \
	  ./bench/engine_bench --benchmark_out=bench-results.json --benchmark_out_format=json \
	  --benchmark_context=commit=$$(git describe --always --dirty --abbrev=8),build=Release \
	  > bench-results.txt 2>&1 || { tail -20 bench-results.txt; exit 1; }
	python3 bench/make_results.py build/bench/bench-results.json bench/targets.tsv \
	  --cores $(BENCH_CORES) --load-after "$$(cut -d' ' -f1-3 /proc/loadavg)" > bench/RESULTS.md.new
	mv bench/RESULTS.md.new bench/RESULTS.md

# Every benchmark run twice, briefly, built on the test build (no second compile of the
# engine), so state one run leaves behind meets the next:
# a benchmark that crashes or reports an error fails. CI runs this after the tests.
# `make test` switches the benchmark target off again, so later test builds skip it.
bench-smoke: test-build
	cmake --preset test -DENGINE_BUILD_BENCH=ON
	cmake --build --preset test --target engine_bench -j $(JOBS)
	cd build/test && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
	  ./bench/engine_bench --benchmark_min_time=0.01 --benchmark_repetitions=2 > bench-smoke.txt 2>&1; \
	  status=$$?; cat bench-smoke.txt; \
	  if [ $$status -ne 0 ]; then echo "The benchmark run ended with status $$status."; exit 1; fi; \
	  if grep -q "ERROR OCCURRED" bench-smoke.txt; then echo "A benchmark reported an error."; exit 1; fi

# The libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer), one per reader
# of outside bytes. `make fuzz SECONDS=600` fuzzes each target that long; crashes land in
# fuzz/crashes/<target>/ and stay there as regression cases. `make fuzz-regress` replays
# every seed and regression case once and fuzzes each target briefly (CI runs it).
# TARGETS="a b" limits either to those targets.
SECONDS ?= 60
TARGETS ?=
fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	./scripts/fuzz.sh run $(SECONDS) $(TARGETS)

fuzz-regress: fuzz-build
	./scripts/fuzz.sh regress 10 $(TARGETS)

clean:
	rm -rf build
