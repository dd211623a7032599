"""fmax, fmin, hypot, nextafter and isclose: special values by bits in every driver case and on both
roads, the tolerances of isclose, the docstrings, NumPy as oracle where it agrees."""
import functools
import math
import struct
from fractions import Fraction

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, bits, check_table, from_bits

INF, NAN = math.inf, math.nan
NAN_P1 = from_bits(0x7FF8000000000001)  # positive, payload 1
NAN_N2 = from_bits(0xFFF8000000000002)  # negative, payload 2
SNAN = from_bits(0x7FF0000000000005)  # signalling

# (x1, x2, fmax, fmin): one operand's bits; a NaN x1 gives x2, ties give x1
NAN_IGNORING = [
    (NAN, 1.0, 1.0, 1.0), (1.0, NAN, 1.0, 1.0),
    (NAN_P1, NAN_N2, NAN_N2, NAN_N2), (NAN_N2, SNAN, SNAN, SNAN), (SNAN, 3.0, 3.0, 3.0),
    (2.0, 1.0, 2.0, 1.0), (1.0, 2.0, 2.0, 1.0),
    (-0.0, 0.0, -0.0, -0.0), (0.0, -0.0, 0.0, 0.0),
    (INF, NAN, INF, INF), (NAN, -INF, -INF, -INF), (-INF, -INF, -INF, -INF), (-INF, NAN, -INF, -INF),
    (5e-324, -5e-324, 5e-324, -5e-324),
]

MAX_FINITE = 1.7976931348623157e308
NEXTAFTER = [
    (0.0, 1.0, from_bits(1)), (-0.0, 1.0, from_bits(1)),
    (0.0, -1.0, from_bits(0x8000000000000001)), (-0.0, -1.0, from_bits(0x8000000000000001)),
    (-0.0, 0.0, 0.0), (0.0, -0.0, -0.0),  # equal operands give y's bits
    (1.0, 2.0, 1.0000000000000002), (1.0, INF, 1.0000000000000002), (1.0, 1e300, 1.0000000000000002),
    (1.0, 0.0, 0.9999999999999999), (-1.0, -2.0, -1.0000000000000002), (-1.0, 0.0, -0.9999999999999999),
    (INF, 0.0, MAX_FINITE), (-INF, 0.0, -MAX_FINITE), (MAX_FINITE, INF, INF), (-MAX_FINITE, -INF, -INF),
    (INF, INF, INF), (-INF, -INF, -INF),
    (5e-324, 0.0, 0.0), (-5e-324, 0.0, -0.0), (-5e-324, 1.0, -0.0),
    (2.2250738585072014e-308, 0.0, from_bits(0x000FFFFFFFFFFFFF)),
    (from_bits(0x000FFFFFFFFFFFFF), 1.0, 2.2250738585072014e-308),
    (NAN, 1.0, from_bits(0x7FF8000000000000)), (1.0, NAN, from_bits(0x7FF8000000000000)),
    (NAN_N2, NAN_P1, from_bits(0x7FF8000000000000)), (SNAN, 0.0, from_bits(0x7FF8000000000000)),
    (3.0, 3.0, 3.0), (-2.5, -2.5, -2.5),
]

