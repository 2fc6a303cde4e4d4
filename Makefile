# One-command set-up: `make run` and `make test` install what they need first.
JOBS   ?= $(shell nproc)
BUILD  ?= build
ASAN   ?= build-asan
FUZZ   ?= build-fuzz
BENCHB ?= build-bench
FUZZ_SECONDS ?= 20

.PHONY: deps build run test unit fuzz bench clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/korvelle

# Every test under AddressSanitizer and UBSan, then a short run of each fuzzer.
test: deps unit fuzz

unit:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVELLE_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELLE_FUZZ=ON -DKORVELLE_WERROR=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BENCHB) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLE_BENCH=ON
	cmake --build $(BENCHB) -j $(JOBS) --target korvelle_bench
	./$(BENCHB)/bench/korvelle_bench

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCHB)
