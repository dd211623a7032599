"""Shape functions I: the joins (concatenate, stack, vstack, hstack, column_stack) and tile."""
import numpy as np
import pytest

import brontel as bt

from test_manipulation import check_error, cplx, from_start, shaped, strides, values

OUT = "ShapeError/OutOfBounds: out of bounds indexing"
SHAPES = "ShapeError/IncompatibleShape: incompatible shapes"
LAYOUT = "ShapeError/IncompatibleLayout: incompatible memory layout"
OVERFLOW = "ShapeError/Overflow: arithmetic overflow"


def joined_strides(shape, axis):
    """The layout of a join: the joined axis slowest; along the last axis the others column-major
    inside it, along any other axis row-major; row-major strides throughout (length-1 axes
    included) when no axis before the joined one is longer than 1."""
    order = [axis] + [k for k in range(len(shape)) if k != axis]
    if axis == len(shape) - 1:
        order = list(reversed(range(len(shape))))
    if all(d <= 1 for d in shape[:axis]):
        order = list(range(len(shape)))
    out, acc = [0] * len(shape), 1
    for k in reversed(order):
        out[k] = acc
        acc *= max(shape[k], 1)
    return tuple(out)


def offset(x, start):
    return bt.array(x + start)


# ---- NumPy as oracle -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "shapes, axis",
    [
        ([(2, 3), (1, 3)], 0),
        ([(2, 3), (2, 2)], 1),
        ([(5,), (0,), (3,)], 0),
        ([(2, 3, 4), (2, 5, 4), (2, 1, 4)], 1),
        ([(2, 3, 4), (2, 3, 1)], 2),
        ([(1, 3), (1, 2)], 1),
        ([(1, 1, 3), (1, 1, 2)], 2),
        ([(1, 2, 1, 3), (1, 2, 1, 2)], 3),
        ([(70, 45), (70, 38)], 1),  # large enough for the tiled copy
        ([(33, 9, 40), (33, 2, 40)], 1),
    ],
)
def test_concatenate_against_numpy(shapes, axis):
    xs = [np.arange(float(np.prod(s))).reshape(s) + 1000 * i for i, s in enumerate(shapes)]
    r = bt.concatenate([bt.array(x) if x.size else bt.zeros(x.shape) for x in xs], axis)
    expected = np.concatenate(xs, axis)
    np.testing.assert_array_equal(values(r), expected)
    assert strides(r) == joined_strides(expected.shape, axis)
    # Inputs in other storage orders: the transposes of row-major arrays.
    ts = [bt.transpose(bt.array(x.T.copy()) if x.size else bt.zeros(x.T.shape)) for x in xs]
    np.testing.assert_array_equal(values(bt.concatenate(ts, axis)), expected)


@pytest.mark.parametrize("shape", [(), (3,), (2, 3), (40, 50)])
def test_stack_against_numpy(shape):
    xs = [shaped(*shape)[1] + 100 * i for i in range(3)]
    for axis in range(len(shape) + 1):
        r = bt.stack([bt.array(x) for x in xs], axis)
        expected = np.stack(xs, axis)
        np.testing.assert_array_equal(values(r), expected)
        assert strides(r) == joined_strides(expected.shape, axis)


@pytest.mark.parametrize(
    "shapes",
    [[(3,), (3,)], [(0,), (0,)], [(2, 3), (1, 3)], [(1, 4), (2, 4)], [(2, 2, 3), (1, 2, 3)]],
)
def test_vstack_hstack_against_numpy(shapes):
    xs = [np.arange(float(np.prod(s))).reshape(s) - 10 * i for i, s in enumerate(shapes)]
    bs = [bt.array(x) if x.size else bt.zeros(x.shape) for x in xs]
    np.testing.assert_array_equal(values(bt.vstack(bs)), np.vstack(xs))
    assert bt.vstack(bs).shape == np.vstack(xs).shape


