"""rint, round(x, ndigits) and ndarray.__round__."""
import math

import numpy as np
import pytest

import brontel as bt
from unary_support import INF, NAN, array, bits, cm, same_list, strides_of

HALVES = [0.5, 1.5, 2.5, -0.5, -2.5, -0.3, -0.4, 0.49999999999999994, 4503599627370497.0, 2.0**52 - 0.5,
          -(2.0**52) + 0.5, 1e300, INF, -INF, NAN, 5e-324, -5e-324, -0.0]


def half_away(v):
    """Round half away from zero on the float itself; a zero result keeps v's sign."""
    if not math.isfinite(v) or abs(v) >= 2.0**52:
        return v
    t = float(math.trunc(v))
    if abs(v - t) >= 0.5:
        t += math.copysign(1.0, v)
    return math.copysign(t, v)


def int_power(base, n):
    m = abs(n)
    p = base if m & 1 else 1.0
    b = base
    m >>= 1
    while m:
        b = b * b
        if m & 1:
            p = p * b
        m >>= 1
    return p if n >= 0 else 1.0 / p


def scaled(v, n):
    """round(v, n): times 10^n then divided back; left of the point (n < 0) divided by 10^|n| and
    multiplied back, since 10^|n| is exact (to 10^22) where 10^n is not."""
    with np.errstate(all="ignore"):
        if n < 0:
            p = int_power(10.0, -n)
            return float(np.float64(half_away(float(np.float64(v) / np.float64(p)))) * np.float64(p))
        f = int_power(10.0, n)
        y = float(np.float64(v) * np.float64(f))
        return float(np.float64(half_away(y)) / np.float64(f))


def test_rint_ties_to_even():
    r = bt.rint(bt.array([0.5, 1.5, 2.5, -0.5, -2.5, -0.3]))
    assert bits(r.tolist()) == bits([0.0, 2.0, 2.0, -0.0, -2.0, -0.0])
    x = np.concatenate([HALVES, np.random.default_rng(1).uniform(-1e6, 1e6, 3000).round(1) / 2])
    assert bits(bt.rint(array(x)).tolist()) == bits(np.rint(x).tolist())


def test_round_half_away_from_zero():
    r = bt.round(bt.array([0.5, 1.5, 2.5, -0.5, -2.5, -0.4]), None)
    assert bits(r.tolist()) == bits([1.0, 2.0, 3.0, -1.0, -3.0, -0.0])
    x = np.concatenate([HALVES, np.random.default_rng(2).uniform(-1e6, 1e6, 3000).round(1) / 2]).tolist()
    a = bt.array(x)
    expected = [half_away(v) for v in x]
    assert same_list(bt.round(a, None).tolist(), expected)
    assert same_list(bt.round(a, 0).tolist(), expected)
    assert same_list(round(a, 0).tolist(), expected) and same_list(a.__round__(None).tolist(), expected)
    for v in (INF, -INF, 4503599627370497.0):
        assert bt.round(bt.array([v]), None).tolist() == [v] and bt.rint(bt.array([v])).tolist() == [v]


@pytest.mark.parametrize(
    "values, n, expected",
    [
        ([0.125, 1.005, 2.675], 2, [0.13, 1.0, 2.68]),
        ([15.0, 25.0, 123.456, -15.0], -1, [20.0, 30.0, 120.0, -20.0]),
        ([1e300, -1e300, 0.5], 10, [INF, -INF, 0.5]),
        ([0.0, 1.0, INF, NAN], 309, [NAN] * 4),
        ([0.0, 1.0, INF, 1e308], -309, [NAN] * 4),
        ([INF, -INF, NAN], 308, [INF, -INF, NAN]),
        ([INF, -INF, NAN], -308, [INF, -INF, NAN]),
        ([1.0, 2.0], 2147483647, [NAN, NAN]),
        ([1.0, 2.0], -2147483648, [NAN, NAN]),
    ],
)
def test_decimal_positions(values, n, expected):
    a = bt.array(values)
    for r in (bt.round(a, n), round(a, n), a.__round__(ndigits=n)):
        assert same_list(r.tolist(), expected)


