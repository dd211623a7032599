"""Shape functions II: flip, roll, rot90, split_rs, insert_rs, delete_rs, resize_rs and the ndarray
methods resize and repeat."""
import itertools

import numpy as np
import pytest

import brontel as bt

from conftest import run_python
from test_manipulation import Idx, check_error, cplx, from_start, shaped, strides, values

SHAPES = "ShapeError/IncompatibleShape: incompatible shapes"
STR_SEQ = "Can't extract `str` to a sequence: a str is not taken as a sequence of items"


def row_major(shape):
    out, acc = [], 1
    for d in reversed(shape):
        out.append(acc)
        acc *= max(d, 1)
    return tuple(reversed(out))


def transposed(*shape):
    """A column-major brontel array with the given shape and the same values as NumPy."""
    a, x = shaped(*reversed(shape))
    return bt.transpose(a), x.T


# ---- flip, roll, rot90 ----------------------------------------------------------------------------


@pytest.mark.parametrize("shape", [(), (5,), (3, 4), (2, 3, 4), (0, 3), (70, 45)])
@pytest.mark.parametrize("make", [shaped, transposed])
def test_flip_against_numpy(shape, make):
    a, x = make(*shape)
    nd = len(shape)
    r = bt.flip(a)
    np.testing.assert_array_equal(values(r), np.flip(x))
    assert r.shape == x.shape and (r.size == 0 or strides(r) == row_major(shape))
    for axis in range(-nd, nd):
        r = bt.flip(a, axis)
        np.testing.assert_array_equal(values(r), np.flip(x, axis))
        assert r.size == 0 or strides(r) == row_major(shape)
    # An axis outside the array leaves the elements in place: a row-major copy.
    for axis in (nd, -nd - 1, 5, 2**63 - 1, -(2**63)):
        r = bt.flip(a, axis)
        np.testing.assert_array_equal(values(r), x)
        assert r.size == 0 or strides(r) == row_major(shape)


# Rows of 1 to 17 contiguous elements whose starts step otherwise on the two sides (a flipped
# matrix of short rows, short rows cut from wider ones, under a third axis): each row length of
# the copy's short-row path and the first one past it.
@pytest.mark.parametrize("k", list(range(1, 18)))
def test_short_rows_copied_between_strides(k):
    a, x = shaped(37, k)
    np.testing.assert_array_equal(values(bt.flip(a, 0)), np.flip(x, 0))
    b, y = shaped(3, 37, k + 3)
    np.testing.assert_array_equal(values(bt.flip(b, 1)), np.flip(y, 1))
    cut = bt.tuple_getitem(b, [(0, 3, 1), (1, 36, 2), (1, k + 1, 1)])
    np.testing.assert_array_equal(values(cut), y[:, 1:36:2, 1:k + 1])


def test_flip_of_every_axis_is_linear_in_the_rank():
    # A million length-1 axes: reversing them one copied view at a time took hours.
    a = bt.reshape(bt.array([1.0, 2.0]), [1] * 10**6 + [2])
    r = bt.flip(a)
    assert r.shape == a.shape and r.ravel().tolist() == [2.0, 1.0]


@pytest.mark.parametrize("shape", [(7,), (3, 4), (2, 3, 4), (40, 300)])
@pytest.mark.parametrize("make", [shaped, transposed])
def test_roll_against_numpy(shape, make):
    a, x = make(*shape)
    for axis, shift in itertools.product(range(-len(shape), len(shape)), (0, 1, -1, 2, 5, 299, -301, 2**63 - 1, -(2**63))):
        n = shape[axis]
        r = bt.roll(a, shift, axis)
        np.testing.assert_array_equal(values(r), np.roll(x, shift % n, axis))
        assert strides(r) == row_major(shape)
    # None rolls along the first axis: whole slices move, the array is not flattened.
    np.testing.assert_array_equal(values(bt.roll(a, 1, None)), np.roll(x, 1, 0))


@pytest.mark.parametrize("shape", [(2, 3), (3, 3), (2, 3, 4), (4, 1, 5), (0, 2)])
def test_rot90_against_numpy(shape):
    a, x = shaped(*shape)
    for a1, a2 in itertools.permutations(range(len(shape)), 2):
        for k in range(-5, 6):
            r = bt.rot90(a, k, a1, a2)
            # The quarter turns go the other way from NumPy's.
            expected = np.rot90(x, -k, axes=(a1, a2))
            assert r.shape == expected.shape
            np.testing.assert_array_equal(values(r), expected)
            if k % 4 and r.size:
                assert strides(r) == row_major(expected.shape)


