"""The six comparison operators of ndarray: the element rules on every road, operands, errors."""
import math
import operator
import struct

import numpy as np
import pytest

import brontel as bt
from complex_helpers import KINDS, RegisteredComplex, kind_id
from conftest import DEFAULT_THRESHOLDS
from float_helpers import lock_released_by
from test_driver import snapshot, strides_of

OPS = [operator.lt, operator.le, operator.eq, operator.ne, operator.gt, operator.ge]
MIRROR = {operator.lt: operator.gt, operator.le: operator.ge, operator.eq: operator.eq,
          operator.ne: operator.ne, operator.gt: operator.lt, operator.ge: operator.le}
TOL = 1e-12


def rule(op, a, b):
    """The element rule on Python floats: == within an absolute tolerance or identical (equal
    infinities), != its complement (NaN is unequal to everything), IEEE order otherwise."""
    if op is operator.eq:
        return 1.0 if abs(a - b) < TOL or a == b else 0.0
    if op is operator.ne:
        return 0.0 if abs(a - b) < TOL or a == b else 1.0
    return 1.0 if op(a, b) else 0.0


def from_bits(u):
    return struct.unpack("<d", struct.pack("<Q", u))[0]


def bits(values):
    return struct.pack(f"<{len(values)}d", *values)


def flat(a):
    return np.asarray(a.tolist(), dtype=float).ravel().tolist()


SPECIAL = [
    math.nan, -math.nan, from_bits(0x7FF8000000000123), from_bits(0x7FF0000000000001),  # NaN payloads, signalling
    0.0, -0.0, math.inf, -math.inf, 5e-324, -5e-324, 1e-12, 1.0, 1.0 + 5e-13,
    0.1 + 0.2, 0.3, 1e20, math.nextafter(1e20, math.inf), 8192.0, math.nextafter(8192.0, math.inf),
]


def grid(values):
    """Left and right operands holding every pair of `values`: left[i][j] = v[i], right[i][j] = v[j]."""
    k = len(values)
    left = [[values[i]] * k for i in range(k)]
    right = [list(values) for _ in range(k)]
    expected = {op: [rule(op, values[i], values[j]) for i in range(k) for j in range(k)] for op in OPS}
    return left, right, expected


def roads():
    """(name, call(op) -> result, expected values in logical order of the result)."""
    v = SPECIAL
    left, right, expected = grid(v)
    lt = bt.array(np.array(left).T.tolist()).T  # column-major storage, same logical values
    yield "same shape", lambda op: op(bt.array(left), bt.array(right)), expected
    yield "transposed", lambda op: op(lt, bt.array(right)), expected
    yield "both transposed", lambda op: op(lt, bt.array(np.array(right).T.tolist()).T), expected
    col, row = bt.array([[x] for x in v]), bt.array([v])
    yield "broadcast", lambda op: op(col, row), expected
    for s in (math.nan, -0.0, math.inf, 1e-12, 0.3, 1e20):
        xs = bt.array(v)
        yield f"number right {s!r}", (lambda op, s=s, xs=xs: op(xs, s)), {op: [rule(op, x, s) for x in v] for op in OPS}
        yield f"number left {s!r}", (lambda op, s=s, xs=xs: op(s, xs)), {op: [rule(op, s, x) for x in v] for op in OPS}
        zs = bt.array(s)
        yield f"0-d right {s!r}", (lambda op, zs=zs, xs=xs: op(xs, zs)), {op: [rule(op, x, s) for x in v] for op in OPS}
        yield f"0-d left {s!r}", (lambda op, zs=zs, xs=xs: op(zs, xs)), {op: [rule(op, s, x) for x in v] for op in OPS}
        yield f"number transposed {s!r}", (lambda op, s=s: op(lt, s)), \
            {op: [rule(op, x, s) for x in np.array(left).ravel().tolist()] for op in OPS}


ROADS = list(roads())


@pytest.mark.parametrize("name, call, expected", ROADS, ids=[r[0] for r in ROADS])
def test_special_values_on_every_road(cheap, name, call, expected):
    for op in OPS:
        serial = call(op)
        cheap(1)
        pooled = call(op)
        cheap(DEFAULT_THRESHOLDS["cheap"])
        assert bits(flat(serial)) == bits(expected[op]), op.__name__
        assert serial.dtype == "float64" and not serial.is_complex
        # bytes and strides: the layout rules of the two roads agree for row- and column-major
        # operands
        assert snapshot(pooled) == snapshot(serial), op.__name__


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge], ids=lambda f: f.__name__)
def test_ordered_rules_against_numpy(cheap, op):
    rng = np.random.default_rng(5)
    x = rng.integers(-3, 4, size=(40, 50)).astype(float)
    y = rng.integers(-3, 4, size=(40, 50)).astype(float)
    x[::7, ::3] = np.nan
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        a, b = bt.array(x.tolist()), bt.array(y.tolist())
        with np.errstate(invalid="ignore"):
            assert (op(a, b)).tolist() == op(x, y).astype(float).tolist()
            assert (op(a, 0.5)).tolist() == op(x, 0.5).astype(float).tolist()
            assert (op(0.5, a)).tolist() == op(0.5, x).astype(float).tolist()
            assert (op(a.T, b.T)).tolist() == op(x.T, y.T).astype(float).tolist()
            assert (op(a, bt.array(y[0].tolist()))).tolist() == op(x, y[0]).astype(float).tolist()