# Left of the point the result is a whole multiple of the power of ten, the one nearest to v:
# NumPy's values but for ties, which go away from zero (np.round takes them to even).
@pytest.mark.parametrize(
    "v, n, expected",
    [
        (81231.185, -5, 100000.0),
        (123456789.0, -5, 123500000.0),
        (-123456789.0, -5, -123500000.0),
        (9007199254740994.0, -1, 9007199254740990.0),
        (1e15 + 94.0, -1, 1e15 + 90.0),
        (7e22 + 3e7, -8, 7e22),
        (4.4e-5, -1, 0.0),
        (-4.4e-5, -3, -0.0),
    ],
)
def test_positions_left_of_the_point_give_multiples(v, n, expected):
    r = bt.round(bt.array([v] * 9), n).tolist()
    assert same_list(r, [expected] * 9)
    assert same_list(r[:1], [float(np.round(v, n))])


def test_factor_is_formed_by_binary_powering():
    # 10.0**308 by repeated squaring is 1.0000000000000006e308, not the nearest double to 1e308.
    assert int_power(10.0, 308) == 1.0000000000000006e308 and int_power(10.0, -308) == 9.999999999999994e-309
    x = [1e-308, 3e-300, 0.123456789, -987.654321, 5e307, 1.7e308, 2.5e-7]
    a = bt.array(x)
    for n in (-308, -300, -20, -3, -1, 0, 1, 3, 15, 22, 23, 100, 300, 308):
        assert same_list(bt.round(a, n).tolist(), [scaled(v, n) for v in x]), n


def test_complex_arrays_give_real_results():
    z = bt.array([1.5 + 2.5j])
    for r in (bt.rint(z), bt.round(z, None), z.__round__(None), round(z, 0)):
        assert r.dtype == "float64" and r.tolist() == [2.0]


def test_shapes_and_layouts():
    t = array(np.arange(12.0).reshape(3, 4) / 4).T
    for r in (bt.rint(t), bt.round(t, 1), round(t, 1)):
        assert strides_of(r) == cm((4, 3))
    assert bt.rint(bt.array(2.5)).tolist() == 2.0 and bt.round(bt.array(2.5), None).shape == ()
    for a in (bt.zeros((0, 3)), bt.zeros((2, 0))):
        assert bt.rint(a).shape == bt.round(a, 3).shape == round(a, 3).shape == a.shape


def test_missing_ndigits():
    a = bt.array([1.5])
    with pytest.raises(TypeError) as ei:
        bt.round(a)
    assert str(ei.value) == "round() missing 1 required positional argument: 'ndigits'"
    for call in (lambda: round(a), lambda: round(a, None), lambda: a.__round__()):
        with pytest.raises(TypeError) as ei:
            call()
        assert str(ei.value) == "ndarray.__round__() missing 1 required positional argument: 'ndigits'"
    assert round(a, 2).tolist() == [1.5]


@pytest.mark.parametrize(
    "ndigits, cls, text",
    [
        (2147483648, OverflowError, "out of range integral type conversion attempted"),
        (-2147483649, OverflowError, "out of range integral type conversion attempted"),
        (2**64, OverflowError, None),
        (2.0, TypeError, None),
        ("2", TypeError, None),
    ],
)
def test_bad_ndigits(ndigits, cls, text):
    a = bt.array([1.5])
    for call in (lambda: bt.round(a, ndigits), lambda: a.__round__(ndigits), lambda: round(a, ndigits)):
        with pytest.raises(cls) as ei:
            call()
        if text:
            assert str(ei.value) == text
        assert ei.value.__notes__ == ["while processing 'ndigits'"]


def test_array_argument_is_converted_first():
    with pytest.raises(TypeError) as ei:
        bt.round([1.5], 2.0)
    assert ei.value.__notes__ == ["while processing 'x'"]
    with pytest.raises(TypeError) as ei:
        bt.rint(None)
    assert str(ei.value) == "'None' is not an instance of 'ndarray'"


