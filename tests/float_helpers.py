"""Helpers shared by the tests: bit-exact comparison of float arrays (NaN as one value, or exact),
snapshots of results, arrays in reversed storage order, and whether a call released the interpreter
lock."""
import math
import struct
import sys
import threading
import time

import numpy as np

import brontel as bt


def bits(values):
    """Bit patterns of a nested list of floats (so that -0.0 counts)."""
    if isinstance(values, list):
        return b"".join(bits(v) for v in values)
    # The sign of a NaN made by arithmetic is the processor's; any NaN counts as one.
    return struct.pack("<d", math.nan if values != values else values)


def assert_bits(ours, expected):
    expected = np.asarray(expected, dtype=float)
    assert ours.shape == expected.shape
    assert bits(ours.tolist()) == bits(expected.tolist()), (ours.tolist(), expected.tolist())


def exact_bits(values):
    """Bit patterns of a nested list of floats, NaN signs and payloads included."""
    if isinstance(values, list):
        return b"".join(exact_bits(v) for v in values)
    return struct.pack("<d", values)


def assert_exact_bits(ours, expected):
    expected = np.asarray(expected, dtype=float)
    assert ours.shape == expected.shape
    assert exact_bits(ours.tolist()) == exact_bits(expected.tolist()), (ours.tolist(), expected.tolist())


def strides_of(a):
    """Element strides of the exported storage (the real part's), or None when there is no export."""
    try:
        m = memoryview(a)
    except TypeError:
        return None
    return tuple(s // 8 for s in m.strides)


def snapshot(a):
    """Everything observable of a result: shape, dtype, exact bits of each part, memory order."""
    parts = [a.real.tolist(), a.imag.tolist()] if a.is_complex else [a.tolist()]
    return a.shape, a.dtype, [exact_bits(p) for p in parts], strides_of(a)


def insertion_sorted(v):
    """Straight insertion with plain <, as the small sorts do (NaN stays where < leaves it)."""
    w = list(v)
    for i in range(1, len(w)):
        x, j = w[i], i
        while j > 0 and x < w[j - 1]:
            w[j] = w[j - 1]
            j -= 1
        w[j] = x
    return w


def arr(vals):
    vals = np.asarray(vals, dtype=float)
    return bt.array(vals.tolist()) if vals.size else bt.zeros(vals.shape)


def transposed(vals):
    """An array holding `vals` whose storage runs in the reversed axis order."""
    vals = np.asarray(vals, dtype=float)
    if vals.size == 0:
        return bt.zeros(vals.shape[::-1]).T
    return bt.array(np.ascontiguousarray(vals.T).tolist()).T


def other_thread_ran_during(call, queue_wait=0.01, waiter_delay=0.0):
    """Whether a waiting Python thread got to run while `call` computed. With a long switch
    interval the calling thread gives the lock away only when the computation releases it; a
    busy wait of `queue_wait` seconds first lets the other thread wake up and queue for the lock.
    The interval is raised before the other thread starts: a thread that asked for the lock under
    the short interval (one descheduled on its way to its wait, on a loaded machine) would take it
    by force once that interval ran out, before the call or during it. Only a turn during the call
    counts. `waiter_delay`: seconds the other thread spends before it waits, as a slow start does."""
    go, state = threading.Event(), {"calling": False, "done": False, "seen": None}

    def waiter():
        until = time.perf_counter() + waiter_delay
        while time.perf_counter() < until:
            pass
        go.wait()
        state["seen"] = state["calling"] and not state["done"]

    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        t = threading.Thread(target=waiter)
        t.start()
        go.set()
        until = time.perf_counter() + queue_wait
        while time.perf_counter() < until:
            pass
        state["calling"] = True
        call()
        state["done"] = True
    finally:
        sys.setswitchinterval(old)
    t.join()
    return state["seen"]


def lock_released_by(call, budget=120.0):
    """Whether `call` releases the interpreter lock. One attempt can miss on a loaded machine (the
    waiting thread is not scheduled before the call ends), so attempts repeat, each giving the
    waiter longer to queue for the lock, until one sees it or `budget` seconds have passed."""
    deadline = time.monotonic() + budget
    queue_wait = 0.01
    while not other_thread_ran_during(call, queue_wait):
        if time.monotonic() > deadline:
            return False
        queue_wait = min(2 * queue_wait, 0.25)
    return True


def lock_held_by(call):
    """Whether `call` keeps the interpreter lock: a thread that holds it never lets the waiting one
    in, whatever the machine's load, so a few attempts settle it."""
    return not any(other_thread_ran_during(call) for _ in range(3))
