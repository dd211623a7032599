"""Reductions: sum, mean, max, min, argmax_axis, var, std, prod, cumsum, nansum and cov."""
import numpy as np

import brontel as bt


def _data(shape, seed=5):
    x = np.random.default_rng(seed).standard_normal(shape)
    return bt.array(x), x


def lazy_cases():
    yield "sum (10)", lambda: bt.sum(b), lambda: np.sum(n)
    yield "a.sum() (10)", lambda: b.sum(), lambda: n.sum()
    if (yield "data"):
        b, n = _data((10,))
    for size in (1_000, 100_000, 10_000_000):
        yield f"sum ({size})", lambda: bt.sum(b), lambda: np.sum(n)
        yield f"sum of transpose ({size})", lambda: bt.sum(bt_t), lambda: np.sum(np_t)
        yield f"mean ({size})", lambda: bt.mean(b), lambda: np.mean(n)
        yield f"mean of transpose ({size})", lambda: bt.mean(bt_t), lambda: np.mean(np_t)
        if (yield "data"):
            m = round(size ** 0.5)
            b, n = _data((m, size // m))
            bt_t, np_t = b.T, n.T
    for axis in (0, -1):
        yield f"sum axis={axis} (1000x1000)", lambda axis=axis: bt.sum(b, axis), lambda axis=axis: np.sum(n, axis)
        yield f"max axis={axis} (1000x1000)", lambda axis=axis: bt.max(b, axis), lambda axis=axis: np.max(n, axis)
        yield f"min axis={axis} (1000x1000)", lambda axis=axis: bt.min(b, axis), lambda axis=axis: np.min(n, axis)
        yield (f"argmax_axis {axis % 2} (1000x1000)", lambda axis=axis: bt.argmax_axis(b, axis % 2),
               lambda axis=axis: np.argmax(n, axis))
    if (yield "data"):
        b, n = _data((1000, 1000))
    # Short lanes, and sums and extremes whose results run in short rows (the middle axis).
    for shape, axis in (((20000, 4), 1), ((20000, 3, 4), 1), ((20000, 2, 2), 1), ((2000, 16, 4), 1)):
        yield f"sum axis={axis} {shape}", lambda axis=axis: bt.sum(b, axis), lambda axis=axis: np.sum(n, axis)
        yield f"max axis={axis} {shape}", lambda axis=axis: bt.max(b, axis), lambda axis=axis: np.max(n, axis)
        yield f"mean axis={axis} {shape}", lambda axis=axis: bt.mean(b, axis), lambda axis=axis: np.mean(n, axis)
        if (yield "data"):
            b, n = _data(shape)
    for shape in ((4000, 2500), (10, 10)):
        for axis in (0, 1):
            yield f"std axis={axis} {shape}", lambda axis=axis: bt.std(b, axis), lambda axis=axis: np.std(n, axis)
            yield f"var axis={axis} {shape}", lambda axis=axis: bt.var(b, axis), lambda axis=axis: np.var(n, axis)
        yield f"prod axis=1 {shape}", lambda: bt.prod(b, 1), lambda: np.prod(n, 1)
        if (yield "data"):
            b, n = _data(shape)
    yield "prod axis=1 (1000x10000)", lambda: bt.prod(b, 1), lambda: np.prod(n, 1)
    yield "var axis=1 (1000x10000)", lambda: bt.var(b, 1), lambda: np.var(n, 1)
    if (yield "data"):
        b, n = _data((1000, 10000))
        b, n = b * 0.0 + 1.0 + b * 1e-4, 1.0 + n * 1e-4  # products that stay finite
    yield "cumsum (1e6)", lambda: b.cumsum(), lambda: n.cumsum()
    if (yield "data"):
        b, n = _data((1_000_000,))
    for shape in ((1000, 1000), (1000, 10000)):
        yield f"cumsum axis=1 {shape}", lambda: b.cumsum(1), lambda: n.cumsum(1)
        if (yield "data"):
            b, n = _data(shape)
    yield "nansum (1e6)", lambda: bt.nansum(b), lambda: np.nansum(n)
    if (yield "data"):
        b, n = _data((1_000_000,))
    yield "nansum axis=1 (1000x1000)", lambda: bt.nansum(b, 1), lambda: np.nansum(n, 1)
    if (yield "data"):
        b, n = _data((1000, 1000))
    yield "cov (100x1000)", lambda: bt.cov(b), lambda: np.cov(n)
    if (yield "data"):
        b, n = _data((100, 1000))
