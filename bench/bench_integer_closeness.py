"""Integer, NaN-ignoring and closeness functions against the NumPy function of the same name on the
same float64 data (gcd and lcm: NumPy on int64 copies of the same integer values, converted outside
the timed call)."""
import numpy as np

import brontel as bt

SIZES = (1000, 100_000, 1_000_000, 10_000_000)
INTEGER_SIZES = (1000, 1_000_000)


def lazy_cases():
    for n in SIZES:
        yield f"hypot ({n})", lambda: bt.hypot(a, b), lambda: np.hypot(x, y)
        yield f"nextafter ({n})", lambda: bt.nextafter(a, b), lambda: np.nextafter(x, y)
        yield f"isclose ({n})", lambda: bt.isclose(a, b), lambda: np.isclose(x, y)
        yield f"fmax ({n})", lambda: bt.fmax(a, b), lambda: np.fmax(x, y)
        if (yield "data"):
            rng = np.random.default_rng(2)
            x = rng.standard_normal(n) * 100
            y = x + rng.standard_normal(n) * 1e-3
            a, b = bt.array(x), bt.array(y)
    for n in INTEGER_SIZES:
        yield f"gcd ({n})", lambda: bt.gcd(a, b), lambda: np.gcd(i, j)
        yield f"lcm ({n})", lambda: bt.lcm(a, b), lambda: np.lcm(i, j)
        if (yield "data"):
            rng = np.random.default_rng(3)
            i, j = rng.integers(1, 1 << 40, n), rng.integers(1, 1 << 20, n)
            a, b = bt.array(i.astype(float)), bt.array(j.astype(float))
