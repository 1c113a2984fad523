# The two commands a person needs: `make run` and `make test`. Both install what is missing.
# `make install` builds the program and what it installs (no tests) and puts them under PREFIX
# (inside DESTDIR when set, for staging); `make package` builds a Debian package in BUILD_DIR.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: deps configure build run demo test test-asan fuzz bench bench-x11 bench-wayland install package format clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/lumaquill

demo: build
	./$(BUILD_DIR)/lumaquill --demo

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole suite once more, built with AddressSanitizer (leaks included) and UndefinedBehavior-
# Sanitizer in a tree of its own. Any finding fails the test it occurs in.
ASAN_BUILD_DIR ?= build-asan
SANITIZERS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="$(SANITIZERS)" >/dev/null
	@$(SANITIZER_ENV) cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	cd $(ASAN_BUILD_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The parsers' libFuzzer programs, built with clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer in a tree of their own, then run side by side for FUZZ_SECONDS each (fuzz/run.sh).
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMAQUILL_FUZZ=ON \
	  -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) --target fuzzers -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_BUILD_DIR)

# The desktop benchmarks: the X11 one, then the Wayland one (bench/README.md).
bench: build
	bash bench/run.sh
	bash bench/wayland/run.sh

bench-x11: build
	bash bench/run.sh

bench-wayland: build
	bash bench/wayland/run.sh

install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target installable
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

package: build
	cmake --build $(BUILD_DIR) --target package

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