@pytest.mark.parametrize("shapes", [[(3,), (2,)], [(2, 1), (2, 3)], [(2, 3, 1), (2, 4, 1)], [(40, 45), (40, 60)]])
def test_hstack_against_numpy(shapes):
    xs = [np.arange(float(np.prod(s))).reshape(s) + 7 * i for i, s in enumerate(shapes)]
    np.testing.assert_array_equal(values(bt.hstack([bt.array(x) for x in xs])), np.hstack(xs))


@pytest.mark.parametrize("shapes", [[(3,), (3,)], [(3,), (3, 2)], [(3, 1), (3, 2), (3,)], [(1,), (1,)]])
def test_column_stack_against_numpy(shapes):
    xs = [np.arange(float(np.prod(s))).reshape(s) + 7 * i for i, s in enumerate(shapes)]
    r = bt.column_stack([bt.array(x) for x in xs])
    np.testing.assert_array_equal(values(r), np.column_stack(xs))
    assert strides(r) == joined_strides(r.shape, 1)


@pytest.mark.parametrize(
    "shape, reps",
    [((3,), [2]), ((3,), [1]), ((2, 3), [2, 2]), ((2, 3), [1, 2]), ((2, 3), [3, 1]), ((2, 3, 4), [2, 3, 2]),
     ((0, 3), [2, 2]), ((37, 41), [2, 3]), ((5, 1, 3), [1, 4, 1])],
)
def test_tile_against_numpy(shape, reps):
    a, x = shaped(*shape)
    r = bt.tile(a, reps)
    expected = np.tile(x, reps)
    np.testing.assert_array_equal(values(r), expected)
    last = max((i for i, c in enumerate(reps) if c >= 2), default=None)
    if last is not None:
        assert strides(r) == joined_strides(expected.shape, last)
    np.testing.assert_array_equal(values(bt.tile(bt.transpose(a), reps[::-1])), np.tile(x.T, reps[::-1]))


# ---- edge cases of the rules ----------------------------------------------------------------------


def test_join_edges():
    a, _ = shaped(2, 3)
    one = bt.concatenate([a], 0)
    assert one.tolist() == a.tolist()
    assert bt.concatenate([a, a, a], 0).shape == (6, 3)  # the same array several times
    assert bt.stack([bt.array(1.0), bt.array(2.0)], 0).tolist() == [1.0, 2.0]
    assert bt.vstack([bt.zeros(0), bt.zeros(0)]).shape == (2, 0)
    assert bt.hstack([bt.array([1.0, 2]), bt.array([3.0])]).tolist() == [1, 2, 3]
    assert bt.column_stack([bt.array([1.0, 2, 3]), bt.array([4.0, 5, 6])]).tolist() == [[1, 4], [2, 5], [3, 6]]
    t = bt.transpose(shaped(1, 3)[0])  # shape (3, 1): row-major, since length-1 axes are exempt
    assert bt.stack([t, t], 0).shape == (2, 3, 1)
    # vstack reads 1-D rows in logical order whatever their storage.
    assert bt.vstack([bt.flatten(bt.transpose(a)), bt.array([0.0] * 6)]).tolist()[0] == [0, 3, 1, 4, 2, 5]

    class L(list):
        pass

    assert bt.hstack(L([a, a])).shape == (2, 6)


def test_tile_edges():
    a, _ = shaped(2, 3)
    t = bt.transpose(a)
    for reps in ([], [1], [0], [1, 1], [0, 0]):
        r = bt.tile(a, reps)
        assert r.shape == (2, 3) and r.tolist() == a.tolist()
    # Without a join the copy keeps its storage order.
    assert strides(bt.tile(t, [1, 0])) == (1, 3)
    assert strides(bt.tile(a, [1, 1, 1])) == (6, 3, 1)
    z = bt.array(5.0)
    assert bt.tile(z, []).shape == () and bt.tile(z, [1]).shape == (1,)
    assert bt.tile(z, [3]).tolist() == [5, 5, 5] and bt.tile(z, [2, 2]).tolist() == [[5, 5], [5, 5]]
    assert bt.tile(a, [2]).shape == (4, 3)  # reps apply to the leading axes
    assert bt.tile(a, [0, 2]).shape == (2, 6)  # a count of 0 leaves its axis unchanged
    assert bt.tile(t, [2, 2]).shape == (6, 4)
    assert bt.tile(bt.array([1.0, 2, 3]), (2, 2)).tolist() == [[1, 2, 3, 1, 2, 3]] * 2
    assert bt.tile(bt.zeros(0), [2**64 - 1]).shape == (0,)


