# Convenience targets over CMake presets. `make demo` and `make test` are the README's two commands
# (`./make.sh demo` and `./make.sh test` on a machine without make). `make` alone lists the targets.
JOBS ?= $(shell nproc)
# Tests mostly wait on links and timers, so more of them than cores run side by side
# (TEST_JOBS=N sets it; CI runs four a core, at least eight, at most sixteen unless there are more cores).
TEST_JOBS ?= $(JOBS)
# CI treats warnings as errors.
CMAKE_ARGS ?= $(if $(CI),-DJV_WERROR=ON,)

# `make fuzz` runs every fuzz target this many seconds (all at once; FUZZ_JOBS limits that).
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?=

.PHONY: help deps build test demo bench bench-report asan tsan fuzz package clean

help:
	@echo "Jetvane: make TARGET (or ./make.sh TARGET where make is not installed yet)"
	@echo "  demo          set up, build, run the app against the virtual ECU (close the window to stop)"
	@echo "  test          set up, build, pass the whole test suite"
	@echo "  build         set up and build the release tree (build/release)"
	@echo "  deps          install the Debian packages the build and the tests need"
	@echo "  bench         benchmarks, each ratio beside its goal; fails when a goal is missed"
	@echo "  bench-report  the same, exit status 0 whatever was measured"
	@echo "  asan, tsan    the suite under AddressSanitizer+UBSan / ThreadSanitizer"
	@echo "  fuzz          every fuzz target for FUZZ_SECONDS ($(FUZZ_SECONDS)) seconds"
	@echo "  package       the Debian package, build/release/jetvane_*.deb"
	@echo "  clean         remove build/"
	@echo "JOBS=N limits parallel jobs (default: all cores); TEST_JOBS=N the tests run at once (default: JOBS)."

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release $(CMAKE_ARGS)
	cmake --build --preset release -j $(JOBS)

test: build
	ctest --preset release -j $(TEST_JOBS)

demo: build
	./build/release/ui/jetvane --demo

# Every benchmark in one run, then the table of ratios beside their goals; then the chart's
# own program (it needs the Qt application object) with its ratios. Both always run; the target
# fails when either missed a goal. bench-report prints the same and succeeds.
bench: build
	@rc=0; ./build/release/bench/jetvane-bench || rc=1; ./build/release/bench/jetvane-bench-chart || rc=1; \
	  [ $$rc -eq 0 ] || echo "make bench: a goal was missed (see MISSED above)" >&2; exit $$rc

bench-report: build
	-./build/release/bench/jetvane-bench
	-./build/release/bench/jetvane-bench-chart

asan: deps
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(TEST_JOBS)

tsan: deps
	cmake --preset tsan $(CMAKE_ARGS)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(TEST_JOBS) -LE gui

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
