"""Shared fixtures and helpers of the test suite."""
import contextlib
import hashlib
import os
import pathlib
import re
import signal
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



def core_file(name):
    """The file `name` of src/core, whichever of its folders holds it."""
    found = sorted((ROOT / "src" / "core").rglob(name))
    assert len(found) == 1, f"src/core holds {len(found)} files named {name}"
    return found[0]

class Interrupted(Exception):
    """What the alarm of `interrupted_after` raises."""


@contextlib.contextmanager
def interrupted_after(seconds):
    """Raises Interrupted from a signal handler `seconds` after entry: a long call that polls for
    signals ends with it. Main thread only; the previous handler is put back."""

    def handler(signum, frame):
        raise Interrupted

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, seconds)
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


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
def thresholds():
    """Sets thresholds for one test and puts the defaults back afterwards: `thresholds(n)` all three,
    `thresholds(expensive=1)` those named."""

    def set_thresholds(n=None, **kw):
        if n is not None:
            kw = {"cheap": n, "medium": n, "expensive": n}
        bt.set_parallel_thresholds(**kw)

    yield set_thresholds
    bt.set_parallel_thresholds(**DEFAULT_THRESHOLDS)


@pytest.fixture
def cheap(thresholds):
    """Sets the cheap threshold for one test and puts the defaults back afterwards."""
    return lambda n: thresholds(cheap=n)


@pytest.fixture
def medium(thresholds):
    """Sets the medium threshold for one test and puts the defaults back afterwards."""
    return lambda n: thresholds(medium=n)


def error_of(call):
    """(class, text, notes) of the exception `call()` raises, None when it returns: the tests
    compare all three."""
    try:
        call()
    except Exception as e:  # noqa: BLE001
        return type(e), str(e), getattr(e, "__notes__", [])
    return None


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


def dependencies(rules):
    """The files named by the make rules a compiler prints for -M: every source and every header
    it read, system headers included."""
    words = re.split(r"(?<!\\)\s+", rules.replace("\\\n", " "))
    return sorted({w.replace("\\ ", " ") for w in words if w and not w.endswith(":")})


def file_digest(path):
    try:
        return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
    except OSError:
        return "missing"


def run_native_check(name, sources, header_dirs=(), timeout=CHILD_TIMEOUT, extra_args=(), run_env=None):
    """Builds tests/native/<name>.cpp with the given project sources into NATIVE_DIR and runs it;
    returns the completed process. The program is kept for the next run while its compiler command
    and the content of every file the compiler read for it (as -M lists them: sources, project
    headers, the interpreter's and the system's headers) are unchanged; a change of any rebuilds
    it, whatever the files' time stamps say (`header_dirs` is not read: the compiler lists the
    headers). Skips when the C++ compiler is missing or no
    python-config of this interpreter is available. `extra_args` go to the compiler after the
    sources (include folders and libraries of a dependency). `run_env`, when given, is the
    program's environment (a program that embeds the interpreter and imports the module under
    test needs the sanitizer runtimes that build was made with)."""
    cxx = os.environ.get("CXX", "g++")
    config, ldflags = embedding_flags()
    src = ROOT / "src"
    sources = [ROOT / "tests" / "native" / f"{name}.cpp", *sources]
    names = {pathlib.Path(p).name for p in sources}
    if "alloc.cpp" in names:  # the storage allocator's mid-size blocks and its fork lock
        sources += [core_file(f) for f in ("mid_blocks.cpp", "fork_locks.cpp") if f not in names]
    NATIVE_DIR.mkdir(parents=True, exist_ok=True)
    exe = NATIVE_DIR / name
    key_file = NATIVE_DIR / f"{name}.key"
    # The sanitizer run preloads its runtimes; the native checks are built without them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    flags = ["-std=c++20", "-O1", "-pthread", "-ffp-contract=off", f"-I{src}", *config]
    # Built under a name of this process's own and renamed into place, so that runs side by side
    # (the CI's groups) never execute or overwrite each other's half-written program.
    partial = NATIVE_DIR / f"{name}.{os.getpid()}.partial"

    def compile_command(out):
        return [cxx, *flags, *map(str, sources), "-o", str(out), *extra_args, *ldflags]

    command_digest = hashlib.sha256("\0".join(compile_command(exe)).encode()).hexdigest()
    try:
        lines = key_file.read_text().splitlines()
    except OSError:
        lines = []
    fresh = (exe.exists() and lines[:1] == [command_digest]
             and all(file_digest(path) == digest for digest, path in (ln.split(" ", 1) for ln in lines[1:])))
    if not fresh:
        key_file.unlink(missing_ok=True)
        try:
            deps = subprocess.run([cxx, *flags, "-M", *map(str, sources), *extra_args],
                                  capture_output=True, text=True, env=env)
        except FileNotFoundError:
            pytest.skip(f"no C++ compiler ({cxx})")
        assert deps.returncode == 0, deps.stderr
        # Read before compiling: a file changed meanwhile makes the key stale, not the program.
        key = [command_digest, *(f"{file_digest(path)} {path}" for path in dependencies(deps.stdout))]
        r = subprocess.run(compile_command(partial), capture_output=True, text=True, env=env)
        assert r.returncode == 0, r.stderr
        os.replace(partial, exe)
        partial.write_text("".join(f"{line}\n" for line in key))
        os.replace(partial, key_file)
    return subprocess.run([str(exe)], capture_output=True, text=True, env=env if run_env is None else run_env,
                          timeout=timeout)


def pool_sources():
    """The pool's translation units without its Python-facing ones, the stop flag it stands on and
    the list of locks its fork handlers run."""
    return [*(p for p in (ROOT / "src" / "threadpool").glob("*.cpp") if p.name not in ("context.cpp", "pool_functions.cpp")),
            core_file("stop.cpp"), core_file("fork_locks.cpp")]


class Idx:
    """An integer-like argument whose __index__ first runs `effect` (when given)."""

    def __init__(self, v, effect=None):
        self.v, self.effect = v, effect

    def __index__(self):
        if self.effect:
            self.effect()
        return self.v
