"""The +, -, * and / operators of ndarray: numbers, arrays and complex operands on either side."""
import math
import operator

import numpy as np
import pytest

import brontel as bt
from complex_helpers import KINDS, RegisteredComplex, kind_id

OPS = [operator.add, operator.sub, operator.mul, operator.truediv]


def same(x, y):
    """Equal as floats, NaN equal to NaN and the sign of zeros compared."""
    if isinstance(x, list):
        return isinstance(y, list) and len(x) == len(y) and all(same(p, q) for p, q in zip(x, y))
    if isinstance(x, complex) or isinstance(y, complex):
        x, y = complex(x), complex(y)
        return same(x.real, y.real) and same(x.imag, y.imag)
    if math.isnan(x) or math.isnan(y):
        return math.isnan(x) and math.isnan(y)
    return x == y and math.copysign(1, x) == math.copysign(1, y)


class FloatSub(float):
    pass


@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("number", [2, 2.5, True, -1, -1.0, 0.0, -0.0, math.nan, math.inf, FloatSub(3.0), 2**60])
def test_numbers_on_either_side(op, number):
    x = [1.5, -2.0, 0.0, 4.0]
    a = bt.array(x)
    s = float(number)
    with np.errstate(all="ignore"):
        assert same((op(a, number)).tolist(), op(np.array(x), s).tolist())
        assert same((op(number, a)).tolist(), op(s, np.array(x)).tolist())
    assert op(a, number).dtype == "float64"


def test_number_objects_with_index_or_float():
    class Index:
        def __index__(self):
            return 3

    class Float:
        def __float__(self):
            return 0.5

    a = bt.array([1.0, 2.0])
    assert (a * Index()).tolist() == [3.0, 6.0]
    assert (Float() - a).tolist() == [-0.5, -1.5]


def test_arrays_and_shapes():
    a = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    b = bt.array([10.0, 20.0, 30.0])
    assert (a - b).tolist() == [[-9.0, -18.0, -27.0], [-6.0, -15.0, -24.0]]
    assert (b / a).tolist() == [[10.0, 10.0, 10.0], [2.5, 4.0, 5.0]]
    assert (a + a).tolist() == [[2.0, 4.0, 6.0], [8.0, 10.0, 12.0]]
    assert (bt.array(2.0) * 3).shape == ()
    assert (bt.zeros((2, 0)) + 1.0).shape == (2, 0)
    with pytest.raises(ValueError, match=r"^Incompatible shapes for broadcasting: \[2, 3\] and \[2\]$"):
        a * bt.array([1.0, 2.0])


def test_augmented_assignment_rebinds():
    a = bt.array([1.0, 2.0])
    keep = a
    a += bt.array([1.0, 1.0])
    assert a.tolist() == [2.0, 3.0] and keep.tolist() == [1.0, 2.0]


@pytest.mark.parametrize("other", [[1, 2], (1.0, 2.0), None, "2", 10**400, object(), b"x"])
@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
def test_unsupported_operands(op, other):
    a = bt.array([1.0, 2.0])
    for call in (lambda: op(a, other), lambda: op(other, a)):
        with pytest.raises(TypeError) as ei:
            call()
        assert str(ei.value) == "Unsupported operand type"
        assert ei.value.__cause__ is None and not getattr(ei.value, "__notes__", None)


def test_reflected_methods_of_the_other_operand_are_not_asked():
    class Other:
        def __radd__(self, left):
            return "radd"

    with pytest.raises(TypeError, match="^Unsupported operand type$"):
        bt.array([1.0]) + Other()


@pytest.mark.parametrize("expr", ["a // a", "a % a", "a @ a", "a // 2", "2 % a"])
def test_missing_operators(expr):
    a = bt.array([1.0, 2.0])
    with pytest.raises(TypeError, match="unsupported operand type"):
        eval(expr)