# (rtol, atol, [(a, b, expected)]): NumPy's test, |a - b| <= atol + rtol * |b| with b finite, or
# a == b, so an infinite b is close only to itself and equal values are close whatever the
# tolerances; an infinite tolerance makes an infinite a close to a finite b.
ISCLOSE = [
    (1e-05, 1e-08, [(1.0, 1.000000001, 1.0), (0.0, 1e-09, 1.0), (1e-08, 0.0, 1.0), (2e-08, 0.0, 0.0),
                    (NAN, NAN, 0.0), (NAN, 1.0, 0.0), (1.0, NAN, 0.0), (INF, INF, 1.0), (-INF, -INF, 1.0),
                    (-INF, INF, 0.0), (INF, -INF, 0.0), (5.0, INF, 0.0), (INF, 5.0, 0.0)]),
    (0.0, 0.0, [(3.5, 3.5, 1.0), (0.0, -0.0, 1.0), (INF, INF, 1.0), (1.0, INF, 0.0), (1.0, -INF, 0.0),
                (1.0, 1.0000000000000002, 0.0)]),
    (0.5, 0.0, [(1.0, 2.0, 1.0), (2.0, 1.0, 0.0)]),
    (0.0, -1.0, [(1.0, 1.0, 1.0), (0.0, 0.0, 1.0), (1.0, 1.5, 0.0)]),
    (-1.0, 0.0, [(1.0, 1.0, 1.0), (2.0, INF, 0.0), (2.0, 3.0, 0.0)]),
    (NAN, 0.0, [(1.0, 1.0, 1.0), (0.0, 0.0, 1.0), (INF, INF, 1.0), (1.0, 1.5, 0.0)]),
    (0.0, NAN, [(1.0, 1.0, 1.0), (-INF, -INF, 1.0), (1.0, 1.5, 0.0)]),
    (0.0, INF, [(1.0, 1e308, 1.0), (INF, 0.0, 1.0), (-INF, 1.0, 1.0), (1.0, INF, 0.0), (-INF, INF, 0.0)]),
    (1e-05, INF, [(INF, 1.0, 1.0), (NAN, 1.0, 0.0)]),
    (INF, 0.0, [(1e308, 1.0, 1.0), (1.0, 0.0, 0.0)]),  # inf * 0 is NaN
    (10.0, 0.0, [(INF, 1e308, 1.0), (-INF, -1e308, 1.0), (INF, 1e307, 0.0), (1e308, INF, 0.0)]),  # 10 * 1e308 is inf
]


# |x - y| = t exactly when the tolerance is rounded twice; a fused multiply-add would round once,
# below |x - y|, and answer 0.0.
FMA_Y, FMA_RTOL, FMA_ATOL = 1.0000000000465663, 5.376864585842141, -4.376864586045956

HYPOT = [(3.0, 4.0, 5.0), (-3.0, -4.0, 5.0), (INF, NAN, INF), (NAN, -INF, INF), (-INF, 1.0, INF),
         (NAN, 1.0, NAN), (-0.0, -0.0, 0.0), (0.0, -2.5, 2.5), (1.5e308, 1.5e308, INF), (5e-324, 0.0, 5e-324)]


@pytest.mark.parametrize("fn, k", [(bt.fmax, 2), (bt.fmin, 3)], ids=["fmax", "fmin"])
def test_nan_ignoring_table(cheap, fn, k):
    check_table(cheap, fn, [(r[0], r[1], r[k]) for r in NAN_IGNORING])


@pytest.mark.parametrize("threshold", [262144, 1])
@pytest.mark.parametrize("fn", [bt.fmax, bt.fmin], ids=["fmax", "fmin"])
def test_nan_roles_of_a_0d_operand(cheap, threshold, fn):
    cheap(threshold)
    nan7, nan3, nan5 = (from_bits(0x7FF8000000000000 | p) for p in (7, 3, 5))
    x2 = [1.0, nan7, -0.0]
    assert bits(fn(array(NAN), array(x2)).tolist()) == bits(x2)
    assert bits(fn(array([2.0, nan5]), array(nan3)).tolist()) == bits([2.0, nan3])


def test_nextafter_table(cheap):
    check_table(cheap, bt.nextafter, NEXTAFTER)


@pytest.mark.parametrize("rtol, atol, rows", ISCLOSE, ids=[f"rtol={r},atol={a}" for r, a, _ in ISCLOSE])
def test_isclose_table(cheap, rtol, atol, rows):
    check_table(cheap, functools.partial(bt.isclose, rtol=rtol, atol=atol), rows)
    if (rtol, atol) == (1e-05, 1e-08):
        check_table(cheap, bt.isclose, rows)  # the defaults


