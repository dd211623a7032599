"""Comparison operators and truth tests: numbers and arrays, a transposed operand, broadcasting."""
import math

import numpy as np

import brontel as bt

SIZES = (10, 1000, 100_000, 1_000_000, 10_000_000)


def _pair(n):
    rng = np.random.default_rng(n)
    x = rng.random(n)
    y = rng.random(n)
    y[::3] = x[::3]  # some equal pairs
    return bt.array(x), bt.array(y), x, y


def lazy_cases():
    for n in SIZES:
        yield f"a<0.5 ({n})", lambda: a < 0.5, lambda: x < 0.5
        yield f"a==b ({n})", lambda: a == b, lambda: x == y
        yield f"a>=b ({n})", lambda: a >= b, lambda: x >= y
        if n in (1000, 1_000_000):
            m = math.isqrt(n)
            yield f"m<m.T ({m}x{m})", lambda: bm < bmt, lambda: nm < nmt
            yield f"(N,1)<(1,N) ({m}x{m})", lambda: bc < br, lambda: nc < nr
        if (yield "data"):
            a, b, x, y = _pair(n)
            if n in (1000, 1_000_000):
                bm, nm = bt.array(x[: m * m].reshape(m, m)), x[: m * m].reshape(m, m)
                bmt, nmt = bm.T, nm.T
                bc, br = bt.array(x[:m].reshape(m, 1)), bt.array(y[:m].reshape(1, m))
                nc, nr = x[:m].reshape(m, 1), y[:m].reshape(1, m)
    n = 1_000_000
    yield f"isnan ({n})", lambda: bt.isnan(a), lambda: np.isnan(x)
    yield f"all, no early exit ({n})", lambda: bt.all(ones_b), lambda: np.all(ones_n)
    yield f"any, no early exit ({n})", lambda: bt.any(zeros_b), lambda: np.any(zeros_n)
    yield f"allclose ({n})", lambda: bt.allclose(a, a, 1e-5, 1e-8), lambda: np.allclose(x, x, 1e-5, 1e-8)
    yield f"array_equal ({n})", lambda: bt.array_equal(a, a), lambda: np.array_equal(x, x)
    if (yield "data"):
        a, b, x, y = _pair(n)
        ones_b, ones_n = bt.ones((n,)), np.ones(n)
        zeros_b, zeros_n = bt.zeros((n,)), np.zeros(n)