def test_failed_conversions_only_swallow_exceptions():
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    class Failing:
        def __float__(self):
            raise ValueError("no")

    a = bt.array([1.0])
    with pytest.raises(KeyboardInterrupt):
        a + Interrupting()
    with pytest.raises(KeyboardInterrupt):
        Interrupting() * a
    with pytest.raises(KeyboardInterrupt):
        bt.array([1j]) - Interrupting()
    with pytest.raises(TypeError, match="^Unsupported operand type$"):
        a + Failing()


# The complex road.

def parts(a):
    return [complex(r, i) for r, i in zip(a.real.tolist(), a.imag.tolist())]


def c_div(x, y):
    """NumPy's quotient (Smith's method), whose bits the complex road gives."""
    with np.errstate(all="ignore"):
        return complex((np.array([x], complex) / np.array([y], complex))[0])


def c_mul(x, y):
    return complex(x.real * y.real - x.imag * y.imag, x.real * y.imag + x.imag * y.real)


@pytest.mark.parametrize(
    "x, op, y, expected",
    [
        (1 + 0j, operator.truediv, 0j, complex(math.inf, math.nan)),
        (1 + 1j, operator.truediv, complex(-0.0, 0.0), complex(math.inf, math.inf)),
        (1e200 + 0j, operator.truediv, 1e200 + 0j, 1 + 0j),
        (1e300 + 1e300j, operator.truediv, 1e300 + 1e300j, 1 + 0j),
        (1e-300 + 1e-300j, operator.truediv, 1e-300 - 1e-300j, 0.9999999999999999j),
        (1e308 + 0j, operator.truediv, 2.0, complex(5e307, 0.0)),
        (complex(math.inf, 0), operator.truediv, 1 + 1j, complex(math.inf, -math.inf)),
        (1 + 1j, operator.truediv, complex(math.inf, 0), 0j),
        (complex(math.inf, 0), operator.mul, 1 + 0j, complex(math.inf, math.nan)),
        (complex(math.nan, 1), operator.add, 1 + 1j, complex(math.nan, 2.0)),
        (complex(1, math.nan), operator.sub, 1 + 1j, complex(0.0, math.nan)),
    ],
)
def test_complex_special_values(x, op, y, expected):
    a = bt.array([x])
    assert same(parts(op(a, y)), [expected])
    assert same(parts(op(a, bt.array([y]))), [expected])


def test_complex_division_is_numpys_over_special_values():
    parts_ = [0.0, -0.0, 1.0, -2.5, math.inf, -math.inf, math.nan, 5e-324, 1e300, -1e-300]
    zs = [complex(a, b) for a in parts_ for b in parts_]
    x = [p for p in zs for _ in zs]
    y = [q for _ in zs for q in zs]
    assert same(parts(bt.array(x) / bt.array(y)), [c_div(p, q) for p, q in zip(x, y)])
    assert same(parts(bt.divide(bt.array(x), bt.array(y))), [c_div(p, q) for p, q in zip(x, y)])


def test_real_array_times_imaginary_unit():
    r = bt.array([math.inf]) * 1j
    assert r.dtype == "complex128"
    assert same(parts(r), [complex(math.nan, math.inf)])


@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
def test_complex_road_matches_the_formulas(op):
    rng = np.random.default_rng(3)
    xs = [complex(*v) for v in rng.standard_normal((6, 2))]
    ys = [complex(*v) for v in rng.standard_normal((6, 2))]
    formula = {operator.add: lambda p, q: p + q, operator.sub: lambda p, q: p - q,
               operator.mul: c_mul, operator.truediv: c_div}[op]
    a, b = bt.array(xs), bt.array(ys)
    assert same(parts(op(a, b)), [formula(p, q) for p, q in zip(xs, ys)])
    assert same(parts(op(a, 2.5)), [formula(p, 2.5 + 0j) for p in xs])
    assert same(parts(op(2.5, a)), [formula(2.5 + 0j, p) for p in xs])
    assert same(parts(op(a, 1j)), [formula(p, 1j) for p in xs])
    assert same(parts(op(-1j, a)), [formula(-1j, p) for p in xs])
    real = [v.real for v in ys]
    assert same(parts(op(bt.array(real), a)), [formula(complex(r, 0.0), p) for r, p in zip(real, xs)])
    assert same(parts(op(a, ys)), [formula(p, q) for p, q in zip(xs, ys)])  # a list is read as data
    assert same(parts(op(ys, a)), [formula(q, p) for p, q in zip(xs, ys)])


