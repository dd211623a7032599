"""add, subtract, multiply, divide, power, mod_ and the ** operator."""
import math
import operator
import re
import struct

import numpy as np
import pytest

import brontel as bt
from complex_helpers import OTHER_KINDS
from float_helpers import lock_released_by, lock_held_by, other_thread_ran_during, snapshot
from unary_support import array, bits, same, same_list
from conftest import DEFAULT_THRESHOLDS

INF, NAN = math.inf, math.nan

FUNCTIONS = {
    "add": (bt.add, np.add),
    "subtract": (bt.subtract, np.subtract),
    "multiply": (bt.multiply, np.multiply),
    "divide": (bt.divide, np.divide),
    "power": (bt.power, np.power),
    "mod_": (bt.mod_, np.fmod),
}
EXACT = ["add", "subtract", "multiply", "divide", "mod_"]


def ulps(x, y):
    """Distance in units in the last place between two finite doubles of the same sign."""
    ix, iy = (struct.unpack("<q", struct.pack("<d", v))[0] for v in (x, y))
    return abs(ix - iy)


# Special values, one table per function: (x1, x2, expected).
SPECIAL = {
    "add": [(INF, -INF, NAN), (-0.0, -0.0, -0.0), (0.0, -0.0, 0.0), (NAN, 1.0, NAN), (1e308, 1e308, INF)],
    "subtract": [(INF, INF, NAN), (0.0, 0.0, 0.0), (-0.0, 0.0, -0.0), (1.0, NAN, NAN), (-1e308, 1e308, -INF)],
    "multiply": [(INF, 0.0, NAN), (-0.0, 5.0, -0.0), (-INF, -2.0, INF), (NAN, 0.0, NAN), (1e200, 1e200, INF)],
    "divide": [(1.0, 0.0, INF), (-1.0, 0.0, -INF), (1.0, -0.0, -INF), (0.0, 0.0, NAN), (NAN, 1.0, NAN),
               (INF, INF, NAN), (1.0, INF, 0.0), (-1.0, INF, -0.0)],
    "power": [(0.0, 0.0, 1.0), (NAN, 0.0, 1.0), (NAN, -0.0, 1.0), (1.0, NAN, 1.0), (1.0, INF, 1.0),
              (-1.0, INF, 1.0), (-1.0, -INF, 1.0), (2.0, NAN, NAN), (NAN, 2.0, NAN), (-8.0, 3.0, -512.0),
              (-8.0, 1 / 3, NAN), (-8.0, 0.5, NAN), (0.0, -1.0, INF), (-0.0, -1.0, -INF), (-0.0, -2.0, INF),
              (-0.0, 3.0, -0.0), (-0.0, 2.0, 0.0), (-0.0, 0.5, 0.0), (0.0, -INF, INF), (0.0, INF, 0.0),
              (-INF, 3.0, -INF), (-INF, 2.0, INF), (-INF, 0.5, INF), (-INF, -3.0, -0.0), (-INF, -2.0, 0.0),
              (INF, -1.0, 0.0), (0.5, -INF, INF), (2.0, -INF, 0.0), (0.5, INF, 0.0), (2.0, INF, INF),
              (10.0, 400.0, INF), (-10.0, 401.0, -INF), (10.0, -400.0, 0.0)],
    "mod_": [(7.0, 3.0, 1.0), (-7.0, 3.0, -1.0), (7.0, -3.0, 1.0), (-7.0, -3.0, -1.0), (5.5, 2.0, 1.5),
             (-6.0, 3.0, -0.0), (6.0, -3.0, 0.0), (-0.0, 5.0, -0.0), (0.0, -5.0, 0.0), (3.0, 0.0, NAN),
             (3.0, -0.0, NAN), (0.0, 0.0, NAN), (INF, 2.0, NAN), (-INF, 2.0, NAN), (INF, INF, NAN),
             (3.0, INF, 3.0), (-3.0, INF, -3.0), (-3.0, -INF, -3.0), (-0.0, INF, -0.0), (NAN, 2.0, NAN),
             (2.0, NAN, NAN), (2.0**53 + 2, 3.0, 1.0), (1e22, 7.0, 4.0)],
}