@pytest.mark.parametrize(
    "join, shape, byte_strides",
    [
        # Along the last axis of two or more axes: column-major, the first axis fastest.
        (lambda m, a, b: m.concatenate([a, b], 1), (2, 3), (8, 16)),
        (lambda m, a, b: m.concatenate([a, b], 2), (2, 3, 4), (8, 16, 48)),
        (lambda m, a, b: m.concatenate([a, b], 3), (2, 2, 2, 4), (8, 16, 32, 64)),
        (lambda m, a, b: m.concatenate([a, b], 2), (2, 1, 3), (8, 16, 16)),
        (lambda m, a, b: m.stack([a, b], 2), (2, 3), (8, 16, 48)),
        (lambda m, a, b: m.stack([a, b], 3), (2, 1, 3), (8, 16, 16, 48)),
        (lambda m, a, b: m.hstack([a, b]), (2, 3), (8, 16)),
        (lambda m, a, b: m.tile(a, [1, 1, 2]), (2, 3, 2), (8, 16, 48)),
        (lambda m, a, b: m.tile(a, [2, 1, 1, 2]), (2, 2, 2, 2), (8, 32, 64, 128)),
        # Along another axis the other axes stay row-major inside the joined one.
        (lambda m, a, b: m.concatenate([a, b], 1), (2, 3, 4), (32, 64, 8)),
        (lambda m, a, b: m.hstack([a, b]), (2, 3, 4), (32, 64, 8)),
        (lambda m, a, b: m.column_stack([a, b]), (2, 3, 4), (32, 64, 8)),
        (lambda m, a, b: m.tile(a, [1, 2, 1]), (2, 3, 4), (32, 64, 8)),
        (lambda m, a, b: m.concatenate([a, b], 0), (2, 3, 4), (96, 32, 8)),
        # Row-major when no axis before the joined one is longer than 1.
        (lambda m, a, b: m.concatenate([a, b], 2), (1, 1, 3), (48, 48, 8)),
        (lambda m, a, b: m.stack([a, b], 1), (1, 3), (48, 24, 8)),
    ],
)
def test_join_layouts(join, shape, byte_strides):
    x = np.arange(float(np.prod(shape))).reshape(shape)
    r = join(bt, bt.array(x), bt.array(-x))
    assert memoryview(r).strides == byte_strides
    np.testing.assert_array_equal(values(r), join(np, x, -x))


def test_sum_along_an_axis_of_a_join_follows_its_layout():
    # Joined along the last axis, axis 0 is the fastest in storage, so a sum along axis 1 adds
    # one element at a time and every 1 is lost against 1e16.
    lane = [1e16, 1, 1, 1, 1, 1, 1, 1, -1e16]
    t = bt.array([[[v] for v in lane]] * 2)
    r = bt.concatenate([t, t], 2)
    assert r.shape == (2, 9, 2) and memoryview(r).strides == (8, 16, 144)
    assert bt.sum(r, 1).tolist() == [[0.0, 0.0]] * 2
    assert bt.mean(r, 1).tolist() == [[0.0, 0.0]] * 2


# ---- errors ---------------------------------------------------------------------------------------

A2, _ = shaped(2, 3)
T2 = bt.transpose(A2)
V3, _ = shaped(3)
Z = bt.array(1.0)
HUGE = bt.zeros((2**62, 0))


