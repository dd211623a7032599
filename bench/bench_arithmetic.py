"""Arithmetic operators: same shapes, numbers on either side, a transposed operand, broadcasting."""
import math

import numpy as np

import brontel as bt

SIZES = (10, 1000, 100_000, 1_000_000, 10_000_000)


def _pair(n):
    """Two operands (the second never zero), as NumPy arrays and as brontel copies of them."""
    x = np.arange(0, n, 1.0) * 0.5 + 0.25
    y = np.arange(0, n, 1.0) * -0.25 - 0.125
    return bt.array(x), bt.array(y), x, y


def _grid(n):
    """A column (m, 1), a row (1, m) and the full (m, m) matrix, m * m close to n."""
    m = max(1, round(math.sqrt(n)))
    col = [[i * 0.5 + 0.25] for i in range(m)]
    row = [[i * -0.25 + 3.0 for i in range(m)]]
    bc, br = bt.array(col), bt.array(row)
    nc, nr = np.array(col), np.array(row)
    return bc, br, bc + br, nc, nr, nc + nr, m


def lazy_cases():
    for n in SIZES:
        m = max(1, round(math.sqrt(n)))
        yield f"a+b ({n})", lambda: a + b, lambda: x + y
        yield f"a*b ({n})", lambda: a * b, lambda: x * y
        yield f"a/b ({n})", lambda: a / b, lambda: x / y
        yield f"a+2.0 ({n})", lambda: a + 2.0, lambda: x + 2.0
        yield f"2.0-a ({n})", lambda: 2.0 - a, lambda: 2.0 - x
        yield f"m+m.T ({m}x{m})", lambda: bm + bt_t, lambda: nm + np_t
        yield f"(N,1)+(1,N) ({m}x{m})", lambda: bc + br, lambda: nc + nr
        if (yield "data"):
            a, b, x, y = _pair(n)
            bc, br, bm, nc, nr, nm, m = _grid(n)
            bt_t, np_t = bm.T, nm.T
