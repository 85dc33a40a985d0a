BUILD ?= build
# make run builds only the two programs, in a tree of its own without the tests.
RUN_BUILD ?= build-run
# The optimised, statically linked build that make bench measures and make install installs.
RELEASE_BUILD ?= build-release
# make install puts the programs in PREFIX/bin and the man pages in PREFIX/share/man/man1, all
# under DESTDIR when it is set (a package build); make uninstall removes those four files.
PREFIX ?= /usr/local
DESTDIR ?=
INSTALLED := bin/mkfreq bin/mkfreq-shell share/man/man1/mkfreq.1 share/man/man1/mkfreq-shell.1
JOBS ?= $(shell nproc)
# ON makes every compiler warning an error (CI turns it on). A tree configured otherwise is
# configured again.
WERROR ?= OFF

# Every build tree these targets make; make clean removes them all.
BUILD_TREES := $(BUILD) $(RUN_BUILD) build-asan $(RELEASE_BUILD) build-fuzz build-lint build-layers

# Each target first checks for the commands and libraries it needs (scripts/install-deps.sh).
DEPS := scripts/install-deps.sh
CONFIGURE := scripts/configure.sh

# One version of clang-format for everyone (scripts/install-deps.sh installs it).
CLANG_FORMAT ?= clang-format-14
# Every C and C++ file of the project, which make format keeps formatted.
FORMATTED = $(shell find src tests bench \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort)

.PHONY: all build run test test-sanitize release install uninstall bench fuzz lint format \
  format-check layers clean

all: build

build:
	@$(CONFIGURE) $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DMKFREQ_WERROR=$(WERROR) -DMKFREQ_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

run:
	@$(DEPS) run
	@echo "Building mkfreq and mkfreq-shell in $(RUN_BUILD) ..."
	@$(CONFIGURE) $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMKFREQ_WERROR=$(WERROR) \
	  -DMKFREQ_TESTS=OFF >/dev/null
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target mkfreq mkfreq-shell >/dev/null
	@scripts/run-example.sh $(RUN_BUILD)

test:
	@$(DEPS) test
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@$(DEPS) test
	@$(CONFIGURE) build-asan -DCMAKE_BUILD_TYPE=Debug -DMKFREQ_SANITIZE=ON -DMKFREQ_WERROR=$(WERROR)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The optimised build of the two programs alone, without the tests: what make bench measures
# and make install installs. It needs only what make run needs.
release:
	@$(DEPS) run
	@$(CONFIGURE) $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DMKFREQ_TESTS=OFF \
	  -DMKFREQ_WERROR=$(WERROR)
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target mkfreq mkfreq-shell

# Optimised build, then the benchmark against the usual tools.
bench:
	@$(DEPS) bench
	@$(MAKE) --no-print-directory release
	bench/run.sh $(RELEASE_BUILD)

# libFuzzer targets built with clang; FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	@$(DEPS) fuzz
	@CC=clang CXX=clang++ $(CONFIGURE) build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMKFREQ_FUZZ=ON \
	  -DMKFREQ_TESTS=OFF -DMKFREQ_WERROR=$(WERROR)
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# clang-tidy over every source and test file, with the checks in .clang-tidy; any finding fails.
# Only the findings are shown.
lint:
	@$(DEPS) lint
	@$(CONFIGURE) build-lint -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@# The tree is never built, so its globs are read again here: a renamed file is linted by its new name.
	@cmake build-lint >/dev/null
	@scripts/lint.sh build-lint $(JOBS)

# Formats every file with the project's .clang-format; format-check only reports, and fails on
# a file that make format would change.
format:
	@$(DEPS) format
	@$(CLANG_FORMAT) -i $(FORMATTED)

format-check:
	@$(DEPS) format
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMATTED)

# Every include and every link keeps to the order of the layers.
layers:
	@$(DEPS) run
	@scripts/check-layers.sh

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)"/,$(INSTALLED))

clean:
	rm -rf $(BUILD_TREES)
