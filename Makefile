# make run   - install what is missing, build, start Quotray
# make test  - install what is missing, build, run every test
# make package - build, then the .deb: build/release/quotray_<version>_<arch>.deb
# make windows            - cross-build for Windows into dist/windows/Quotray
# make test-windows       - the Windows tests under Wine
# make windows-installer  - dist/Quotray-<version>-setup.exe
PRESET ?= release
CTEST_ARGS ?=

.PHONY: all deps configure build run package test test-asan test-tsan fuzz bench bench-compare format tidy clean \
	windows-deps windows test-windows windows-installer bench-compare-windows

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

# The program and the tool, without the tests.
build: configure
	@cmake --build --preset $(PRESET) --target quotray_app

run: configure
	@cmake --build --preset $(PRESET) --target quotray
	./build/$(PRESET)/bundle/quotray

package: build
	@cmake --build --preset $(PRESET) --target package

# Everything but the benchmarks, then every test, several at once (the
# test preset says how many).
test: configure
	@cmake --build --preset $(PRESET)
	ctest --preset $(PRESET) $(CTEST_ARGS)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

# The concurrency tests alone, under ThreadSanitizer.
test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan --target concurrency_tests
	ctest --preset tsan -L concurrency $(CTEST_ARGS)

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

bench: configure
	@cmake --build --preset $(PRESET) --target benchmarks
	@for b in build/$(PRESET)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Cost against its yardsticks, all ratios from one run (figures only):
# soaks of SOAK_SECONDS=300 in a market session and CLOSED_SECONDS=120
# with the markets closed by default.
bench-compare:
	@bash bench/compare.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy: build
	@git ls-files 'src/*.cpp' | xargs clang-tidy -p build/$(PRESET) --quiet

clean:
	rm -rf build dist

# ---- Windows (MinGW-w64 cross build, run under Wine) ----
# QUOTRAY_WINDOWS_DEPS names a prefix of prebuilt Windows libraries to reuse.
windows-deps:
	@bash scripts/windows/install-deps.sh
	@bash scripts/windows/deps.sh >/dev/null

windows: windows-deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows
	@bash scripts/windows/dist.sh build/windows/bundle dist/windows/Quotray

# The Wine end-to-end test uses the Linux build's fixture quote server.
test-windows: windows-installer deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target fixture_quote_server
	ctest --preset windows $(CTEST_ARGS)

windows-installer: windows
	@bash scripts/windows/installer.sh dist/windows/Quotray dist

# The Windows build's resident memory under Wine beside a bare tray program
# built the same way (figures only): SOAK_SECONDS=300 by default.
bench-compare-windows: windows build
	@bash bench/compare-windows.sh
