"""Bitwise functions and bit packing.

bitwise_and and left_shift against NumPy on int64 copies of the same integer values (converted
outside the timed call). packbits and unpackbits against the NumPy expression that turns the same
float64 input into the same float64 output; the "uint8" cases give NumPy its uint8-only call, which
shows what the float64 data model costs."""
import numpy as np

import brontel as bt

SIZES = (1000, 100_000, 1_000_000, 10_000_000)
PACK_SIZE = 1_000_000


def lazy_cases():
    for n in SIZES:
        yield f"bitwise_and ({n})", lambda: bt.bitwise_and(a, c), lambda: np.bitwise_and(i, k)
        yield f"left_shift ({n})", lambda: bt.left_shift(a, b), lambda: np.left_shift(i, j)
        if (yield "data"):
            rng = np.random.default_rng(4)
            i, k = rng.integers(-(1 << 40), 1 << 40, n), rng.integers(0, 1 << 20, n)
            j = rng.integers(0, 64, n)
            a, b, c = (bt.array(v.astype(float)) for v in (i, j, k))
    yield f"packbits ({PACK_SIZE})", lambda: bt.packbits(a), lambda: np.packbits(bits != 0).astype(np.float64)
    yield f"packbits ({PACK_SIZE}, numpy uint8)", lambda: bt.packbits(a), lambda: np.packbits(as_bool)
    yield (f"unpackbits ({PACK_SIZE})", lambda: bt.unpackbits(v),
           lambda: np.unpackbits(values.astype(np.uint8)).astype(np.float64))
    yield f"unpackbits ({PACK_SIZE}, numpy uint8)", lambda: bt.unpackbits(v), lambda: np.unpackbits(as_u8)
    if (yield "data"):
        rng = np.random.default_rng(5)
        bits = (rng.random(PACK_SIZE) < 0.5).astype(float)
        a = bt.array(bits)
        as_bool = bits != 0
        values = rng.integers(0, 256, PACK_SIZE).astype(float)
        v = bt.array(values)
        as_u8 = values.astype(np.uint8)
