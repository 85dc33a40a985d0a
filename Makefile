BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# ON makes every compiler warning an error (CI turns it on).
WERROR ?= OFF

.PHONY: all build run test test-sanitize install bench fuzz lint clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DMKFREQ_WERROR=$(WERROR)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-example.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMKFREQ_SANITIZE=ON -DMKFREQ_WERROR=$(WERROR)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# Optimised build, then the benchmark against the usual tools.
bench:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMKFREQ_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	bench/run.sh build-release

# libFuzzer targets built with clang; FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMKFREQ_FUZZ=ON -DMKFREQ_TESTS=OFF -DMKFREQ_WERROR=$(WERROR)
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# clang-tidy over every source and test file, with the checks in .clang-tidy; any finding fails.
lint:
	cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	run-clang-tidy -p build-lint -j $(JOBS) -quiet '$(CURDIR)/(src|tests)/'

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