def test_reorder_edge_cases():
    m = bt.array([[1.0, 2], [3, 4]])
    assert bt.flip(bt.array([1.0, 2, 3])).tolist() == [3, 2, 1]
    assert [bt.flip(m, ax).tolist() for ax in (None, 0, 1, -1, 2, -3)] == [
        [[4, 3], [2, 1]], [[3, 4], [1, 2]], [[2, 1], [4, 3]], [[2, 1], [4, 3]], [[1, 2], [3, 4]], [[1, 2], [3, 4]]]
    assert bt.flip(bt.array(7.0), 0).tolist() == 7.0
    v = bt.array([1.0, 2, 3, 4])
    assert [bt.roll(v, s, None).tolist() for s in (1, -1, 5, 0)] == [
        [4, 1, 2, 3], [2, 3, 4, 1], [4, 1, 2, 3], [1, 2, 3, 4]]
    assert bt.roll(m, 1, None).tolist() == [[3, 4], [1, 2]]
    assert bt.roll(m, 1, 1).tolist() == bt.roll(m, 1, -1).tolist() == [[2, 1], [4, 3]]
    assert bt.roll(bt.array(5.0), 3, 5).tolist() == 5.0
    e = bt.roll(bt.zeros((2, 0)), 3, 1)
    assert e.shape == (2, 0)
    assert bt.rot90(m).tolist() == [[3, 1], [4, 2]]
    assert bt.rot90(m, 2).tolist() == [[4, 3], [2, 1]]
    assert bt.rot90(m, 3).tolist() == bt.rot90(m, -1).tolist() == [[2, 4], [1, 3]]
    assert bt.rot90(m, 4).tolist() == bt.rot90(m, 0).tolist() == [[1, 2], [3, 4]]
    assert bt.rot90(bt.array([[1.0, 2, 3], [4, 5, 6]])).tolist() == [[4, 1], [5, 2], [6, 3]]
    assert bt.rot90(m, 1, 1, 0).tolist() == bt.rot90(m, 3).tolist()
    # A turn in the plane of axes 0 and 2 leaves the index along axis 1 alone.
    a, x = shaped(2, 3, 4)
    r = values(bt.rot90(a, 1, 0, 2))
    for j in range(3):
        np.testing.assert_array_equal(r[:, j, :], np.rot90(x[:, j, :], -1))


def test_rot90_without_a_turn_keeps_the_storage_order():
    t, x = transposed(3, 4)
    for k in (0, 4, -4, 2**62):
        r = bt.rot90(t, k)
        np.testing.assert_array_equal(values(r), x)
        assert strides(r) == strides(t) == (1, 3)
    assert strides(bt.rot90(t, 1)) == (3, 1)


def test_reorder_complex_parts():
    c, x = cplx(3, 4)
    for r, e in [(bt.flip(c), np.flip(x)), (bt.flip(c, 1), np.flip(x, 1)), (bt.roll(c, 2, 1), np.roll(x, 2, 1)),
                 (bt.roll(c, -1, None), np.roll(x, -1, 0)), (bt.rot90(c), np.rot90(x, -1)),
                 (bt.rot90(c, 2), np.rot90(x, 2)), (bt.rot90(c, 0), x), (bt.roll(bt.transpose(c), 1, 0), np.roll(x.T, 1, 0))]:
        assert r.is_complex
        np.testing.assert_array_equal(values(r), e)


@pytest.mark.parametrize("rows", [1, 3, 4, 5, 63, 1001])
@pytest.mark.parametrize("k", [2, 3])
def test_rows_of_two_or_three_gathered_from_columns(k, rows):
    # A transposed (k, rows) block copied to row-major order: rows of k elements, each from k
    # columns; also with the columns reversed, every other row, and under a third axis.
    a, x = shaped(k, rows)
    b, y = shaped(2, k, rows)
    views = [(bt.transpose(a), x.T), (bt.transpose(bt.flip(a, 0)), x[::-1].T), (bt.flip(bt.transpose(a), 0), x.T[::-1]),
             (bt.transpose(a).__getitem_slice__(slice(None, None, 2)), x.T[::2]), (bt.swapaxes(b, 1, 2), y.transpose(0, 2, 1))]
    row = np.linspace(-1.5, 2.25, k)
    for v, e in views:
        np.testing.assert_array_equal(values(bt.flatten(v)), e.ravel())
        np.testing.assert_array_equal(values(v - bt.array(row)), e - row)
        np.testing.assert_array_equal(values(bt.array(row) * v), row * e)


# ---- split_rs -------------------------------------------------------------------------------------


