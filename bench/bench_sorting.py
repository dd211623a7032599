"""Sorting, partitioning, binary search, unique values and set operations."""
import numpy as np

import brontel as bt


def _data(shape, seed=22):
    x = np.random.default_rng(seed).random(shape)
    return bt.array(x), x


def _normal(shape, seed=22):
    x = np.random.default_rng(seed).standard_normal(shape)
    return bt.array(x), x


def _one_thread(f, *args):
    # Ten calls in one context: entering it rebuilds the pool (about 0.1 ms).
    with bt.parallel_context(1):
        for _ in range(10):
            f(*args)


def _ten(f, *args):
    for _ in range(10):
        f(*args)


def lazy_cases():
    for size, label in ((1_000, "1e3"), (100_000, "1e5"), (1_000_000, "1e6"), (10_000_000, "1e7")):
        yield f"sort ({label})", lambda: bt.sort(b), lambda: np.sort(n)
        yield f"argsort ({label})", lambda: bt.argsort(b), lambda: np.argsort(n)
        if (yield "data"):
            b, n = _data((size,))
    # Lanes of a table: the rows or the columns of the same million standard normal values, on
    # the pool and on one thread.
    for shape in ((100_000, 10), (10_000, 100), (1000, 1000), (100, 10_000), (10, 100_000)):
        label = "x".join(str(d) for d in shape)
        for axis in (1, 0):
            yield f"sort axis={axis} ({label})", lambda axis=axis: bt.sort(b, axis), lambda axis=axis: np.sort(n, axis)
            yield (f"sort axis={axis} ({label}), one thread, x10", lambda axis=axis: _one_thread(bt.sort, b, axis),
                   lambda axis=axis: _ten(np.sort, n, axis))
            yield (f"argsort axis={axis} ({label})", lambda axis=axis: bt.argsort(b, axis),
                   lambda axis=axis: np.argsort(n, axis))
        if (yield "data"):
            b, n = _normal(shape)
    yield "partition kth=[500000] (1e6)", lambda: bt.partition(b, [500_000]), lambda: np.partition(n, 500_000)
    yield "searchsorted one value (1e6)", lambda: bt.searchsorted(sb, 0.5), lambda: np.searchsorted(sn, 0.5)
    yield "searchsorted_axis 1e6 in 1e6", lambda: bt.searchsorted_axis(sb, qb), lambda: np.searchsorted(sn, qn)
    yield "unique (1e6)", lambda: bt.unique(b), lambda: np.unique(n)
    yield ("unique_all_rs (1e6)", lambda: bt.unique_all_rs(b),
           lambda: np.unique(n, return_index=True, return_inverse=True, return_counts=True))
    yield "intersect1d (1e6)", lambda: bt.intersect1d(ib, jb), lambda: np.intersect1d(inn, jn)
    yield "union1d (1e6)", lambda: bt.union1d(ib, jb), lambda: np.union1d(inn, jn)
    yield "isin (1e6 in 1e6)", lambda: bt.isin(ib, jb), lambda: np.isin(inn, jn)
    if (yield "data"):
        b, n = _data((1_000_000,))
        sb, sn = bt.sort(b), np.sort(n)
        qb, qn = _data((1_000_000,), seed=23)
        ib, inn = bt.array(np.round(n * 1e6)), np.round(n * 1e6)
        jb, jn = bt.array(np.round(qn * 1e6)), np.round(qn * 1e6)