def test_complex_results_stay_complex():
    a = bt.array([1.0, 2.0])
    for r in (a + 0j, 0j + a, bt.array([1 + 0j]) * 2.0, a * bt.array([0j, 0j])):
        assert r.dtype == "complex128" and r.is_complex
    assert (bt.array(1j) + 2.0).shape == ()
    assert (1j + bt.zeros((2, 3))).shape == (2, 3)
    assert (bt.array([1j, 2j]) - True).tolist() == [-1 + 1j, -1 + 2j]
    assert (bt.array([1j, 2j]) * -1).tolist() == [-1j, -2j]


@pytest.mark.parametrize(
    "left, right, message",
    [
        (lambda: bt.zeros((2, 3)) + 1j, lambda: bt.zeros((4,)), "[2, 3] [4]"),
        (lambda: [1.0, 2.0, 3.0], lambda: bt.array([1j, 2j]), "[3] [2]"),
        (lambda: bt.array([1j, 2j]), lambda: [1.0, 2.0, 3.0], "[2] [3]"),
        (lambda: bt.array([1j, 2j, 3j]), lambda: bt.zeros((0,)), "[3] [0]"),
    ],
)
def test_complex_shape_errors(left, right, message):
    x, y = left(), right()
    with pytest.raises(ValueError) as ei:
        x * y
    assert str(ei.value) == "operands could not be broadcast together with shapes " + message


# An empty operand facing a length-1 or missing axis gives NumPy's empty complex result.
@pytest.mark.parametrize("left, right, shape", [
    (lambda: bt.zeros((0,)), lambda: 1j, (0,)),
    (lambda: bt.zeros((0,)), lambda: bt.array([1j]), (0,)),
    (lambda: bt.zeros((0, 3)), lambda: bt.array([1j, 1j, 1j]), (0, 3)),
    (lambda: bt.zeros((2, 0)), lambda: bt.array([[1j], [1j]]), (2, 0)),
])
def test_complex_empty_operands(left, right, shape):
    for r in (left() * right(), right() * left()):
        assert r.shape == shape and r.dtype == "complex128"


def test_complex_road_reads_python_data():
    c = bt.array([1j, 2j])
    assert (c + [1, 2]).tolist() == [1 + 1j, 2 + 2j]
    assert ([[1], [2]] * c).tolist() == [[1j, 2j], [2j, 4j]]
    with pytest.raises(ValueError, match="^All sub-arrays must have the same shape$"):
        c + [[1, 2], [3]]
    with pytest.raises(TypeError, match="^Unsupported data type$"):
        c + "ab"
    nested = []
    nested.append(nested)
    with pytest.raises(RecursionError):
        c + nested
    deep = 1.0
    for _ in range(100_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        deep * c


@pytest.mark.parametrize("kind", KINDS, ids=kind_id)
@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
def test_complex_numbers_of_every_kind_take_the_complex_road(kind, op):
    # What a Python complex gives, never the real part alone (NumPy's complex scalars have a float
    # conversion that drops the imaginary part); as a number, and inside Python data.
    for x in ([1.5, -2.0, 0.0], [1.5, -2j, 3 + 1j]):
        a = bt.array(x)
        got, want = op(a, kind(1 + 2j)), op(a, 1 + 2j)
        assert got.dtype == "complex128" and same(got.tolist(), want.tolist())
    c = bt.array([1j, 2.0])
    assert same(op(c, [kind(1 + 2j), 3.0]).tolist(), op(c, [1 + 2j, 3.0]).tolist())
    # A kind that leaves the operator to the array: the reflected form.
    a = bt.array([1.5, -2.0, 4.0])
    assert same(op(RegisteredComplex(1 + 2j), a).tolist(), op(1 + 2j, a).tolist())
