"""Shape functions II: take_along_axis, choose, compress, and the in-place writes copyto, place,
putmask, fill_diagonal and put_along_axis."""
import itertools

import numpy as np
import pytest

import brontel as bt

from test_manipulation import Idx, check_error, cplx, shaped, strides, values
from test_manipulation_reorder import row_major, transposed

NAN = float("nan")


def unchanged(target, before):
    np.testing.assert_array_equal(values(target), before)


# ---- take_along_axis ------------------------------------------------------------------------------


@pytest.mark.parametrize("shape", [(6,), (3, 4), (2, 3, 4), (3, 1, 5)])
def test_take_along_axis_against_numpy(shape):
    a, x = shaped(*shape)
    rng = np.random.default_rng(len(shape))
    for axis in range(-len(shape), len(shape)):
        for length in (0, 1, 3, 7):
            ishape = list(shape)
            ishape[axis] = length
            idx = rng.integers(-shape[axis], shape[axis], size=ishape)  # negatives count from the end
            r = bt.take_along_axis(a, bt.array(idx.astype(float)) if idx.size else bt.zeros(tuple(ishape)), axis)
            expected = np.take_along_axis(x, idx, axis)
            assert r.shape == expected.shape
            np.testing.assert_array_equal(values(r), expected)
            assert r.size == 0 or strides(r) == row_major(expected.shape)


def test_take_along_axis_rules():
    arr = bt.array([[10.0, 20, 30], [40, 50, 60]])
    idx = bt.array([[2.0, 0], [1, 1]])
    assert bt.take_along_axis(arr, idx, 1).tolist() == bt.take_along_axis(arr, idx, -1).tolist() == [[30, 10], [50, 50]]
    # Negative indices count from the end once; the integer part of the others is taken.
    assert bt.take_along_axis(arr, bt.array([[-1.0, NAN, 2.9], [-0.5, 1e-300, -3.7]]), 1).tolist() == [
        [30, 10, 30], [40, 40, 40]]
    for bad in (3.0, -4.0, 1e300, -1e300):
        check_error(lambda: bt.take_along_axis(arr, bt.array([[0.0], [bad]]), 1), ValueError,
                    "take_along_index: index out of bounds")
    assert bt.take_along_axis(arr, bt.zeros((2, 0)), 1).shape == (2, 0)
    # Longer than arr on another axis: the surplus is never read.
    np.testing.assert_array_equal(values(bt.take_along_axis(arr, bt.array([[1.0], [2], [99]]), 1)), [[20], [60]])
    # arr with a length-0 axis other than `axis`: the empty result, nothing read.
    assert bt.take_along_axis(bt.zeros((0, 3)), bt.array([[5.0]]), 1).shape == (0, 1)
    # arr's own axis of length 0: every index is out of bounds.
    check_error(lambda: bt.take_along_axis(bt.zeros((2, 0)), bt.zeros((2, 1)), 1), ValueError,
                "take_along_index: index out of bounds")
    c = bt.take_along_axis(bt.array([1 + 2j, 3 + 4j]), bt.array([1.0]), 0)
    assert not c.is_complex and c.tolist() == [3.0]


def test_take_along_axis_without_axis():
    # axis None: along the flattened array, in logical order, with 1-D indices, as NumPy.
    m = np.arange(12.0).reshape(3, 4)
    idx = np.array([11, 0, 5, 5])
    for a in (bt.array(m), bt.transpose(bt.array(m.T))):
        assert values(bt.take_along_axis(a, bt.array(idx.astype(float)), None)).tolist() == \
            np.take_along_axis(m, idx, None).tolist()
    assert bt.take_along_axis(bt.array(5.0), bt.zeros(1), None).tolist() == [5.0]
    assert bt.take_along_axis(bt.array(m), bt.zeros(0), None).shape == (0,)
    check_error(lambda: bt.take_along_axis(bt.array(m), bt.zeros((1, 2)), None), ValueError,
                "take_along_axis: when axis is None, indices must have a single dimension")
    check_error(lambda: bt.take_along_axis(bt.array(m), bt.array([12.0]), None), ValueError,
                "take_along_index: index out of bounds")


