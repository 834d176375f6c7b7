# Convenience targets over CMake presets. `make demo` and `make test` are the README's two commands.
JOBS ?= $(shell nproc)
# CI treats warnings as errors.
CMAKE_ARGS ?= $(if $(CI),-DJV_WERROR=ON,)

.PHONY: deps build test demo bench asan tsan clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release $(CMAKE_ARGS)
	cmake --build --preset release -j $(JOBS)

test: build
	ctest --preset release -j $(JOBS)

demo: build
	./build/release/ui/jetvane --demo

# Every benchmark in one run, then the table of ratios beside their goals.
bench: build
	./build/release/bench/jetvane-bench

asan: deps
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan $(CMAKE_ARGS)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -LE gui

clean:
	rm -rf build
