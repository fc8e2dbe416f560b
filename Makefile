# The two commands of the README, and the longer jobs. Every target installs what it lacks
# first (tools/bootstrap), then drives CMake through its presets.
SHELL := /bin/bash
WINEPREFIX_DIR := $(CURDIR)/build/win32/wineprefix
WINE_ENV := WINEPREFIX=$(WINEPREFIX_DIR) WINEARCH=win32 WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
FUZZ_SECONDS ?= 600

.PHONY: check format demo cli bench fuzz dist screenshots bootstrap native win32 test-native test-win32 clean

check: bootstrap format native win32 test-native test-win32 differential

bootstrap:
	@tools/bootstrap

# Every C and C++ source as clang-format writes it (tools/check-format --fix rewrites them).
format: bootstrap
	@tools/check-format

native: bootstrap
	@cmake --preset native >/dev/null
	@cmake --build --preset native

win32: bootstrap
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32

test-native: native
	@ctest --preset native

# Every Wine process of the run shares one persistent wineserver (0.07 s a process instead of
# about 3 s), and one virtual display for the dialog tests.
test-win32: win32
	@xvfb-run -a -s '-screen 0 1024x768x24' bash -c '\
	    set -e; tools/wine-session start; \
	    status=0; ctest --preset win32 || status=$$?; \
	    tools/wine-session stop; exit $$status'

# The JIS converter against glibc's iconv, and the two builds against each other on the same
# charset inputs (Wine in a prefix of its own).
differential: native win32
	@tools/jis-differential build/native
	@tools/charset-differential build/native build/win32

# The demo prints the demo: the build's own lines go to a log, shown only when it fails.
demo: bootstrap
	@echo "demo: building the Windows tree (log: build/demo-build.log)"
	@tools/quietly build/demo-build.log bash -c \
	    'cmake --preset win32 && cmake --build --preset win32 --target Ravelin ravelin_host'
	@tools/demo

# The converter for everyday use: the release build, without the sanitizers of the native
# test tree (which make it many times slower).
cli: bootstrap
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target ravelin
	@echo "cli: build/release/cli/ravelin"

bench: bootstrap
	@cmake --preset release >/dev/null
	@cmake --build --preset release
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32
	@tools/bench/run build/release build/win32

fuzz: native
	@RAVELIN_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir build/native -L fuzz --output-on-failure -j1
	@tools/fuzz-summary build/native

screenshots: win32
	@xvfb-run -a -s '-screen 0 1024x768x24' tools/screenshots build/win32

dist: check
	@tools/dist

clean:
	rm -rf build dist
