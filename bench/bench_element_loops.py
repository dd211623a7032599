"""Element loops below and just above the pool thresholds: rounding, clip, the comparison
operators, maximum and addition on one thread (1e5) and at the first pooled sizes (1e6)."""
import numpy as np

import brontel as bt

SIZES = (100_000, 1_000_000)


def _pair(n):
    rng = np.random.default_rng(34)
    x = rng.standard_normal(n) * 5.0
    y = rng.standard_normal(n) * 5.0
    y[::3] = x[::3]  # some equal pairs
    return bt.array(x), bt.array(y), x, y


def cases():
    for n in SIZES:
        a, b, x, y = _pair(n)
        yield f"loops floor ({n})", lambda: bt.floor(a), lambda: np.floor(x)
        yield f"loops ceil ({n})", lambda: bt.ceil(a), lambda: np.ceil(x)
        yield f"loops trunc ({n})", lambda: bt.trunc(a), lambda: np.trunc(x)
        yield f"loops rint ({n})", lambda: bt.rint(a), lambda: np.rint(x)
        yield f"loops round(x) ({n})", lambda: bt.round(a, None), lambda: np.round(x)
        yield f"loops round(x, 0) ({n})", lambda: bt.round(a, 0), lambda: np.round(x, 0)
        yield f"loops round(x, 2) ({n})", lambda: bt.round(a, 2), lambda: np.round(x, 2)
        yield f"loops clip(x, -2.0, 8.0) ({n})", lambda: bt.clip(a, -2.0, 8.0), lambda: np.clip(x, -2.0, 8.0)
        yield f"loops a<b ({n})", lambda: a < b, lambda: x < y
        yield f"loops a<=b ({n})", lambda: a <= b, lambda: x <= y
        yield f"loops a==b ({n})", lambda: a == b, lambda: x == y
        yield f"loops a!=b ({n})", lambda: a != b, lambda: x != y
        yield f"loops a>b ({n})", lambda: a > b, lambda: x > y
        yield f"loops a>=b ({n})", lambda: a >= b, lambda: x >= y
        yield f"loops maximum(a, b) ({n})", lambda: bt.maximum(a, b), lambda: np.maximum(x, y)
        yield f"loops a+b ({n})", lambda: a + b, lambda: x + y
    # round stored column-major (the transpose of a row-major matrix) and in a permuted 3-D order,
    # and a small run; NumPy's side reads the same strides.
    a4, _, x4, _ = _pair(10_000)
    yield "loops round(x) (10000)", lambda: bt.round(a4, None), lambda: np.round(x4)
    m = np.random.default_rng(35).standard_normal((1000, 1000)) * 5.0
    bm_t, m_t = bt.array(m).T, m.T
    yield "loops round(x) (1000x1000 F)", lambda: bt.round(bm_t, None), lambda: np.round(m_t)
    c = np.random.default_rng(36).standard_normal((60, 70, 80)) * 5.0
    bc_p, c_p = bt.transpose_axes(bt.array(c), [0, 2, 1]), c.transpose(0, 2, 1)
    yield "loops round(x, 2) (60x80x70 order 021)", lambda: bt.round(bc_p, 2), lambda: np.round(c_p, 2)
