"""Helpers shared by the tests of the one-argument functions."""
import math
import struct

import numpy as np
import pytest

import brontel as bt
from conftest import DEFAULT_THRESHOLDS

INF, NAN = math.inf, math.nan


def bits(values):
    """Bit patterns of a float or a nested list of floats (so that -0.0 and NaN signs count)."""
    if isinstance(values, list):
        return b"".join(bits(v) for v in values)
    return struct.pack("<d", values)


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


def strides_of(a):
    """Element strides of the exported real part."""
    return tuple(s // 8 for s in memoryview(a).strides)


def snapshot(a):
    """Everything observable of a result: shape, dtype, bytes of each part, strides."""
    parts = [a.real, a.imag] if a.is_complex else [a]
    return a.shape, a.dtype, [bits(p.tolist()) for p in parts], strides_of(a)


def array(x):
    return bt.array(np.asarray(x, dtype=float).tolist())


def from_bits(patterns):
    return [struct.unpack("<d", struct.pack("<Q", p))[0] for p in patterns]


def rm(shape):
    return tuple(int(s) // 8 for s in np.empty(shape).strides)


def cm(shape):
    return tuple(int(s) // 8 for s in np.empty(shape, order="F").strides)


@pytest.fixture
def thresholds():
    """Sets thresholds for one test (all three by default) and puts the defaults back afterwards."""

    def set_thresholds(n=None, **kw):
        if n is not None:
            kw = {"cheap": n, "medium": n, "expensive": n}
        bt.set_parallel_thresholds(**kw)

    yield set_thresholds
    bt.set_parallel_thresholds(**DEFAULT_THRESHOLDS)
