"""Two-operand families on the broadcasting driver, against the NumPy function of the same name on
the same float64 data (NumPy's own bool output for comparisons and logical functions, int32
exponents for ldexp)."""
import numpy as np

import brontel as bt

SIZES = (10, 1000, 100_000, 1_000_000, 10_000_000)
GRIDS = (1_000_000, 10_000_000)


def _pair(n):
    rng = np.random.default_rng(1)
    x = rng.standard_normal(n) * 100
    y = rng.standard_normal(n) * 100
    x[::7] = 0.0  # some false elements for the logical functions
    e = rng.integers(-60, 60, n)
    return x, y, e


def lazy_cases():
    for n in SIZES:
        yield f"greater ({n})", lambda: bt.greater(a, b), lambda: np.greater(x, y)
        yield f"equal ({n})", lambda: bt.equal(a, b), lambda: np.equal(x, y)
        yield f"logical_and ({n})", lambda: bt.logical_and(a, b), lambda: np.logical_and(x, y)
        yield f"maximum ({n})", lambda: bt.maximum(a, b), lambda: np.maximum(x, y)
        yield f"minimum ({n})", lambda: bt.minimum(a, b), lambda: np.minimum(x, y)
        yield f"copysign ({n})", lambda: bt.copysign(a, b), lambda: np.copysign(x, y)
        yield f"ldexp ({n})", lambda: bt.ldexp(a, be), lambda: np.ldexp(x, ne)
        yield f"arctan2 ({n})", lambda: bt.arctan2(a, b), lambda: np.arctan2(x, y)
        if (yield "data"):
            x, y, e = _pair(n)
            a, b = bt.array(x), bt.array(y)
            be, ne = bt.array(e.astype(float)), e.astype(np.int32)
    for n in GRIDS:
        m = round(n ** 0.5)
        yield f"greater (N,1)x(1,N) ({m}x{m})", lambda: bt.greater(bc, br), lambda: np.greater(col, row)
        yield f"maximum (N,1)x(1,N) ({m}x{m})", lambda: bt.maximum(bc, br), lambda: np.maximum(col, row)
        if (yield "data"):
            col, row = np.linspace(-1.0, 1.0, m).reshape(m, 1), np.linspace(1.0, -1.0, m).reshape(1, m)
            bc, br = bt.array(col.tolist()), bt.array(row.tolist())
