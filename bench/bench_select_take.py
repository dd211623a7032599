"""Selection and gathers over a range of sizes: partition around the middle, the flat index of the
largest and smallest element, and the flat take with random indices."""
import numpy as np

import brontel as bt

SIZES = ((1_000, "1e3"), (100_000, "1e5"), (1_000_000, "1e6"), (10_000_000, "1e7"))


def cases():
    for size, label in SIZES:
        rng = np.random.default_rng(31)
        n = rng.random(size)
        b = bt.array(n)
        k = size // 2
        yield f"partition kth=[n//2] ({label})", lambda: bt.partition(b, [k]), lambda: np.partition(n, k)
        yield f"argmax whole ({label})", lambda: bt.argmax(b), lambda: np.argmax(n)
        yield f"argmin whole ({label})", lambda: bt.argmin(b), lambda: np.argmin(n)
        idx = rng.integers(0, size, size)
        bidx = bt.array(idx.astype(float))
        yield f"take flat random ({label})", lambda: b.take(bidx, None), lambda: np.take(n, idx)
