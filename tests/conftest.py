"""Shared fixtures and helpers of the test suite."""
import os
import pathlib
import subprocess
import sys
import sysconfig
import zlib

import pytest

import brontel as bt

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_THRESHOLDS = {"cheap": 262144, "medium": 49152, "expensive": 32768}
# The folder of the module this process imported: a child interpreter started by a test imports
# the same build (the sanitizer build, an installed wheel or the tree's link), never another one.
BUILD_DIR = os.path.dirname(os.path.abspath(bt.__file__))
# The native check programs of this interpreter: each Python installation (its version and its
# place) builds them apart, so runs under two interpreters never run each other's programs.
NATIVE_DIR = ROOT / "build" / "native" / f"{sys.implementation.cache_tag}-{zlib.crc32(sys.base_prefix.encode()):08x}"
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


def embedding_flags():
    """The compiler and linker flags that embed this interpreter, from the python-config of its own
    installation (a virtual environment has none, and the first python3-config on PATH may belong to
    another version, whose embedded interpreter could not import the module under test). Skips when
    that installation has none."""
    version = sysconfig.get_config_var("VERSION") or f"{sys.version_info[0]}.{sys.version_info[1]}"
    abiflags = sysconfig.get_config_var("ABIFLAGS") or ""
    names = [f"python{version}{abiflags}-config", f"python{version}-config", "python3-config"]
    folders = [sysconfig.get_config_var("BINDIR"), os.path.dirname(os.path.realpath(sys._base_executable))]
    includes = sysconfig.get_paths()["include"]
    for tool in (os.path.join(d, n) for d in folders if d for n in names):
        if not os.access(tool, os.X_OK):
            continue
        config = subprocess.run([tool, "--includes"], capture_output=True, text=True)
        ldflags = subprocess.run([tool, "--embed", "--ldflags"], capture_output=True, text=True)
        if config.returncode == 0 and ldflags.returncode == 0 and f"-I{includes}" in config.stdout.split():
            return config.stdout.split(), ldflags.stdout.split()
    pytest.skip(f"no python-config of this interpreter ({sys.version.split()[0]} at {sys.base_prefix})")


def run_native_check(name, sources, header_dirs, timeout=CHILD_TIMEOUT, extra_args=(), run_env=None):
    """Builds tests/native/<name>.cpp with the given project sources (once, rebuilt when a source or
    header is newer) into NATIVE_DIR and runs it; returns the completed process. Skips when no
    C++ toolchain or no python-config of this interpreter is available. `extra_args` go to the compiler after the sources
    (include folders and libraries of a dependency). `run_env`, when given, is the program's
    environment (a program that embeds the interpreter and imports the module under test needs the
    sanitizer runtimes that build was made with)."""
    cxx = os.environ.get("CXX", "g++")
    config, ldflags = embedding_flags()
    src = ROOT / "src"
    sources = [ROOT / "tests" / "native" / f"{name}.cpp", *sources]
    names = {pathlib.Path(p).name for p in sources}
    if "alloc.cpp" in names:  # the storage allocator's mid-size blocks and its fork lock
        sources += [src / "core" / f for f in ("mid_blocks.cpp", "fork_locks.cpp") if f not in names]
    headers = [*(ROOT / "tests" / "native").glob("*.h"), *(h for d in header_dirs for h in (src / d).glob("*.h"))]
    NATIVE_DIR.mkdir(parents=True, exist_ok=True)
    exe = NATIVE_DIR / name
    # The sanitizer run preloads its runtimes; the native checks are built without them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    if not exe.exists() or exe.stat().st_mtime < max(p.stat().st_mtime for p in sources + headers):
        cmd = [cxx, "-std=c++20", "-O1", "-pthread", "-ffp-contract=off", f"-I{src}", *config,
               *map(str, sources), "-o", str(exe), *extra_args, *ldflags]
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