def _payload_nans():
    """Quiet NaNs with payloads (NumPy, the oracle here, quietens a signalling one)."""
    import struct

    return [struct.unpack("<d", struct.pack("<Q", u))[0] for u in (0x7FF8000000000123, 0xFFF800000000BEEF)]


# Runs of every length up to three vector widths and a long one: the vector body, its tail, and
# inputs read in place through a transposed view.
@pytest.mark.parametrize("name", ["floor", "ceil", "trunc", "rint"])
def test_vector_runs_match_the_scalar_rule(name):
    special = HALVES + _payload_nans() + [2.0**53 + 2, -(2.0**52) - 1, 2.225073858507201e-308, 1.7976931348623157e308]
    rng = np.random.default_rng(5)
    pool = np.array(special + list(rng.standard_normal(40) * 7))
    # The long runs, each rounded twice in a row, go forwards and then backwards in blocks.
    for n in list(range(0, 26)) + [1003, 32767, 32768, 40965]:
        x = rng.choice(pool, n)
        for _ in range(2):
            r = getattr(bt, name)(bt.array(x.tolist()))
            # NumPy's loops give the IEEE result, a NaN quietened with its payload kept.
            with np.errstate(invalid="ignore"):
                assert memoryview(r).tobytes() == getattr(np, name)(x).tobytes(), (name, n)
    m = rng.choice(pool, (23, 17))
    r = getattr(bt, name)(bt.array(m.tolist()).T)
    assert strides_of(r) == (1, 17)
    with np.errstate(invalid="ignore"):
        assert bits(r.tolist()) == bits(getattr(np, name)(m.T).tolist())


# round and round at a decimal position on the same runs: ties away from zero computed in vector
# registers must give C's round bit for bit (ties, the largest fractions below a half, 2**52 - 0.5).
@pytest.mark.parametrize("ndigits", [None, 0, 2, -3, 15])
def test_round_runs_match_the_scalar_rule(ndigits):
    special = HALVES + [2.0**53 + 2, 0.5000000000000001, 1.4999999999999998, -2.5000000000000004, 1.7976931348623157e308]
    rng = np.random.default_rng(6)
    pool = np.array(special + list(rng.standard_normal(40) * 10.0 ** rng.integers(-3, 17, 40))
                    + list(rng.integers(-200, 200, 40) + 0.5))
    rule = half_away if ndigits is None else (lambda v: scaled(v, ndigits))
    for n in list(range(0, 26)) + [1003, 40965]:
        x = rng.choice(pool, n).tolist()
        for _ in range(2):
            assert same_list(bt.round(bt.array(x), ndigits).tolist(), [rule(v) for v in x]), (ndigits, n)
    m = rng.choice(pool, (23, 17))
    r = bt.round(bt.array(m.tolist()).T, ndigits)
    assert same_list(sum(r.tolist(), []), [rule(v) for v in m.T.ravel().tolist()])


# Every NaN comes back with its own bits, a signalling one too: quiet and signalling, both signs,
# the smallest and largest payloads.
NAN_BITS = [0x7FF0000000000001, 0xFFF0000000000001, 0x7FF4000000000000, 0x7FF7FFFFFFFFFFFF, 0xFFF00000DEADBEEF,
            0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000000123, 0xFFFFFFFFFFFFFFFF]
QUIET_BIT = 0x0008000000000000


def _half_away_np(x):
    return np.array([half_away(v) for v in x.ravel().tolist()]).reshape(x.shape)


# name: (call, the NumPy rule for the numbers); fix rounds towards zero, which is NumPy's trunc
# (NumPy deprecates its own fix)
ROUNDERS = {
    "floor": (bt.floor, np.floor), "ceil": (bt.ceil, np.ceil), "trunc": (bt.trunc, np.trunc),
    "fix": (bt.fix, np.trunc), "rint": (bt.rint, np.rint),
    "round": (lambda a: bt.round(a, None), _half_away_np),
    "__round__": (lambda a: a.__round__(None), _half_away_np),
}


