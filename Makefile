# The project's commands. `make demo` and `make test` install what a fresh
# Debian machine lacks, then do their job.
JOBS ?= $(shell nproc)
BIN := build/bin
# CI builds with warnings as errors.
PRESET_FLAGS := $(if $(CI),-DTOVRIN_WERROR=ON,-DTOVRIN_WERROR=OFF)

.PHONY: demo test build bench deps native windows fuzz unit-tests lint coverage clean

deps:
	@bash scripts/install-deps.sh

native: deps
	cmake --preset release $(PRESET_FLAGS) >/dev/null
	cmake --build build/release -j $(JOBS)

windows: native
	cmake --preset windows $(PRESET_FLAGS) >/dev/null
	cmake --build build/windows -j $(JOBS)

build: native windows
	@mkdir -p $(BIN)
	@for f in build/release/tools/mksfx build/release/tovrin-sfx build/windows/tovrin-sfx.exe; do \
	  if [ -f $$f ]; then cp $$f $(BIN)/; fi; done
	@ls -l $(BIN)

# The end-to-end tests run the Windows stub under Wine, so it is built first.
unit-tests: deps windows
	cmake --preset debug $(PRESET_FLAGS) >/dev/null
	cmake --build build/debug -j $(JOBS)
	cd build/debug && TOVRIN_REQUIRE_WINE=1 ctest --output-on-failure -j $(JOBS)

fuzz: deps
	cmake --preset fuzz $(PRESET_FLAGS) >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	bash tests/fuzz/run_fuzzers.sh $${FUZZ_SECONDS:-60} build/fuzz

# shellcheck on the scripts, clang-tidy on the sources.
lint: deps
	bash scripts/lint.sh

test: unit-tests windows fuzz lint

# The lines of src/codec/ that no codec test reaches, in all three decoder
# configurations: first under the crafted tables alone, then under every
# codec test (reports in build/coverage/).
coverage: deps
	cmake --preset coverage >/dev/null
	cmake --build build/coverage -j $(JOBS) --target codec_tests codec_exact_tests codec_fast32_tests codec_table_tests
	bash scripts/codec_coverage.sh build/coverage

bench: build
	bash bench/run_bench.sh build/release

demo: build
	bash scripts/demo.sh

clean:
	rm -rf build
