"""Running sums and products: the methods cumsum and cumprod, and nancumsum."""
import math

import numpy as np
import pytest

import brontel as bt
from float_helpers import bits, assert_bits, transposed, lock_released_by, lock_held_by

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(21)


def row_major(vals):
    return bt.array(np.asarray(vals, dtype=float).tolist())


def running(vals, axis, start, op):
    """The Python model: along each lane (or the flattened array), start op v0 op v1 ..."""
    vals = np.asarray(vals, dtype=float)
    if axis is None:
        vals, axis = vals.reshape(-1), 0
    moved = np.moveaxis(vals, axis, -1).copy()
    for idx in np.ndindex(moved.shape[:-1]):
        acc = start
        for j in range(moved.shape[-1]):
            acc = op(acc, float(moved[idx + (j,)]))
            moved[idx + (j,)] = acc
    return np.moveaxis(moved, -1, axis)


def add(a, b):
    return a + b


def mul(a, b):
    return a * b


def nan_add(a, b):
    return a if b != b else a + b


@pytest.mark.parametrize("layout", [row_major, transposed], ids=["row-major", "transposed"])
@pytest.mark.parametrize("shape", [(7,), (3, 5), (4, 3, 6)], ids=str)
def test_models_and_numpy(layout, shape):
    vals = RNG.standard_normal(shape) * 10.0 ** RNG.integers(-6, 7, shape)
    x = layout(vals)
    nanvals = vals.copy()
    nanvals[RNG.random(shape) < 0.3] = NAN
    xn = layout(nanvals)
    for axis in [None] + list(range(len(shape))) + [-1]:
        assert_bits(x.cumsum(axis), running(vals, axis, 0.0, add))
        assert_bits(x.cumprod(axis=axis), running(vals, axis, 1.0, mul))
        assert_bits(bt.nancumsum(xn, axis), running(nanvals, axis, 0.0, nan_add))
        # NumPy agrees exactly on data without NaN (and without a leading -0.0).
        assert_bits(x.cumsum(axis), np.cumsum(vals, axis))
        assert_bits(x.cumprod(axis), np.cumprod(vals, axis))
        assert_bits(bt.nancumsum(x, axis), np.nancumsum(vals, axis))


def test_examples():
    v = row_major([1, 2, 3])
    assert v.cumsum().tolist() == [1, 3, 6] and v.cumprod().tolist() == [1, 2, 6]
    m = row_major([[1, 2, 3], [4, 5, 6]])
    assert m.cumsum(0).tolist() == [[1, 2, 3], [5, 7, 9]]
    assert m.cumsum(1).tolist() == m.cumsum(-1).tolist() == [[1, 3, 6], [4, 9, 15]]
    assert m.cumsum().tolist() == [1, 3, 6, 10, 15, 21]
    s = bt.array(5.0)
    assert s.cumsum().shape == (1,) and s.cumsum().tolist() == [5.0]
    z = bt.zeros((0, 3))
    assert z.cumsum(1).shape == (0, 3) and z.cumsum(0).shape == (0, 3) and z.cumsum().shape == (0,)
    assert bt.nancumsum(z, 0).shape == (0, 3) and bt.zeros((3, 0)).cumprod(0).shape == (3, 0)
    assert_bits(row_major([-0.0]).cumsum(), [0.0])
    assert_bits(row_major([-0.0]).cumprod(), [-0.0])
    assert_bits(row_major([1, NAN, 2]).cumsum(), [1, NAN, NAN])
    assert_bits(bt.nancumsum(row_major([NAN, 1, NAN, 2])), [0, 1, 1, 3])
    assert_bits(bt.nancumsum(row_major([INF, -INF, NAN, 1])), [INF, NAN, NAN, NAN])
    assert_bits(bt.nancumsum(row_major([[NAN, 1], [2, NAN]]), 1), [[0, 1], [2, 2]])
    big = bt.zeros((2**62, 0))
    assert big.cumsum(0).shape == (2**62, 0) and big.cumsum().shape == (0,) and bt.nancumsum(big, 1).shape == (2**62, 0)