def _nan_mix(n):
    """n values: the NaN patterns in turn between ordinary values, so that vector bodies and tails
    both hold NaN lanes; and the bits each rounding must give (NumPy's for the numbers)."""
    ordinary = np.array([2.5, -0.5, -0.0, 1e300, -7.25, 4503599627370497.0, 0.49999999999999994])
    x = np.empty(n)
    for i in range(n):
        x[i] = (np.array([NAN_BITS[(i // 2) % len(NAN_BITS)]], dtype=np.uint64).view(np.float64)[0] if i % 2 == 0
                else ordinary[(i // 2) % len(ordinary)])
    return x


def _expected(name, x):
    with np.errstate(invalid="ignore"):
        r = ROUNDERS[name][1](x)
    return np.where(np.isnan(x), x, r).view(np.uint64)


def _bits_of(r):
    return np.asarray(r.tolist()).view(np.uint64)


def _road_cases(road):
    """(input, transposed) pairs of one road: every length of the vector bodies and their tails,
    a transposed view, or arrays above the pool's threshold (the caller lowers it)."""
    if road == "runs":
        return [(_nan_mix(n), False) for n in list(range(1, 20)) + [1003]]
    if road == "transposed":
        return [(_nan_mix(91).reshape(13, 7), True)]
    return [(_nan_mix(4001), False), (_nan_mix(4002).reshape(58, 69), True)]


@pytest.mark.parametrize("name", ROUNDERS)
@pytest.mark.parametrize("road", ["0-d", "runs", "transposed", "pooled"])
def test_nan_bits_come_back_unchanged(name, road, cheap):
    f = ROUNDERS[name][0]
    if road == "0-d":
        for u in NAN_BITS:
            r = f(bt.array(np.array([u], dtype=np.uint64).view(np.float64)[0]))
            assert np.array([r.tolist()]).view(np.uint64)[0] == u
        return
    if road == "pooled":
        cheap(64)
    for x, transpose in _road_cases(road):
        a = bt.array(x)
        r = f(a.T if transpose else a)
        want = _expected(name, x.T if transpose else x)
        assert (_bits_of(r) == want).all(), (name, road, x.shape)


# At a decimal position the rule multiplies first: the IEEE product quietens a signalling NaN and
# keeps its sign and payload (as NumPy's round does); a quiet NaN keeps its bits. The factors inf
# (n >= 309) and 0.0 (n <= -309) turn every number into NaN but leave a NaN its own.
@pytest.mark.parametrize("n", [0, 2, -3, 309, -309])
@pytest.mark.parametrize("road", ["0-d", "runs", "transposed", "pooled"])
def test_decimal_positions_quieten_signalling_nans(n, road, cheap):
    if road == "0-d":
        cases = [(np.array(v), False) for v in _nan_mix(len(NAN_BITS) * 2)]
    else:
        if road == "pooled":
            cheap(64)
        cases = _road_cases(road)
    for x, transpose in cases:
        a = bt.array(x.tolist())
        x = x.T if transpose else x
        numbers = np.array([scaled(v, n) for v in x.ravel().tolist()]).reshape(x.shape).view(np.uint64)
        want = np.where(np.isnan(x), x.view(np.uint64) | np.uint64(QUIET_BIT), numbers)
        for r in (bt.round(a.T if transpose else a, n), (a.T if transpose else a).__round__(n)):
            assert (np.asarray(r.tolist()).reshape(x.shape).view(np.uint64) == want).all(), (n, road, x.shape)
        with np.errstate(invalid="ignore"):
            nan = np.isnan(x)
            assert (want[nan] == np.round(x, n).view(np.uint64)[nan]).all()


# A complex array is rounded by its real part alone, NaN bits included.
def test_complex_nan_bits():
    re = np.array(NAN_BITS, dtype=np.uint64).view(np.float64)
    z = bt.array([complex(v, 2.5) for v in re.tolist()])
    for r in (bt.round(z, None), z.__round__(None), bt.rint(z)):
        assert r.dtype == "float64" and (_bits_of(r) == np.array(NAN_BITS, dtype=np.uint64)).all()
    for r in (bt.round(z, 2), z.__round__(-1)):
        assert (_bits_of(r) == np.array(NAN_BITS, dtype=np.uint64) | np.uint64(QUIET_BIT)).all()