@pytest.mark.parametrize("name", list(SPECIAL))
def test_special_values(cheap, name):
    fn = FUNCTIONS[name][0]
    x1 = [r[0] for r in SPECIAL[name]]
    x2 = [r[1] for r in SPECIAL[name]]
    expected = [r[2] for r in SPECIAL[name]]
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        assert same_list(fn(array(x1), array(x2)).tolist(), expected)
        # the same pairs with a 0-d operand on either side
        for a, b, e in SPECIAL[name]:
            assert same(fn(array(a), array([b])).tolist()[0], e)
            assert same(fn(array([a]), array(b)).tolist()[0], e)
    if name == "power":
        assert same_list((array(x1) ** array(x2)).tolist(), expected)
        for a, b, e in SPECIAL[name]:
            assert same((array([a]) ** b).tolist()[0], e)


def random_pair(rng, name):
    nd = int(rng.integers(0, 4))
    shape = [int(rng.integers(1, 5)) for _ in range(nd)]
    sa, sb = list(shape), list(shape)
    for k in range(nd):
        r = rng.integers(0, 3)
        if r == 0:
            sa[k] = 1
        elif r == 1:
            sb[k] = 1
    sa = sa[int(rng.integers(0, nd + 1)):]
    if name == "power":  # positive bases keep the results finite and comparable in ulps
        return rng.uniform(0.1, 3.0, sa), rng.uniform(-4.0, 4.0, sb)
    return rng.standard_normal(sa) * 10, rng.standard_normal(sb) * 3


@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_numpy_oracle(name):
    ours, theirs = FUNCTIONS[name]
    rng = np.random.default_rng(11)
    for _ in range(150):
        x, y = random_pair(rng, name)
        r = ours(array(x), array(y))
        e = theirs(x, y)
        assert r.shape == e.shape and r.dtype == "float64"
        got, want = np.array(r.tolist()).ravel(), np.asarray(e).ravel()
        if name in EXACT:
            assert bits(got.tolist()) == bits(want.tolist())
        else:
            assert all(ulps(p, q) <= 1 for p, q in zip(got.tolist(), want.tolist()))


@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_serial_and_pooled_roads_agree(cheap, name):
    fn = FUNCTIONS[name][0]
    rng = np.random.default_rng(5)
    m, n = array(rng.uniform(0.5, 2, (3, 4))), array(rng.uniform(-3, 3, (3, 4)))
    pairs = [
        (m, n),
        (m.T, n.T),  # column-major operands
        (m, n.T.T),
        (array(1.5), n),
        (m.T, array(-2.5)),
        (array(rng.uniform(0.5, 2, (4, 1, 2))), array(rng.uniform(-3, 3, (3, 1)))),
        (array(2.0), array(3.0)),
    ]

    def results():
        out = [snapshot(fn(a, b)) for a, b in pairs]
        if name == "power":
            out += [snapshot(m ** 1.5), snapshot(m.T ** -2), snapshot(m ** array([1.0, -2.0, 0.5, 3.0]))]
        return out

    cheap(DEFAULT_THRESHOLDS["cheap"])
    serial = results()
    cheap(1)
    assert results() == serial


@pytest.mark.parametrize("name", ["add", "subtract", "multiply", "divide"])
def test_complex_operands(name):
    fn = FUNCTIONS[name][0]
    x = [1 + 2j, -3.5 + 0.5j, 0j]
    y = [2.0, -1j, 4 - 4j]
    r = fn(bt.array(x), bt.array(y))
    assert r.dtype == "complex128"
    expected = {
        "add": [p + q for p, q in zip(x, y)],
        "subtract": [p - q for p, q in zip(x, y)],
        "multiply": [complex(p.real * q.real - p.imag * q.imag, p.real * q.imag + p.imag * q.real)
                     for p, q in zip(x, map(complex, y))],
        "divide": (np.array(x) / np.array(y, complex)).tolist(),  # Smith's method, NumPy's bits
    }[name]
    assert r.tolist() == expected
    # a complex operand with zero imaginary parts still takes the complex road
    z = fn(bt.array([1.0, 2.0]), bt.array([1 + 0j, 2 + 0j]))
    assert z.dtype == "complex128"
    with pytest.raises(ValueError) as ei:
        fn(bt.zeros((2, 3)), bt.array([1j, 2j, 3j, 4j]))
    assert str(ei.value) == "operands could not be broadcast together with shapes [2, 3] [4]"
    e = fn(bt.zeros((0,)), bt.array(1j))
    assert e.shape == (0,) and e.dtype == "complex128"


