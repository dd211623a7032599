"""Reductions: sum, mean, max, min, argmax_axis, var, std, prod, cumsum, nansum and cov."""
import numpy as np

import brontel as bt


def _data(shape, seed=5):
    x = np.random.default_rng(seed).standard_normal(shape)
    return bt.array(x), x


def cases():
    b, n = _data((10,))
    yield "sum (10)", lambda: bt.sum(b), lambda: np.sum(n)
    yield "a.sum() (10)", lambda: b.sum(), lambda: n.sum()
    for size in (1_000, 100_000, 10_000_000):
        m = round(size ** 0.5)
        b, n = _data((m, size // m))
        bt_t, np_t = b.T, n.T
        yield f"sum ({size})", lambda: bt.sum(b), lambda: np.sum(n)
        yield f"sum of transpose ({size})", lambda: bt.sum(bt_t), lambda: np.sum(np_t)
        yield f"mean ({size})", lambda: bt.mean(b), lambda: np.mean(n)
        yield f"mean of transpose ({size})", lambda: bt.mean(bt_t), lambda: np.mean(np_t)
    b, n = _data((1000, 1000))
    for axis in (0, -1):
        yield f"sum axis={axis} (1000x1000)", lambda: bt.sum(b, axis), lambda: np.sum(n, axis)
        yield f"max axis={axis} (1000x1000)", lambda: bt.max(b, axis), lambda: np.max(n, axis)
        yield f"min axis={axis} (1000x1000)", lambda: bt.min(b, axis), lambda: np.min(n, axis)
        yield f"argmax_axis {axis % 2} (1000x1000)", lambda: bt.argmax_axis(b, axis % 2), lambda: np.argmax(n, axis)
    for shape in ((4000, 2500), (10, 10)):
        b, n = _data(shape)
        for axis in (0, 1):
            yield f"std axis={axis} {shape}", lambda: bt.std(b, axis), lambda: np.std(n, axis)
            yield f"var axis={axis} {shape}", lambda: bt.var(b, axis), lambda: np.var(n, axis)
        yield f"prod axis=1 {shape}", lambda: bt.prod(b, 1), lambda: np.prod(n, 1)
    b, n = _data((1000, 10000))
    b, n = b * 0.0 + 1.0 + b * 1e-4, 1.0 + n * 1e-4  # products that stay finite
    yield "prod axis=1 (1000x10000)", lambda: bt.prod(b, 1), lambda: np.prod(n, 1)
    yield "var axis=1 (1000x10000)", lambda: bt.var(b, 1), lambda: np.var(n, 1)
    b, n = _data((1_000_000,))
    yield "cumsum (1e6)", lambda: b.cumsum(), lambda: n.cumsum()
    for shape in ((1000, 1000), (1000, 10000)):
        b, n = _data(shape)
        yield f"cumsum axis=1 {shape}", lambda: b.cumsum(1), lambda: n.cumsum(1)
    b, n = _data((1_000_000,))
    yield "nansum (1e6)", lambda: bt.nansum(b), lambda: np.nansum(n)
    b, n = _data((1000, 1000))
    yield "nansum axis=1 (1000x1000)", lambda: bt.nansum(b, 1), lambda: np.nansum(n, 1)
    b, n = _data((100, 1000))
    yield "cov (100x1000)", lambda: bt.cov(b), lambda: np.cov(n)
