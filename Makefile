# Every target sets up its own virtual environment with python3.9; nothing needs installing by hand.
PY39     := $(shell tools/python39)
VENV     ?= .venv
SAN_VENV ?= .venv-sanitize
BENCH_VENV ?= .venv-bench
PIP_FLAGS := --disable-pip-version-check -q
# Test-only packages, kept apart so that an environment made before they were needed gains them.
TEST_PKGS := "hypothesis==6.141.1"

.PHONY: install demo test test-sanitize bench clean

$(VENV)/.ready:
	$(PY39) -m venv $(VENV)
	$(VENV)/bin/pip install $(PIP_FLAGS) "scikit-build-core>=0.10" pytest numpy
	touch $@

%/.test-deps: %/.ready
	$*/bin/pip install $(PIP_FLAGS) $(TEST_PKGS)
	touch $@

# (Re)builds the extension into the environment; cheap when nothing changed.
install: $(VENV)/.ready $(VENV)/.test-deps
	$(VENV)/bin/pip install $(PIP_FLAGS) --no-build-isolation --no-deps .

demo: install
	$(VENV)/bin/python examples/demo.py

test: install
	$(VENV)/bin/python -m pytest $(PYTEST_ARGS)

# The same suite against a build instrumented with AddressSanitizer and UndefinedBehaviorSanitizer.
# The interpreter itself is not instrumented, so the ASan runtime is preloaded and leak reports
# at interpreter exit (objects the interpreter never frees) are switched off. PYTHONMALLOC=malloc
# sends every Python object through malloc, so ASan sees overruns of our objects too.
# ZELKOR_TEST_PROFILE=sanitize gives the randomised and repeated checks a smaller budget.
$(SAN_VENV)/.ready:
	$(PY39) -m venv $(SAN_VENV)
	$(SAN_VENV)/bin/pip install $(PIP_FLAGS) "scikit-build-core>=0.10" pytest numpy
	touch $@

test-sanitize: $(SAN_VENV)/.ready $(SAN_VENV)/.test-deps
	ZELKOR_SANITIZE=ON $(SAN_VENV)/bin/pip install $(PIP_FLAGS) --no-build-isolation --no-deps \
	    --config-settings=build-dir=build/sanitize .
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ZELKOR_TEST_PROFILE=sanitize $(SAN_VENV)/bin/python -m pytest -p no:cacheprovider $(PYTEST_ARGS)

$(BENCH_VENV)/.ready:
	$(PY39) -m venv $(BENCH_VENV)
	$(BENCH_VENV)/bin/pip install $(PIP_FLAGS) "scikit-build-core>=0.10" numpy PyGLM pygame-ce
	touch $@

bench: $(BENCH_VENV)/.ready
	$(BENCH_VENV)/bin/pip install $(PIP_FLAGS) --no-build-isolation --no-deps .
	$(BENCH_VENV)/bin/python bench/run.py $(BENCH_ARGS)

clean:
	rm -rf build $(VENV) $(SAN_VENV) $(BENCH_VENV)
