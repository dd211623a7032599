"""unique and unique_full of values with many repeats, intersect1d, and digitize against sorted edges."""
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
    for size, label in SIZES[1:3]:
        n = np.random.default_rng(33).integers(0, size // 4, size).astype(float)
        b = bt.array(n)
        yield f"unique_full n/4 distinct ({label})", lambda: bt.unique_full(b), lambda: np.unique(n)
        yield (f"unique_full counts n/4 distinct ({label})", lambda: bt.unique_full(b, return_counts=True),
               lambda: np.unique(n, return_counts=True))
    rng = np.random.default_rng(34)
    x = rng.standard_normal(100)
    xb = bt.array(x)
    for size, label in ((10_000, "1e4"), (1_000_000, "1e6")):
        edges = np.sort(rng.standard_normal(size))
        eb = bt.array(edges)
        yield (f"digitize 100 in {label} sorted edges", lambda eb=eb: bt.digitize(xb, eb),
               lambda edges=edges: np.digitize(x, edges))
