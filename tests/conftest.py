"""Shared fixtures and helpers of the test suite."""
import os
import pathlib
import subprocess
import sys

import pytest

import brontel as bt

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_THRESHOLDS = {"cheap": 262144, "medium": 49152, "expensive": 32768}
# The folder of the module this process imported: a child interpreter started by a test imports
# the same build (the sanitizer build, an installed wheel or the tree's link), never another one.
BUILD_DIR = os.path.dirname(os.path.abspath(bt.__file__))
# A generous limit for child interpreters: it only stops a hang, and a loaded machine or the
# sanitizer build may be many times slower than a quiet one.
CHILD_TIMEOUT = 600


def child_env(env=None, **extra):
    """The environment of a child interpreter (`env`, default this process's, plus `extra`) with
    the folder of the module under test first on PYTHONPATH."""
    e = dict(os.environ if env is None else env, **extra)
    e["PYTHONPATH"] = os.pathsep.join(p for p in (BUILD_DIR, e.get("PYTHONPATH", "")) if p)
    return e


def run_python(code, env=None, timeout=CHILD_TIMEOUT, prefix=(), **kwargs):
    """Runs `code` in a fresh interpreter that imports the module under test (-P keeps the working
    directory, which may hold another build, off the path); returns the completed process."""
    return subprocess.run([*prefix, sys.executable, "-P", "-c", code], capture_output=True, text=True,
                          env=child_env(env), timeout=timeout, **kwargs)


@pytest.fixture
def cheap():
    """Sets the cheap threshold for one test and puts the defaults back afterwards."""

    def set_cheap(n):
        bt.set_parallel_thresholds(cheap=n)

    yield set_cheap
    bt.set_parallel_thresholds(**DEFAULT_THRESHOLDS)


def run_native_check(name, sources, header_dirs, timeout=CHILD_TIMEOUT, extra_args=(), run_env=None):
    """Builds tests/native/<name>.cpp with the given project sources (once, rebuilt when a source or
    header is newer) into build/native and runs it; returns the completed process. Skips when no
    C++ toolchain or python3-config is available. `extra_args` go to the compiler after the sources
    (include folders and libraries of a dependency). `run_env`, when given, is the program's
    environment (a program that embeds the interpreter and imports the module under test needs the
    sanitizer runtimes that build was made with)."""
    cxx = os.environ.get("CXX", "g++")
    tool = pathlib.Path(sys.executable).with_name(pathlib.Path(sys.executable).name + "-config")
    tool = str(tool) if tool.exists() else "python3-config"
    try:
        config = subprocess.run([tool, "--includes"], capture_output=True, text=True)
        ldflags = subprocess.run([tool, "--embed", "--ldflags"], capture_output=True, text=True)
    except OSError:
        pytest.skip("python3-config not available")
    if config.returncode != 0 or ldflags.returncode != 0:
        pytest.skip("python3-config not available")
    src = ROOT / "src"
    sources = [ROOT / "tests" / "native" / f"{name}.cpp", *sources]
    names = {pathlib.Path(p).name for p in sources}
    if "alloc.cpp" in names:  # the storage allocator's mid-size blocks and its fork lock
        sources += [src / "core" / f for f in ("mid_blocks.cpp", "fork_locks.cpp") if f not in names]
    headers = [*(ROOT / "tests" / "native").glob("*.h"), *(h for d in header_dirs for h in (src / d).glob("*.h"))]
    out_dir = ROOT / "build" / "native"
    out_dir.mkdir(parents=True, exist_ok=True)
    exe = out_dir / name
    # The sanitizer run preloads its runtimes; the native checks are built without them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    if not exe.exists() or exe.stat().st_mtime < max(p.stat().st_mtime for p in sources + headers):
        cmd = [cxx, "-std=c++20", "-O1", "-pthread", "-ffp-contract=off", f"-I{src}", *config.stdout.split(),
               *map(str, sources), "-o", str(exe), *extra_args, *ldflags.stdout.split()]
        r = subprocess.run(cmd, capture_output=True, text=True, env=env)
        if r.returncode != 0 and "not found" in r.stderr:
            pytest.skip("no C++ compiler")
        assert r.returncode == 0, r.stderr
    return subprocess.run([str(exe)], capture_output=True, text=True, env=env if run_env is None else run_env,
                          timeout=timeout)


def pool_sources():
    """The pool's translation units without its Python-facing ones, and the list of locks its fork
    handlers run."""
    return [*(p for p in (ROOT / "src" / "threadpool").glob("*.cpp") if p.name not in ("context.cpp", "functions.cpp")),
            ROOT / "src" / "core" / "fork_locks.cpp"]


class Idx:
    """An integer-like argument whose __index__ first runs `effect` (when given)."""

    def __init__(self, v, effect=None):
        self.v, self.effect = v, effect

    def __index__(self):
        if self.effect:
            self.effect()
        return self.v