# An empty operand beside a number, a 0-d array, a length-1 array or another empty one gives
# NumPy's empty result, complex where either side is (a length-0 axis facing a length-1 or
# missing axis was refused with "Broadcasting failed").
EMPTY_COMPLEX = lambda: bt.array([1j, 2j]).__getitem_slice__(slice(0, 0))  # noqa: E731
OPERANDS = {"2": 2, "2.0": 2.0, "1j": 1j, "0-d": bt.array(2.0), "0-d complex": bt.array(2j),
            "[1.0]": bt.array([1.0]), "[1j]": bt.array([1j]), "empty": bt.zeros((0,)), "empty complex": EMPTY_COMPLEX(),
            "(2, 1)": bt.ones((2, 1)), "(1, 1) complex": bt.array([[1 + 1j]])}


@pytest.mark.parametrize("left", ["empty complex", "empty"])
@pytest.mark.parametrize("other", list(OPERANDS))
@pytest.mark.parametrize("op", [operator.add, operator.sub, operator.mul, operator.truediv])
def test_empty_operands(left, other, op):
    e, o = OPERANDS[left], OPERANDS[other]
    to_np = lambda v: np.array(v.tolist(), complex if v.is_complex else float).reshape(v.shape)  # noqa: E731
    ne, no = to_np(e), to_np(o) if isinstance(o, bt.ndarray) else o
    for got, want in ((op(e, o), op(ne, no)), (op(o, e), op(no, ne))):
        assert got.shape == want.shape and (got.dtype == "complex128") == (want.dtype.kind == "c")
    if isinstance(o, bt.ndarray):
        fn = {operator.add: bt.add, operator.sub: bt.subtract, operator.mul: bt.multiply,
              operator.truediv: bt.divide}[op]
        assert fn(e, o).shape == op(ne, no).shape and fn(o, e).shape == op(no, ne).shape


@pytest.mark.parametrize("name", ["power", "mod_"])
def test_real_parts_only(name):
    fn = FUNCTIONS[name][0]
    c = bt.array([1 + 5j, 2 + 7j])
    r = fn(c, bt.array([2.0, 3.0]))
    assert r.dtype == "float64"
    assert r.tolist() == ([1.0, 8.0] if name == "power" else [1.0, 2.0])
    assert fn(bt.array([2.0, 3.0]), bt.array([1 + 9j, 2 + 9j])).dtype == "float64"


@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_arguments_and_shapes(name):
    fn = FUNCTIONS[name][0]
    a, s = bt.array([1.0, 2.0, 3.0]), bt.array(2.0)
    forward, backward = fn(a, s).tolist(), fn(s, a).tolist()
    assert fn(x2=s, x1=a).tolist() == forward
    assert fn(a, x2=s).tolist() == forward
    assert fn(s, a).tolist() == backward
    assert fn(a, a).shape == (3,)
    assert fn(s, s).shape == ()
    assert fn(bt.zeros((2, 1)), bt.zeros((3,))).shape == (2, 3)
    assert fn(bt.zeros((0,)), s).shape == (0,)
    assert fn(bt.zeros((2, 0)), bt.zeros((0,))).shape == (2, 0)
    with pytest.raises(ValueError) as ei:
        fn(bt.zeros((2, 3)), bt.zeros((4,)))
    assert str(ei.value) == "Incompatible shapes for broadcasting: [2, 3] and [4]"
    assert not getattr(ei.value, "__notes__", None)
    assert fn(bt.zeros((0,)), bt.zeros((1,))).shape == (0,)
    for bad, position in (([1.0], "x1"), (2.0, "x2"), (None, "x2")):
        args = (bad, a) if position == "x1" else (a, bad)
        with pytest.raises(TypeError) as ei:
            fn(*args)
        expected = ("'None' is not an instance of 'ndarray'" if bad is None
                    else f"'{type(bad).__qualname__}' object is not an instance of 'ndarray'")
        assert str(ei.value) == expected
        assert ei.value.__notes__ == [f"while processing '{position}'"]
    with pytest.raises(TypeError, match=rf"^{name}\(\) missing 1 required positional argument: 'x2'$"):
        fn(a)
    assert fn.__text_signature__ == "(x1, x2)"


