"""maximum, minimum, copysign, ldexp and arctan2: special values by bits in every driver case and on
both roads, NumPy (or the C library through math.atan2) as oracle where it agrees."""
import math

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, bits, check_table, from_bits, same

INF, NAN = math.inf, math.nan
QNAN_A = from_bits(0x7FF8000000000123)  # quiet, sign clear, a payload
QNAN_B = from_bits(0xFFF8000000000456)  # quiet, sign set, another payload
SNAN = from_bits(0x7FF0000000000001)  # signalling

# (x1, x2, maximum, minimum): every result is one operand's bits
EXTREMA = [
    (NAN, 1.0, 1.0, 1.0),
    (1.0, NAN, 1.0, 1.0),
    (QNAN_A, QNAN_B, QNAN_A, QNAN_A),  # two NaNs: x1's
    (QNAN_B, QNAN_A, QNAN_B, QNAN_B),
    (SNAN, QNAN_A, SNAN, SNAN),  # no NaN is made, a signalling one stays signalling
    (QNAN_B, 2.0, 2.0, 2.0),
    (0.0, -0.0, -0.0, -0.0),  # ties give x2
    (-0.0, 0.0, 0.0, 0.0),
    (INF, 5.0, INF, 5.0),
    (-INF, NAN, -INF, -INF),
    (INF, NAN, INF, INF),
    (-INF, INF, INF, -INF),
    (-1.0, 3.0, 3.0, -1.0),
    (5e-324, -5e-324, 5e-324, -5e-324),
    (2.0, 2.0, 2.0, 2.0),
]

COPYSIGN = [
    (QNAN_A, -1.0, from_bits(0xFFF8000000000123)),  # the payload kept, bit 63 set
    (SNAN, -0.0, from_bits(0xFFF0000000000001)),
    (QNAN_B, 1.0, from_bits(0x7FF8000000000456)),
    (3.0, -0.0, -3.0),
    (-3.0, 0.0, 3.0),
    (0.0, -0.0, -0.0),
    (-0.0, 0.0, 0.0),
    (-INF, 1.0, INF),
    (INF, -2.0, -INF),
    (0.0, -5.0, -0.0),
    (1.0, QNAN_A, 1.0),  # the sign of a NaN counts
    (1.0, QNAN_B, -1.0),
    (-7.5, SNAN, 7.5),
    (5e-324, -INF, -5e-324),
]

TINY = 1.1125369292536007e-308  # 2^-1023, subnormal
LDEXP = [
    (1.0, 2.5, 4.0), (1.0, -2.5, 0.25), (3.0, 2.0, 12.0), (3.0, 2.9, 12.0), (3.0, -2.9, 0.75),
    (5.0, 0.7, 5.0), (5.0, -0.7, 5.0),
    (3.0, NAN, 3.0), (-0.0, NAN, -0.0), (7.0, NAN, 7.0), (NAN, 3.0, NAN),  # a NaN exponent counts as 0
    (1.0, 1e300, INF), (1.0, INF, INF), (-1.0, INF, -INF), (2.0, INF, INF),
    (1.0, -INF, 0.0), (-1.0, -INF, -0.0), (-5.0, -INF, -0.0),
    # the exact product whenever it is representable: no factor overflows or vanishes on its own
    (0.0, 1e300, 0.0), (-0.0, 1024.0, -0.0), (INF, -2000.0, INF), (-INF, -1024.0, -INF),
    (1.0, 1023.0, 8.98846567431158e307), (1.0, 1024.0, INF),
    (0.5, 1024.0, 8.98846567431158e307), (2.0**-1074, 2097.0, 8.98846567431158e307),
    (1.0, -1022.0, 2.2250738585072014e-308), (1.0, -1023.0, TINY), (1.0, -1023.9, TINY),
    (1.0, -1024.0, TINY / 2), (4.0, -1024.0, 2.0**-1022), (1.0, -1074.0, 5e-324), (-1.0, -1074.0, -5e-324),
    (1.0, -1075.0, 0.0), (1.5, -1075.0, 5e-324), (3.0, -1075.0, 1e-323),  # rounded once, ties to even
    (8.98846567431158e307, -2097.0, 5e-324), (8.98846567431158e307, -2098.0, 0.0),
    (5e-324, 1074.0, 1.0), (5e-324, 2098.0, INF), (0.0, 1023.0, 0.0),
    (-3.0, -2000.0, -0.0), (-0.0, 5.0, -0.0), (1e300, 100.0, INF),
    (1.0, 2147483648.0, INF), (1.0, -2147483649.0, 0.0), (-1.5, -2147483648.0, -0.0),
]

