"""Differences and integration: gradient, diff, ediff1d and trapz against bit-exact models and NumPy."""
import math
import re

import numpy as np
import pytest

import brontel as bt
from float_helpers import assert_bits, arr, transposed

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(41)


def spread(shape):
    return RNG.standard_normal(shape) * 10.0 ** RNG.integers(-9, 10, shape)


def gradient_model(v):
    n = len(v)
    return [v[1] - v[0]] + [(v[i + 1] - v[i - 1]) * 0.5 for i in range(1, n - 1)] + [v[n - 1] - v[n - 2]]


def diff_model(vals, n, axis):
    """Repeated single steps, each a new array one shorter along the axis."""
    cur = np.asarray(vals, dtype=float)
    for _ in range(n):
        moved = np.moveaxis(cur, axis, -1)
        cur = np.moveaxis(moved[..., 1:] - moved[..., :-1], -1, axis)
    return cur


def trapz_model(v, dx):
    total = 0.0
    for i in range(len(v) - 1):
        total = total + ((v[i] + v[i + 1]) * 0.5) * dx
    return total


@pytest.mark.parametrize("shape", [(2,), (3,), (17,), (4, 5), (3, 1, 6)], ids=str)
def test_gradient_model(shape):
    re, im = spread(shape), spread(shape)
    flat = re.reshape(-1).tolist()
    for x in (arr(re), transposed(re)):
        assert_bits(bt.gradient(x), gradient_model(flat))
    c = bt.gradient(bt.array((re + 1j * im).tolist()))
    assert c.is_complex
    assert_bits(c.real, gradient_model(flat))
    assert_bits(c.imag, gradient_model(im.reshape(-1).tolist()))
    if len(shape) == 1:
        np.testing.assert_allclose(bt.gradient(arr(re)).tolist(), np.gradient(re), rtol=1e-12)


def test_gradient_examples():
    assert bt.gradient(arr([1, 2, 4, 7])).tolist() == [1, 1.5, 2.5, 3]
    assert bt.gradient(arr([[1, 2], [10, 20]])).tolist() == [1, 4.5, 9, 10]
    for zero_d in (bt.array(5.0), bt.array(2j)):
        g = bt.gradient(zero_d)
        assert g.shape == () and g.tolist() == 0.0 and not g.is_complex
    # One element: NumPy's ValueError, not a made-up 0.0.
    for one in ([5.0], [[3 + 4j]]):
        with pytest.raises(ValueError) as ei:
            np.gradient(np.array(one))
        with pytest.raises(ValueError, match=f"^{re.escape(str(ei.value))}$"):
            bt.gradient(bt.array(one))
    c = bt.gradient(bt.array([1 + 1j, 2 + 3j, 4 + 4j]))
    assert c.real.tolist() == [1, 1.5, 2] and c.imag.tolist() == [2, 1.5, 1]


@pytest.mark.parametrize("shape", [(9,), (5, 7), (4, 3, 6), (1, 6), (6, 1, 2)], ids=str)
def test_diff_model(shape):
    vals = spread(shape)
    for x in (arr(vals), transposed(vals)):
        for axis in range(-len(shape), len(shape)):
            for n in range(0, shape[axis]):
                expected = diff_model(vals, n, axis)
                assert_bits(bt.diff(x, n, axis), expected)
                if n > 0:
                    np.testing.assert_allclose(bt.diff(x, n, axis).tolist(), np.diff(vals, n, axis), rtol=1e-12)
    assert_bits(bt.diff(arr(vals)), diff_model(vals, 1, -1))


def test_diff_examples():
    v = arr([1, 4, 9, 16])
    assert bt.diff(v).tolist() == [3, 5, 7] and bt.diff(v, 2).tolist() == [2, 2] and bt.diff(v, 3).tolist() == [0]
    for n in (0, -1, -2**63):
        d = bt.diff(v, n)
        assert d.tolist() == [1, 4, 9, 16]
    m = arr([[1, 2], [10, 20], [100, 200]])
    assert bt.diff(m, axis=0).tolist() == [[9, 18], [90, 180]]
    assert bt.diff(m, axis=-1).tolist() == bt.diff(m).tolist() == [[1], [10], [100]]
    assert bt.diff(transposed([[1, 2, 4], [0, 0, 1]]), 2).tolist() == [[1], [1]]
    c = bt.diff(bt.array([1 + 5j, 4 - 1j]))
    assert c.tolist() == [3.0] and not c.is_complex
    assert bt.diff(bt.array([1 + 5j, 4 - 1j]), 0).tolist() == [1, 4]
    assert bt.diff(bt.zeros((0, 5)), 2, 1).shape == (0, 3)
    assert bt.diff(bt.zeros((3, 0)), 1, 0).shape == (2, 0)
    assert bt.diff(bt.zeros((0, 5)), -4).shape == (0, 5)


