"""Helpers shared by the tests of the one-argument functions."""
import math
import struct

import numpy as np

import brontel as bt
from float_helpers import exact_bits as bits, snapshot, strides_of  # noqa: F401 (used by the unary tests)

INF, NAN = math.inf, math.nan


def same(x, y):
    """Equal bit patterns, or both NaN (whatever their sign and payload)."""
    return bits(x) == bits(y) or (math.isnan(x) and math.isnan(y))


def same_list(xs, ys):
    return len(xs) == len(ys) and all(same(x, y) for x, y in zip(xs, ys))


def ulps(x, y):
    """Distance in units in the last place between two finite doubles."""
    ix, iy = (struct.unpack("<q", struct.pack("<d", v))[0] for v in (x, y))
    ix = ix if ix >= 0 else -(ix & 0x7FFFFFFFFFFFFFFF)
    iy = iy if iy >= 0 else -(iy & 0x7FFFFFFFFFFFFFFF)
    return abs(ix - iy)


def array(x):
    return bt.array(np.asarray(x, dtype=float).tolist())


def from_bits(patterns):
    return [struct.unpack("<d", struct.pack("<Q", p))[0] for p in patterns]


def rm(shape):
    return tuple(int(s) // 8 for s in np.empty(shape).strides)


def cm(shape):
    return tuple(int(s) // 8 for s in np.empty(shape, order="F").strides)


def road_inputs(rng):
    """(label, array, serial strides, pooled strides) of the inputs that tell the two roads of a
    one-argument map apart. Python builds row-major arrays and, through T, column-major ones; a
    (3, 1) array from T keeps the stride of its length-1 axis, which only the serial road copies."""
    m = rng.uniform(0.5, 4.0, (4, 5))
    cube = rng.uniform(0.5, 4.0, (2, 3, 4))
    return [
        ("row-major", array(m), rm((4, 5)), rm((4, 5))),
        ("transposed", array(m).T, cm((5, 4)), cm((5, 4))),
        ("transposed 3-D", array(cube).T, cm((4, 3, 2)), cm((4, 3, 2))),
        ("length-1 axis", bt.array([[1.5, 2.5, 3.5]]).T, (1, 3), (1, 1)),
        ("0-d", bt.array(0.75), (), ()),
        ("empty", bt.zeros((0, 3)), (3, 1), (3, 1)),
        ("empty transposed", bt.zeros((3, 0)).T, (1, 1), (1, 1)),
    ]


