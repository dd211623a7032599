# Commands people type. `make dev` keeps an incremental build in build/dev and links the module
# into the source tree so tests run without reinstalling.
PY ?= python3
BUILD ?= build/dev
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DBRONTEL_BUILD_TREE_RUNPATH=ON

.PHONY: fuzz dev test levels demo bench sanitize clean

dev:
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DPython_EXECUTABLE=$$(command -v $(PY)) >/dev/null
	@cmake --build $(BUILD)
	@ln -sf $$(ls $(BUILD)/brontel*.so | head -n1) brontel$$($(PY) -c 'import sysconfig;print(sysconfig.get_config_var("EXT_SUFFIX"))')

test: dev
	$(PY) -m pytest -q tests

# The tests of the vector kernels (sorts, set operations, partition, argmax/argmin, take, rounding,
# clip, the element loops, compress, packbits) again at each level below the processor's, with
# BRONTEL_VECTOR_LEVEL capping it, against the module Python imports (the tree's link or the
# installed one).
VECTOR_TESTS = tests/test_sorting.py tests/test_partition.py tests/test_setops.py tests/test_reductions.py tests/test_indexing.py \
  tests/test_rounding.py tests/test_clip.py tests/test_unary.py tests/test_arithmetic.py tests/test_compare.py \
  tests/test_driver.py tests/test_manipulation_gathers.py tests/test_packing.py tests/test_random.py \
  tests/test_statistics.py tests/test_fft.py tests/test_differences.py tests/test_histograms.py \
  tests/test_searching.py tests/test_poly.py tests/test_truth.py tests/test_extremum.py tests/test_masked.py \
  tests/test_closeness.py tests/test_absolute.py tests/test_manipulation_reorder.py
levels:
	for level in baseline avx2; do \
	  echo "vector level $$level"; \
	  BRONTEL_VECTOR_LEVEL=$$level $(PY) -m pytest -q -p no:cacheprovider $(VECTOR_TESTS) || exit 1; \
	done

demo: dev
	$(PY) examples/demo.py

bench: dev
	$(PY) bench/run.py

# The sanitizer build is imported from build/asan-py (python -P keeps the tree's own link out of
# the path), so the tree's release link stays as it is.
sanitize:
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRONTEL_SANITIZE=ON -DBRONTEL_BUILD_TREE_RUNPATH=ON -DPython_EXECUTABLE=$$(command -v $(PY)) >/dev/null
	@cmake --build build/asan
	@mkdir -p build/asan-py && ln -sf $$(ls $$PWD/build/asan/brontel*.so | head -n1) build/asan-py/
	export PYTHONPATH=$$PWD/build/asan-py ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libubsan.so)" && \
	$(PY) -P -c "import brontel; print('sanitizer build:', brontel.__file__)" && \
	$(PY) -P -m pytest -q -x tests

# libFuzzer harnesses of the file and buffer readers (tests/fuzz), each run FUZZ_SECONDS seconds
# from a small generated corpus. Needs clang-14 and its fuzzer runtime; not part of .ci/run.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-14
FUZZ_SOURCES = src/io/file.cpp src/io/npy.cpp src/io/npy_descr.cpp src/io/npy_header.cpp src/io/npz_reader.cpp src/io/text_reader.cpp src/io/zip_reader.cpp src/buffer/typestr.cpp
fuzz:
	@command -v $(FUZZ_CXX) >/dev/null || { echo "make fuzz: $(FUZZ_CXX) not found (apt-get install clang-14 libclang-rt-14-dev)"; exit 1; }
	@mkdir -p build/fuzz
	$(PY) tests/fuzz/make_corpus.py build/fuzz/corpus
	@for h in npy npz text typestr; do \
	  $(FUZZ_CXX) -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	    -Isrc tests/fuzz/fuzz_$$h.cpp $(FUZZ_SOURCES) -lz -o build/fuzz/fuzz_$$h || exit 1; \
	  echo "fuzz_$$h: $(FUZZ_SECONDS) s"; \
	  build/fuzz/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -rss_limit_mb=2048 \
	    -artifact_prefix=build/fuzz/ build/fuzz/corpus/$$h 2>build/fuzz/fuzz_$$h.log || { tail -40 build/fuzz/fuzz_$$h.log; exit 1; }; \
	  tail -1 build/fuzz/fuzz_$$h.log; \
	done

clean:
	rm -rf build brontel*.so