ARCTAN2 = [
    (0.0, -0.0, 3.141592653589793), (-0.0, -0.0, -3.141592653589793), (0.0, 0.0, 0.0),
    (-0.0, 0.0, -0.0), (1.0, 0.0, 1.5707963267948966), (1.0, -INF, 3.141592653589793),
    (INF, -INF, 2.356194490192345), (INF, INF, 0.7853981633974483), (-1.0, INF, -0.0),
    (NAN, 1.0, NAN), (1.0, NAN, NAN), (NAN, NAN, NAN),
]


@pytest.mark.parametrize("fn, k", [(bt.maximum, 2), (bt.minimum, 3)], ids=["maximum", "minimum"])
def test_extremum_special_values(cheap, fn, k):
    check_table(cheap, fn, [(r[0], r[1], r[k]) for r in EXTREMA])


def test_copysign_special_values(cheap):
    check_table(cheap, bt.copysign, COPYSIGN)


def test_ldexp_special_values(cheap):
    check_table(cheap, bt.ldexp, LDEXP, nan_any=True)


def test_arctan2_special_values(cheap):
    check_table(cheap, bt.arctan2, ARCTAN2, nan_any=True)


@pytest.mark.parametrize("threshold", [262144, 1])
def test_scalar_keeps_its_side(cheap, threshold):
    cheap(threshold)
    x = [1.0, QNAN_B, -0.0, 0.0, -2.0]
    # a NaN x2 gives a bit copy of x1, its NaNs included
    assert bits(bt.maximum(array(x), array(QNAN_A)).tolist()) == bits(x)
    assert bits(bt.minimum(array(x), array(QNAN_A)).tolist()) == bits(x)
    # a NaN x1 gives x2 where x2 is not NaN and x1's NaN where it is
    assert bits(bt.maximum(array(QNAN_A), array(x)).tolist()) == bits([1.0, QNAN_A, -0.0, 0.0, -2.0])
    # a tie with the scalar gives x2, on either side
    assert bits(bt.maximum(array(-0.0), array(x)).tolist()[2:4]) == bits([-0.0, 0.0])
    assert bits(bt.maximum(array(x), array(-0.0)).tolist()[2:4]) == bits([-0.0, -0.0])
    assert bt.copysign(array(1.0), array([-2.0, 3.0])).tolist() == [-1.0, 1.0]
    assert bt.copysign(array([-2.0, 3.0]), array(-0.0)).tolist() == [-2.0, -3.0]
    assert bt.ldexp(array(3.0), array([1.0, -1.0])).tolist() == [6.0, 1.5]
    assert bt.ldexp(array([1.0, -1.0]), array(3.0)).tolist() == [8.0, -8.0]
    assert bt.arctan2(array(1.0), array([0.0, -1.0])).tolist() == [math.atan2(1.0, 0.0), math.atan2(1.0, -1.0)]


def test_same_object_twice_is_a_bit_copy():
    x = [QNAN_A, -0.0, 0.0, SNAN, 3.0]
    a = array(x)
    assert bits(bt.maximum(a, a).tolist()) == bits(x)
    assert bits(bt.minimum(a, a).tolist()) == bits(x)
    assert bits(bt.copysign(a, a).tolist()) == bits(x)


def test_arctan2_argument_order():
    y, x = array([[1.0], [0.0]]), array([0.0, 1.0, -1.0])
    assert bt.arctan2(y, x).tolist() == [[1.5707963267948966, 0.7853981633974483, 2.356194490192345],
                                         [0.0, 0.0, 3.141592653589793]]
    assert bt.arctan2(x, y).tolist() == [[0.0, 0.7853981633974483, -0.7853981633974483],
                                         [math.atan2(0.0, 0.0), 1.5707963267948966, -1.5707963267948966]]
    assert bt.arctan2(x=x, y=y).shape == (2, 3)


