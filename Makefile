# Convenience targets around the CMake presets (see CMakePresets.json).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build test asan demo bench install fuzz clean

all: build

build:
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)

# Builds everything with warnings as errors and runs the whole test suite.
test: build
	ctest --preset ci -j $(JOBS)

# The test suite once more, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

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

bench:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bench/run.sh
	bench/reader.sh
	bench/verify.sh

clean:
	rm -rf build demo.wav