@pytest.mark.parametrize("threshold", [262144, 1])
def test_isclose_and_allclose_match_numpy_on_special_values(cheap, threshold):
    # Every special value against every other, with ordinary, negative, NaN and infinite tolerances.
    cheap(threshold)
    v = [NAN, INF, -INF, 0.0, -0.0, 1.0, 1.0 + 1e-9, 2.0, 1e308, -1e308, 5e-324]
    x, y = (np.array(g) for g in np.meshgrid(v, v))
    for rtol, atol in ((1e-05, 1e-08), (0.0, 0.0), (0.5, 0.0), (0.0, 1.5), (1e-05, INF), (10.0, 0.0), (INF, 0.0),
                       (-1.0, 0.0), (0.0, -1.0), (NAN, 0.0), (0.0, NAN)):
        with np.errstate(invalid="ignore", over="ignore"):
            want = np.isclose(x, y, rtol, atol)
        got = bt.isclose(bt.array(x.tolist()), bt.array(y.tolist()), rtol, atol)
        assert got.tolist() == want.astype(float).tolist()
        for i, j in np.ndindex(x.shape):
            assert bt.allclose(bt.array([x[i, j]]), bt.array([y[i, j]]), rtol, atol) is bool(want[i, j])


def test_isclose_rounds_the_tolerance_twice(cheap):
    exact = Fraction(FMA_ATOL) + Fraction(FMA_RTOL) * Fraction(FMA_Y)
    assert FMA_ATOL + FMA_RTOL * FMA_Y == FMA_Y > float(exact)  # the premise
    check_table(cheap, functools.partial(bt.isclose, rtol=FMA_RTOL, atol=FMA_ATOL), [(0.0, FMA_Y, 1.0)])


def test_hypot_special_values(cheap):
    for case_values in _each_case(cheap, bt.hypot, HYPOT):
        for (x, y, e), g in zip(HYPOT, case_values):
            assert (math.isnan(g) and math.isnan(e)) or bits(g) == bits(e)
    # finite results within the library's last bit
    got = bt.hypot(array([1e308, 1.0, 1e-310]), array([1e308, 1e-20, 3e-310])).tolist()
    for g, e in zip(got, [1.4142135623730951e308, 1.0, 3.1622776601683794e-310]):
        assert abs(g - e) <= math.ulp(e)


def _each_case(cheap, fn, table):
    from binary_helpers import in_every_case
    for _, values in in_every_case(cheap, fn, [r[0] for r in table], [r[1] for r in table]):
        yield values


@pytest.mark.parametrize(
    "kwargs, kind, note",
    [
        ({"rtol": None}, TypeError, "rtol"),
        ({"atol": "1e-3"}, TypeError, "atol"),
        ({"rtol": 10**400}, OverflowError, "rtol"),
        ({"rtol": None, "atol": None}, TypeError, "rtol"),  # rtol first
        ({"rtol": [1.0]}, TypeError, "rtol"),
    ],
)
def test_isclose_tolerance_errors(kwargs, kind, note):
    a = array([1.0, 2.0])
    with pytest.raises(kind) as ei:
        bt.isclose(a, a, **kwargs)
    assert ei.value.__notes__ == [f"while processing '{note}'"]
    # read before the shapes are matched
    with pytest.raises(kind) as ei:
        bt.isclose(bt.zeros((2, 3)), bt.zeros((4,)), **kwargs)
    assert ei.value.__notes__ == [f"while processing '{note}'"]
    # both borrows released
    a.fill(1.0)


def test_isclose_tolerance_conversions():
    class Half:
        def __float__(self):
            return 0.5

    a, b = array([1.0, 2.0, 0.0]), array([2.0, 1.0, -0.0])
    assert bt.isclose(a, b, Half(), 0).tolist() == [1.0, 0.0, 1.0]
    assert bt.isclose(a, b, 0, 0).tolist() == [0.0, 0.0, 1.0]  # integers
    assert bt.isclose(a, b, atol=1, rtol=True).tolist() == [1.0, 1.0, 1.0]
    assert bt.isclose(b=b, a=a).tolist() == [0.0, 0.0, 1.0]
    assert bt.isclose(a, b, 0.0, -1.0).tolist() == [0.0, 0.0, 1.0]  # no range check; 0.0 == -0.0
    assert bt.isclose(a, b, 0.0, np.float64(1.0)).tolist() == [1.0, 1.0, 1.0]


