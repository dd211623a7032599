"""Comparison functions (equal ... greater_equal) and logical functions (logical_and, _or, _xor):
special values in every driver case and on both roads, NumPy as oracle where it agrees."""
import math

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, bits, check_table

INF, NAN = math.inf, math.nan
COMPARISONS = [bt.equal, bt.not_equal, bt.less, bt.less_equal, bt.greater, bt.greater_equal]
LOGICAL = [bt.logical_and, bt.logical_or, bt.logical_xor]

# (x1, x2, [equal, not_equal, less, less_equal, greater, greater_equal])
COMPARED = [
    (NAN, NAN, [0, 1, 0, 0, 0, 0]),  # NaN is unequal to everything, itself included
    (NAN, 1.0, [0, 1, 0, 0, 0, 0]),
    (-2.0, NAN, [0, 1, 0, 0, 0, 0]),
    (INF, INF, [1, 0, 0, 1, 0, 1]),  # inf - inf is NaN, but equal infinities are equal
    (-INF, -INF, [1, 0, 0, 1, 0, 1]),
    (-INF, INF, [0, 1, 1, 1, 0, 0]),
    (INF, 1.0, [0, 1, 0, 0, 1, 1]),
    (0.0, -0.0, [1, 0, 0, 1, 0, 1]),
    (-0.0, 0.0, [1, 0, 0, 1, 0, 1]),
    (1.0, 1.0 + 5e-13, [1, 0, 1, 1, 0, 0]),  # within the absolute tolerance
    (1e-13, 9e-13, [1, 0, 1, 1, 0, 0]),
    (1e-12, 0.0, [0, 1, 0, 0, 1, 1]),  # exactly the tolerance: not equal
    (0.0, 1e-12, [0, 1, 1, 1, 0, 0]),
    (1e16, 1e16 + 2, [0, 1, 1, 1, 0, 0]),  # no relative part
    (1e308, -1e308, [0, 1, 0, 0, 1, 1]),  # the difference overflows to inf
    (5e-324, 0.0, [1, 0, 0, 0, 1, 1]),
    (3.0, 3.0, [1, 0, 0, 1, 0, 1]),
]

# (x1, x2, [logical_and, logical_or, logical_xor])
LOGICAL_TABLE = [
    (0.0, 0.0, [0, 0, 0]),
    (-0.0, 0.0, [0, 0, 0]),
    (-0.0, -0.0, [0, 0, 0]),  # false is +0.0, never -0.0
    (-0.0, 2.5, [0, 1, 1]),
    (NAN, 0.0, [0, 1, 1]),
    (NAN, -3.0, [1, 1, 0]),
    (NAN, NAN, [1, 1, 0]),
    (-NAN, 1.0, [1, 1, 0]),
    (INF, -INF, [1, 1, 0]),
    (5e-324, 0.0, [0, 1, 1]),
    (0.0, 5e-324, [0, 1, 1]),
    (1.0, 1.0, [1, 1, 0]),
]


@pytest.mark.parametrize("k, fn", list(enumerate(COMPARISONS)), ids=[f.__name__ for f in COMPARISONS])
def test_comparison_special_values(cheap, k, fn):
    check_table(cheap, fn, [(a, b, float(e[k])) for a, b, e in COMPARED])


@pytest.mark.parametrize("k, fn", list(enumerate(LOGICAL)), ids=[f.__name__ for f in LOGICAL])
def test_logical_special_values(cheap, k, fn):
    check_table(cheap, fn, [(a, b, float(e[k])) for a, b, e in LOGICAL_TABLE])


def data(rng, shape):
    """Values with repeats, zeros of both signs, infinities and NaN, so that ties and the truth
    test's edges come up often."""
    pool = np.array([0.0, -0.0, 1.0, -1.0, 2.5, INF, -INF, NAN, 5e-324, 3.0])
    values = rng.choice(pool, size=shape)
    noise = rng.random(shape) < 0.3
    values[noise] = rng.standard_normal(int(noise.sum()))
    return values


ORACLE = [(bt.less, np.less), (bt.less_equal, np.less_equal), (bt.greater, np.greater),
          (bt.greater_equal, np.greater_equal), (bt.logical_and, np.logical_and),
          (bt.logical_or, np.logical_or), (bt.logical_xor, np.logical_xor)]


@pytest.mark.parametrize("ours, theirs", ORACLE, ids=[o[0].__name__ for o in ORACLE])
def test_numpy_oracle(cheap, ours, theirs):
    rng = np.random.default_rng(17)
    for sa, sb in [((50,), (50,)), ((), (6, 7)), ((6, 7), ()), ((4, 1, 5), (3, 1)), ((7, 1), (1, 8))]:
        x, y = data(rng, sa), data(rng, sb)
        want = theirs(x, y).astype(float)
        for threshold in (262144, 1):
            cheap(threshold)
            r = ours(array(x), array(y))
            assert r.shape == want.shape
            assert bits(r.tolist()) == bits(want.tolist())  # 1.0 and +0.0 exactly


def test_equal_is_absolute_and_not_equal_its_complement():
    x = array([1.0, INF, NAN, 1e-300, 1e20, -INF])
    y = array([1.0 + 1e-13, INF, NAN, -1e-300, 1e20 + 16384.0, INF])
    assert bt.equal(x, y).tolist() == [1.0, 1.0, 0.0, 1.0, 0.0, 0.0]
    assert bt.not_equal(x, y).tolist() == [0.0, 0.0, 1.0, 0.0, 1.0, 1.0]
    assert bt.not_equal(x, x).tolist() == bt.isnan(x).tolist()  # x != x finds NaN


def test_documented_examples():
    a = array([NAN, 0.0, -0.0, INF])
    ones = array([1.0] * 4)
    assert bt.logical_and(a, ones).tolist() == [1.0, 0.0, 0.0, 1.0]
    assert bt.logical_or(a, ones).tolist() == [1.0] * 4
    assert bt.logical_xor(a, ones).tolist() == [0.0, 1.0, 1.0, 0.0]
    assert bt.logical_xor(a, a).tolist() == [0.0] * 4
    assert bt.logical_and(a, a).tolist() == bt.logical_or(a, a).tolist() == [1.0, 0.0, 0.0, 1.0]
    assert bt.logical_and(array(0.0), a).tolist() == [0.0] * 4
    assert bt.logical_or(array(NAN), array([0.0, -0.0])).tolist() == [1.0, 1.0]
    assert bt.logical_xor(array([NAN, NAN, -0.0]), array([[NAN], [0.0]])).tolist() == [[0.0, 0.0, 1.0],
                                                                                      [1.0, 1.0, 0.0]]
    # a complex element counts by its real part
    assert bt.logical_or(bt.array([1j, 1 + 0j]), array([0.0, 0.0])).tolist() == [0.0, 1.0]
    assert bt.equal(bt.array([1 + 2j]), bt.array([1 + 5j])).tolist() == [1.0]
