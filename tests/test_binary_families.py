"""What every real two-operand family shares: argument matching, operand errors and their notes,
the driver's four cases and shape errors, real parts only, and the serial and pooled roads.

One row of FAMILIES per function: (function, parameter list of its text signature, model of the
element rule on Python floats, whether NaNs are made by arithmetic and so compared as NaN only).
The first two parameters are the operands; further ones have defaults. A new family adds its rows
here and gets every check below."""
import ctypes
import ctypes.util
import math
import struct
import zlib

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, from_bits, same, snapshot, strides_of
from conftest import DEFAULT_THRESHOLDS


def truth(c):
    return 1.0 if c else 0.0


def maximum(a, b):
    r = a if a > b else b
    return a if r != r else r


def minimum(a, b):
    r = a if a < b else b
    return a if r != r else r


def copysign(a, b):
    ia, ib = (struct.unpack("<Q", struct.pack("<d", v))[0] for v in (a, b))
    return from_bits((ia & ~(1 << 63)) | (ib & (1 << 63)))


def ldexp(a, b):
    n = 0 if b != b else int(min(max(b, -2147483648.0), 2147483647.0))
    with np.errstate(all="ignore"):
        return float(np.ldexp(np.float64(a), np.int32(n)))


def fmax(a, b):
    return b if a != a else a if b != b else a if b <= a else b


def fmin(a, b):
    return b if a != a else a if b != b else a if a <= b else b


def wrap(v):
    """v reduced to a signed 64-bit integer modulo 2^64."""
    return (v + 2**63) % 2**64 - 2**63


def int_view(x):
    return 0 if x != x else 2**63 - 1 if x >= 2.0**63 else -2**63 if x <= -2.0**63 else int(x)


def quo(a, d):
    """Truncating division of integers."""
    q = abs(a) // abs(d)
    return q if (a < 0) == (d < 0) else -q


def rem(a, d):
    """The remainder of truncating division: the sign of a."""
    return a - d * quo(a, d)


def gcd_int64(a, b):
    a = wrap(abs(a))
    if b == 0:
        return a
    d = wrap(abs(b))
    while True:
        r = rem(a, d)
        if r == 0:
            return d
        a, d = d, r


def gcd(x, y):
    return float(math.gcd(int_view(x), int_view(y)))  # of the magnitudes: -2^63 counts as 2^63


def lcm(x, y):
    X, Y = int_view(x), int_view(y)
    if X == 0 or Y == 0:
        return 0.0
    g = gcd_int64(X, Y)
    q = wrap(quo(X, g))
    return float(abs(wrap(q * Y)))  # never negative: -2^63 counts as 2^63, as in gcd


def shift_count(y):
    """The low six bits of the integer view's two's-complement form."""
    return int_view(y) & 63


def nextafter(x, y):
    if x != x or y != y:
        return from_bits(0x7FF8000000000000)
    if x == y:
        return y
    ux = struct.unpack("<Q", struct.pack("<d", x))[0]
    up = y > x
    if ux & ~(1 << 63) == 0:
        return from_bits(1 if up else (1 << 63) | 1)
    return from_bits(ux + 1 if up != bool(ux >> 63) else ux - 1)


LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
LIBM.hypot.restype, LIBM.hypot.argtypes = ctypes.c_double, (ctypes.c_double, ctypes.c_double)

FAMILIES = [
    (bt.equal, "x1, x2", lambda a, b: truth(abs(a - b) < 1e-12 or a == b), False),
    (bt.not_equal, "x1, x2", lambda a, b: truth(not (abs(a - b) < 1e-12 or a == b)), False),
    (bt.less, "x1, x2", lambda a, b: truth(a < b), False),
    (bt.less_equal, "x1, x2", lambda a, b: truth(a <= b), False),
    (bt.greater, "x1, x2", lambda a, b: truth(a > b), False),
    (bt.greater_equal, "x1, x2", lambda a, b: truth(a >= b), False),
    (bt.logical_and, "x1, x2", lambda a, b: truth(a != 0 and b != 0), False),
    (bt.logical_or, "x1, x2", lambda a, b: truth(a != 0 or b != 0), False),
    (bt.logical_xor, "x1, x2", lambda a, b: truth((a != 0) != (b != 0)), False),
    (bt.maximum, "x1, x2", maximum, False),
    (bt.minimum, "x1, x2", minimum, False),
    (bt.copysign, "x1, x2", copysign, False),
    (bt.ldexp, "x1, x2", ldexp, True),
    (bt.arctan2, "y, x", math.atan2, True),
    (bt.gcd, "x1, x2", gcd, False),
    (bt.lcm, "x1, x2", lcm, False),
    (bt.fmax, "x1, x2", fmax, False),
    (bt.fmin, "x1, x2", fmin, False),
    (bt.hypot, "x1, x2", LIBM.hypot, True),
    (bt.nextafter, "x1, x2", nextafter, False),
    (bt.isclose, "a, b, rtol=1e-05, atol=1e-08",
     lambda a, b: truth(abs(a - b) <= 1e-08 + 1e-05 * abs(b) if math.isfinite(a) and math.isfinite(b) else a == b),
     False),
    (bt.bitwise_and, "x1, x2", lambda a, b: float(int_view(a) & int_view(b)), False),
    (bt.bitwise_or, "x1, x2", lambda a, b: float(int_view(a) | int_view(b)), False),
    (bt.bitwise_xor, "x1, x2", lambda a, b: float(int_view(a) ^ int_view(b)), False),
    (bt.left_shift, "x1, x2", lambda a, b: float(wrap(int_view(a) << shift_count(b))), False),
    (bt.right_shift, "x1, x2", lambda a, b: float(int_view(a) >> shift_count(b)), False),
]
IDS = [row[0].__name__ for row in FAMILIES]
family = pytest.mark.parametrize("fn, params, model, nan_any", FAMILIES, ids=IDS)