def test_rule_examples():
    a = bt.array([0.30000000000000004, 1e20, math.inf, -0.0, math.nan])
    assert (a == bt.array([0.3, 1e20 + 1e6, math.inf, 0.0, math.nan])).tolist() == [1.0, 0.0, 1.0, 1.0, 0.0]
    assert (a != bt.array([0.3, 1e20 + 1e6, math.inf, 0.0, math.nan])).tolist() == [0.0, 1.0, 0.0, 0.0, 1.0]
    # x != x finds NaN, as in NumPy, on every road
    for x in (a, a.T, bt.array(np.tile(a.tolist(), (3, 1)).T.tolist()).T):
        assert flat(x != x) == flat(bt.isnan(x)) == flat(bt.not_equal(x, x))
        assert flat(x == x) == flat(1.0 - bt.isnan(x)) == flat(bt.equal(x, x))
    assert (a != math.nan).tolist() == [1.0] * 5 and (a == math.nan).tolist() == [0.0] * 5
    assert (bt.array([0.0]) == 1e-12).tolist() == [0.0] and (bt.array([0.0]) != 1e-12).tolist() == [1.0]
    # the element is always the rule's first operand: 2 < a arrives as a > 2
    b = bt.array([[1.0, 3.0], [2.0, 5.0]])
    assert (2 < b).tolist() == [[0.0, 1.0], [0.0, 1.0]]
    assert (b < bt.array(2.0)).tolist() == [[1.0, 0.0], [0.0, 0.0]]
    assert (bt.array(2.0) < b).tolist() == [[0.0, 1.0], [0.0, 1.0]]
    assert (bt.array([1.0]) < b).tolist() == [[0.0, 1.0], [1.0, 1.0]]  # (1,) broadcasts, not 0-d


class FloatSub(float):
    pass


class Index:
    def __index__(self):
        return 2


class Float:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("number, value", [(True, 1.0), (False, 0.0), (-1, -1.0), (-1.0, -1.0), (2**60, 2.0**60),
                                           (FloatSub(2.0), 2.0), (Index(), 2.0), (Float(), 2.5), (np.float64(2.0), 2.0)])
def test_number_operands(number, value):
    x = [-1.0, 1.0, 2.0, 2.5, 3.0]
    a = bt.array(x)
    for op in OPS:
        assert op(a, number).tolist() == [rule(op, v, value) for v in x]
        assert op(number, a).tolist() == [rule(MIRROR[op], v, value) for v in x]


@pytest.mark.parametrize("other", [1 + 2j, 0j, RegisteredComplex(1 + 2j), None, "1", [1.0], (1.0,), 10**400, object(),
                                   b"x"],
                         ids=["complex", "0j", "registered complex", "None", "str", "list", "tuple", "big int", "object",
                              "bytes"])
def test_unsupported_operands(other):
    a = bt.array([1.0, 2.0])
    for op in OPS:
        for call in (lambda: op(a, other), lambda: op(other, a)):
            with pytest.raises(TypeError) as ei:
                call()
            assert str(ei.value) == "Unsupported operand type"
            assert not getattr(ei.value, "__notes__", None)


@pytest.mark.parametrize("kind", KINDS, ids=kind_id)
def test_complex_numbers_of_every_kind_are_refused(kind):
    # NumPy's complex scalars have a float conversion that drops the imaginary part; a complex
    # number is refused whatever its kind. (With NumPy's on the left, NumPy answers.)
    a = bt.array([1.0, 2.0])
    for op in OPS:
        with pytest.raises(TypeError) as ei:
            op(a, kind(1 + 2j))
        assert str(ei.value) == "Unsupported operand type"


def test_conversion_errors_are_dropped_unless_they_are_no_exception():
    class Failing:
        def __float__(self):
            raise ValueError("no")

    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    a = bt.array([1.0])
    for op in OPS:
        with pytest.raises(TypeError, match="^Unsupported operand type$"):
            op(a, Failing())
        with pytest.raises(KeyboardInterrupt):
            op(a, Interrupting())
        with pytest.raises(KeyboardInterrupt):
            op(Interrupting(), a)