def test_documented_values():
    assert bt.subtract(bt.array(10.0), bt.array([1.0, 2.0, 3.0])).tolist() == [9.0, 8.0, 7.0]
    assert bt.subtract(bt.array([1.0, 2.0, 3.0]), bt.array(10.0)).tolist() == [-9.0, -8.0, -7.0]
    assert bt.divide(bt.array(1.0), bt.array([2.0, 0.0, -0.0])).tolist() == [0.5, INF, -INF]
    assert bt.power(bt.array(2.0), bt.array([1.0, 2.0, 3.0])).tolist() == [2.0, 4.0, 8.0]
    assert bt.mod_(bt.array(2.0), bt.array([1.0, 2.0, 3.0])).tolist() == [0.0, 0.0, 2.0]
    assert bt.power(bt.array([1.0, 2.0, 3.0]), bt.array(2.0)).tolist() == [1.0, 4.0, 9.0]
    assert bt.mod_(bt.array([1.0, 2.0, 3.0]), bt.array(2.0)).tolist() == [1.0, 0.0, 1.0]


# The ** operator.

def test_power_operator_exponents():
    a = bt.array([1.0, 2.0, 3.0])
    assert (a ** 2).tolist() == [1.0, 4.0, 9.0]
    assert (a ** 2.0).tolist() == (a ** 2).tolist() == pow(a, 2, None).tolist()
    # A modulus means nothing for floats: refused with NumPy's TypeError (the interpreter's text).
    for m in (7, 7.0, a):
        with pytest.raises(TypeError) as ei:
            pow(np.asarray(a), 2, m if m is not a else np.asarray(a))
        with pytest.raises(TypeError, match=re.escape(str(ei.value)).replace("numpy\\.ndarray", ".*ndarray")):
            pow(a, 2, m)
    assert (a ** True).tolist() == [1.0, 2.0, 3.0]
    assert (bt.array([0.0, -0.0, 4.0]) ** -1).tolist() == [INF, -INF, 0.25]
    assert (bt.array([NAN, INF, 0.0]) ** 0).tolist() == [1.0, 1.0, 1.0]
    assert same_list((bt.array([-4.0, -0.0, -INF]) ** 0.5).tolist(), [NAN, 0.0, INF])
    assert (bt.array([[1.0, 2.0, 3.0]] * 2) ** bt.array([1.0, 2.0, 0.5])).shape == (2, 3)
    assert (bt.zeros((2, 1)) ** bt.zeros((1, 3))).shape == (2, 3)
    assert (a ** a).tolist() == [1.0, 4.0, 27.0]
    assert (bt.array(2.0) ** a).tolist() == [2.0, 4.0, 8.0]
    assert (a ** bt.array(2.0)).shape == (3,)
    assert (bt.array(2.0) ** 3).shape == ()
    assert (bt.zeros((0, 2)) ** 2).shape == (0, 2)
    c = bt.array([1 + 5j, 3 + 1j])
    assert (c ** 2).tolist() == [1.0, 9.0] and (c ** 2).dtype == "float64"
    assert (bt.array([2.0, 3.0]) ** c).tolist() == [2.0, 27.0]


@pytest.mark.parametrize("exponent", [10**400, 2j, np.complex128(2j), *(k(2j) for k in OTHER_KINDS), [1, 2], "2", None,
                                      object()])
def test_power_operator_unsupported_exponents(exponent):
    with pytest.raises(TypeError) as ei:
        bt.array([1.0]) ** exponent
    assert str(ei.value) == "Unsupported operand type"


def test_power_operator_has_no_reflected_form():
    for base in (2, 2.5):
        with pytest.raises(TypeError, match="unsupported operand type"):
            base ** bt.array([1.0])


def test_power_operator_shape_errors():
    with pytest.raises(ValueError) as ei:
        bt.zeros((2, 3)) ** bt.zeros((4,))
    assert str(ei.value) == "Incompatible shapes for broadcasting: [2, 3] and [4]"
    with pytest.raises(ValueError) as ei:
        bt.zeros((0,)) ** bt.zeros((2,))
    assert str(ei.value) == "Incompatible shapes for broadcasting: [0] and [2]"


