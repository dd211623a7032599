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
        yield f"loops clip(x, -2.0, 8.0) ({n})", lambda: bt.clip(a, -2.0, 8.0), lambda: np.clip(x, -2.0, 8.0)
        yield f"loops a<b ({n})", lambda: a < b, lambda: x < y
        yield f"loops a<=b ({n})", lambda: a <= b, lambda: x <= y
        yield f"loops a==b ({n})", lambda: a == b, lambda: x == y
        yield f"loops a!=b ({n})", lambda: a != b, lambda: x != y
        yield f"loops a>b ({n})", lambda: a > b, lambda: x > y
        yield f"loops a>=b ({n})", lambda: a >= b, lambda: x >= y
        yield f"loops maximum(a, b) ({n})", lambda: bt.maximum(a, b), lambda: np.maximum(x, y)
        yield f"loops a+b ({n})", lambda: a + b, lambda: x + y