@pytest.mark.parametrize(
    "call, exc, text, note",
    [
        (lambda: bt.concatenate((A2, A2), 0), TypeError, "'tuple' object is not an instance of 'list'", None),
        (lambda: bt.concatenate(None, 0), TypeError, "'None' is not an instance of 'list'", None),
        (lambda: bt.concatenate([A2, 1], 0), TypeError, "'int' object is not an instance of 'ndarray'", None),
        (lambda: bt.concatenate([], 0), ValueError, "Need at least one array", None),
        (lambda: bt.concatenate((), -1), OverflowError, "can't convert negative int to unsigned", from_start("axis")),
        (lambda: bt.concatenate([A2], 1.0), TypeError, "'float' object cannot be interpreted as an integer", "axis"),
        (lambda: bt.concatenate([Z, Z], 0), ValueError, OUT, None),
        (lambda: bt.concatenate([A2, A2], 2), ValueError, OUT, None),
        (lambda: bt.concatenate([A2, shaped(2, 2)[0]], 0), ValueError, SHAPES, None),
        (lambda: bt.concatenate([A2, V3], 0), ValueError, SHAPES, None),
        (lambda: bt.concatenate([HUGE, HUGE], 0), ValueError, OVERFLOW, None),
        (lambda: bt.stack([A2, shaped(3, 2)[0]], 0), ValueError, "All arrays must have the same shape", None),
        (lambda: bt.stack([V3, V3], 2), ValueError, OUT, None),
        (lambda: bt.stack([T2], 0), ValueError, LAYOUT, None),
        (lambda: bt.stack([HUGE] * 4, 0), ValueError, OVERFLOW, None),
        (lambda: bt.stack([A2], -1), OverflowError, "can't convert negative int to unsigned",
         from_start("axis", new_axis=True)),
        (lambda: bt.stack([], 0), ValueError, "Need at least one array", None),
        (lambda: bt.vstack([shaped(2)[0], V3]), ValueError, "All arrays must have the same length", None),
        (lambda: bt.vstack([A2, V3]), ValueError, SHAPES, None),
        (lambda: bt.vstack([A2, shaped(2, 4)[0]]), ValueError, "All arrays must have the same number of columns", None),
        (lambda: bt.vstack([Z, Z]), ValueError, OUT, None),
        (lambda: bt.vstack("ab"), TypeError, "'str' object is not an instance of 'list'", None),
        (lambda: bt.hstack([V3, A2]), ValueError, SHAPES, None),
        (lambda: bt.hstack([]), ValueError, "Need at least one array", None),
        (lambda: bt.column_stack([Z, Z]), ValueError, OUT, None),
        (lambda: bt.column_stack([V3, None]), TypeError, "'None' is not an instance of 'ndarray'", None),
        (lambda: bt.tile(T2, [1, 1, 1]), ValueError, LAYOUT, None),
        (lambda: bt.tile(V3, 2), TypeError, "'int' object is not an instance of 'Sequence'", "reps"),
        (lambda: bt.tile(V3, [-1]), OverflowError, "can't convert negative int to unsigned", "reps"),
        (lambda: bt.tile(V3, "2"), TypeError,
         "Can't extract `str` to a sequence: a str is not taken as a sequence of items", "reps"),
        (lambda: bt.tile([1.0], [2]), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
        (lambda: bt.tile(V3, [2**62]), ValueError, OVERFLOW, None),
        (lambda: bt.tile(V3, [2**63]), ValueError, OVERFLOW, None),
        (lambda: bt.tile(A2, [2**40, 2**40]), ValueError, OVERFLOW, None),
    ],
)
def test_errors(call, exc, text, note):
    check_error(call, exc, text, note)


def test_sizes_that_cannot_be_allocated():
    with pytest.raises(MemoryError):
        bt.tile(V3, [2**60])
    with pytest.raises(MemoryError):
        bt.tile(V3, [1, 2**40, 2**20])


# ---- complex parts ----------------------------------------------------------------------------------


def test_complex_parts_of_joins():
    c, x = cplx(2)
    r3, _ = shaped(3)
    r = bt.concatenate([c, r3], 0)
    assert r.is_complex and r.tolist() == [0 - 3j, 1 - 2.5j, 0, 1, 2]
    assert not bt.concatenate([r3, r3], 0).is_complex
    s = bt.stack([shaped(2)[0], c, c], 1)
    assert s.is_complex
    np.testing.assert_array_equal(values(s), np.stack([np.arange(2.0), x, x], 1))
    for fn in (bt.vstack, bt.hstack, bt.column_stack):
        out = fn([c, c])
        assert not out.is_complex
        np.testing.assert_array_equal(values(out), getattr(np, fn.__name__)([x.real, x.real]))
    t = bt.tile(c, [2])
    assert not t.is_complex and t.tolist() == [0, 1, 0, 1]


# ---- joins moved on the pool ------------------------------------------------------------------------


def _part(x, kind, i, stored_transposed):
    """x as a brontel array: real, complex, or (mixed) complex for odd i only, empty ones real;
    stored row-major, or in the reverse order of its axes (the transpose of a row-major array)."""
    if not x.size:
        return bt.zeros(x.shape), x
    if kind == "complex" or (kind == "mixed" and i % 2):
        x = x + 1j * (0.5 - x)
    if stored_transposed:
        return bt.transpose(bt.array(x.T.tolist() if np.iscomplexobj(x) else x.T.copy())), x
    return bt.array(x.tolist() if np.iscomplexobj(x) else x), x


# Part shapes that do not fill the transposing tiles (64 x 16), one to four parts, empty parts,
# parts stored in either order. Threshold 1 sends every join that reads a part across the result's
# order (four axes at most) to the pool; at the default one only the (300, 700) join goes.
@pytest.mark.parametrize(
    "shapes, axis",
    [
        ([(67, 45)], 1),
        ([(67, 45), (67, 0), (67, 19)], 1),
        ([(130, 17), (130, 66), (130, 1), (130, 33)], 1),
        ([(0, 3), (0, 5)], 1),
        ([(5, 7, 3), (5, 7, 10), (5, 7, 1)], 2),
        ([(3, 70, 9), (3, 0, 9), (3, 2, 9)], 1),
        ([(61, 5), (3, 5), (0, 5), (17, 5)], 0),
        ([(5000,), (0,), (1237,)], 0),
        ([(2, 3, 4, 5), (2, 3, 4, 7)], 3),
        ([(2, 1, 3, 2, 5), (2, 1, 3, 2, 4)], 4),
        ([(300, 700), (300, 300)], 1),
    ],
)
@pytest.mark.parametrize("kind", ["real", "complex", "mixed"])
@pytest.mark.parametrize("threshold", [1, None])
@pytest.mark.parametrize("stored_transposed", [False, True])
def test_joins_on_the_pool_and_on_the_calling_thread(shapes, axis, kind, threshold, stored_transposed, cheap):
    if threshold:
        cheap(threshold)
    rng = np.random.default_rng(len(shapes) + axis)
    parts = [_part(rng.standard_normal(s), kind, i, stored_transposed) for i, s in enumerate(shapes)]
    r = bt.concatenate([b for b, _ in parts], axis)
    expected = np.concatenate([x for _, x in parts], axis)
    assert r.is_complex == np.iscomplexobj(expected)
    np.testing.assert_array_equal(values(r), expected)
    assert strides(r) == joined_strides(expected.shape, axis)
    if axis == 1 and len(shapes[0]) == 2:  # hstack joins the real parts
        np.testing.assert_array_equal(values(bt.hstack([b for b, _ in parts])), expected.real)


@pytest.mark.parametrize("shape", [(1000,), (33, 70), (9, 7, 20)])
def test_stacks_on_the_pool(shape, cheap):
    cheap(1)
    xs = [np.arange(float(np.prod(shape))).reshape(shape) * 0.5 + 1000 * i for i in range(3)]
    bs = [bt.array(x) for x in xs]
    for axis in range(len(shape) + 1):
        r = bt.stack(bs, axis)
        np.testing.assert_array_equal(values(r), np.stack(xs, axis))
        assert strides(r) == joined_strides(r.shape, axis)
    np.testing.assert_array_equal(values(bt.vstack(bs)), np.vstack(xs))
    if len(shape) <= 2:
        r = bt.column_stack(bs)
        np.testing.assert_array_equal(values(r), np.column_stack(xs))
        assert strides(r) == joined_strides(r.shape, 1)