def mixed(rng, shape, specials):
    values = np.array(rng.standard_normal(shape) * 10)
    pick = np.array(rng.random(shape) < 0.3)
    values[pick] = rng.choice(np.array(specials), size=int(pick.sum()))
    return values


SHAPES = [((300,), (300,)), ((), (5, 60)), ((5, 60), ()), ((6, 1, 7), (4, 1)), ((40, 1), (1, 30))]


def both_roads(cheap, fn, x, y):
    for threshold in (262144, 1):
        cheap(threshold)
        yield np.asarray(fn(array(x), array(y)).tolist(), dtype=float)


def test_copysign_against_numpy(cheap):
    rng = np.random.default_rng(21)
    specials = [0.0, -0.0, INF, -INF, QNAN_A, QNAN_B, 5e-324]
    for sa, sb in SHAPES:
        x, y = mixed(rng, sa, specials), mixed(rng, sb, specials)
        want = np.copysign(x, y)
        for got in both_roads(cheap, bt.copysign, x, y):
            assert got.tobytes() == want.tobytes()


@pytest.mark.parametrize("ours, theirs", [(bt.maximum, np.fmax), (bt.minimum, np.fmin)], ids=["maximum", "minimum"])
def test_extremum_against_numpy(cheap, ours, theirs):
    """fmax and fmin agree where there is no NaN and no tie of zeros of opposite sign."""
    rng = np.random.default_rng(23)
    for sa, sb in SHAPES:
        x = np.array(np.round(mixed(rng, sa, [0.0, INF, -INF, 1.0])))
        y = np.array(np.round(mixed(rng, sb, [0.0, INF, -INF, 1.0])))  # rounding makes ties frequent
        x[x == 0] = 0.0  # no -0.0 from rounding
        y[y == 0] = 0.0
        want = theirs(x, y)
        for got in both_roads(cheap, ours, x, y):
            assert got.tobytes() == want.tobytes()


def test_ldexp_against_numpy(cheap):
    rng = np.random.default_rng(29)
    for sa, sb in SHAPES:
        x = np.array(rng.uniform(-4.0, 4.0, sa))
        n = np.array(rng.integers(-1000, 1000, sb), dtype=np.int32)
        want = np.ldexp(x, n)
        for got in both_roads(cheap, bt.ldexp, x, n.astype(float)):
            assert got.tobytes() == want.tobytes()
        assert np.all(np.abs(want[want != 0]) >= 2.2250738585072014e-308)  # normal results only


# Every magnitude against every exponent that reaches the ends of the range: overflow, subnormal
# results rounded once, infinities and zeros kept.
def test_ldexp_at_the_ends_of_the_range_against_numpy(cheap):
    rng = np.random.default_rng(30)
    for sa, sb in SHAPES:
        x = rng.standard_normal(sa) * 10.0 ** rng.integers(-323, 308, sa)
        x.flat[:4] = [0.0, -INF, 5e-324, -1.7976931348623157e308][: x.size]
        n = np.array(rng.integers(-2300, 2300, sb), dtype=np.int32)
        with np.errstate(all="ignore"):
            want = np.ldexp(x, n)
        for got in both_roads(cheap, bt.ldexp, x, n.astype(float)):
            assert got.tobytes() == want.tobytes()


def test_arctan2_against_the_c_library(cheap):
    rng = np.random.default_rng(31)
    specials = [0.0, -0.0, INF, -INF, NAN, 1e-310, 1e308]
    for sa, sb in SHAPES:
        y, x = mixed(rng, sa, specials), mixed(rng, sb, specials)
        yb, xb = np.broadcast_arrays(y, x)
        want = [math.atan2(a, b) for a, b in zip(yb.ravel().tolist(), xb.ravel().tolist())]
        for got in both_roads(cheap, bt.arctan2, y, x):
            assert all(same(g, w, nan_any=True) for g, w in zip(got.ravel().tolist(), want))