def test_results_shapes_and_parts():
    z = bt.array(3.0)
    assert (z < 4.0).shape == () and (z < 4.0).tolist() == 1.0
    assert (z == bt.array(3.0)).shape == ()
    assert (bt.zeros((0, 3)) < 1.0).shape == (0, 3)
    assert (bt.zeros((0, 3)) == bt.zeros((0, 3))).shape == (0, 3)
    assert (bt.zeros((2, 3)) >= bt.zeros((3,))).shape == (2, 3)
    c = bt.array([1 + 2j, 0.25 + 5j])
    r = c < 0.5
    assert r.tolist() == [0.0, 1.0] and r.dtype == "float64" and not r.is_complex
    assert (c == bt.array([1 + 5j, 0.25 - 1j])).tolist() == [1.0, 1.0]  # real parts only


@pytest.mark.parametrize(
    "sa, sb, message",
    [((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
     ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]")],
)
def test_shape_errors(sa, sb, message):
    a, b = bt.zeros(sa), bt.zeros(sb)
    for op in OPS:
        with pytest.raises(ValueError) as ei:
            op(a, b)
        assert str(ei.value) == message and not getattr(ei.value, "__notes__", None)


@pytest.mark.parametrize("sa, sb", [((0,), (1,)), ((0, 3), (1, 3)), ((0,), (2, 1)), ((2, 0), ())])
def test_empty_operands_broadcast_as_numpy(sa, sb):
    for op in OPS:
        assert op(bt.zeros(sa), bt.zeros(sb)).shape == np.broadcast_shapes(sa, sb)
        assert op(bt.zeros(sb), bt.zeros(sa)).shape == np.broadcast_shapes(sa, sb)


def test_unhashable_and_truth():
    a = bt.array([1.0, 2.0])
    with pytest.raises(TypeError, match="unhashable"):
        hash(a)
    with pytest.raises(TypeError):
        {a}
    # An array with axes is true when its first axis is not empty, whatever the values compared
    assert bool(bt.array([0.0]) == bt.array([1.0]))
    assert not bool(bt.zeros((0,)) == 1.0)
    assert bool(bt.zeros((1, 0)))
    # a 0-d array has its element's truth, as NumPy's: so the 0-d items of an iteration order
    cases = [0.0, -0.0, 2.5, math.nan, math.inf, 0j, 1j, -0.0 + 0j, complex(0, math.nan)]
    assert [bool(bt.array(x)) for x in cases] == [bool(np.array(x)) for x in cases]
    assert [bool(x < 2.0) for x in bt.array([1.0, 2.0, 3.0])] == [True, False, False]
    # no number conversions: an array is never read as a number (float() and int() refuse it,
    # rather than leave the interpreter to parse its bytes)
    assert not hasattr(bt.ndarray, "__index__")
    for convert in (float, int, complex):
        with pytest.raises(TypeError, match=r"use a.item\(\)"):
            convert(bt.array(1.0))


@pytest.mark.parametrize("call", [lambda a, b: a < 0.5, lambda a, b: a == b, lambda a, b: 0.5 >= a],
                         ids=["a<s", "a==b", "s>=a"])
def test_interpreter_lock_is_released(call):
    a, b = bt.full((1 << 21,), 1.5), bt.full((1 << 21,), 2.0)
    assert lock_released_by(lambda: call(a, b))


def test_serial_result_keeps_a_column_major_layout():
    t = bt.array(np.arange(12.0).reshape(3, 4).tolist()).T
    if strides_of(t) is None:
        pytest.skip("buffer export not available")
    r = t < 5.0
    assert strides_of(r) == strides_of(t)
    assert r.tolist() == (np.arange(12.0).reshape(3, 4).T < 5.0).astype(float).tolist()


@pytest.mark.parametrize("op", OPS)
def test_zero_d_operands(op):
    # A 0-d array against a number or a 0-d array (the items max() and sorted() compare) gives the
    # rule's 0-d result, as any other shape does; the other array is borrowed all the same.
    values = [0.0, -0.0, 1.0, 1.0 + 1e-13, -2.5, math.inf, -math.inf, math.nan]
    for x in values:
        a = bt.array(x)
        for y in values:
            for other in (y, bt.array(y), bt.array(complex(y, 3.0)), bt.array([y])):
                r = op(a, other)
                want = rule(op, x, y)
                assert r.dtype == "float64" and bits(flat(r)) == bits([want]), (x, y, other)
                assert r.shape == (() if not isinstance(other, bt.ndarray) or other.ndim == 0 else (1,))
            assert bits(flat(op(y, a))) == bits([rule(MIRROR[op], x, y)])
    b = bt.array(1.0)

    class Value:
        def __float__(self):  # runs while fill holds `b` exclusively
            with pytest.raises(RuntimeError, match="Already mutably borrowed"):
                op(bt.array(0.0), b)
            return 2.0

    b.fill(Value())
    assert b.tolist() == 2.0
