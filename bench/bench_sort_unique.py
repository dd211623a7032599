"""unique of values with many repeats and intersect1d, at the sizes of the one-dimensional sort."""
import numpy as np

import brontel as bt

SIZES = ((1_000, "1e3"), (100_000, "1e5"), (1_000_000, "1e6"), (10_000_000, "1e7"))


def cases():
    for size, label in SIZES:
        rng = np.random.default_rng(31)
        n = rng.integers(0, max(1, size // 4), size).astype(float)
        b = bt.array(n)
        yield f"unique n/4 distinct ({label})", lambda: bt.unique(b), lambda: np.unique(n)
    for size, label in SIZES:
        rng = np.random.default_rng(32)
        n1 = rng.integers(0, size, size).astype(float)
        n2 = rng.integers(0, size, size).astype(float)
        b1, b2 = bt.array(n1), bt.array(n2)
        yield f"intersect1d ({label})", lambda: bt.intersect1d(b1, b2), lambda: np.intersect1d(n1, n2)
