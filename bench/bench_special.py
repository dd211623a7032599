"""Special functions: i0 and interp on the unary map engine, the direct convolution, and (for the
record) unwrap and cross."""
import numpy as np

import brontel as bt

RNG = np.random.default_rng(12)


def lazy_cases():
    for n in (1_000, 1_000_000):
        yield f"i0 ({n})", lambda: bt.i0(a), lambda: np.i0(x)
        if (yield "data"):
            x = RNG.uniform(-20.0, 20.0, n)
            a = bt.array(x)
    for label in ("sorted", "random"):
        yield f"interp 1e6 on 1e3 ({label})", lambda: bt.interp(bx, bxp, bfp), lambda: np.interp(x, xp, fp)
        if (yield "data"):
            xp = np.sort(RNG.uniform(0.0, 1000.0, 1000))
            fp = RNG.uniform(-1.0, 1.0, 1000)
            bxp, bfp = bt.array(xp), bt.array(fp)
            x = RNG.uniform(-10.0, 1010.0, 1_000_000)
            if label == "sorted":
                x = np.sort(x)
            bx = bt.array(x)
    for n, m in ((10_000, 100), (1_000, 1_000)):
        yield f"convolve ({n} x {m})", lambda: bt.convolve(ba, bv), lambda: np.convolve(a, v)
        if (yield "data"):
            a, v = RNG.uniform(-1.0, 1.0, n), RNG.uniform(-1.0, 1.0, m)
            ba, bv = bt.array(a), bt.array(v)
    yield "correlate (10000 x 100)", lambda: bt.correlate(ba, bv), lambda: np.correlate(a, v)
    if (yield "data"):
        a, v = RNG.uniform(-1.0, 1.0, 10_000), RNG.uniform(-1.0, 1.0, 100)
        ba, bv = bt.array(a), bt.array(v)
    yield "unwrap (1000000)", lambda: bt.unwrap(bw), lambda: np.unwrap(wrapped)
    yield "cross (3)", lambda: bt.cross(bu, bw3), lambda: np.cross(u, w)
    if (yield "data"):
        p = np.cumsum(RNG.uniform(-2.0, 2.0, 1_000_000))
        wrapped = np.angle(np.exp(1j * p))
        bw = bt.array(wrapped)
        u, w = RNG.uniform(-1.0, 1.0, 3), RNG.uniform(-1.0, 1.0, 3)
        bu, bw3 = bt.array(u), bt.array(w)
