"""One-argument maps: the engine's serial and pooled roads, a transposed input, the complex and
the always-serial functions."""
import numpy as np

import brontel as bt

SIZES = (10, 1000, 100_000, 1_000_000, 10_000_000)
RNG = np.random.default_rng(11)


def _data(n, lo=0.1, hi=10.0):
    x = RNG.uniform(lo, hi, n)
    return bt.array(x), x


def lazy_cases():
    for n in SIZES:
        yield f"sin ({n})", lambda: bt.sin(a), lambda: np.sin(x)
        yield f"cos ({n})", lambda: bt.cos(a), lambda: np.cos(x)
        yield f"exp ({n})", lambda: bt.exp(a), lambda: np.exp(x)
        yield f"log ({n})", lambda: bt.log(a), lambda: np.log(x)
        yield f"sqrt ({n})", lambda: bt.sqrt(a), lambda: np.sqrt(x)
        yield f"floor ({n})", lambda: bt.floor(a), lambda: np.floor(x)
        yield f"abs ({n})", lambda: bt.abs(a), lambda: np.abs(x)
        yield f"square ({n})", lambda: bt.square(a), lambda: np.square(x)
        yield f"-a ({n})", lambda: -a, lambda: -x
        if (yield "data"):
            a, x = _data(n)
    yield "sin (1000x1000 transposed)", lambda: bt.sin(bt_t), lambda: np.sin(np_t)
    yield "sqrt (1000x1000 transposed)", lambda: bt.sqrt(bt_t), lambda: np.sqrt(np_t)
    if (yield "data"):
        m = RNG.uniform(0.1, 10.0, (1000, 1000))
        bm = bt.array(m)
        bt_t, np_t = bm.T, m.T
    # Serial by definition, whatever the size.
    yield "exp complex (100000)", lambda: bt.exp(bz), lambda: np.exp(z)
    yield "abs complex (100000)", lambda: bt.abs(bz), lambda: np.abs(z)
    yield "abs(a) complex (100000)", lambda: abs(bz), lambda: abs(z)
    yield "log complex (100000)", lambda: bt.log(bz), lambda: np.log(z)
    yield "log10 complex (100000)", lambda: bt.log10(bz), lambda: np.log10(z)
    yield "sinh complex (100000)", lambda: bt.sinh(bz), lambda: np.sinh(z)
    yield "cosh complex (100000)", lambda: bt.cosh(bz), lambda: np.cosh(z)
    yield "tanh complex (100000)", lambda: bt.tanh(bz), lambda: np.tanh(z)
    yield "sin complex (100000)", lambda: bt.sin(bz), lambda: np.sin(z)
    yield "cos complex (100000)", lambda: bt.cos(bz), lambda: np.cos(z)
    yield "tan complex (100000)", lambda: bt.tan(bz), lambda: np.tan(z)
    if (yield "data"):
        z = RNG.uniform(-5.0, 5.0, 100_000) + 1j * RNG.uniform(-5.0, 5.0, 100_000)
        bz = bt.array(z.tolist())
    # The module function's complex magnitude: a vector loop on the calling thread at every size.
    for n in (1000, 1_000_000):
        yield f"abs complex ({n})", lambda: bt.abs(bw), lambda: np.abs(w)
        if (yield "data"):
            w = RNG.uniform(-5.0, 5.0, n) + 1j * RNG.uniform(-5.0, 5.0, n)
            bw = bt.array(w.tolist())
    # The transcendental maps, on one thread and on the pool.
    for n in (1000, 100_000, 1_000_000):
        yield f"cbrt ({n})", lambda: bt.cbrt(a), lambda: np.cbrt(x)
        yield f"log2 ({n})", lambda: bt.log2(a), lambda: np.log2(x)
        yield f"log10 ({n})", lambda: bt.log10(a), lambda: np.log10(x)
        yield f"expm1 ({n})", lambda: bt.expm1(a), lambda: np.expm1(x)
        yield f"log1p ({n})", lambda: bt.log1p(a), lambda: np.log1p(x)
        yield f"tanh ({n})", lambda: bt.tanh(a), lambda: np.tanh(x)
        yield f"sinh ({n})", lambda: bt.sinh(a), lambda: np.sinh(x)
        yield f"cosh ({n})", lambda: bt.cosh(a), lambda: np.cosh(x)
        yield f"arctan ({n})", lambda: bt.atan(a), lambda: np.arctan(x)
        yield f"tan ({n})", lambda: bt.tan(a), lambda: np.tan(x)
        if (yield "data"):
            a, x = _data(n)
    # The inverse sine and cosine over their whole domain.
    for n in (1000, 100_000, 1_000_000):
        yield f"arcsin ({n})", lambda: bt.asin(a), lambda: np.arcsin(x)
        yield f"arccos ({n})", lambda: bt.acos(a), lambda: np.arccos(x)
        if (yield "data"):
            a, x = _data(n, -1.0, 1.0)
    yield "rint (1000000)", lambda: bt.rint(a), lambda: np.rint(x)
    yield "round(x, 2) (1000000)", lambda: bt.round(a, 2), lambda: np.round(x, 2)
    yield "clip (1000000)", lambda: bt.clip(a, 0.5, 5.0), lambda: np.clip(x, 0.5, 5.0)
    if (yield "data"):
        a, x = _data(1_000_000)