def operand_names(params):
    return [p.split("=")[0] for p in params.split(", ")][:2]

SPECIAL = [0.0, -0.0, 1.0, -1.0, 2.5, math.inf, -math.inf, math.nan, -math.nan, 5e-324, 1e308, 1e-13, 1024.0,
           -1100.0, from_bits(0x7FF4000000000001)]


def sample(rng, shape):
    """Random values with the special ones mixed in, ties and equal neighbours included."""
    values = np.array(rng.standard_normal(shape) * 4)
    pick = np.array(rng.random(shape) < 0.4)
    values[pick] = rng.choice(np.array(SPECIAL), size=int(pick.sum()))
    return values


def flat(values):
    return np.asarray(values, dtype=float).ravel().tolist()


def expect(model, x, y):
    xb, yb = np.broadcast_arrays(np.asarray(x, dtype=float), np.asarray(y, dtype=float))
    return [model(a, b) for a, b in zip(xb.ravel().tolist(), yb.ravel().tolist())], xb.shape


@family
def test_argument_matching(fn, params, model, nan_any):
    name, (p1, p2) = fn.__name__, operand_names(params)
    a, b = array([1.0, 2.0]), array([3.0, -1.0])
    assert fn.__text_signature__ == f"({params})"
    n = params.count(", ") + 1
    surplus = ([a] * (n + 1), f"{name}() takes 2 positional arguments but 3 were given" if n == 2
               else f"{name}() takes from 2 to {n} positional arguments but {n + 1} were given")
    expected = fn(a, b).tolist()
    assert fn(**{p2: b, p1: a}).tolist() == expected
    assert fn(a, **{p2: b}).tolist() == expected
    for call, message in [
        (lambda: fn(a), f"{name}() missing 1 required positional argument: '{p2}'"),
        (lambda: fn(), f"{name}() missing 2 required positional arguments: '{p1}' and '{p2}'"),
        (lambda: fn(**{p2: b}), f"{name}() missing 1 required positional argument: '{p1}'"),
        (lambda: fn(*surplus[0]), surplus[1]),
        (lambda: fn(a, b, out=a), f"{name}() got an unexpected keyword argument 'out'"),
        (lambda: fn(a, **{p1: b}), f"{name}() got multiple values for argument '{p1}'"),
    ]:
        with pytest.raises(TypeError) as ei:
            call()
        assert str(ei.value) == message
        assert not getattr(ei.value, "__notes__", None)


@family
def test_operand_errors(fn, params, model, nan_any):
    p1, p2 = operand_names(params)
    a = array([1.0, 2.0])
    for args, text, position in [
        (([1.0], a), "'list' object is not an instance of 'ndarray'", p1),
        ((a, 2.0), "'float' object is not an instance of 'ndarray'", p2),
        ((a, None), "'None' is not an instance of 'ndarray'", p2),
        ((np.zeros(2), a), "'ndarray' object is not an instance of 'ndarray'", p1),
        (([1.0], None), "'list' object is not an instance of 'ndarray'", p1),  # the first one only
    ]:
        with pytest.raises(TypeError) as ei:
            fn(*args)
        assert str(ei.value) == text
        assert ei.value.__notes__ == [f"while processing '{position}'"]
    # the same object on both sides takes two shared borrows
    assert fn(a, a).tolist() == [model(1.0, 1.0), model(2.0, 2.0)]


CASES = [
    ("same shape", (3, 4), (3, 4)),
    ("0-d first", (), (3, 4)),
    ("0-d second", (3, 4), ()),
    ("two 0-d", (), ()),
    ("broadcast", (3, 1, 4), (5, 1)),
    ("outer", (6, 1), (1, 5)),
    ("shape (1,) is not 0-d", (1,), (6,)),
    ("shape (1,) against 0-d", (1,), ()),
    ("empty", (0,), (0,)),
    ("0-d against empty", (), (0,)),
    ("empty broadcast", (2, 0), (0,)),
]


