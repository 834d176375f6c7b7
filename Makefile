# Convenience targets over CMake presets. `make demo` and `make test` are the README's two commands.
JOBS ?= $(shell nproc)
# CI treats warnings as errors.
CMAKE_ARGS ?= $(if $(CI),-DJV_WERROR=ON,)

# `make fuzz` runs every fuzz target this many seconds (all at once; FUZZ_JOBS limits that).
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?=

.PHONY: deps build test demo bench asan tsan fuzz package clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release $(CMAKE_ARGS)
	cmake --build --preset release -j $(JOBS)

test: build
	ctest --preset release -j $(JOBS)

demo: build
	./build/release/ui/jetvane --demo

# Every benchmark in one run, then the table of ratios beside their goals; then the chart's
# own program (it needs the Qt application object) with its ratios.
bench: build
	./build/release/bench/jetvane-bench
	./build/release/bench/jetvane-bench-chart

asan: deps
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan $(CMAKE_ARGS)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -LE gui

fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake --preset fuzz $(CMAKE_ARGS)
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/run-fuzz.sh $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The Debian package of the release build, in build/release/jetvane_VERSION_ARCH.deb.
package: build
	@bash scripts/install-deps.sh package
	cmake --build --preset release --target package

clean:
	rm -rf build
