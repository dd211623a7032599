"""Shape functions I: reshape, flatten, squeeze, axis permutations, new axes, broadcast_to."""
import itertools

import numpy as np
import pytest

import brontel as bt

from conftest import Idx, ROOT, core_file, run_native_check, run_python


def values(r):
    """The elements of a result as a NumPy array (complex when the result is)."""
    if r.is_complex:
        return np.array(r.tolist(), dtype=complex).reshape(r.shape)
    return np.asarray(memoryview(r))


def strides(r):
    """Element strides of the real part, as the buffer export states them."""
    return tuple(s // 8 for s in memoryview(r).strides)


def shaped(*shape):
    """A row-major brontel array holding 0, 1, 2, ... and the same as NumPy."""
    x = np.arange(float(np.prod(shape, dtype=np.int64))).reshape(shape)
    return (bt.array(x) if x.size else bt.zeros(shape)), x


def cplx(*shape):
    n = int(np.prod(shape, dtype=np.int64))
    x = (np.arange(n) + 1j * (np.arange(n) * 0.5 - 3)).reshape(shape)
    return bt.array(x.tolist()), x


def check_error(call, exc, text, note=None):
    """`note`: the argument named by the note, or the list of every note."""
    with pytest.raises(exc) as e:
        call()
    assert str(e.value) == text
    want = note if isinstance(note, list) else ([f"while processing '{note}'"] if note else None)
    assert getattr(e.value, "__notes__", None) == want


def from_start(name, new_axis=False):
    """The notes of a negative axis where only axes counted from 0 are taken."""
    way = "a.ndim + 1 - k" if new_axis else "a.ndim - k"
    return [f"'{name}' counts axes from 0 here, not from the end: for {name} = -k write {way}",
            f"while processing '{name}'"]


# ---- NumPy as oracle on row-major inputs ------------------------------------------------------


@pytest.mark.parametrize(
    "shape, new",
    [
        ((6,), (2, 3)),
        ((2, 3), -1),
        ((2, 3), [-1]),
        ((2, 3), (3, -1)),
        ((2, 3, 4), (4, -1, 2)),
        ((1,), ()),
        ((), (1, 1)),
        ((0,), (-1,)),
        ((0, 3), (3, -1)),
        ((4, 1, 3), (12, 1)),
    ],
)
def test_reshape_against_numpy(shape, new):
    a, x = shaped(*shape)
    for r in (bt.reshape(a, new), a.reshape(new)):
        expected = x.reshape(new)
        assert r.shape == expected.shape
        np.testing.assert_array_equal(values(r), expected)
        assert strides(r) == tuple(s // 8 for s in expected.strides) or r.size == 0


@pytest.mark.parametrize("shape", [(), (5,), (3, 4), (2, 3, 4), (1, 7, 1)])
def test_flatten_ravel_transpose_against_numpy(shape):
    a, x = shaped(*shape)
    for r in (bt.flatten(a), a.flatten(), a.ravel(), bt.flatten_full(a), bt.flatten_full(a, "C")):
        np.testing.assert_array_equal(values(r), x.ravel())
    np.testing.assert_array_equal(values(bt.flatten_full(a, "F")), x.ravel(order="F"))
    t = bt.transpose(a)
    np.testing.assert_array_equal(values(t), x.T)
    np.testing.assert_array_equal(values(bt.flatten(t)), x.T.ravel())
    np.testing.assert_array_equal(values(bt.transpose_axes(a)), x.T)
    np.testing.assert_array_equal(values(bt.transpose_axes(a, None)), x.T)


@pytest.mark.parametrize("shape", [(2, 3, 4), (5, 1, 6, 2)])
def test_permutations_against_numpy(shape):
    a, x = shaped(*shape)
    nd = len(shape)
    for perm in itertools.permutations(range(nd)):
        np.testing.assert_array_equal(values(bt.transpose_axes(a, perm)), np.transpose(x, perm))
    for i, j in itertools.product(range(nd), repeat=2):
        np.testing.assert_array_equal(values(bt.swapaxes(a, i, j)), np.swapaxes(x, i, j))
    for k in range(1, nd):
        for src in itertools.permutations(range(nd), k):
            for dst in itertools.permutations(range(nd), k):
                r = bt.moveaxis(a, list(src), list(dst))
                np.testing.assert_array_equal(values(r), np.moveaxis(x, src, dst))


@pytest.mark.parametrize("shape", [(), (4,), (2, 3), (2, 3, 4), (2, 1, 3, 1)])
def test_new_axes_against_numpy(shape):
    a, x = shaped(*shape)
    for axis in range(len(shape) + 1):
        np.testing.assert_array_equal(values(bt.expand_dims(a, axis)), np.expand_dims(x, axis))
    for ours, theirs in ((bt.atleast_1d, np.atleast_1d), (bt.atleast_2d, np.atleast_2d), (bt.atleast_3d, np.atleast_3d)):
        r = ours(a)
        assert r.shape == theirs(x).shape
        np.testing.assert_array_equal(values(r), theirs(x))
    np.testing.assert_array_equal(values(bt.squeeze(a)), np.squeeze(x))
    np.testing.assert_array_equal(values(a.squeeze()), np.squeeze(x))


@pytest.mark.parametrize(
    "shape, target",
    [((3,), (2, 3)), ((2, 1), (2, 3)), ((1,), 5), ((1,), (0,)), ((), (2, 2)), ((2, 3), (2, 3)), ((1, 3), (4, 1, 3)),
     ((3, 1), [2, 3, 4]), ((2, 3), (1, 1, 2, 3))],
)
def test_broadcast_to_against_numpy(shape, target):
    a, x = shaped(*shape)
    np.testing.assert_array_equal(values(bt.broadcast_to(a, target)), np.broadcast_to(x, target))


# ---- edge cases of the rules --------------------------------------------------------------------


def test_reshape_shape_argument_forms():
    a, _ = shaped(6)

    class L(list):
        pass

    assert bt.reshape(a, L([3, 2])).shape == (3, 2)
    assert bt.reshape(a, (Idx(2), np.int64(3))).shape == (2, 3)
    assert bt.reshape(a, Idx(6)).shape == (6,)
    assert bt.reshape(bt.zeros(1), True).shape == (1,)
    # An item's __index__ that empties the list: reading stops at the current length.
    shape = [None, 2, 3]
    shape[0] = Idx(6, effect=shape.clear)
    assert bt.reshape(a, shape).shape == (6,)


def test_reshape_integer_reading_drops_only_exceptions():
    a, _ = shaped(6)

    class Fails:
        def __init__(self, exc):
            self.exc = exc

        def __index__(self):
            raise self.exc

    check_error(lambda: bt.reshape(a, Fails(ValueError("x"))), TypeError, "Shape must be a tuple, list, or integer")
    with pytest.raises(KeyboardInterrupt):
        bt.reshape(a, Fails(KeyboardInterrupt()))
    # Inside a tuple the item's own error is raised.
    check_error(lambda: bt.reshape(a, (Fails(ValueError("boom")),)), ValueError, "boom")


def test_flatten_full_orders_and_squeeze_edges():
    a = bt.array([[1.0, 2, 3], [4, 5, 6]])
    assert bt.flatten_full(a, "F").tolist() == [1, 4, 2, 5, 3, 6]
    for order in ("f", "C", "A", "K", "Fortran", ""):
        assert bt.flatten_full(a, order).tolist() == [1, 2, 3, 4, 5, 6]
    assert bt.flatten_full(order="F", a=bt.transpose(a)).tolist() == [1, 2, 3, 4, 5, 6]
    assert bt.squeeze(bt.zeros((1, 1))).shape == ()
    assert bt.squeeze(bt.transpose(bt.zeros((1, 3)))).shape == (3,)
    assert bt.squeeze(bt.array(4.0)).tolist() == 4.0


def test_moveaxis_puts_each_axis_at_its_destination():
    a, x = shaped(2, 3, 4)
    r = bt.moveaxis(a, [0, 1], [1, 0])
    assert r.shape == (3, 2, 4)
    np.testing.assert_array_equal(values(r), np.transpose(x, (1, 0, 2)))
    for src, dst in (([0, 1], [2, 0]), ([2, 0], [0, 1]), ([-1, 0], [0, -1]), ([1, -3], [-1, 1])):
        np.testing.assert_array_equal(values(bt.moveaxis(a, src, dst)), np.moveaxis(x, src, dst))
    assert bt.moveaxis(a, [-1], [0]).shape == (4, 2, 3)
    assert bt.moveaxis(a, [0, 1], [1, 2]).shape == (4, 2, 3)
    assert bt.moveaxis(a, [], []).shape == (2, 3, 4)


def test_moveaxis_of_many_axes_is_not_quadratic():
    # Half of a million length-1 axes moved to the front: shifting the axis list once per entry
    # took minutes.
    n = 10**6
    a = bt.reshape(bt.array([1.0, 2.0]), [1] * n + [2])
    r = bt.moveaxis(a, list(range(0, n, 2)), list(range(n // 2)))
    assert r.shape == a.shape and r.ravel().tolist() == [1.0, 2.0]
    r = bt.moveaxis(a, [n], [0])
    assert r.shape == (2,) + (1,) * n and r.ravel().tolist() == [1.0, 2.0]


def test_atleast_and_expand_dims_edges():
    e = bt.zeros(0)
    assert bt.atleast_2d(e).shape == (1, 0) and bt.atleast_3d(e).shape == (1, 0, 1)
    z = bt.array(7.0)
    assert bt.expand_dims(z, 0).shape == (1,) and bt.expand_dims(z, -1).shape == (1,)
    assert bt.atleast_3d(z).tolist() == [[[7.0]]]
    a, _ = shaped(2, 3)
    assert [bt.expand_dims(a, k).shape for k in (0, 2, -1, -3)] == [(1, 2, 3), (2, 3, 1), (2, 3, 1), (1, 2, 3)]


# ---- errors: class, exact text, argument note ----------------------------------------------------

A3, _ = shaped(3)
A6, _ = shaped(6)
A7, _ = shaped(7)
B23, _ = shaped(2, 3)
B234, _ = shaped(2, 3, 4)
T23 = bt.transpose(B23)
LAYOUT = "ShapeError/IncompatibleLayout: incompatible memory layout"
SHAPES = "ShapeError/IncompatibleShape: incompatible shapes"
NOT_INT = "'float' object cannot be interpreted as an integer"
NOT_SEQ = "'int' object is not an instance of 'Sequence'"
STR_SEQ = "Can't extract `str` to a sequence: a str is not taken as a sequence of items"


@pytest.mark.parametrize(
    "call, exc, text, note",
    [
        (lambda: bt.reshape(A6, (-1, -1, 0)), ValueError, "can only specify one unknown dimension", None),
        (lambda: bt.reshape(A7, (2, -1)), ValueError, "cannot reshape array of size 7 into shape [2, -1]", None),
        (lambda: bt.reshape(A6, (4, 2)), ValueError, "cannot reshape array of size 6 into shape [4, 2]", None),
        (lambda: bt.reshape(A6, (0, -1)), ValueError, "0 is not a valid dimension size", None),
        (lambda: bt.reshape(A6, (4, 0, -1)), ValueError, "cannot reshape array of size 6 into shape [4, 0, -1]", None),
        (lambda: bt.reshape(A6, (-1, -3)), ValueError, "-3 is not a valid dimension size", None),
        (lambda: bt.reshape(A6, (2, -3)), ValueError, "-3 is not a valid dimension size", None),
        (lambda: bt.reshape(bt.zeros(0), (0,)), ValueError, "0 is not a valid dimension size", None),
        (lambda: bt.reshape(A6, ()), ValueError, "cannot reshape array of size 6 into shape []", None),
        (lambda: bt.reshape(A6, 2.0), TypeError, "Shape must be a tuple, list, or integer", None),
        (lambda: bt.reshape(A6, 2**64), TypeError, "Shape must be a tuple, list, or integer", None),
        (lambda: bt.reshape(A6, "23"), TypeError, "Shape must be a tuple, list, or integer", None),
        (lambda: bt.reshape(A6, (2.0, 3)), TypeError, NOT_INT, None),
        (lambda: bt.reshape(A6, [2**64]), OverflowError, "Python int too large to convert to C long", None),
        (lambda: bt.reshape(T23, (6,)), ValueError, LAYOUT, None),
        (lambda: T23.reshape(-1), ValueError, LAYOUT, None),
        # The wrapped product of the lengths agrees with the size 0; the true one overflows.
        (lambda: bt.reshape(bt.zeros(0), (2**32, 2**32)), ValueError, SHAPES, None),
        (lambda: bt.reshape([1.0], 1), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
        (lambda: bt.flatten_full(B23, None), TypeError, "'None' is not an instance of 'str'", "order"),
        (lambda: bt.flatten_full(B23, order=1), TypeError, "'int' object is not an instance of 'str'", "order"),
        (lambda: bt.squeeze(bt.zeros((2, 0))), ValueError, SHAPES, None),
        (lambda: bt.squeeze(T23), ValueError, LAYOUT, None),
        (lambda: T23.squeeze(), ValueError, LAYOUT, None),
        (lambda: bt.transpose(None), TypeError, "'None' is not an instance of 'ndarray'", "a"),
        (lambda: bt.transpose_axes(B234, (0, 1)), ValueError, "axes don't match array dimensions", None),
        (lambda: bt.transpose_axes(B234, (0, 0, 1)), ValueError, "axes don't match array dimensions", None),
        (lambda: bt.transpose_axes(B234, (0, 1, 3)), ValueError, "axes don't match array dimensions", None),
        (lambda: bt.transpose_axes(B234, (0, 1, -4)), ValueError, "axes don't match array dimensions", None),
        (lambda: bt.transpose_axes(B234, "012"), TypeError, STR_SEQ, "axes"),
        (lambda: bt.transpose_axes(B234, 5), TypeError, NOT_SEQ, "axes"),
        (lambda: bt.transpose_axes(B234, [0, 1.5, 2]), TypeError, NOT_INT, "axes"),
        (lambda: bt.moveaxis(B234, [0], [3]), ValueError, "axis out of bounds", None),
        (lambda: bt.moveaxis(B234, [3], [0]), ValueError, "axis out of bounds", None),
        (lambda: bt.moveaxis(B234, [-4], [0]), ValueError, "axis out of bounds", None),
        (lambda: bt.moveaxis(B234, [0, 3], [2, 0]), ValueError, "axis out of bounds", None),
        (lambda: bt.moveaxis(B234, [0, -3], [1, 2]), ValueError, "repeated axis in `source` argument", None),
        (lambda: bt.moveaxis(B234, [0, 1], [-1, 2]), ValueError, "repeated axis in `destination` argument", None),
        (lambda: bt.moveaxis(B234, [0, 1], [0]), ValueError,
         "source and destination arguments must have the same number of elements", None),
        (lambda: bt.moveaxis(B234, 0, [1]), TypeError, NOT_SEQ, "source"),
        (lambda: bt.moveaxis(B234, [0], "1"), TypeError, STR_SEQ, "destination"),
        (lambda: bt.moveaxis(B234, [0], [2**63]), OverflowError, "Python int too large to convert to C long", "destination"),
        (lambda: bt.swapaxes(B234, 0, 3), ValueError, "axis out of bounds: arr.ndim=3, axis1=0, axis2=3", None),
        (lambda: bt.swapaxes(B234, 7, 1), ValueError, "axis out of bounds: arr.ndim=3, axis1=7, axis2=1", None),
        (lambda: bt.swapaxes(B234, -1, 0), OverflowError, "can't convert negative int to unsigned", from_start("axis1")),
        (lambda: bt.swapaxes(B234, 0, 1.0), TypeError, NOT_INT, "axis2"),
        (lambda: bt.expand_dims(B23, 3), ValueError, "axis out of bounds", None),
        (lambda: bt.expand_dims(B23, -4), ValueError, "axis out of bounds", None),
        (lambda: bt.expand_dims(B23, -(2**63)), ValueError, "axis out of bounds", None),
        (lambda: bt.expand_dims(B23, 1.5), TypeError, NOT_INT, "axis"),
        (lambda: bt.expand_dims(B23, 2**63), OverflowError, "Python int too large to convert to C long", "axis"),
        (lambda: bt.expand_dims(T23, 0), ValueError, LAYOUT, None),
        (lambda: bt.atleast_3d(T23), ValueError, LAYOUT, None),
        (lambda: bt.atleast_1d(3.0), TypeError, "'float' object is not an instance of 'ndarray'", "a"),
        (lambda: bt.broadcast_to(A3, (3, 1)), ValueError,
         "Cannot broadcast shape [3] to [3, 1]", None),
        (lambda: bt.broadcast_to(B23, (3,)), ValueError, "Cannot broadcast shape [2, 3] to [3]", None),
        (lambda: bt.broadcast_to(bt.zeros(0), (3,)), ValueError, "Cannot broadcast shape [0] to [3]", None),
        (lambda: bt.broadcast_to(bt.zeros(1), (2**40, 2**30)), ValueError,
         "Cannot broadcast shape [1] to [1099511627776, 1073741824]", None),
        (lambda: bt.broadcast_to(B23, -1), TypeError, "Shape must be a tuple or integer", None),
        (lambda: bt.broadcast_to(B23, 2.5), TypeError, "Shape must be a tuple or integer", None),
        (lambda: bt.broadcast_to(B23, (-1,)), OverflowError, "can't convert negative int to unsigned", None),
    ],
)
def test_errors(call, exc, text, note):
    check_error(call, exc, text, note)


def test_sizes_that_cannot_be_held():
    # Compatible by the broadcasting rule, but no memory holds 2**62 elements.
    with pytest.raises(MemoryError):
        bt.broadcast_to(bt.zeros(1), (2**31, 2**31))


@pytest.mark.parametrize(
    "shape, target, text",
    [
        ((1,), (2**63,), "[1] to [9223372036854775808]"),
        ((1,), (1, 2**63), "[1] to [1, 9223372036854775808]"),
        ((1,), (0, 2**63), "[1] to [0, 9223372036854775808]"),
        ((1,), (0, 2**64 - 1), "[1] to [0, 18446744073709551615]"),
        ((0,), (2**63, 0), "[0] to [9223372036854775808, 0]"),
        ((), [2**63], "[] to [9223372036854775808]"),
        ((1,), 2**64 - 1, "[1] to [18446744073709551615]"),
        ((2, 3), (2**62, 2, 3), "[2, 3] to [4611686018427387904, 2, 3]"),
        ((1,), (2**62, 2, 0), "[1] to [4611686018427387904, 2, 0]"),
    ],
)
def test_broadcast_to_counts_beyond_int64_are_refused_first(shape, target, text):
    # The lengths that are not 0 must multiply to a count that fits int64, even when a length 0
    # leaves the result without elements; nothing is allocated before that check.
    check_error(lambda: bt.broadcast_to(bt.zeros(shape), target), ValueError, "Cannot broadcast shape " + text, None)


def test_broadcast_to_empty_results_with_the_largest_lengths():
    assert bt.broadcast_to(bt.zeros(1), (0, 2**63 - 1)).shape == (0, 2**63 - 1)
    assert bt.broadcast_to(bt.zeros(0), (2**62, 0)).shape == (2**62, 0)
    check_error(lambda: bt.broadcast_to(bt.zeros(1), (2**64,)), OverflowError, "int too big to convert", None)


# ---- complex parts -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "ours, theirs, carries",
    [
        (lambda a: bt.reshape(a, (3, 2)), lambda x: x.reshape(3, 2), True),
        (lambda a: a.reshape(-1), lambda x: x.reshape(-1), True),
        (bt.flatten, np.ravel, True),
        (lambda a: a.ravel(), np.ravel, True),
        (lambda a: a.flatten(), np.ravel, True),
        (lambda a: bt.flatten_full(a, "C"), np.ravel, True),
        (lambda a: bt.flatten_full(a, "F"), lambda x: x.ravel(order="F"), False),
        (bt.transpose, np.transpose, True),
        (lambda a: bt.transpose_axes(a, (1, 0)), np.transpose, True),
        (lambda a: bt.moveaxis(a, [0], [1]), lambda x: np.moveaxis(x, 0, 1), True),
        (lambda a: bt.swapaxes(a, 0, 1), lambda x: np.swapaxes(x, 0, 1), True),
        (lambda a: bt.squeeze(bt.reshape(a, (1, 6, 1))), lambda x: x.reshape(6), True),
        (lambda a: bt.expand_dims(a, 1), lambda x: np.expand_dims(x, 1), False),
        (bt.atleast_1d, np.atleast_1d, True),
        (bt.atleast_2d, np.atleast_2d, True),
        (bt.atleast_3d, np.atleast_3d, True),
        (lambda a: bt.broadcast_to(a, (2, 2, 3)), lambda x: np.broadcast_to(x, (2, 2, 3)), False),
    ],
)
def test_complex_parts(ours, theirs, carries):
    a, x = cplx(2, 3)
    r = ours(a)
    assert r.is_complex == carries
    np.testing.assert_array_equal(values(r), theirs(x) if carries else theirs(x).real)


@pytest.mark.parametrize("fn, shape", [(bt.atleast_1d, (1,)), (bt.atleast_2d, (1, 1)), (bt.atleast_3d, (1, 1, 1))])
def test_atleast_keeps_the_imaginary_part_of_a_0d_input(fn, shape):
    r = fn(bt.array(2 - 3j))
    assert r.shape == shape and r.is_complex and r.imag.reshape(-1).tolist() == [-3.0]
    assert bt.flatten_full(bt.array([1 + 1j]), "F").is_complex  # one axis: the row-major road


# ---- layouts of results --------------------------------------------------------------------------


def test_result_layouts():
    a, _ = shaped(2, 3, 4)
    # A permuted copy keeps the block and permutes the strides.
    assert strides(bt.transpose(a)) == (1, 4, 12)
    assert strides(bt.moveaxis(a, [0], [2])) == (4, 1, 12)
    assert strides(bt.transpose_axes(a, (1, 0, 2))) == (4, 12, 1)
    assert strides(bt.transpose(bt.transpose(a))) == (12, 4, 1)
    # swapaxes: storage cloned, two axes' lengths and strides exchanged.
    s = bt.swapaxes(bt.transpose(a), 0, 2)
    assert s.shape == (2, 3, 4) and strides(s) == (12, 4, 1)
    # Results of the row-major reshape carry row-major strides on length-1 axes too.
    n9, _ = shaped(9)
    assert strides(bt.reshape(n9, (1, 9))) == (9, 1)
    assert strides(bt.expand_dims(n9, 1)) == (1, 1)
    assert strides(bt.atleast_2d(n9)) == (9, 1)
    assert strides(bt.squeeze(bt.reshape(n9, (1, 9, 1)))) == (1,)
    # Permutations keep the strides of length-1 axes as they were (the reductions read them).
    row = bt.reshape(n9, (1, 9))
    assert strides(bt.transpose(row)) == (1, 9)
    assert strides(bt.swapaxes(row, 0, 1)) == (1, 9)
    assert strides(bt.transpose_axes(bt.reshape(n9, (3, 1, 3)), (1, 0, 2))) == (3, 3, 1)
    # broadcast_to: row-major when an element repeats, else the block as it was.
    t = bt.transpose(shaped(2, 3)[0])
    assert strides(bt.broadcast_to(t, (2, 3, 2))) == (6, 2, 1)
    assert strides(bt.broadcast_to(t, (1, 3, 2))) == (6, 1, 3)
    assert strides(bt.flatten(t)) == (1,)


def test_many_length_one_axes_in_a_subprocess():
    # The walks drop length-1 axes and recurse nowhere: hundreds of thousands of them cost nothing.
    code = """
import brontel as bt
n = 300000
a = bt.reshape(bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]), (1,) * n + (2, 3) + (1,) * n)
assert a.ndim == 2 * n + 2
assert bt.flatten_full(a, "F").tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]
t = bt.transpose(a)
assert t.shape == (1,) * n + (3, 2) + (1,) * n
assert bt.flatten(t).tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]
assert bt.squeeze(a).shape == (2, 3)
assert bt.flatten(bt.swapaxes(a, 0, n + 1)).tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]
print("ok")
"""
    r = run_python(code)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


def test_native_mover_against_an_index_by_index_copy():
    """Reversed, strided and stretched sources and reversed destinations cannot be made from
    Python yet; a C++ check moves thousands of random ones and compares every element."""
    src = ROOT / "src"
    sources = [*(src / "binary" / f for f in ("broadcast.cpp", "route_tiles.cpp", "route_boxes.cpp")),
               *(core_file(f)
                 for f in ("array.cpp", "layout.cpp", "move.cpp", "alloc.cpp", "fork_locks.cpp", "error.cpp"))]
    r = run_native_check("move_check", sources, ["binary", "core", "manipulation"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


# ---- signatures ----------------------------------------------------------------------------------


def test_method_signatures():
    assert bt.ndarray.reshape.__text_signature__ == "($self, shape)"
    for name in ("flatten", "ravel", "squeeze"):
        assert getattr(bt.ndarray, name).__text_signature__ == "($self)"
    for fn in (bt.reshape, bt.flatten_full, bt.moveaxis, bt.tile, bt.concatenate):
        assert fn.__doc__ in (None, "")