def section_lengths(length, n):
    if length == 0:
        return []
    if n <= 1:
        return [length]
    if n >= length:
        return [1] * length
    bounds = [i * length // n for i in range(n + 1)]
    return [b - a for a, b in zip(bounds, bounds[1:])]


@pytest.mark.parametrize("length", [0, 1, 2, 7, 10, 64])
def test_split_sections(length):
    a, x = shaped(length)
    for n in (0, 1, 2, 3, 4, 7, 10, 100, 2**64 - 1):
        pieces = bt.split_rs(a, n)
        assert isinstance(pieces, list)
        assert [p.shape[0] for p in pieces] == section_lengths(length, n)
        if pieces:
            np.testing.assert_array_equal(np.concatenate([values(p) for p in pieces]), x)
    assert [p.shape for p in bt.split_rs(shaped(7)[0], 3)] == [(2,), (2,), (3,)]


@pytest.mark.parametrize("shape, axis", [((10,), 0), ((4, 10), 1), ((4, 10), -1), ((10, 3, 2), 0), ((3, 10, 2), 1)])
def test_split_at_sorted_indices_against_numpy(shape, axis):
    for make in (shaped, transposed):
        a, x = make(*shape)
        for cuts in ([3], [2, 5], [0, 4, 10], [1, 2, 3, 9]):
            ours = bt.split_rs(a, cuts, axis)
            theirs = [p for p in np.split(x, cuts, axis) if p.shape[axis]]
            assert len(ours) == len(theirs)
            for p, q in zip(ours, theirs):
                np.testing.assert_array_equal(values(p), q)
                assert strides(p) == row_major(q.shape)


def test_empty_arrays_with_a_huge_axis_are_cut_and_turned_without_views():
    # No element, but an axis of 2**62: a view of a piece or a reversal would move a pointer
    # 2**65 bytes (undefined behaviour, reported by the sanitizer build).
    L = 2**62
    b = bt.broadcast_to(bt.zeros((0, 1)), (0, L))
    cuts = [0, L // 3, 2 * L // 3, L]
    assert [p.shape for p in bt.split_rs(b, 3, 1)] == [(0, e - s) for s, e in zip(cuts, cuts[1:])]
    assert [p.shape for p in bt.split_rs(b, [L - 1, 5], 1)] == [(0, L - 1), (0, 0), (0, L - 5)]
    assert bt.flip(b).shape == bt.flip(b, 1).shape == bt.rot90(b, 2).shape == (0, L)
    assert bt.rot90(b).shape == bt.rot90(b, 3).shape == (L, 0)


def test_split_cut_index_rules():
    a, _ = shaped(10)

    def lengths(arg, axis=0):
        return [p.shape[0] for p in bt.split_rs(a, arg, axis)]

    assert lengths([3, 3]) == [3, 7]
    assert lengths([3, 5, 3]) == [3, 2, 0, 7]
    assert lengths([5, 3]) == [5, 0, 7]
    assert lengths([0, 10]) == [10]
    assert lengths([-2]) == [8, 2]
    assert lengths([11]) == lengths([-11]) == lengths([2**63 - 1]) == lengths([-(2**63)]) == [10]
    assert lengths((4,)) == lengths(np.array([4])) == [4, 6]
    # Readings that convert to nothing give one piece; the failures are not raised.
    for arg in ("3", 2.5, -1, None, [1.5], [1, "x"], [2**64], object()):
        assert lengths(arg) == [10]
    assert bt.split_rs(bt.zeros(0), [0, 1]) == [] and bt.split_rs(bt.zeros(0), 3) == []
    assert bt.split_rs(bt.zeros((3, 0)), 2, 1) == []
    two = bt.split_rs(bt.zeros((2, 5)), [2], 1)
    assert [p.shape for p in two] == [(2, 2), (2, 3)]
    empty = bt.split_rs(bt.zeros((2, 5)), [4, 1], 1)
    assert [p.shape for p in empty] == [(2, 4), (2, 0), (2, 4)]
    c, x = cplx(2, 3)
    pieces = bt.split_rs(c, 3, 1)
    assert not any(p.is_complex for p in pieces)
    np.testing.assert_array_equal(np.concatenate([values(p) for p in pieces], 1), x.real)


def test_split_reading_stops_only_on_exceptions():
    a, _ = shaped(4)

    class Fails:
        def __index__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        bt.split_rs(a, Fails())
    with pytest.raises(KeyboardInterrupt):
        bt.split_rs(a, [1, Fails()])

    class Iterates:  # a sequence whose iteration fails: no cut points
        def __len__(self):
            return 2

        def __getitem__(self, i):
            raise ValueError("no")

    assert [p.shape for p in bt.split_rs(a, Iterates())] == [(4,)]


# ---- insert_rs and delete_rs ------------------------------------------------------------------------


def test_insert_flat_rules():
    a = bt.array([10.0, 11, 12, 13, 14])

    def ins(idx, vals, src=a):
        return bt.insert_rs(src, idx, vals).tolist()

    assert ins([1, 3], [9]) == [10, 9, 11, 12, 9, 13, 14]
    assert ins([1], [8, 9]) == [10, 8, 9, 11, 12, 13, 14]
    assert ins([2, 2], [9]) == [10, 11, 9, 9, 12, 13, 14]
    assert ins([5], [9]) == [10, 11, 12, 13, 14, 9] and ins([-5], [9]) == [9, 10, 11, 12, 13, 14]
    # An index outside -n .. n names no place: NumPy's IndexError, not the end of the array.
    for bad in (6, 99, -6, -9, 2**63 - 1, -(2**63)):
        check_error(lambda: ins([1, bad], [9]), IndexError, f"index {bad} is out of bounds for axis 0 with size 5")
    assert ins([-1], [9]) == [10, 11, 12, 13, 9, 14]
    assert ins([-1, 1], [9]) == [10, 9, 11, 12, 13, 9, 14]
    assert ins([3, 0], [7, 8]) == [7, 8, 10, 11, 12, 7, 8, 13, 14]
    assert ins([], [9]) == ins([1], []) == [10, 11, 12, 13, 14]
    m, x = shaped(2, 3)
    r = bt.insert_rs(m, [], [])
    assert r.shape == (6,) and r.tolist() == list(range(6))
    assert bt.insert_rs(bt.transpose(m), [1], [9]).tolist() == [0, 9, 3, 1, 4, 2, 5]
    assert bt.insert_rs(bt.zeros(0), [0, 0], [1, 2]).tolist() == [1, 2, 1, 2]
    assert bt.insert_rs(bt.array(3.0), [0], [1]).tolist() == [1, 3]


@pytest.mark.parametrize("index", [0, 1, 5, 11, 12, -1, -12])
def test_insert_one_index_against_numpy(index):
    a, x = shaped(3, 4)
    np.testing.assert_array_equal(values(bt.insert_rs(a, [index], [7.5, 8.5])), np.insert(x.ravel(), [index], [7.5, 8.5]))


@pytest.mark.parametrize("indices", [[1, 3], [0, 0, 12], [-1, -12, 5], [11, 2, -3]])
def test_insert_one_value_at_several_places_against_numpy(indices):
    a, x = shaped(3, 4)
    np.testing.assert_array_equal(values(bt.insert_rs(a, indices, [7.5])), np.insert(x.ravel(), indices, [7.5]))
    for bad in (13, -13):
        check_error(lambda: bt.insert_rs(a, indices + [bad], [7.5]), IndexError,
                    f"index {bad} is out of bounds for axis 0 with size 12")


def test_insert_along_an_axis():
    a = bt.array([[1.0, 2, 3], [4, 5, 6]])
    assert bt.insert_rs(a, [1], [7, 8], 1).tolist() == [[1, 7, 2, 3], [4, 8, 5, 6]]
    assert bt.insert_rs(a, [1], [7], 1).tolist() == [[1, 7, 2, 3], [4, 7, 5, 6]]
    assert bt.insert_rs(a, [-1], [7], -1).tolist() == [[1, 2, 7, 3], [4, 5, 7, 6]]
    b = bt.array([[1.0, 2], [3, 4]])
    assert bt.insert_rs(b, [0], [5, 6, 7], 0).tolist() == [[5, 6], [1, 2], [3, 4]]
    s = bt.array([[1.0], [2], [3]])  # slabs s0 s1 s2 along axis 0, values v
    assert bt.insert_rs(s, [0, 1], [9], 0).tolist() == [[9], [9], [1], [2], [3]]
    assert bt.insert_rs(s, [1], [9], 0).tolist() == [[1], [9], [2], [3]]
    assert bt.insert_rs(s, [1, 1], [9], 0).tolist() == [[1], [9], [2], [3]]
    assert bt.insert_rs(s, [3], [9], 0).tolist() == [[1], [2], [3], [9]]
    assert bt.insert_rs(s, [-3], [9], 0).tolist() == [[9], [1], [2], [3]]
    check_error(lambda: bt.insert_rs(s, [3, 4], [9], 0), IndexError, "index 4 is out of bounds for axis 0 with size 3")
    check_error(lambda: bt.insert_rs(s, [-4], [9], -1), IndexError, "index -4 is out of bounds for axis 1 with size 1")
    # The values are cycled over the slab of outer * inner elements.
    c, x = shaped(2, 2, 3)
    r = bt.insert_rs(c, [2], [1, 2, 3, 4, 5], 1)
    expected = np.insert(x, [2], np.resize([1.0, 2, 3, 4, 5], (2, 1, 3)), 1)
    np.testing.assert_array_equal(values(r), expected)
    assert strides(r) == row_major((2, 3, 3))
    r = bt.insert_rs(bt.transpose(c), [0, 2], [9], 2)
    np.testing.assert_array_equal(values(r), np.insert(x.T, [0, 1], 9.0, 2))
    # An empty index list gives a copy of the input's shape, values or no values.
    assert bt.insert_rs(a, [], [], 0).tolist() == a.tolist()


def test_insert_empty_values_along_an_axis():
    a = bt.zeros((2, 3))
    check_error(lambda: bt.insert_rs(a, [1], [], 1), ValueError, "insert_rs: values must not be empty")
    assert bt.insert_rs(a, [], [], 1).shape == (2, 3)
    # No slab to fill (outer * inner == 0): the insertion gives an empty result.
    assert bt.insert_rs(bt.zeros((0, 3)), [0], [], 1).shape == (0, 4)
    check_error(lambda: bt.insert_rs(bt.zeros((0, 3)), [0], [], 0), ValueError, "insert_rs: values must not be empty")


def test_insert_complex_values_are_pairs():
    c = bt.array([1 + 1j, 2 + 2j])
    r = bt.insert_rs(c, [1], [5, 6, 7])
    assert r.is_complex and r.tolist() == [1 + 1j, 5 + 6j, 7 + 0j, 2 + 2j]
    r = bt.insert_rs(bt.array([[1 + 1j], [2 + 2j]]), [0], [5, 6], 1)
    assert r.tolist() == [[5 + 6j, 1 + 1j], [5 + 6j, 2 + 2j]]
    assert bt.insert_rs(c, [0], []).tolist() == [1 + 1j, 2 + 2j]


@pytest.mark.parametrize("shape, axis, idx", [((7,), None, [0, 3, 6]), ((3, 4), None, [5, 11]), ((3, 4), 0, [1]),
                                              ((3, 4), 1, [0, 3]), ((3, 4), -1, [2, 2, 1]), ((2, 3, 4), 1, [0, 2]),
                                              ((2, 3, 4), 2, [1, 2, 3])])
def test_delete_against_numpy(shape, axis, idx):
    for make in (shaped, transposed):
        a, x = make(*shape)
        r = bt.delete_rs(a, idx, axis)
        expected = np.delete(x.ravel() if axis is None else x, idx, axis)
        np.testing.assert_array_equal(values(r), expected)
        assert strides(r) == row_major(expected.shape)


def test_delete_rules():
    a = bt.array([10.0, 11, 12, 13, 14])
    assert bt.delete_rs(a, [1, 1, 3]).tolist() == [10, 12, 14]
    assert bt.delete_rs(a, [-1]).tolist() == [10, 11, 12, 13] and bt.delete_rs(a, [-5]).tolist() == [11, 12, 13, 14]
    # An index outside the array deletes nothing else in its place: NumPy's IndexError.
    for bad in (5, 7, -6, -9, 2**63 - 1, -(2**63)):
        check_error(lambda: bt.delete_rs(a, [0, bad]), IndexError, f"index {bad} is out of bounds for axis 0 with size 5")
    assert bt.delete_rs(a, [0, 1, 2, 3, 4, 4]).tolist() == []
    m = bt.array([[1.0, 2], [3, 4], [5, 6]])
    assert bt.delete_rs(m, [0, 2], 0).tolist() == [[3, 4]]
    assert bt.delete_rs(m, [0], -1).tolist() == [[2], [4], [6]]
    check_error(lambda: bt.delete_rs(m, [9], 0), IndexError, "index 9 is out of bounds for axis 0 with size 3")
    check_error(lambda: bt.delete_rs(m, [-3], -1), IndexError, "index -3 is out of bounds for axis 1 with size 2")
    r = bt.delete_rs(m, [])
    assert r.shape == (6,) and bt.delete_rs(m, [], 1).tolist() == m.tolist()
    check_error(lambda: bt.delete_rs(bt.zeros(0), [-1]), IndexError, "index -1 is out of bounds for axis 0 with size 0")
    check_error(lambda: bt.delete_rs(bt.zeros((2, 0)), [0]), IndexError, "index 0 is out of bounds for axis 0 with size 0")
    assert bt.delete_rs(bt.zeros((2, 0)), []).shape == (0,)
    assert bt.delete_rs(bt.array(4.0), [-1]).shape == (0,)
    check_error(lambda: bt.delete_rs(bt.array(4.0), [1]), IndexError, "index 1 is out of bounds for axis 0 with size 1")
    assert bt.delete_rs(bt.array(4.0), []).tolist() == [4.0]
    check_error(lambda: bt.delete_rs(bt.zeros((2, 0)), [0], 1), ValueError, "delete_rs: cannot delete from an empty axis")
    assert bt.delete_rs(bt.zeros((2, 0)), [], 1).shape == (2, 0)
    assert bt.delete_rs(bt.zeros((0, 3)), [1], 1).shape == (0, 2)
    c = bt.delete_rs(bt.array([1 + 1j, 2 + 2j]), [0])
    assert not c.is_complex and c.tolist() == [2.0]


# ---- resize_rs and the methods resize and repeat --------------------------------------------------------


@pytest.mark.parametrize("src, shape", [((3,), (2, 4)), ((3,), (2,)), ((2, 3), (7,)), ((4,), (2, 2)), ((5,), (0, 3)),
                                        ((1,), (3, 3)), ((2, 2), ())])
def test_resize_against_numpy(src, shape):
    a, x = shaped(*src)
    x = x + 1
    a = bt.array(x)
    r = bt.resize_rs(a, shape)
    np.testing.assert_array_equal(values(r), np.resize(x, shape))
    assert r.size == 0 or strides(r) == row_major(shape)
    b = a.copy()
    assert b.resize(shape) is None
    np.testing.assert_array_equal(values(b), np.resize(x, shape))


def test_resize_rules():
    a = bt.array([1.0, 2, 3])
    assert bt.resize_rs(a, (2, 4)).tolist() == [[1, 2, 3, 1], [2, 3, 1, 2]]
    assert bt.resize_rs(a, [2]).tolist() == [1, 2]
    r = bt.resize_rs(a, ())
    assert r.shape == () and r.tolist() == 1.0
    t = bt.transpose(bt.array([[1.0, 2], [3, 4]]))
    assert bt.resize_rs(t, (5,)).tolist() == [1, 3, 2, 4, 1]
    assert bt.resize_rs(bt.zeros(0), (0, 3)).shape == (0, 3)
    check_error(lambda: bt.resize_rs(bt.zeros(0), (2,)), ValueError, SHAPES)
    check_error(lambda: bt.resize_rs(a, 3), TypeError, "'int' object is not an instance of 'Sequence'", "new_shape")
    check_error(lambda: bt.resize_rs(a, "3"), TypeError, STR_SEQ, "new_shape")
    check_error(lambda: bt.resize_rs(a, [-1]), OverflowError, "can't convert negative int to unsigned", "new_shape")
    c = bt.resize_rs(bt.array([1 + 2j, 3 + 4j]), (3,))
    assert not c.is_complex and c.tolist() == [1, 3, 1]


def test_resize_method():
    a = bt.array([1.0, 2, 3])
    assert a.resize((2, 2)) is None and a.tolist() == [[1, 2], [3, 1]]
    a.resize(3)
    assert a.tolist() == [1, 2, 3]
    a.resize([1, 3])
    assert a.shape == (1, 3) and strides(a) == (3, 1)
    t = bt.transpose(bt.array([[1.0, 2], [3, 4]]))
    t.resize((2, 3))
    assert t.tolist() == [[1, 3, 2], [4, 1, 3]] and strides(t) == (3, 1)
    c = bt.array([1 + 2j, 3 + 4j])
    c.resize((3,))
    assert c.is_complex and c.tolist() == [1 + 2j, 3 + 4j, 1 + 2j]
    check_error(lambda: a.resize(-1), TypeError, "Shape must be a tuple or integer")
    check_error(lambda: a.resize("ab"), TypeError, "Shape must be a tuple or integer")
    check_error(lambda: a.resize((-1,)), OverflowError, "can't convert negative int to unsigned")
    e = bt.zeros(0)
    check_error(lambda: e.resize(2), ValueError, SHAPES)
    assert e.shape == (0,)


def test_resize_method_refuses_while_exported_and_while_borrowed():
    a = bt.array([1.0, 2, 3])
    m = memoryview(a)
    check_error(lambda: a.resize((2, 2)), BufferError, "Existing exports of data: object cannot be re-sized")
    assert a.tolist() == [1, 2, 3] and m.tolist() == [1, 2, 3]
    m.release()
    a.resize((2, 2))
    assert a.shape == (2, 2)
    # A callback of the shape conversion meets the array held exclusively.
    seen = []

    def peek():
        with pytest.raises(RuntimeError) as e:
            bt.flip(a)
        seen.append(str(e.value))

    a.resize((Idx(4, effect=peek),))
    assert seen == ["Already mutably borrowed"] and a.tolist() == [1, 2, 3, 1]

    def fail():
        bt.flip(a)

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        a.resize((Idx(2, effect=fail),))
    assert a.tolist() == [1, 2, 3, 1]


@pytest.mark.parametrize("shape", [(), (4,), (2, 3), (2, 3, 2)])
@pytest.mark.parametrize("repeats", [0, 1, 2, 3, 5])
def test_repeat_against_numpy(shape, repeats):
    for make in (shaped, transposed):
        a, x = make(*shape)
        np.testing.assert_array_equal(values(a.repeat(repeats)), np.repeat(x.ravel(), repeats))
        for axis in range(-len(shape), len(shape)):
            reps = [1] * len(shape)
            reps[axis] = repeats
            r = a.repeat(repeats, axis)
            expected = np.tile(x, reps)
            np.testing.assert_array_equal(values(r), expected)
            assert r.size == 0 or strides(r) == row_major(expected.shape)


def test_repeat_rules():
    m = bt.array([[1.0, 2], [3, 4]])
    assert m.repeat(2).tolist() == [1, 1, 2, 2, 3, 3, 4, 4]
    assert m.repeat(2, 0).tolist() == [[1, 2], [3, 4], [1, 2], [3, 4]]
    assert m.repeat(2, 1).tolist() == [[1, 2, 1, 2], [3, 4, 3, 4]]
    assert m.repeat(repeats=2, axis=None).shape == (8,)
    v = bt.array([1.0, 2, 3])
    assert v.repeat(2).tolist() == [1, 1, 2, 2, 3, 3] and v.repeat(2, 0).tolist() == [1, 2, 3, 1, 2, 3]
    assert v.repeat(0).shape == (0,) and bt.zeros((2, 3)).repeat(0, 1).shape == (2, 0)
    assert bt.zeros(0).repeat(2**64 - 1).shape == (0,)
    c = bt.array([1 + 1j]).repeat(2)
    assert not c.is_complex and c.tolist() == [1, 1]
    check_error(lambda: v.repeat(-1), OverflowError, "can't convert negative int to unsigned", "repeats")
    check_error(lambda: v.repeat([2]), TypeError, "'list' object cannot be interpreted as an integer", "repeats")
    check_error(lambda: v.repeat(2, 1), ValueError, "axis out of bounds")
    check_error(lambda: v.repeat(2, -2), ValueError, "axis out of bounds")
    check_error(lambda: bt.array(1.0).repeat(2, 0), ValueError, "axis out of bounds")
    check_error(lambda: v.repeat(2, 1.0), TypeError, "'float' object cannot be interpreted as an integer", "axis")


# ---- errors ---------------------------------------------------------------------------------------


M2 = bt.zeros((2, 2))
V3 = bt.zeros(3)


@pytest.mark.parametrize(
    "call, exc, text, note",
    [
        (lambda: bt.flip([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
        (lambda: bt.flip(V3, 1.5), TypeError, "'float' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.flip(V3, 2**63), OverflowError, "Python int too large to convert to C long", "axis"),
        (lambda: bt.roll(M2, 1, 2), ValueError, "axis out of bounds", None),
        (lambda: bt.roll(M2, 1, -3), ValueError, "axis out of bounds", None),
        (lambda: bt.roll(M2, 1.0, 0), TypeError, "'float' object cannot be interpreted as an integer", "shift"),
        (lambda: bt.roll(M2, None, 0), TypeError, "'NoneType' object cannot be interpreted as an integer", "shift"),
        (lambda: bt.roll(M2, 2**64, 0), OverflowError, "Python int too large to convert to C long", "shift"),
        (lambda: bt.roll(M2, 1, "0"), TypeError, "'str' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.roll(M2, 1), TypeError, "roll() missing 1 required positional argument: 'axis'", None),
        (lambda: bt.rot90(V3), ValueError, "rot90 requires at least 2D array", None),
        (lambda: bt.rot90(V3, 1, 0, 0), ValueError, "rot90 requires at least 2D array", None),
        (lambda: bt.rot90(M2, 1, 2, 0), ValueError, "axis out of bounds", None),
        (lambda: bt.rot90(M2, 1, 0, 2), ValueError, "axis out of bounds", None),
        (lambda: bt.rot90(M2, 1, 1, 1), ValueError, "axes must be different", None),
        (lambda: bt.rot90(M2, 1, -1, 0), OverflowError, "can't convert negative int to unsigned",
         from_start("axis1")),
        (lambda: bt.rot90(M2, 1, 0, -1), OverflowError, "can't convert negative int to unsigned",
         from_start("axis2")),
        (lambda: bt.rot90(M2, None), TypeError, "'NoneType' object cannot be interpreted as an integer", "k"),
        (lambda: bt.split_rs(M2, 2, 2), ValueError, "axis 2 out of bounds", None),
        (lambda: bt.split_rs(M2, 2, -3), ValueError, "axis -3 out of bounds", None),
        (lambda: bt.split_rs(bt.array(1.0), 2, 0), ValueError, "axis 0 out of bounds", None),
        (lambda: bt.split_rs(M2, 2, None), TypeError, "'NoneType' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.insert_rs(V3, 1, [1.0]), TypeError, "'int' object is not an instance of 'Sequence'", "indices"),
        (lambda: bt.insert_rs(V3, "1", [1.0]), TypeError, STR_SEQ, "indices"),
        (lambda: bt.insert_rs(V3, [1.5], [1.0]), TypeError, "'float' object cannot be interpreted as an integer",
         "indices"),
        (lambda: bt.insert_rs(V3, [2**63], [1.0]), OverflowError, "Python int too large to convert to C long", "indices"),
        (lambda: bt.insert_rs(V3, [1], 1.0), TypeError, "'float' object is not an instance of 'Sequence'", "values"),
        (lambda: bt.insert_rs(V3, [1], ["a"]), TypeError, "must be real number, not str", "values"),
        (lambda: bt.insert_rs(V3, [1], [1.0], 1), ValueError, "axis out of bounds", None),
        (lambda: bt.insert_rs(M2, [1], [1.0], -3), ValueError, "axis out of bounds", None),
        (lambda: bt.insert_rs(bt.array(1.0), [], [], 0), ValueError, "axis out of bounds", None),
        (lambda: bt.insert_rs(V3, [1], [1.0], 1.0), TypeError, "'float' object cannot be interpreted as an integer",
         "axis"),
        (lambda: bt.delete_rs(V3, [0], 1), ValueError, "axis out of bounds", None),
        (lambda: bt.delete_rs(bt.array(1.0), [0], 0), ValueError, "axis out of bounds", None),
        (lambda: bt.delete_rs(V3, 0), TypeError, "'int' object is not an instance of 'Sequence'", "indices"),
    ],
)
def test_errors(call, exc, text, note):
    check_error(call, exc, text, note)


def test_sizes_that_cannot_be_held():
    # Counts beyond the signed 64-bit range or blocks that cannot be allocated: MemoryError before
    # any work, never a wrapped result. In a subprocess, so that a loop fails instead of hanging.
    code = """
import brontel as bt
v, e = bt.zeros(4), bt.zeros(0)
calls = [
    lambda: bt.resize_rs(v, (2**62, 4)), lambda: bt.resize_rs(v, (2**63,)), lambda: bt.resize_rs(v, (2**62,)),
    lambda: bt.resize_rs(e, (2**62, 4)), lambda: v.copy().resize((2**62, 4)), lambda: v.copy().resize(2**63),
    lambda: v.repeat(2**62), lambda: v.repeat(2**63), lambda: v.repeat(2**64 - 1), lambda: v.repeat(2**62, 0),
    lambda: bt.zeros((0, 3)).repeat(2**63, 1), lambda: bt.zeros((2, 3)).repeat(2**61, 1),
    lambda: bt.insert_rs(bt.zeros((0, 2**62)), [0], [1.0], 0),
    lambda: bt.insert_rs(bt.zeros((0, 2**62, 4)), [0], [1.0], 0),
    lambda: bt.split_rs(bt.zeros((0, 2**62)), 2**62, 1),
    lambda: bt.diag(bt.zeros(1), -(2**63)), lambda: bt.diag(bt.zeros(1), 2**62), lambda: bt.diag(bt.zeros(3), -(2**62)),
]
for i, call in enumerate(calls):
    try:
        call()
    except MemoryError:
        continue
    raise AssertionError(f"call {i}: no MemoryError")
w = v.copy()
try:
    w.resize((2**62, 4))
except MemoryError:
    pass
assert w.shape == (4,)
print("ok")
"""
    r = run_python(code)
    assert r.stdout.strip() == "ok", r.stderr
