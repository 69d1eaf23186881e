# Two commands for a fresh machine: `make play` and `make test`.
# Each installs the Debian packages it needs, configures, builds and runs.
JOBS ?= $(shell nproc)

.PHONY: play test bench deps game-build test-build bench-build clean

deps:
	./scripts/install-deps.sh

game-build: deps
	cmake --preset game
	cmake --build --preset game -j $(JOBS)

# The game reads its data relative to the working folder: the bundled data/.
play: game-build
	cd data && ../build/game/app/skijump $(ARGS)

test-build: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

test: test-build
	ctest --preset test -j $(JOBS)

bench-build: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

bench: bench-build
	./build/bench/bench/engine_bench

clean:
	rm -rf build
