"""Special functions: i0 and interp on the unary map engine, the direct convolution, and (for the
record) unwrap and cross."""
import numpy as np

import brontel as bt

RNG = np.random.default_rng(12)


def cases():
    for n in (1_000, 1_000_000):
        x = RNG.uniform(-20.0, 20.0, n)
        a = bt.array(x)
        yield f"i0 ({n})", lambda: bt.i0(a), lambda: np.i0(x)
    xp = np.sort(RNG.uniform(0.0, 1000.0, 1000))
    fp = RNG.uniform(-1.0, 1.0, 1000)
    bxp, bfp = bt.array(xp), bt.array(fp)
    for label, x in (("sorted", np.sort(RNG.uniform(-10.0, 1010.0, 1_000_000))),
                     ("random", RNG.uniform(-10.0, 1010.0, 1_000_000))):
        bx = bt.array(x)
        yield f"interp 1e6 on 1e3 ({label})", lambda: bt.interp(bx, bxp, bfp), lambda: np.interp(x, xp, fp)
    for n, m in ((10_000, 100), (1_000, 1_000)):
        a, v = RNG.uniform(-1.0, 1.0, n), RNG.uniform(-1.0, 1.0, m)
        ba, bv = bt.array(a), bt.array(v)
        yield f"convolve ({n} x {m})", lambda: bt.convolve(ba, bv), lambda: np.convolve(a, v)
    a, v = RNG.uniform(-1.0, 1.0, 10_000), RNG.uniform(-1.0, 1.0, 100)
    ba, bv = bt.array(a), bt.array(v)
    yield "correlate (10000 x 100)", lambda: bt.correlate(ba, bv), lambda: np.correlate(a, v)
    p = np.cumsum(RNG.uniform(-2.0, 2.0, 1_000_000))
    wrapped = np.angle(np.exp(1j * p))
    bw = bt.array(wrapped)
    yield "unwrap (1000000)", lambda: bt.unwrap(bw), lambda: np.unwrap(wrapped)
    u, w = RNG.uniform(-1.0, 1.0, 3), RNG.uniform(-1.0, 1.0, 3)
    bu, bw3 = bt.array(u), bt.array(w)
    yield "cross (3)", lambda: bt.cross(bu, bw3), lambda: np.cross(u, w)