# ---- choose -------------------------------------------------------------------------------------------


@pytest.mark.parametrize("choice_shapes", [[(2, 3), (2, 3)], [(3,), (2, 1), (1, 3), ()], [(2, 3), (1,), (1, 3)]])
def test_choose_against_numpy(choice_shapes):
    rng = np.random.default_rng(7)
    pick = rng.integers(0, len(choice_shapes), size=(2, 3))
    choices = [np.arange(float(np.prod(s, dtype=int))).reshape(s) + 100 * (k + 1) for k, s in enumerate(choice_shapes)]
    r = bt.choose(bt.array(pick.astype(float)), [bt.array(c) for c in choices])
    np.testing.assert_array_equal(values(r), np.choose(pick, choices))
    r = bt.choose(bt.array(pick.astype(float)), [bt.transpose(bt.array(c.T)) for c in choices])
    np.testing.assert_array_equal(values(r), np.choose(pick, choices))


def test_choose_rules():
    a = bt.array([0.0, 1, 0])
    assert bt.choose(a, [bt.array([10.0, 11, 12]), bt.array(5.0)]).tolist() == [10, 5, 12]
    assert bt.choose(bt.array([-0.5, NAN, 0.7]), [bt.array([1.0, 2, 3])]).tolist() == [1, 2, 3]
    # A negative choice number names no choice (NumPy refuses it too).
    check_error(lambda: bt.choose(bt.array([0.0, -1]), [a, a]), ValueError, "choose: index -1 out of range [0, 2)")
    check_error(lambda: bt.choose(bt.array([-1e300]), [a]), ValueError,
                "choose: index -9223372036854775808 out of range [0, 1)")
    check_error(lambda: bt.choose(bt.array([0.0, 2]), [a, a]), ValueError, "choose: index 2 out of range [0, 2)")
    check_error(lambda: bt.choose(bt.array([1e300]), [a]), ValueError,
                "choose: index 18446744073709551615 out of range [0, 1)")
    m = bt.zeros((2, 3))
    assert bt.choose(m, [bt.array([[1.0, 2, 3]])]).tolist() == [[1, 2, 3], [1, 2, 3]]
    assert bt.choose(m, [bt.array([[1.0], [2]])]).tolist() == [[1, 1, 1], [2, 2, 2]]
    # Shapes that do not broadcast: the coordinate is clamped to the choice's last position.
    assert bt.choose(bt.zeros(3), [bt.array([7.0, 8])]).tolist() == [7, 8, 8]
    assert bt.choose(m, [bt.array([[1.0, 2], [3, 4], [5, 6]])]).tolist() == [[1, 2, 2], [3, 4, 4]]
    # More axes than `a`: the leading ones read 0.
    assert bt.choose(bt.zeros(2), [bt.array([[1.0, 2], [3, 4]])]).tolist() == [1, 2]
    assert bt.choose(bt.array(0.0), [bt.array([[4.0, 5]])]).tolist() == 4.0
    assert bt.choose(bt.zeros(2), [bt.zeros(0)]).tolist() == [0, 0]
    assert bt.choose(bt.zeros((2, 0)), [a]).shape == (2, 0)
    c = bt.choose(bt.zeros(1), [bt.array([1 + 2j])])
    assert not c.is_complex and c.tolist() == [1.0]
    t, _ = transposed(2, 3)
    check_error(lambda: bt.choose(t, [a]), ValueError, "choose requires contiguous a")


def test_choose_list_argument():
    a = bt.zeros(2)
    check_error(lambda: bt.choose(a, (a,)), TypeError, "'tuple' object is not an instance of 'list'", "choices")
    check_error(lambda: bt.choose(a, None), TypeError, "'None' is not an instance of 'list'", "choices")
    check_error(lambda: bt.choose(a, []), ValueError, "choose: need at least one choice")
    check_error(lambda: bt.choose(a, [a, [1.0]]), TypeError, "'list' object is not an instance of 'ndarray'")

    class L(list):
        pass

    assert bt.choose(a, L([bt.array([3.0, 4])])).tolist() == [3, 4]