@family
@pytest.mark.parametrize("case, sa, sb", CASES, ids=[c[0] for c in CASES])
def test_driver_cases(cheap, fn, params, model, nan_any, case, sa, sb):
    rng = np.random.default_rng(zlib.crc32(f"{fn.__name__} {case}".encode()))
    x, y = sample(rng, sa), sample(rng, sb)
    expected, shape = expect(model, x, y)
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        r = fn(array(x), array(y))
        assert r.shape == shape and r.dtype == "float64"
        got = flat(r.tolist())
        assert all(same(g, e, nan_any) for g, e in zip(got, expected)), (threshold, x, y, got, expected)


@family
def test_shape_errors(fn, params, model, nan_any):
    for sa, sb, message in [
        ((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
        ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]"),
        ((0,), (3,), "Incompatible shapes for broadcasting: [0] and [3]"),
        ((1 << 40, 1, 0), (1 << 40, 0), "Broadcasting failed"),  # 2^80 elements, none held
    ]:
        with pytest.raises(ValueError) as ei:
            fn(bt.zeros(sa), bt.zeros(sb))
        assert str(ei.value) == message
        assert not getattr(ei.value, "__notes__", None)
    # A length-0 axis facing a length-1 or missing one gives NumPy's empty result.
    for sa, sb in [((0,), (1,)), ((1,), (0,)), ((2, 0), (1, 1)), ((0,), (2, 1)), ((0, 3), ()), ((1, 0), (3, 1))]:
        assert fn(bt.zeros(sa), bt.zeros(sb)).shape == np.broadcast_shapes(sa, sb)


@family
def test_complex_operands_give_real_results(fn, params, model, nan_any):
    re1, re2 = [1.5, -0.0, 3.0, math.inf], [2.0, 0.0, 3.0, -1.0]
    z1 = bt.array([complex(v, 7.0) for v in re1])
    z2 = bt.array([complex(v, -2.0) for v in re2])
    reference = snapshot(fn(array(re1), array(re2)))
    for a, b in ((z1, z2), (z1, array(re2)), (array(re1), z2)):
        assert snapshot(fn(a, b)) == reference
    s = bt.array(2.0 + 9j)
    assert snapshot(fn(s, z2)) == snapshot(fn(array(2.0), array(re2)))
    assert snapshot(fn(bt.array([[v] for v in z1.tolist()]), s)) == snapshot(fn(array([[v] for v in re1]), array(2.0)))


@family
def test_serial_and_pooled_roads_agree(cheap, fn, params, model, nan_any):
    """Bytes and memory order of both roads: same shape, transposed, 0-d on either side, broadcast."""
    rng = np.random.default_rng(3)
    m, n = array(sample(rng, (3, 4))), array(sample(rng, (3, 4)))
    mt, s = m.T, array(-0.0)
    pairs = [(m, n), (mt, n.T), (mt, array(sample(rng, (4, 3)))), (s, n), (m, s), (s, mt), (mt, s), (s, s),
             (array(sample(rng, (4, 1, 2))), array(sample(rng, (3, 1)))),
             (array(sample(rng, (7, 1))), array(sample(rng, (1, 9)))),
             (array(sample(rng, (3, 1, 1))), array(sample(rng, (1, 4, 1)))), (array(sample(rng, (1,))), m)]

    def results():
        return [snapshot(fn(a, b)) for a, b in pairs]

    serial = results()
    cheap(1)
    assert results() == serial
    # memory orders the driver fixes on both roads
    if strides_of(m) is not None:
        for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
            cheap(threshold)
            assert strides_of(fn(mt, n.T)) == (1, 4)  # two column-major operands
            assert strides_of(fn(mt, array(np.ones((4, 3))))) == (3, 1)  # mixed: row-major
            assert strides_of(fn(s, mt)) == (1, 4)  # 0-d against a column-major operand
            assert strides_of(fn(mt, s)) == (1, 4)
            assert strides_of(fn(bt.zeros((3, 1, 1)), bt.zeros((1, 4, 1)))) == (1, 3, 12)


@family
def test_threshold_boundary(cheap, fn, params, model, nan_any):
    rng = np.random.default_rng(9)
    x, y = sample(rng, (40, 25)), sample(rng, (25,))
    a, b = array(x), array(y)
    results = []
    for threshold in (999, 1000, 1001):  # the result holds 1000 elements
        cheap(threshold)
        results.append(snapshot(fn(a, b)))
    assert results[0] == results[1] == results[2]


@pytest.fixture(scope="module")
def huge_pair():
    return bt.zeros((1 << 23, 1)), bt.zeros((1, 1 << 23))


@family
def test_unallocatable_result_is_memory_error(huge_pair, fn, params, model, nan_any):
    col, row = huge_pair
    with pytest.raises(MemoryError):
        fn(col, row)
    assert fn(col, bt.zeros((1, 1))).shape == (1 << 23, 1)  # borrows released
