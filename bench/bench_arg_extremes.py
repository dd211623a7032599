"""Whole-array argmax and argmin, on data without NaN and with NaN scattered through it.

NumPy stops at the first NaN, so it is no yardstick for the rows with NaN: their second column is
brontel's own time on the same numbers without NaN, and the ratio is what the NaN cost (the two
arrays lie in different storage, which alone moves the ratio by a few percent either way)."""
import numpy as np

import brontel as bt

SIZES = ((100_000, "1e5"), (1_000_000, "1e6"), (10_000_000, "1e7"))


def lazy_cases():
    for size, label in SIZES:
        for name in ("argmax", "argmin"):
            f, g = getattr(bt, name), getattr(np, name)
            yield f"{name} whole, no nan ({label})", lambda f=f: f(b), lambda g=g: g(n)
            yield f"{name} whole, nan 1/1000 vs no nan ({label})", lambda f=f: f(b_nan), lambda f=f: f(b)
        if (yield "data"):
            rng = np.random.default_rng(37)
            n = rng.standard_normal(size)
            b = bt.array(n)
            with_nan = n.copy()
            with_nan[rng.integers(0, size, size // 1000)] = np.nan
            b_nan = bt.array(with_nan)
