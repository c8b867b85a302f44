# Convenience targets around the CMake presets (see CMakePresets.json).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build test asan demo bench install fuzz clean web web-serve web-test

all: build

build:
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)

# Builds everything with warnings as errors and runs the whole test suite. Its progress lines
# are fitted into 120 columns (tests/ctest_lines.py); the status is ctest's.
test: build
	bash -o pipefail -c 'ctest --preset ci -j $(JOBS) | python3 tests/ctest_lines.py'

# The test suite once more, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	bash -o pipefail -c 'ctest --preset asan -j $(JOBS) | python3 tests/ctest_lines.py'

# Builds the program, records the bundled examples into demo.wav and reads it back.
demo:
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target reelcast
	./build/release/cmd/reelcast from-yaml -in examples/demo.yaml
	./build/release/cmd/reelcast verify demo.wav

# Installs the program, its bash completion and its manual page under PREFIX
# (make install PREFIX=~/.local puts reelcast into ~/.local/bin). DESTDIR is honoured.
install:
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target reelcast
	cmake --install build/release --prefix "$(PREFIX)"

# The benchmarks, on a build of their own (the bench preset): the release build that demo and
# install make holds the program alone.
bench:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run.sh
	bench/reader.sh
	bench/verify.sh

# The page (web/): the tape library compiled to WebAssembly with emscripten, and the page's
# files beside it, in build/web/page. emscripten's tools run on Debian's Node even when
# another one comes first on PATH.
WEB_ENV = NODE_PATH=/usr/share/nodejs
web:
	$(WEB_ENV) emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release -DREELCAST_WERROR=ON >/dev/null
	$(WEB_ENV) cmake --build build/web -j $(JOBS)
	@echo "The page is in build/web/page"

# Serves the page on this machine only and prints its address.
WEB_PORT ?= 8000
web-serve: web
	python3 -m http.server --bind 127.0.0.1 --directory build/web/page $(WEB_PORT)

# The page in a headless browser against the command line (needs chromium-headless-shell).
web-test: web build
	python3 tests/web/page_test.py --page build/web/page --reelcast build/ci/cmd/reelcast

clean:
	rm -rf build demo.wav
