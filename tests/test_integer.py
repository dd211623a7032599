"""gcd and lcm: the integer view (truncation, NaN as 0, saturation), wrapping 64-bit steps and
their results by bits in every driver case; NumPy as oracle on integer data below 2^53. The rows
with -2^63 finish without a signal, which is the proof that no division traps."""
import math

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, bits, check_table

INF, NAN = math.inf, math.nan
MIN = -9223372036854775808.0  # -2^63
TOP = 9223372036854775808.0  # 2^63 - 1 rounded, and 2^63

GCD = [
    (0.0, 0.0, 0.0), (12.0, 18.0, 6.0), (-4.0, 6.0, 2.0), (4.0, -6.0, 2.0), (-4.0, -6.0, 2.0),
    (2.7, 6.9, 2.0), (-2.7, 6.9, 2.0), (0.5, 0.9, 0.0), (-0.9, 0.0, 0.0),
    (NAN, 5.0, 5.0), (5.0, NAN, 5.0), (NAN, NAN, 0.0),
    (INF, 6.0, 1.0), (1e300, 7.0, 7.0), (INF, 0.0, TOP), (0.0, INF, TOP), (INF, INF, TOP),
    (9223372036854774784.0, 0.0, 9223372036854774784.0), (3 * 2.0**60, 5 * 2.0**60, 2.0**60),
    # a view of -2^63 counts as 2^63: the divisor is never negative
    (-INF, 0.0, TOP), (MIN, 0.0, TOP), (-INF, 6.0, 2.0), (6.0, -INF, 2.0), (-INF, 3.0, 1.0),
    (-1e20, 10.0, 2.0), (-INF, -INF, TOP), (-INF, INF, 1.0), (INF, -INF, 1.0), (MIN, 2.0**62, 2.0**62),
]

LCM = [
    (0.0, 5.0, 0.0), (5.0, 0.0, 0.0), (4.0, 6.0, 12.0), (-4.0, 6.0, 12.0), (4.0, -6.0, 12.0),
    (-4.0, -6.0, 12.0), (6.0, 6.0, 6.0), (1.0, -1.0, 1.0), (2.5, 4.0, 4.0), (-2.5, 4.0, 4.0),
    (0.9, 5.0, 0.0), (-0.0, 5.0, 0.0), (NAN, 3.0, 0.0), (3.0, NAN, 0.0),
    (3.0, 3002399751580331.0, 9007199254740992.0),  # 2^53 + 1, rounded to even
    (1e10, 1e10 + 1, float((10**20 + 10**10) % 2**64)),
    (INF, 2.0, 2.0),  # 2^64 - 2 wraps
    (INF, 3.0, TOP), (INF, INF, TOP),
    (-4611686018427387904.0, 3.0, 4611686018427387904.0), (-4611686018427387904.0, -6.0, 4611686018427387904.0),
    # a view of -2^63 counts as 2^63, as in gcd: the result is never negative (the lcm of the
    # magnitudes 2^63 and 1, exactly; where it passes 2^64 it wraps)
    (-INF, 1.0, TOP), (-INF, 2.0, TOP), (-INF, 3.0, TOP), (-INF, 7.0, TOP), (7.0, -INF, TOP),
    (-1e19, 5.0, TOP), (-INF, -INF, TOP), (-INF, INF, TOP), (INF, -INF, TOP), (-INF, 0.0, 0.0), (MIN, -1.0, TOP),
]


def test_gcd_table(cheap):
    check_table(cheap, bt.gcd, GCD)


def test_lcm_table(cheap):
    check_table(cheap, bt.lcm, LCM)


@pytest.mark.parametrize("threshold", [262144, 1])
def test_documented_examples(cheap, threshold):
    cheap(threshold)
    assert bt.gcd(array(12.0), array([18.0, -8.0, NAN])).tolist() == [6.0, 4.0, 12.0]
    assert bits(bt.gcd(array([-3.5, 7.0, NAN]), array(0.0)).tolist()) == bits([3.0, 7.0, 0.0])
    for x, y in ((array(6.0), array([4.0, 0.0, NAN, -9.0])), (array([4.0, 0.0, NAN, -9.0]), array(6.0)),
                 (array([[6.0]]), array([4.0, 0.0, NAN, -9.0]))):
        assert bits(bt.lcm(x, y).tolist()) in (bits([12.0, 0.0, 0.0, 18.0]), bits([[12.0, 0.0, 0.0, 18.0]]))


def test_results_are_symmetric():
    values = [0.0, 1.0, -1.0, 6.0, -4.0, 2.0**62, -(2.0**62), INF, -INF, MIN, 1e300, -1e300, NAN, 3.5]
    column, row = array([[v] for v in values]), array(values)
    for fn in (bt.gcd, bt.lcm):  # [i][j] holds fn(v_i, v_j), then fn(v_j, v_i)
        assert bits(fn(column, row).tolist()) == bits(fn(row, column).tolist())


@pytest.mark.parametrize("ours, theirs", [(bt.gcd, np.gcd), (bt.lcm, np.lcm)], ids=["gcd", "lcm"])
def test_numpy_oracle(cheap, ours, theirs):
    rng = np.random.default_rng(41)
    for sa, sb in [((200,), (200,)), ((), (7, 9)), ((7, 9), ()), ((5, 1, 6), (4, 1))]:
        high = 2**26 if ours is bt.lcm else 2**52  # lcm results stay below 2^53
        x = rng.integers(-high, high, sa).astype(np.int64)
        y = rng.integers(-high, high, sb).astype(np.int64)
        x[rng.random(sa) < 0.1] = 0
        want = theirs(x, y).astype(float)
        for threshold in (262144, 1):
            cheap(threshold)
            got = np.asarray(ours(array(x.astype(float)), array(y.astype(float))).tolist(), dtype=float)
            assert got.tobytes() == want.tobytes()
