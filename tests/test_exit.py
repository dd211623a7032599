"""Interpreter exit while computations run with the interpreter lock released.

Every road that releases the lock must let the process end normally: a thread that asks for the
lock back during finalisation is ended (3.11) or parked (3.12 on), and neither may abort the
process. The roads are read from the source: each row of the registration table marked Released,
each method bound with the lock released and each file that releases the lock itself (DIRECT).
Each road's statement runs once, then in a loop in four daemon threads while the main thread
ends; `a` is an array of `n` elements. RELEASED repeats the roads whose work differs most (the
pool's drivers, FFT, OpenBLAS, the sorts, the random fills) many times over.

An exit that starts inside a call (OpenBLAS ends the process when it cannot map a work buffer)
must end the process too, not wait for that call to return.
"""
import concurrent.futures
import os
import re
import subprocess
import textwrap

import pytest

from conftest import ROOT, run_python

RUNS = 30  # of each statement of RELEASED
RUNS_PER_ROAD = 3  # of every other road
SRC = ROOT / "src"

RELEASED = [
    # (statement, n)
    ("a + a", 10**6),
    ("a - 2.0", 10**6),
    ("a * a", 10**3),
    ("2.0 / a", 10**6),
    ("a ** a", 10**5),
    ("a ** 2.5", 10**3),
    ("a < 0.5", 10**6),
    ("a == a", 10**3),
    ("bt.py_fft_ndarray(a)", 10**5),
    ("bt.py_irfft_ndarray(a, None)", 10**4),
    ("bt.sin(a)", 10**5),
    ("bt.interp(a, a, a)", 10**5),
    ("bt.convolve(a, a)", 10**3),
    ("bt.random.rand(n)", 10**6),
    ("bt.random.Generator(1).normal(size=n)", 10**6),
    ("bt.linalg.matmul(bt.ones((200, 200)), bt.ones((200, 200)))", 1),  # OpenBLAS's threads at work
    ("bt.sort(a)", 10**6),
    ("a.reshape((1000, 100)).argsort(0)", 10**5),
]

# The files that release the lock themselves around part of their work, each with a statement
# that reaches that part.
DIRECT = {
    "binary/operators.cpp": ("a + a", 10**6),
    "binary/compare_operator.cpp": ("a < 0.5", 10**6),
    "binary/power_operator.cpp": ("a ** a", 10**5),
    "statistics/cumulative.cpp": ("a.reshape((1000, 100)).cumsum(0)", 10**5),
    "random/fill.h": ("bt.random.rand(n)", 10**6),
    "io/io.h": ("bt.savez_npz('/dev/null', [a, a * 1j], ['a', 'b']); bt.save_text('/dev/null', a * 1j)", 10**5),
}
# Registered functions whose parameters are not all arrays of n elements, or whose call on
# 10**5 elements would take long.
CALLS = {
    "py_irfft_ndarray": ("bt.py_irfft_ndarray(a, None)", 10**4),
    "convolve": ("bt.convolve(a, a)", 10**3),
    "correlate": ("bt.correlate(a, a)", 10**3),
}


def released_roads():
    """(statement, n) for every registered function and method that runs with the lock released,
    and every file of DIRECT."""
    roads, prefix = [], ""
    for line in (SRC / "module" / "registry.def").read_text(encoding="utf-8").splitlines():
        if m := re.match(r"BR_SUBMODULE\((\w+)\)", line):
            prefix = m[1] + "."
        elif line.startswith("BR_END_SUBMODULE"):
            prefix = ""
        elif m := re.match(r'BR_(?:FN|NOARGS)\((\w+), "(\w+)\(([^)]*)\)", [\w:]+, Released,', line):
            ident, name, params = m.groups()
            required = [p for p in params.split(", ") if p and "=" not in p and not p.startswith("*")]
            roads.append(CALLS.get(ident, (f"bt.{prefix}{name}({', '.join('a' for _ in required)})", 10**5)))
    methods = (SRC / "ndarray" / "ndarray_type.cpp").read_text(encoding="utf-8")
    roads += [(f"a.{name}()", 10**5) for name in re.findall(r"&spec_(\w+), Gil::Released>", methods)]
    repeated = {s for s, _ in RELEASED}
    return sorted(dict(r for r in roads + list(DIRECT.values()) if r[0] not in repeated).items())


