"""Interpreter exit while daemon threads compute with the interpreter lock released.

Every road that releases the lock must let the process end normally: a thread that asks for the
lock back during finalisation is ended (3.11) or parked (3.12 on), and neither may abort the
process. Each line of RELEASED is a statement run in a loop by four daemon threads while the main
thread ends; `a` is an array of `n` elements. A family that releases the lock adds one line.
"""
import concurrent.futures
import os
import subprocess
import textwrap

import pytest

from conftest import run_python

RUNS = 30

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

PROGRAM = """
import threading, time
import brontel as bt
a = bt.ones({n})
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


# Under AddressSanitizer the runtime's own thread bookkeeping takes part in ending threads at exit,
# and about one subprocess in a thousand dies inside it; the release build is what users run.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="exit of unwound threads under the sanitizer runtime")
@pytest.mark.parametrize("statement, n", RELEASED, ids=[s for s, _ in RELEASED])
def test_exit_while_threads_compute_without_the_lock(statement, n):
    program = textwrap.dedent(PROGRAM).format(statement=statement, n=n)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as ex:
        outcomes = list(ex.map(run_once, [program] * RUNS))
    failed = [o for o in outcomes if o[0] != 0]
    assert not failed, f"{len(failed)} of {RUNS} runs failed; first: {failed[0]}"