def test_diff_of_huge_empty_arrays_is_immediate():
    # Nothing is read: a walk over the 2**39 empty lanes would not end.
    assert bt.diff(bt.zeros((0, 2**40)), 2**39, 1).shape == (0, 2**39)
    assert bt.diff(bt.zeros((2**40, 0)), 2**39, 0).shape == (2**40 - 2**39, 0)
    assert bt.diff(bt.zeros((2**40, 0)), -1, 1).shape == (2**40, 0)
    with pytest.raises(ValueError, match="axis has less than 2 elements"):
        bt.diff(bt.zeros((0, 3)), 2**62, 1)
    with pytest.raises(ValueError, match="axis has less than 2 elements"):
        bt.diff(bt.zeros((0, 2**40)), 2**41, 1)


def test_ediff1d():
    v = arr([1, 2, 4, 7])
    assert bt.ediff1d(v, [88, 99], [-99]).tolist() == [-99, 1, 2, 3, 88, 99]
    assert bt.ediff1d(v, to_begin=(5,)).tolist() == [5, 1, 2, 3]
    assert bt.ediff1d(arr([3]), [1], [2]).tolist() == [2, 1] and bt.ediff1d(bt.zeros((0,))).shape == (0,)
    assert bt.ediff1d(bt.array(3.0)).shape == (0,)
    assert bt.ediff1d(arr([[1, 2], [10, 20]])).tolist() == [1, 8, 10]
    vals = spread((7, 9))
    flat = vals.reshape(-1).tolist()
    assert_bits(bt.ediff1d(transposed(vals)), [flat[i + 1] - flat[i] for i in range(len(flat) - 1)])
    np.testing.assert_allclose(bt.ediff1d(arr(vals), [1.5], [2, 3]).tolist(),
                               np.ediff1d(vals, to_end=[1.5], to_begin=[2, 3]), rtol=1e-12)


def test_trapz():
    for x, dx, expected in ((arr([1, 2, 3]), 1.0, 4.0), (arr([1, 2, 3]), 0.5, 2.0), (arr([[1, 2], [3, 4]]), 1.0, 7.5),
                            (arr([5]), 2.0, 0.0), (bt.zeros((0,)), 3.0, 0.0), (bt.array(4.0), 1.0, 0.0)):
        t = bt.trapz(x, dx)
        assert t.shape == () and t.tolist() == expected
    vals = spread((6, 11))
    flat = vals.reshape(-1).tolist()
    for dx in (1.0, 0.37, -2):
        assert_bits(bt.trapz(transposed(vals), dx), trapz_model(flat, float(dx)))
        np.testing.assert_allclose(bt.trapz(arr(flat), dx).tolist(), np.trapezoid(flat, dx=dx), rtol=1e-9)
    assert math.isnan(bt.trapz(arr([INF, -INF])).tolist())
    assert bt.trapz(bt.array([1 + 1j, 3 + 1j])).tolist() == 2.0


def test_trapz_refuses_sample_points():
    # NumPy's trapezoid(y, x) passes sample points where brontel takes the spacing: the error
    # gives the expression for points, and that expression is NumPy's integral.
    y, x = [1.0, 2.0, 4.0, 3.5], [0.0, 1.0, 3.0, 3.5]
    with pytest.raises(TypeError, match="^trapz takes the spacing dx, a number, not sample points x") as ei:
        bt.trapz(arr(y), arr(x))
    assert ei.value.__notes__ == ["while processing 'dx'"]
    hint = str(ei.value).split("write ", 1)[1]
    got = eval(hint, {"bt": bt, "x": arr(x), "y": arr(y)})
    assert got.tolist() == pytest.approx(np.trapezoid(y, x), rel=1e-15)


def test_gradient_of_a_long_array_in_pieces():
    """A pass long enough to go in pieces keeps every bit, at the seams too."""
    x = RNG.random((1 << 21) + 5)
    assert_bits(bt.gradient(bt.array(x)), np.gradient(x))
    assert_bits(bt.gradient(bt.array(x[::-1].copy()).__getitem_slice__(slice(None, None, -1))), np.gradient(x))