def test_power_operator_exponent_conversion_errors_propagate():
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        bt.array([1.0]) ** Interrupting()


def test_augmented_power_rebinds():
    a = bt.array([2.0])
    keep = a
    a **= 2
    assert a.tolist() == [4.0] and keep.tolist() == [2.0]


# The interpreter lock: the operators' real roads release it, the module functions and the
# complex road keep it, also while the pool computes.

BIG = 1 << 21
# The two-operand module functions of the other families hold the lock the same way.
HELD_FAMILIES = [bt.equal, bt.not_equal, bt.less, bt.less_equal, bt.greater, bt.greater_equal, bt.logical_and,
                 bt.logical_or, bt.logical_xor, bt.maximum, bt.minimum, bt.copysign, bt.ldexp, bt.arctan2, bt.gcd,
                 bt.lcm, bt.fmax, bt.fmin, bt.hypot, bt.nextafter, bt.isclose, bt.bitwise_and, bt.bitwise_or,
                 bt.bitwise_xor, bt.left_shift, bt.right_shift]


@pytest.mark.parametrize(
    "call, released",
    [
        (lambda a, b: a + 1.0, True),
        (lambda a, b: 1.0 / a, True),
        (lambda a, b: a - b, True),
        (lambda a, b: a ** 2.5, True),
        (lambda a, b: a ** b, True),
        (lambda a, b: a * 1j, False),
        (lambda a, b: bt.add(a, b), False),
        (lambda a, b: bt.divide(a, b), False),
        (lambda a, b: bt.power(a, b), False),
        (lambda a, b: bt.mod_(a, bt.array(3.0)), False),
        *((lambda a, b, f=f: f(a, b), False) for f in HELD_FAMILIES),
        (lambda a, b: bt.sort(a), True),
        (lambda a, b: a.argsort(), True),
    ],
    ids=["a+s", "s/a", "a-b", "a**s", "a**b", "complex", "add", "divide", "power", "mod_",
         *(f.__name__ for f in HELD_FAMILIES), "sort", "argsort method"],
)
def test_interpreter_lock(call, released):
    a, b = bt.full((BIG,), 1.5), bt.full((BIG,), 2.0)
    assert (lock_released_by if released else lock_held_by)(lambda: call(a, b))


@pytest.mark.parametrize("waiter_delay", [0.0, 0.03])
def test_lock_probe_with_a_slow_waiter(waiter_delay):
    """The probe of the test above when the waiting thread is slow to reach its wait, as a thread
    descheduled on a loaded machine is: a computation that holds the lock is never seen as one
    that releases it, and one that releases it is still seen."""
    a, b = bt.full((BIG,), 1.5), bt.full((BIG,), 2.0)
    assert not any(other_thread_ran_during(lambda: bt.equal(a, b), waiter_delay=waiter_delay) for _ in range(4))
    assert any(other_thread_ran_during(lambda: a - b, waiter_delay=waiter_delay) for _ in range(20))


def test_results_beyond_the_caches_keep_their_bits():
    """Results of 2^22 elements and more are written past the caches, tile by tile, on the pool's
    chunks wherever they start: every element as NumPy gives it (NaN where NumPy has one), signed
    zeros, infinities and subnormals included, on a length that is no multiple of a tile."""
    rng = np.random.default_rng(3)
    n = (1 << 22) + 13
    x = rng.standard_normal(n) * 10.0 ** rng.integers(-310, 300, n)
    y = rng.standard_normal(n)
    special = np.array([0.0, -0.0, INF, -INF, NAN, 5e-324, -2.5e-320], dtype=float)
    special = np.concatenate([special, np.array([0x7FF0000000000123, 0xFFF8000000000456],
                                                dtype=np.uint64).view(np.float64)])
    for v in (x, y):
        k = rng.integers(0, n, 5000)
        v[k] = rng.choice(special, k.size)
    a, b = bt.array(x), bt.array(y)
    assert np.asarray(a).tobytes() == x.tobytes()
    with np.errstate(all="ignore"):
        expected = [x * y, x + y, x / y, y - x]
    for ours, theirs in zip([a * b, a + b, a / b, b - a], expected):
        got = np.asarray(ours)
        nan = np.isnan(theirs)
        assert np.array_equal(np.isnan(got), nan)
        assert got[~nan].tobytes() == theirs[~nan].tobytes()