def test_complex():
    c = bt.array([1 + 1j, 1 + 1j])
    assert c.cumprod().real.tolist() == [1, 0] and c.cumprod().imag.tolist() == [1, 2]
    m = bt.array([[1 + 1j, 2], [3, 1j]])
    p0 = m.cumprod(0)
    assert p0.dtype == "complex128"
    assert p0.real.tolist() == [[1, 2], [3, 0]] and p0.imag.tolist() == [[1, 0], [3, 2]]
    flat = m.cumprod()
    assert flat.shape == (4,) and flat.real.tolist() == [1, 2, 6, -6] and flat.imag.tolist() == [1, 2, 6, 6]
    vals = RNG.standard_normal((3, 4)) + 1j * RNG.standard_normal((3, 4))
    z = bt.array(vals.tolist())
    for axis in (None, 0, 1):
        s = z.cumsum(axis)
        assert s.dtype == "complex128"
        assert_bits(s.real, np.cumsum(vals.real, axis))
        assert_bits(s.imag, np.cumsum(vals.imag, axis))
        # The four products are taken one by one, before the difference and the sum.
        def cmul(a, b):
            return complex(a.real * b.real - a.imag * b.imag, a.imag * b.real + a.real * b.imag)
        lanes = np.moveaxis(vals if axis is not None else vals.reshape(-1), axis or 0, -1)
        expected = np.empty(lanes.shape, dtype=complex)
        for idx in np.ndindex(lanes.shape[:-1]):
            acc = complex(1.0, 0.0)
            for j in range(lanes.shape[-1]):
                acc = cmul(acc, lanes[idx + (j,)])
                expected[idx + (j,)] = acc
        expected = np.moveaxis(expected, -1, axis or 0)
        p = z.cumprod(axis)
        assert_bits(p.real, expected.real)
        assert_bits(p.imag, expected.imag)
    # (1, inf) at the start: 1 * 1 - 0 * inf is NaN, as the formula gives.
    first = bt.array([complex(1.0, INF)]).cumprod()
    assert math.isnan(first.real.tolist()[0])
    # nancumsum reads the real parts only.
    assert bt.nancumsum(z, 1).dtype == "float64" and bt.nancumsum(z, 1).tolist() == bt.nancumsum(z.real, 1).tolist()
    with pytest.raises(ValueError, match="^Axis out of bounds$"):
        m.cumprod(2)


def test_axis_texts():
    m = row_major([[1, 2], [3, 4]])
    for call, text in ((lambda: m.cumsum(2), "Axis out of bounds"), (lambda: m.cumprod(-3), "Axis out of bounds"),
                       (lambda: bt.array(1.0).cumsum(0), "Axis out of bounds"),
                       (lambda: bt.nancumsum(m, 2), "axis out of bounds"),
                       (lambda: bt.nancumsum(m, axis=-3), "axis out of bounds")):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == text and not getattr(e.value, "__notes__", [])
    with pytest.raises(TypeError) as e:
        m.cumsum(1.0)
    assert e.value.__notes__ == ["while processing 'axis'"]


@pytest.mark.parametrize("shape, axis", [((3000, 7, 5), 1), ((3000, 7, 5), 2), ((600, 50), 1), ((20000,), 0)])
def test_many_blocks_same_bits(shape, axis):
    vals = RNG.standard_normal(shape) * 10.0 ** RNG.integers(-6, 7, shape)
    x = row_major(vals)
    t = transposed(vals)
    results = []
    for threads in (1, bt.get_num_cpus()):
        with bt.parallel_context(threads):
            results.append([bits(r.tolist()) for r in (x.cumsum(axis), x.cumprod(axis), t.cumsum(axis))])
    assert results[0] == results[1]
    assert_bits(x.cumsum(axis), np.cumsum(vals, axis))
    assert_bits(t.cumprod(axis), np.cumprod(vals, axis))


BIG = bt.full((1 << 21,), 1.5)
BIG_COMPLEX = BIG * 1j


@pytest.mark.parametrize(
    "call, released",
    [
        (lambda: BIG.cumsum(), True),
        (lambda: BIG.cumprod(), True),
        (lambda: BIG_COMPLEX.cumsum(), True),
        (lambda: BIG_COMPLEX.cumprod(), False),
        (lambda: bt.nancumsum(BIG), False),
    ],
    ids=["cumsum", "cumprod", "complex cumsum", "complex cumprod", "nancumsum"],
)
def test_interpreter_lock(call, released):
    assert (lock_released_by if released else lock_held_by)(call)
