"""Statistics: median, percentile, histograms, bin counts, digitize, differences, average and the NaN helpers."""
import numpy as np

import brontel as bt


def _data(shape, seed=7):
    x = np.random.default_rng(seed).standard_normal(shape)
    return bt.array(x), x


def lazy_cases():
    for size in (1_000, 1_000_000):
        yield f"median ({size})", lambda: bt.median(sb), lambda: np.median(sn)
        if (yield "data"):
            sb, sn = _data((size,))
    yield "percentile q=37.5 (1e6)", lambda: bt.percentile(b, 37.5), lambda: np.percentile(n, 37.5)
    yield "median axis=1 (1000x1000)", lambda: bt.median(m, 1), lambda: np.median(mn, 1)

    for bins in (10, 1000):
        yield f"histogram bins={bins} (1e6)", lambda bins=bins: bt.histogram(b, bins), lambda bins=bins: np.histogram(n, bins)
        yield (f"histogram bins={bins} range (1e6)", lambda bins=bins: bt.histogram(b, bins, (-2.0, 2.0)),
               lambda bins=bins: np.histogram(n, bins, (-2.0, 2.0)))
    yield "histogram2d_rs bins=10 (1e6 pairs)", lambda: bt.histogram2d_rs(b, b2, 10), lambda: np.histogram2d(n, n2, 10)

    yield "bincount 0..999 (1e6)", lambda: bt.bincount(bi), lambda: np.bincount(ints)
    yield "bincount_weighted 0..999 (1e6)", lambda: bt.bincount_weighted(bi, b), lambda: np.bincount(ints, n)

    for nbins in (100, 10000):
        yield f"digitize {nbins} bins (1e6)", lambda nbins=nbins: bt.digitize(b, be[nbins]), \
            lambda nbins=nbins: np.digitize(n, edges[nbins])

    yield "gradient (1e6)", lambda: bt.gradient(b), lambda: np.gradient(n)
    yield "diff (1e6)", lambda: bt.diff(b), lambda: np.diff(n)
    yield "diff axis=0 (1000x1000)", lambda: bt.diff(m, axis=0), lambda: np.diff(mn, axis=0)
    yield "ediff1d (1e6)", lambda: bt.ediff1d(b), lambda: np.ediff1d(n)
    yield "trapz (1e6)", lambda: bt.trapz(b), lambda: np.trapezoid(n)

    yield "average weights (1e6)", lambda: bt.average(b, weights=w), lambda: np.average(n, weights=wn)
    yield "nan_to_num (1e6)", lambda: bt.nan_to_num(nb), lambda: np.nan_to_num(nn)
    yield "nancumprod (1e6)", lambda: bt.nancumprod(nb), lambda: np.nancumprod(nn)
    if (yield "data"):
        b, n = _data((1_000_000,))
        m, mn = _data((1000, 1000))
        b2, n2 = _data((1_000_000,), seed=8)
        ints = np.random.default_rng(3).integers(0, 1000, 1_000_000)
        bi = bt.array(ints.astype(float))
        edges = {k: np.sort(np.random.default_rng(4).standard_normal(k)) for k in (100, 10000)}
        be = {k: bt.array(e) for k, e in edges.items()}
        w, wn = _data((1_000_000,), seed=9)
        nb, nn = _data((1_000_000,), seed=10)
        nn[::7] = np.nan
        nn[::11] = np.inf
        nb = bt.array(nn)