def test_docstrings():
    assert bt.fmax.__doc__ == "fmax: 逐元素取较大值，NaN 视作缺失（仅当两者皆 NaN 才返回 NaN）。"
    assert bt.fmin.__doc__ == "fmin: 逐元素取较小值，NaN 视作缺失（仅当两者皆 NaN 才返回 NaN）。"
    for fn in (bt.gcd, bt.lcm, bt.hypot, bt.nextafter, bt.isclose):
        assert fn.__doc__ is None


SHAPES = [((300,), (300,)), ((), (5, 60)), ((5, 60), ()), ((6, 1, 7), (4, 1)), ((40, 1), (1, 30))]


def mixed(rng, shape, specials):
    values = np.array(rng.standard_normal(shape) * 10)
    pick = np.array(rng.random(shape) < 0.3)
    values[pick] = rng.choice(np.array(specials), size=int(pick.sum()))
    return values


def both_roads(cheap, fn, x, y):
    for threshold in (262144, 1):
        cheap(threshold)
        yield np.asarray(fn(array(x), array(y)).tolist(), dtype=float)


@pytest.mark.parametrize("ours, theirs", [(bt.fmax, np.fmax), (bt.fmin, np.fmin)], ids=["fmax", "fmin"])
def test_nan_ignoring_against_numpy(cheap, ours, theirs):
    rng = np.random.default_rng(43)
    for sa, sb in SHAPES:
        x = np.array(np.round(mixed(rng, sa, [0.0, INF, -INF, 1.0])))  # no NaN; ties frequent
        y = np.array(np.round(mixed(rng, sb, [0.0, INF, -INF, 1.0])))
        x[x == 0] = 0.0  # no -0.0 from rounding
        y[y == 0] = 0.0
        for got in both_roads(cheap, ours, x, y):
            assert got.tobytes() == theirs(x, y).tobytes()


def test_nextafter_against_numpy(cheap):
    rng = np.random.default_rng(47)
    specials = [0.0, -0.0, INF, -INF, 5e-324, -5e-324, MAX_FINITE, 2.2250738585072014e-308, 1.0]
    for sa, sb in SHAPES:
        x, y = mixed(rng, sa, specials), mixed(rng, sb, specials)
        for got in both_roads(cheap, bt.nextafter, x, y):
            assert got.tobytes() == np.nextafter(x, y).tobytes()


def test_isclose_against_numpy(cheap):
    rng = np.random.default_rng(53)
    for sa, sb in SHAPES:
        y = rng.standard_normal(sb)
        x = y + rng.standard_normal(sa) * rng.choice([1e-9, 1e-6, 1e-5, 1e-3], size=sa)
        for rtol, atol in ((1e-05, 1e-08), (1e-3, 0.0), (0.0, 1e-6)):
            want = np.isclose(x, y, rtol=rtol, atol=atol).astype(float)
            for threshold in (262144, 1):
                cheap(threshold)
                got = np.asarray(bt.isclose(array(x), array(y), rtol, atol).tolist(), dtype=float)
                assert got.tobytes() == want.tobytes()


def test_hypot_against_numpy(cheap):
    rng = np.random.default_rng(59)
    for sa, sb in SHAPES:
        x, y = mixed(rng, sa, [0.0, -0.0, 1e300, 1e-300]), mixed(rng, sb, [0.0, 1e308, 5e-324])
        want = np.broadcast_to(np.hypot(x, y), np.broadcast_shapes(np.shape(x), np.shape(y)))
        for got in both_roads(cheap, bt.hypot, x, y):
            ix = got.view(np.int64).astype(object)
            iy = np.ascontiguousarray(want).view(np.int64).astype(object)
            assert np.all(np.abs(ix - iy) <= 1)