# ---- compress -----------------------------------------------------------------------------------------


@pytest.mark.parametrize("n", [0, 1, 3, 4, 5, 17, 1000])
@pytest.mark.parametrize("density", [0.0, 0.1, 0.5, 0.9, 1.0])
def test_compress_flat_against_numpy(n, density):
    rng = np.random.default_rng(n)
    x = rng.standard_normal(n)
    cond = (rng.random(n) < density).astype(float)
    cond[cond == 1.0] = rng.choice([1.0, -2.5, NAN, np.inf], size=int((cond == 1.0).sum()))
    cond[cond == 0.0] = rng.choice([0.0, -0.0], size=int((cond == 0.0).sum()))
    r = bt.compress(bt.array(cond) if n else bt.zeros(0), bt.array(x) if n else bt.zeros(0))
    np.testing.assert_array_equal(values(r), x[cond != 0.0])
    if n > 2:  # a shorter condition drops the rest; a longer one's surplus is ignored
        short = cond[: n // 2]
        np.testing.assert_array_equal(values(bt.compress(bt.array(short), bt.array(x))), x[: n // 2][short != 0])
        longer = np.concatenate([cond, [1.0, 1.0]])
        np.testing.assert_array_equal(values(bt.compress(bt.array(longer), bt.array(x))), x[cond != 0.0])


@pytest.mark.parametrize("shape", [(5,), (3, 4), (2, 3, 4)])
def test_compress_along_an_axis_against_numpy(shape):
    a, x = shaped(*shape)
    rng = np.random.default_rng(3)
    for axis in range(-len(shape), len(shape)):
        for length in (0, 1, shape[axis] // 2, shape[axis]):
            cond = rng.integers(0, 2, size=length)
            r = bt.compress(bt.array(cond.astype(float)) if length else bt.zeros(0), a, axis)
            expected = np.compress(cond.astype(bool), x, axis)
            assert r.shape == expected.shape
            np.testing.assert_array_equal(values(r), expected)
            assert r.size == 0 or strides(r) == row_major(expected.shape)


def test_compress_rules():
    assert bt.compress(bt.array([0.0, 1, NAN]), bt.array([5.0, 6, 7, 8])).tolist() == [6, 7]
    assert bt.compress(bt.ones(6), bt.array([5.0, 6, 7, 8])).tolist() == [5, 6, 7, 8]
    a = bt.array([[1.0, 2, 3], [4, 5, 6]])
    assert bt.compress(bt.array([1.0, 0, 1]), a, 1).tolist() == bt.compress(bt.array([1.0, 0, 1]), a, -1).tolist() == [
        [1, 3], [4, 6]]
    t, x = transposed(2, 3)
    assert bt.compress(bt.zeros(2), t, 1).shape == (2, 0)
    check_error(lambda: bt.compress(bt.ones(1), t, 1), ValueError, "compress requires contiguous array")
    assert bt.compress(bt.array([1.0, 0, 1, 1]), t).tolist() == [0, 4, 1]  # flat: logical order, any layout
    assert bt.compress(bt.ones(2), bt.zeros((0, 3)), 1).shape == (0, 2)
    assert bt.compress(bt.ones(2), bt.transpose(bt.zeros((3, 0))), 1).shape == (0, 2)
    assert bt.compress(bt.array([-0.0, 0.0]), bt.array([1.0, 2])).shape == (0,)
    c = bt.compress(bt.ones(1), bt.array([1 + 2j]))
    assert not c.is_complex and c.tolist() == [1.0]
    assert bt.compress(bt.ones(1), bt.array(5.0)).tolist() == [5.0]
    check_error(lambda: bt.compress(bt.ones(1), bt.array(5.0), 0), ValueError, "compress: axis out of bounds")
    check_error(lambda: bt.compress(bt.ones(1), a, 2), ValueError, "compress: axis out of bounds")
    check_error(lambda: bt.compress(bt.ones(1), a, -3), ValueError, "compress: axis out of bounds")


# ---- copyto, place, putmask ---------------------------------------------------------------------------


def test_copyto_rules():
    def into(shape, src):
        d = bt.zeros(shape)
        assert bt.copyto(d, src) is None
        return d.tolist()

    for src in (bt.array(7.0), bt.array([7.0]), bt.array([[7.0]])):
        assert into((2, 3), src) == [[7] * 3] * 2
    assert into((2, 3), bt.array([1.0, 2, 3])) == [[1, 2, 3], [1, 2, 3]]
    assert into((2, 3), bt.array([[1.0], [2]])) == [[1, 1, 1], [2, 2, 2]]
    assert into((2, 3), bt.array([1.0, 2, 3, 4, 5, 6])) == [[1, 2, 3], [4, 5, 6]]
    assert into((2, 3), bt.array([[1.0, 2], [3, 4], [5, 6]])) == [[1, 2, 3], [4, 5, 6]]
    assert into((2, 3), bt.array([[1.0, 2, 3], [4, 5, 6]])) == [[1, 2, 3], [4, 5, 6]]
    check_error(lambda: into((2, 3), bt.array([1.0, 2, 3, 4])), ValueError, "copyto: cannot broadcast src to dst shape")
    check_error(lambda: into((2, 3), bt.zeros((3, 1))), ValueError, "copyto: cannot broadcast src to dst shape")
    t, x = transposed(2, 3)
    # A transposed src is read in its logical order, as a row-major one is.
    assert into((2, 3), t) == x.tolist() and into((6,), t) == x.reshape(-1).tolist()
    assert into((3, 2), t) == x.reshape(3, 2).tolist()
    big = np.arange(4096.0).reshape(64, 64)
    bt_big = bt.zeros((64, 64))
    bt.copyto(bt_big, bt.transpose(bt.array(big)))
    assert bt_big.tolist() == big.T.tolist()
    np.testing.assert_array_equal(into((4, 2, 3), t), np.broadcast_to(x, (4, 2, 3)))
    dt, _ = transposed(3, 2)
    for src in (bt.zeros((3, 2)), bt.zeros(6), bt.array(1.0), t):
        check_error(lambda: bt.copyto(dt, src), ValueError, "copyto requires contiguous dst")
    assert into((0, 3), bt.array(1.0)) == [] and into((0, 3), bt.zeros((0, 3))) == []
    # Only the real part of the target is written; a complex source gives its real part.
    c, z = cplx(2, 2)
    bt.copyto(c, bt.array([[5.0 + 9j, 6], [7, 8]]))
    assert c.tolist() == [[5 + z[0, 0].imag * 1j, 6 + z[0, 1].imag * 1j], [7 + z[1, 0].imag * 1j, 8 + z[1, 1].imag * 1j]]


@pytest.mark.parametrize("n", [1, 5, 300, 1001])
def test_masked_writes_against_numpy(n):
    rng = np.random.default_rng(n)
    x = rng.standard_normal(n)
    mask = rng.choice([0.0, -0.0, 1.0, NAN, -3.0], size=n)
    truth = mask != 0.0
    for vals in (rng.standard_normal(1), rng.standard_normal(n), rng.standard_normal(3)):
        a, y = bt.array(x), x.copy()
        bt.place(a, bt.array(mask), bt.array(vals))
        np.place(y, truth, vals)
        np.testing.assert_array_equal(values(a), y)
        if vals.size in (1, n):
            a, y = bt.array(x), x.copy()
            bt.putmask(a, bt.array(mask), bt.array(vals))
            np.putmask(y, truth, vals)
            np.testing.assert_array_equal(values(a), y)


def test_place_rules():
    a = bt.array([1.0, 2, 3, 4, 5])
    assert bt.place(a, bt.array([1.0, 0, 1, 1, NAN]), bt.array([9.0, 8])) is None
    assert a.tolist() == [9, 2, 8, 9, 8]
    t, _ = transposed(2, 3)
    assert bt.place(t, bt.zeros(7), bt.zeros(0)) is None  # empty vals: nothing checked, nothing written
    m = bt.zeros((2, 3))
    check_error(lambda: bt.place(m, bt.ones(6), bt.ones(1)), ValueError, "place: mask and arr must have the same shape")
    check_error(lambda: bt.place(t, bt.ones((2, 3)), bt.ones(1)), ValueError, "place requires contiguous array")
    check_error(lambda: bt.place(m, transposed(2, 3)[0], bt.ones(1)), ValueError, "place requires contiguous mask")
    # vals in logical order, any layout.
    bt.place(m, bt.ones((2, 3)), transposed(2, 2)[0])
    assert m.tolist() == [[0, 2, 1], [3, 0, 2]]


def test_putmask_rules():
    def pm(vals, mask=(0.0, 1, 0, 1)):
        a = bt.array([1.0, 2, 3, 4])
        bt.putmask(a, bt.array(list(mask)), bt.array(vals) if vals else bt.zeros(0))
        return a.tolist()

    assert pm([10.0, 20, 30, 40]) == [1, 20, 3, 40]
    assert pm([5.0]) == [1, 5, 3, 5]
    assert pm([]) == [1, 2, 3, 4]
    check_error(lambda: pm([5.0, 6]), ValueError, "putmask: cannot broadcast 2 values to 4 positions")
    check_error(lambda: pm([5.0], (1.0, 1)), ValueError, "putmask: mask and arr must have the same shape")
    m = bt.zeros((2, 3))
    bt.putmask(m, bt.array([1.0, 0, 1, 0, 1, 0]), bt.array(2.0))  # counts compared, not shapes
    assert m.tolist() == [[2, 0, 2], [0, 2, 0]]
    t, _ = transposed(2, 3)
    check_error(lambda: bt.putmask(t, bt.ones(6), bt.ones(1)), ValueError, "putmask requires contiguous array")
    check_error(lambda: bt.putmask(m, transposed(3, 2)[0], bt.ones(1)), ValueError, "putmask requires contiguous mask")
    bt.putmask(m, bt.ones(6), transposed(3, 2)[0])  # N values in logical order
    assert m.tolist() == [[0, 3, 1], [4, 2, 5]]


# ---- fill_diagonal and put_along_axis ---------------------------------------------------------------------


@pytest.mark.parametrize("shape", [(3, 3), (5, 3), (3, 5), (4, 4), (7, 2), (1, 4), (2, 2, 2), (3, 3, 3), (2, 2, 2, 2)])
def test_fill_diagonal_against_numpy(shape):
    for vals, wrap in itertools.product(([9.0], [1.0, 2.0], [1.0, 2, 3, 4, 5]), (False, True)):
        a, x = shaped(*shape)
        y = x.copy()
        assert bt.fill_diagonal(a, bt.array(vals), wrap) is None
        np.fill_diagonal(y, vals, wrap)
        np.testing.assert_array_equal(values(a), y)


def test_fill_diagonal_rules():
    z = bt.zeros((3, 3))
    bt.fill_diagonal(z, bt.array([1.0, 2]))
    assert z.tolist() == [[1, 0, 0], [0, 2, 0], [0, 0, 1]]
    tall = bt.zeros((5, 3))
    bt.fill_diagonal(tall, bt.ones(1))
    assert [tuple(p) for p in np.argwhere(values(tall))] == [(0, 0), (1, 1), (2, 2)]
    bt.fill_diagonal(tall, bt.array(2.0), True)
    assert [tuple(p) for p in np.argwhere(values(tall) == 2)] == [(0, 0), (1, 1), (2, 2), (4, 0)]
    cube = bt.zeros((2, 2, 2))
    bt.fill_diagonal(cube, bt.array([1.0]))
    assert [tuple(p) for p in np.argwhere(values(cube))] == [(0, 0, 0), (1, 1, 1)]
    check_error(lambda: bt.fill_diagonal(bt.zeros((2, 3, 2)), bt.ones(1)), ValueError,
                "All dimensions of input must be of equal length")
    check_error(lambda: bt.fill_diagonal(bt.zeros(3), bt.ones(1)), ValueError, "fill_diagonal requires at least 2D array")
    t, x = transposed(3, 3)
    assert bt.fill_diagonal(t, bt.zeros(0)) is None
    check_error(lambda: bt.fill_diagonal(t, bt.ones(1)), ValueError, "fill_diagonal requires contiguous array")
    unchanged(t, x)
    assert bt.fill_diagonal(bt.zeros((0, 3)), bt.ones(1)) is None
    bt.fill_diagonal(z, transposed(2, 2)[0])  # vals in logical order
    assert np.diag(values(z)).tolist() == [0, 2, 1]
    c, cz = cplx(2, 2)
    bt.fill_diagonal(c, bt.array([9.0 + 5j]))
    np.testing.assert_array_equal(values(c).imag, cz.imag)
    assert values(c).real.tolist() == [[9, 1], [2, 9]]
    check_error(lambda: bt.fill_diagonal(z, bt.ones(1), 1), TypeError, "'int' object is not an instance of 'bool'", "wrap")


@pytest.mark.parametrize("shape", [(5,), (3, 4), (2, 3, 4)])
def test_put_along_axis_against_numpy(shape):
    rng = np.random.default_rng(11)
    for axis in range(-len(shape), len(shape)):
        idx = np.argsort(rng.random(shape), axis=axis)  # distinct indices along the axis
        idx = np.where(rng.random(shape) < 0.5, idx - shape[axis], idx)  # half of them from the end
        vals = rng.standard_normal(shape)
        a, x = shaped(*shape)
        y = x.copy()
        assert bt.put_along_axis(a, bt.array(idx.astype(float)), bt.array(vals), axis) is None
        np.put_along_axis(y, idx, vals, axis)
        np.testing.assert_array_equal(values(a), y)
        # Fewer pairs than positions, and one value for all of them.
        sub = np.take(idx, [0], axis=axis)
        a, x = shaped(*shape)
        y = x.copy()
        bt.put_along_axis(a, bt.array(sub.astype(float)), bt.array(-1.5), axis)
        np.put_along_axis(y, sub, -1.5, axis)
        np.testing.assert_array_equal(values(a), y)


def test_put_along_axis_rules():
    def put(idx, vals, shape=(2, 3), axis=1):
        a = bt.zeros(shape)
        bt.put_along_axis(a, bt.array(idx), bt.array(vals), axis)
        return a.tolist()

    assert put([[2.0], [0]], [[7.0], [8]]) == [[0, 0, 7], [8, 0, 0]]
    assert put([[2.0], [0]], 5.0) == [[0, 0, 5], [5, 0, 0]]
    assert put([[2.0], [0]], [[5.0]]) == [[0, 0, 5], [5, 0, 0]]
    assert put([[-1.0, NAN, 1.7]], [[1.0, 2, 3]], (1, 3)) == [[2, 3, 1]]
    assert put([[-3.0, -0.5]], [[1.0, 2]], (1, 3)) == [[2, 0, 0]]
    assert put([[1.0, 1]], [[3.0, 4]], (1, 3)) == [[0, 4, 0]]  # the later pair wins
    # Longer indices and values on the other axes: the surplus is never read.
    assert put([[0.0], [1], [2]], [[1.0, 9], [2, 9], [3, 9]]) == [[1, 0, 0], [0, 2, 0]]
    # A bad index stops the writes; those made before it stay.
    a = bt.zeros((1, 3))
    check_error(lambda: bt.put_along_axis(a, bt.array([[0.0, 5]]), bt.array([[1.0, 2]]), 1), ValueError,
                "put_along_axis: index out of bounds")
    assert a.tolist() == [[1, 0, 0]]
    check_error(lambda: bt.put_along_axis(a, bt.array([[-4.0]]), bt.array([[7.0]]), 1), ValueError,
                "put_along_axis: index out of bounds")
    # Nothing to write: another axis of arr has length 0, or no pairs.
    assert put([[7.0]], [[1.0]], (0, 3)) == []
    assert bt.put_along_axis(bt.zeros((2, 3)), bt.zeros((2, 0)), bt.zeros((2, 0)), 1) is None
    check_error(lambda: put([[0.0], [0]], [[1.0], [1]], (2, 0)), ValueError, "put_along_axis: index out of bounds")
    c, cz = cplx(1, 2)
    bt.put_along_axis(c, bt.array([[1.0]]), bt.array([[9.0 + 1j]]), 1)
    assert c.tolist() == [[cz[0, 0], 9 + cz[0, 1].imag * 1j]]


def test_put_along_axis_checks_come_before_any_write():
    t, _ = transposed(2, 3)
    m = bt.zeros((2, 3))
    cases = [
        ((bt.array(1.0), bt.zeros(1), bt.zeros(1), 0), "put_along_axis: 0-d array not supported"),
        ((m, bt.zeros((2, 1)), bt.zeros((2, 1)), 2), "put_along_axis: axis out of bounds"),
        ((m, bt.zeros((2, 1)), bt.zeros((2, 1)), -3), "put_along_axis: axis out of bounds"),
        ((m, bt.zeros((2, 1)), bt.zeros(2), 1), "put_along_axis: values ndim 1 not aligned with arr ndim 2"),
        ((m, bt.zeros(2), bt.zeros((2, 1)), 1), "put_along_axis: indices ndim 1 not aligned with arr ndim 2"),
        ((m, bt.array(0.0), bt.array(1.0), 1), "put_along_axis: indices ndim 0 not aligned with arr ndim 2"),
        ((m, bt.zeros((1, 1)), bt.zeros((2, 1)), 1), "put_along_axis: indices shape does not match arr"),
        ((m, bt.zeros((2, 2)), bt.zeros((2, 1)), 1), "put_along_axis: values shape does not match indices"),
        ((m, bt.zeros((2, 1)), bt.zeros((1, 2)), 1), "put_along_axis: values shape does not match indices"),
        ((m, bt.zeros((2, 1)), bt.zeros((2, 0)), 1), "put_along_axis: values shape does not match indices"),
        ((t, bt.zeros((2, 1)), bt.zeros((2, 1)), 1), "put_along_axis requires contiguous arr"),
        ((m, transposed(2, 3)[0], bt.zeros((2, 3)), 1), "put_along_axis requires contiguous indices"),
        ((m, bt.zeros((2, 3)), transposed(2, 3)[0], 1), "put_along_axis requires contiguous values"),
    ]
    for args, text in cases:
        before = values(args[0]).copy()
        check_error(lambda: bt.put_along_axis(*args), ValueError, text)
        unchanged(args[0], before)


# ---- errors, borrows -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: bt.take_along_axis(bt.array(1.0), bt.zeros(1), 0), ValueError, "take_along_axis: 0-d array not supported"),
        (lambda: bt.take_along_axis(bt.zeros((2, 3)), bt.zeros((2, 1)), 2), ValueError, "take_along_axis: axis out of bounds"),
        (lambda: bt.take_along_axis(bt.zeros((2, 3)), bt.zeros(1), 1), ValueError,
         "take_along_axis: indices ndim 1 not aligned with arr ndim 2"),
        (lambda: bt.take_along_axis(bt.zeros(3), bt.array(1.0), 0), ValueError,
         "take_along_axis: indices ndim 0 not aligned with arr ndim 1"),
        (lambda: bt.take_along_axis(bt.zeros((2, 3)), bt.zeros((1, 1)), 1), ValueError,
         "take_along_axis: indices shape does not match arr"),
        (lambda: bt.take_along_axis(transposed(2, 3)[0], bt.zeros((2, 1)), 1), ValueError,
         "take_along_axis requires contiguous arr"),
        (lambda: bt.take_along_axis(bt.zeros((2, 3)), transposed(2, 3)[0], 1), ValueError,
         "take_along_axis requires contiguous indices"),
        (lambda: bt.take_along_axis(transposed(2, 3)[0], bt.zeros((1, 1)), 1), ValueError,
         "take_along_axis: indices shape does not match arr"),
    ],
)
def test_gather_errors(call, exc, text):
    check_error(call, exc, text)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda a: bt.copyto(a, a), "src"),
        (lambda a: bt.place(a, a, bt.ones(1)), "mask"),
        (lambda a: bt.place(a, bt.ones(3), a), "vals"),
        (lambda a: bt.putmask(a, a, bt.ones(1)), "mask"),
        (lambda a: bt.putmask(a, bt.ones(3), a), "vals"),
        (lambda a: bt.fill_diagonal(a, a), "vals"),
        (lambda a: bt.put_along_axis(a, a, bt.ones(1), 0), "indices"),
        (lambda a: bt.put_along_axis(a, bt.zeros(1), a, 0), "values"),
    ],
)
def test_target_passed_again(call, name):
    a = bt.array([1.0, 2, 3])
    check_error(lambda: call(a), RuntimeError, "Already mutably borrowed", name)
    assert a.tolist() == [1, 2, 3]
    a.fill(0.0)  # every borrow was given back


