# Commands people type. `make dev` keeps an incremental build in build/dev and links the module
# into the source tree so tests run without reinstalling.
PY ?= python3
BUILD ?= build/dev
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: dev test demo bench sanitize clean

dev:
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DPython_EXECUTABLE=$$(command -v $(PY)) >/dev/null
	@cmake --build $(BUILD)
	@ln -sf $$(ls $(BUILD)/brontel*.so | head -n1) brontel$$($(PY) -c 'import sysconfig;print(sysconfig.get_config_var("EXT_SUFFIX"))')

test: dev
	$(PY) -m pytest -q tests

demo: dev
	$(PY) examples/demo.py

bench: dev
	$(PY) bench/run.py

# The sanitizer build is imported from build/asan-py (python -P keeps the tree's own link out of
# the path), so the tree's release link stays as it is.
sanitize:
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRONTEL_SANITIZE=ON -DPython_EXECUTABLE=$$(command -v $(PY)) >/dev/null
	@cmake --build build/asan
	@mkdir -p build/asan-py && ln -sf $$(ls $$PWD/build/asan/brontel*.so | head -n1) build/asan-py/
	export PYTHONPATH=$$PWD/build/asan-py ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libubsan.so)" && \
	$(PY) -P -c "import brontel; print('sanitizer build:', brontel.__file__)" && \
	$(PY) -P -m pytest -q -x tests

clean:
	rm -rf build brontel*.so
