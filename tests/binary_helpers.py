"""Helpers of the two-operand family tests: bit patterns, snapshots and the driver's four cases."""
import math
import struct

import numpy as np

import brontel as bt
from conftest import DEFAULT_THRESHOLDS
from float_helpers import exact_bits as bits, snapshot, strides_of  # noqa: F401 (used by the family tests)


def array(x):
    """A brontel copy of anything NumPy reads as float64 data (a number gives a 0-d array)."""
    return bt.array(np.asarray(x, dtype=float).tolist())


def from_bits(pattern):
    return struct.unpack("<d", struct.pack("<Q", pattern))[0]


def same(x, y, nan_any=False):
    """Equal bits; with nan_any, any NaN matches any NaN (a NaN made by arithmetic, whose sign and
    payload are the platform's)."""
    return bits(x) == bits(y) or (nan_any and math.isnan(x) and math.isnan(y))


def in_every_case(cheap, fn, xs, ys):
    """fn applied to the pairs (xs[i], ys[i]) in each case of the driver, serially and on the pool:
    yields (case, values), values being the n results in pair order."""
    n = len(xs)
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        road = "pooled" if threshold == 1 else "serial"
        yield f"same shape, {road}", fn(array(xs), array(ys)).tolist()
        yield f"0-d first, {road}", [fn(array(x), array([y])).tolist()[0] for x, y in zip(xs, ys)]
        yield f"0-d second, {road}", [fn(array([x]), array(y)).tolist()[0] for x, y in zip(xs, ys)]
        yield f"broadcast, {road}", fn(array([xs]), array(ys)).tolist()[0]
        # a column against a row: the diagonal holds the pairs
        grid = fn(array([[x] for x in xs]), array([ys])).tolist()
        yield f"outer, {road}", [grid[i][i] for i in range(n)]


def check_table(cheap, fn, table, nan_any=False):
    """Every row (x1, x2, expected) in every driver case, compared by bits."""
    xs, ys, expected = ([row[k] for row in table] for k in range(3))
    for case, got in in_every_case(cheap, fn, xs, ys):
        wrong = [(x, y, g, e) for x, y, g, e in zip(xs, ys, got, expected) if not same(g, e, nan_any)]
        assert not wrong, f"{getattr(fn, '__name__', fn)}, {case}: (x1, x2, got, expected) {wrong}"
