# The project's commands. `make demo` and `make test` install what a fresh
# Debian machine lacks, then do their job.
JOBS ?= $(shell nproc)
BIN := build/bin
# CI builds with warnings as errors.
PRESET_FLAGS := $(if $(CI),-DTOVRIN_WERROR=ON,-DTOVRIN_WERROR=OFF)

.PHONY: demo test build bench deps native windows linux-stubs debug fuzzers fuzz unit-tests lint coverage clean install package

deps:
	@bash scripts/install-deps.sh

native: deps
	cmake --preset release $(PRESET_FLAGS) >/dev/null
	cmake --build build/release -j $(JOBS)

windows: native
	cmake --preset windows $(PRESET_FLAGS) >/dev/null
	cmake --build build/windows -j $(JOBS)

# The console stubs that ship: static, one preset for each architecture.
LINUX_ARCHS := x86_64 i686 aarch64

linux-stubs: native
	@for arch in $(LINUX_ARCHS); do \
	  cmake --preset linux-$$arch $(PRESET_FLAGS) >/dev/null && \
	  cmake --build build/linux-$$arch -j $(JOBS) || exit 1; done

build: native windows linux-stubs
	@bash scripts/gather_programs.sh $(LINUX_ARCHS)
	@ls -l $(BIN)

# make install PREFIX=DIR DESTDIR=ROOT: mksfx in bin/, the four stubs in
# lib/tovrin-sfx/, the man pages, the bash completion and the CMake package.
PREFIX ?= /usr/local
install: build
	DESTDIR='$(DESTDIR)' cmake --install build/release --prefix '$(PREFIX)'

# The Debian package of the same, build/release/tovrin-sfx_VERSION_ARCH.deb,
# then checked as a user would have it.
package: build
	rm -f build/release/tovrin-sfx_*.deb
	cd build/release && cpack -G DEB
	bash scripts/package_check.sh build/release/tovrin-sfx_*.deb

# The end-to-end tests run the Windows stub under Wine and the Linux stubs
# of other processors under qemu, so they are built first.
debug: deps windows linux-stubs
	cmake --preset debug $(PRESET_FLAGS) >/dev/null
	cmake --build build/debug -j $(JOBS)

unit-tests: debug
	cd build/debug && TOVRIN_REQUIRE_WINE=1 TOVRIN_REQUIRE_STUBS=1 ctest --output-on-failure -j $(JOBS)

fuzzers: deps
	cmake --preset fuzz $(PRESET_FLAGS) >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

fuzz: fuzzers
	bash tests/fuzz/run_fuzzers.sh $${FUZZ_SECONDS:-60} build/fuzz

# shellcheck on the scripts, clang-tidy on the sources.
lint: deps
	bash scripts/lint.sh

# Each stage says how long it took, and the run ends with all their times.
test:
	@bash scripts/timed_stages.sh $(MAKE) deps native windows linux-stubs debug unit-tests fuzzers fuzz lint package

# The lines of src/codec/ that no codec test reaches, in all four decoder
# configurations: first under the crafted tables alone, then under every
# codec test (reports in build/coverage/).
coverage: deps
	cmake --preset coverage >/dev/null
	cmake --build build/coverage -j $(JOBS) --target codec_tests codec_exact_tests codec_fast32_tests codec_ring_tests codec_table_tests lzma_tests lzma_compact_tests
	bash scripts/codec_coverage.sh build/coverage

# The release build makes the programs alone; the benchmark is added here.
bench: build
	cmake --preset release $(PRESET_FLAGS) -DTOVRIN_BENCH=ON >/dev/null
	cmake --build build/release -j $(JOBS)
	bash bench/run_bench.sh build/release

# The programs the demo runs, and no test: a line for each step, the whole
# output in build/demo-build.log.
demo:
	@JOBS=$(JOBS) PRESET_FLAGS='$(PRESET_FLAGS)' bash scripts/demo_build.sh
	bash scripts/demo.sh

clean:
	rm -rf build