def test_conflicts_inside_callbacks():
    # The target is held exclusively from its conversion on: a later argument's conversion that
    # touches it fails there, and nothing is written.
    a = bt.array([[1.0, 2], [3, 4]])

    def touch():
        bt.flip(a)

    with pytest.raises(RuntimeError) as e:
        bt.put_along_axis(a, bt.zeros((2, 1)), bt.array(9.0), Idx(1, effect=touch))
    assert str(e.value) == "Already mutably borrowed"
    assert e.value.__notes__ == ["while processing 'a'", "while processing 'axis'"]
    assert a.tolist() == [[1, 2], [3, 4]]


@pytest.mark.parametrize(
    "call, exc, text, note",
    [
        (lambda: bt.copyto([1.0], bt.ones(1)), TypeError, "'list' object is not an instance of 'ndarray'", "dst"),
        (lambda: bt.copyto(bt.ones(1), 1.0), TypeError, "'float' object is not an instance of 'ndarray'", "src"),
        (lambda: bt.place(bt.ones(1), None, bt.ones(1)), TypeError, "'None' is not an instance of 'ndarray'", "mask"),
        (lambda: bt.putmask(bt.ones(1), bt.ones(1), (1.0,)), TypeError, "'tuple' object is not an instance of 'ndarray'",
         "vals"),
        (lambda: bt.put_along_axis(bt.ones(1), bt.zeros(1), bt.ones(1), None), TypeError,
         "'NoneType' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.take_along_axis(bt.ones(1), bt.zeros(1), 1.0), TypeError,
         "'float' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.compress(bt.ones(1), bt.ones(1), 0.0), TypeError,
         "'float' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.choose([0.0], [bt.ones(1)]), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
    ],
)
def test_argument_errors(call, exc, text, note):
    check_error(call, exc, text, note)


def test_failed_writes_leave_the_target_unchanged():
    def target():
        return bt.array([[1.0, 2, 3], [4, 5, 6]])

    calls = [
        lambda a: bt.copyto(a, bt.ones(4)),
        lambda a: bt.place(a, bt.ones(6), bt.ones(1)),
        lambda a: bt.place(a, transposed(2, 3)[0], bt.ones(1)),
        lambda a: bt.putmask(a, bt.ones(5), bt.ones(1)),
        lambda a: bt.putmask(a, bt.ones(6), bt.ones(2)),
        lambda a: bt.putmask(a, transposed(3, 2)[0], bt.ones(1)),
        lambda a: bt.fill_diagonal(a, bt.ones(1), "yes"),
    ]
    for call in calls:
        a = target()
        with pytest.raises((ValueError, TypeError)):
            call(a)
        assert a.tolist() == [[1, 2, 3], [4, 5, 6]]
    for call in (lambda a: bt.copyto(a, bt.ones(6)), lambda a: bt.fill_diagonal(a, bt.ones(1)),
                 lambda a: bt.putmask(a, bt.ones(6), bt.ones(1))):
        a = bt.transpose(target())
        with pytest.raises(ValueError):
            call(a)
        assert a.tolist() == [[1, 4], [2, 5], [3, 6]]