PROGRAM = """
import threading, time
import brontel as bt
n = {n}
a = bt.ones(n)
{statement}
def loop():
    while True:
        {statement}
for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.2)
"""


def run_once(program):
    try:
        # A hang shows as a timeout: two minutes is far beyond a normal run, even on a loaded machine.
        r = run_python(program, env=dict(os.environ, KALVANI_NUM_THREADS="2"), timeout=120)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    return r.returncode, r.stderr[-400:]


def exits_cleanly(statement, n, runs):
    program = textwrap.dedent(PROGRAM).format(statement=statement, n=n)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as ex:
        outcomes = list(ex.map(run_once, [program] * runs))
    failed = [o for o in outcomes if o[0] != 0]
    assert not failed, f"{len(failed)} of {runs} runs failed; first: {failed[0]}"


# Under AddressSanitizer the runtime's own thread bookkeeping takes part in ending threads at exit,
# and about one subprocess in a thousand dies inside it; the release build is what users run.
under_sanitizer = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                     reason="exit of unwound threads under the sanitizer runtime")


@under_sanitizer
@pytest.mark.parametrize("statement, n", RELEASED, ids=[s for s, _ in RELEASED])
def test_exit_while_threads_compute_without_the_lock(statement, n):
    exits_cleanly(statement, n, RUNS)


@under_sanitizer
@pytest.mark.parametrize("statement, n", released_roads(), ids=[s for s, _ in released_roads()])
def test_exit_while_every_other_road_computes(statement, n):
    exits_cleanly(statement, n, RUNS_PER_ROAD)


def test_every_file_that_releases_the_lock_is_listed():
    files = {p.relative_to(SRC).as_posix() for p in SRC.rglob("*.[ch]*")
             if re.search(r"without_gil\(|PyEval_SaveThread\(", p.read_text(encoding="utf-8"))}
    files -= {"core/binding/binding.h", "core/binding/binding.cpp"}
    assert files == set(DIRECT)


LIMITED = """
import resource
import brontel as bt
{setup}
pages = int(open("/proc/self/statm").read().split()[0])
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + ({room_mib} << 20), hard))
try:
    {call}
    print("returned")
except MemoryError as e:
    print("MemoryError:", e)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator ends the process when malloc fails")
@pytest.mark.parametrize("setup, call, room_mib, returncode, out", [
    # OpenBLAS cannot map the work buffer of a first product: refused before the call.
    ("a = bt.ones((1500, 1500))", "bt.linalg.matmul(a, a)", 40, 0,
     "MemoryError: Unable to allocate working memory of 34603008 bytes for OpenBLAS's work buffer"),
    # The buffer of an earlier product is reused: the same limit refuses nothing.
    ("a = bt.ones((1500, 1500)); bt.linalg.matmul(a, a)", "bt.linalg.matmul(a, a)", 24, 0, "returned"),
    # A matrix-vector product that cannot get its buffer (OpenBLAS would end the process from
    # inside the call, as under NumPy): refused before the call too.
    ("a = bt.ones((3000, 3000)); x = bt.ones(3000)", "bt.linalg.matmul(a, x)", 16, 0,
     "MemoryError: Unable to allocate working memory of 34603008 bytes for OpenBLAS's work buffer"),
], ids=["first product", "buffer reused", "matrix-vector product"])
def test_library_out_of_address_space(setup, call, room_mib, returncode, out):
    code = textwrap.dedent(LIMITED).format(setup=setup, call=call, room_mib=room_mib)
    r = run_python(code, timeout=120)
    assert (r.returncode, r.stdout.strip()) == (returncode, out), r.stderr[-400:]
