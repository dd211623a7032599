"""Multi-part keys: getitem_multi and setitem_multi, their key parsing, gather and scatter."""
import numpy as np
import pytest

import brontel as bt

from test_indexing import Idx, Probe, check_error, cplx, values


def shaped(*shape):
    x = np.arange(float(np.prod(shape, dtype=np.int64))).reshape(shape)
    return (bt.array(x) if x.size else bt.zeros(shape)), x


def get(a, key):
    return bt.getitem_multi(a, key, a.shape)


class Holder:
    def __init__(self, arr):
        self._array = arr


# ---- gather against NumPy ------------------------------------------------------------------------

KEYS_3_4 = [
    (1,), (1, 2), (-1, -4), (1, [0, 2]), ([0, 2], [1, 3]), ([[0], [1]], [0, 1, 2]), (slice(None), [3, 0, 3]),
    (slice(None, None, -1), slice(1, None, 2)), ([2, 0, 2],), ([True, False, True],), ([], slice(None)),
    (slice(5, 1), [1]), ([-1, 2], -1), ([[1, 2], [0, 0]], slice(None, None, -2)), (slice(None), 0),
    (1, slice(None)), ([0, 1, 2], [[0], [3]]), (slice(1, 3),), (0, slice(0, 0)), (),
]


@pytest.mark.parametrize("key", KEYS_3_4)
def test_gather_against_numpy_2d(key):
    a, x = shaped(3, 4)
    np_key = tuple(np.array(k) if isinstance(k, list) and k and isinstance(k[0], bool) else k for k in key)
    expected = x[np_key]
    for arr in (a, bt.array(x.T).T):
        r = get(arr, key)
        assert r.shape == np.shape(expected) and r.dtype == "float64"
        np.testing.assert_array_equal(values(r), expected)


KEYS_3_4_5 = [
    ([0, 2], slice(None), [1, 3]), (slice(None), [0, 2], [1, 3]), (1, slice(None), [0, 4]), ([0, 1], 2, slice(None)),
    (slice(None), slice(1, 3), [[0, 1], [2, 3]]), ([[0], [2]], slice(None, None, -1), [1, 2, 3]),
    (0, [1, 2], slice(None)), (slice(None), 1, [4, 0]), ([1], [2], [3]), (np.array([1.0]), slice(None), 0),
    (slice(None, None, 2), [0, 3]), (-1, -1, -1), ([2, 1], [[0, 1], [3, 2], [1, 1]], slice(1, 4, 2)),
]


@pytest.mark.parametrize("key", KEYS_3_4_5)
def test_gather_against_numpy_3d(key):
    a, x = shaped(3, 4, 5)
    np_key = tuple(np.array(k, dtype=np.int64) if isinstance(k, np.ndarray) else k for k in key)
    expected = x[np_key]
    bt_key = tuple(bt.array(k) if isinstance(k, np.ndarray) else k for k in key)
    r = get(a, bt_key)
    assert r.shape == np.shape(expected)
    np.testing.assert_array_equal(values(r), expected)
    z = cplx(x - 1j * x)
    rz = get(z, bt_key)
    assert rz.is_complex
    np.testing.assert_array_equal(values(rz), (x - 1j * x)[np_key])


def test_zero_d_index_array_keeps_its_axis():
    a, x = shaped(3, 4)
    assert get(a, (bt.array(1.0),)).shape == (1, 4)
    assert get(a, (1,)).shape == (4,)
    assert get(a, (bt.array([[1.0, 2.0]]), bt.array(0.0))).shape == (1, 2)


def test_index_array_holders_and_values():
    a, x = shaped(3, 4)
    assert values(get(a, (Holder(bt.array([2.0, 0.0])),))).tolist() == x[[2, 0]].tolist()
    assert values(get(a, (bt.array([2.9, -0.9]),))).tolist() == x[[2, 0]].tolist()
    assert values(get(a, (bt.array([np.nan]),))).tolist() == x[[0]].tolist()
    assert values(get(a, ([0.5, 1],))).tolist() == x[[0, 1]].tolist()
    assert values(get(a, ([[0, 1], [1, 0]],))).tolist() == x[[[0, 1], [1, 0]]].tolist()
    assert values(get(a, ([1, True],))).tolist() == x[[1, 1]].tolist()
    assert values(get(a, (True,))).tolist() == x[1].tolist()
    assert values(get(a, (Idx(2), Idx(-1)))).tolist() == x[2, -1]
    assert values(get(a, ([Idx(2), 0],))).tolist() == x[[2, 0]].tolist()
    assert values(get(a, (np.int64(1), [np.int32(3)]))).tolist() == x[1, [3]].tolist()


# ---- whole-array masks ---------------------------------------------------------------------------


def test_whole_array_masks():
    a, x = shaped(2, 2)
    m = bt.array([[0.0, 1.0], [1.0, 0.0]])
    assert get(a, (m,)).tolist() == [1.0, 2.0]  # flat positions 1 and 2, never rows
    assert get(a, (Holder(m),)).tolist() == [1.0, 2.0]
    assert get(a, (bt.array([[0.0, -0.0], [0.0, 0.0]]),)).shape == (0,)
    assert get(a, (m.T,)).tolist() == [1.0, 2.0]  # logical order of the mask
    assert get(a.T, (m,)).tolist() == [2.0, 1.0]
    # Not a mask: another value, another shape, NaN, a key of two items.
    b, y = shaped(3, 3)
    for k in ([[0, 1, 1], [0, 0, 1], [1, 0, 2]], [[0, 1, 1], [0, 0.5, 1], [1, 0, 1]],
              [[0, 1, 1], [0, np.nan, 1], [1, 0, 1]]):
        r = get(b, (bt.array(k),))
        np.testing.assert_array_equal(values(r), y[np.nan_to_num(np.array(k)).astype(int)])
    assert get(a, (bt.array([1.0, 0.0]),)).tolist() == [[2.0, 3.0], [0.0, 1.0]]
    assert get(a, (m, slice(None))).shape == (2, 2, 2)
    z = cplx(x + 2j)
    assert get(z, (m,)).tolist() == [1 + 2j, 2 + 2j]
    e = bt.zeros((2, 0))
    assert get(e, (bt.zeros((2, 0)),)).shape == (0,)
    s = bt.array(5.0)
    assert get(s, (bt.array(1.0),)).tolist() == [5.0]
    assert get(s, (bt.array(0.0),)).tolist() == []
    assert get(s, ()).tolist() == 5.0


def test_mask_against_numpy_large():
    rng = np.random.default_rng(3)
    x = rng.normal(size=(300, 200))
    m = (rng.random((300, 200)) < 0.5).astype(float)
    r = get(bt.array(x), (bt.array(m),))
    np.testing.assert_array_equal(values(r), x[m == 1.0])
    r = get(bt.array(x).T, (bt.array(m.T),))
    np.testing.assert_array_equal(values(r), x.T[m.T == 1.0])


# ---- key errors ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "key, exc, text",
    [
        ([0], TypeError, "'list' object is not an instance of 'tuple'"),
        (0, TypeError, "'int' object is not an instance of 'tuple'"),
        (None, TypeError, "'None' is not an instance of 'tuple'"),
        ((1.5,), TypeError, "Unsupported index type: float"),
        ((None,), TypeError, "Unsupported index type: NoneType"),
        ((Ellipsis,), TypeError, "Unsupported index type: ellipsis"),
        (((0, 1),), TypeError, "Unsupported index type: tuple"),
        (("0",), TypeError, "Unsupported index type: str"),
        ((2**64,), TypeError, "Unsupported index type: int"),
        ((0, 1.5), TypeError, "Unsupported index type: float"),
        ((slice(None, None, 0),), ValueError, "slice step cannot be zero"),
        ((slice(1.5, None),), TypeError, "slice indices must be integers or None or have an __index__ method"),
        ((slice(1.5, None, 0),), ValueError, "slice step cannot be zero"),
        ((slice(None, None, 2**64),), OverflowError, "Python int too large to convert to C long"),
        ((["a"],), TypeError, "Unsupported data type"),
        (([[0, 1], [1]],), ValueError, "All sub-arrays must have the same shape"),
        ((0, 0, 0), IndexError, "too many indices for array"),
        ((0, 0, 1.5), IndexError, "too many indices for array"),
        ((3,), IndexError, "Index out of bounds"),
        ((-4,), IndexError, "Index out of bounds"),
        ((0, 4), IndexError, "Index out of bounds"),
        (([0, 3],), IndexError, "Index out of bounds"),
        (([True, False, False, True],), IndexError, "Index out of bounds"),
        ((slice(None), [-5]), IndexError, "Index out of bounds"),
        ((bt.array([1e300]),), IndexError, "Index out of bounds"),
        ((bt.array([-1e300]),), IndexError, "Index out of bounds"),
        (([0, 1], [0, 1, 2]), ValueError, "shape mismatch in advanced index"),
        (([0, 1], [0, 9, 2]), ValueError, "shape mismatch in advanced index"),
        (([[0, 0]], slice(None), ), None, None),
    ],
)
def test_key_errors(key, exc, text):
    a, _ = shaped(3, 4)
    before = a.tolist()
    if exc is None:
        get(a, key)
        return
    check_error(lambda: get(a, key), exc, text)
    check_error(lambda: bt.setitem_multi(a, key, a.shape, 1.0), exc, text)
    assert a.tolist() == before


def test_selection_too_large():
    a, _ = shaped(3, 4)
    big = bt.zeros((2**16, 1))
    key = (big, bt.zeros((1, 2**16)), big)  # too many for the 2-D target
    check_error(lambda: get(a, key), IndexError, "too many indices for array")
    b = bt.zeros((2, 2, 2, 2))
    k4 = (bt.zeros((2**16, 1, 1, 1)), bt.zeros((1, 2**16, 1, 1)), bt.zeros((1, 1, 2**16, 1)),
          bt.zeros((1, 1, 1, 2**16)))
    check_error(lambda: get(b, k4), ValueError, "ShapeError/Overflow: arithmetic overflow")
    check_error(lambda: bt.setitem_multi(b, k4, b.shape, 1.0), ValueError, "ShapeError/Overflow: arithmetic overflow")
    # A product with a zero length is an empty selection, not an overflow.
    k0 = k4[:3] + (bt.zeros((1, 1, 1, 0)),)
    assert get(b, k0).shape == (2**16, 2**16, 2**16, 0)
    with pytest.raises(MemoryError):
        get(b, k4[:3])


@pytest.mark.parametrize(
    "shape, exc, text, note",
    [
        ([3, 5], ValueError, "shape does not match array", None),
        ([3], ValueError, "shape does not match array", None),
        ([3, 4, 1], ValueError, "shape does not match array", None),
        ([3, 2**64 - 1], ValueError, "shape does not match array", None),
        ([3, -4], OverflowError, "can't convert negative int to unsigned", "shape"),
        ([3, 4.0], TypeError, "'float' object cannot be interpreted as an integer", "shape"),
        (3, TypeError, "'int' object is not an instance of 'Sequence'", "shape"),
        ("34", TypeError, "Can't extract `str` to a sequence: a str is not taken as a sequence of items", "shape"),
    ],
)
def test_shape_argument(shape, exc, text, note):
    a, _ = shaped(3, 4)
    check_error(lambda: bt.getitem_multi(a, (0,), shape), exc, text, note)
    check_error(lambda: bt.setitem_multi(a, (0,), shape, 1.0), exc, text, note)
    assert bt.getitem_multi(a, (0,), np.array([3, 4])).shape == (4,)
    assert bt.getitem_multi(a, (0,), (Idx(3), Idx(4))).shape == (4,)


def test_argument_errors():
    check_error(lambda: bt.getitem_multi([0], (0,), [1]), TypeError, "'list' object is not an instance of 'ndarray'",
                "a")
    check_error(lambda: bt.setitem_multi([0], (0,), [1], 1.0), TypeError,
                "'list' object is not an instance of 'ndarray'", "a")
    a, _ = shaped(2)
    check_error(lambda: bt.setitem_multi(a, (0,), [2], "x"), TypeError, "Unsupported data type")
    # Checks in order: key before value, value before its size, its size before the range check.
    check_error(lambda: bt.setitem_multi(a, 0, [2], "x"), TypeError, "'int' object is not an instance of 'tuple'")
    check_error(lambda: bt.setitem_multi(a, (5,), [2], "x"), TypeError, "Unsupported data type")
    check_error(lambda: bt.setitem_multi(a, ([0, 1],), [2], [1.0, 2.0, 3.0]), ValueError,
                "could not broadcast input array of size 3 into selection of size 2")
    check_error(lambda: bt.setitem_multi(a, ([0, 5],), [2], [1.0, 2.0, 3.0]), ValueError,
                "could not broadcast input array of size 3 into selection of size 2")
    check_error(lambda: bt.setitem_multi(a, ([0, 5],), [2], [1.0, 2.0]), IndexError, "Index out of bounds")


def test_keyboard_interrupt_in_key_items_propagates():
    a, _ = shaped(3, 3)

    def stop():
        raise KeyboardInterrupt

    class Raising:
        @property
        def _array(self):
            raise KeyboardInterrupt

    for key in ((Idx(0, stop),), ([Idx(0, stop), 1],), (Raising(),), (slice(Idx(0, stop), None), 0)):
        with pytest.raises(KeyboardInterrupt):
            get(a, key)


def test_key_list_emptied_by_a_callback():
    a, x = shaped(4)
    key = [Idx(3, lambda: key.clear()), 1, 2]
    assert get(a, (key,)).tolist() == [3.0, 1.0, 2.0]  # read as the list was
    key2 = [1, Idx(0, lambda: key2.append(0.5)), 2]
    assert get(a, (key2,)).tolist() == [1.0, 0.0, 2.0]
    shape = [Idx(4, lambda: shape.clear())]
    assert bt.getitem_multi(a, (0,), shape).tolist() == 0.0


# ---- the general gather on the pool --------------------------------------------------------------


@pytest.mark.parametrize(
    "shape, key",
    [
        ((300, 200), "pairs"),
        ((40, 30, 20), "mixed"),
        ((50, 60), "grid"),
        ((4, 3, 2, 5, 2, 3, 2, 2), "many"),
    ],
)
def test_pooled_gather_is_the_serial_gather(shape, key, medium):
    rng = np.random.default_rng(11)
    x = rng.normal(size=shape)
    z = x + 1j * rng.normal(size=shape)
    if key == "pairs":
        k = (bt.array(rng.integers(-300, 300, 60000).astype(float)), bt.array(rng.integers(0, 200, 60000).astype(float)))
    elif key == "mixed":
        k = (bt.array(rng.integers(0, 40, (70, 1)).astype(float)), slice(None, None, -3),
             bt.array(rng.integers(0, 20, 33).astype(float)))
    elif key == "grid":
        k = ([[1], [3], [5]], slice(None))
    else:
        k = (slice(None), [0, 2, 1], slice(None), [[4], [0]], 1, slice(None), [1, 0, 1], [[[1]]])
    results = []
    for m in (10**9, 1):
        medium(m)
        for arr in (bt.array(x), cplx(z), bt.array(x.T).T):
            results.append(get(arr, k))
    serial, pooled = results[:3], results[3:]
    for s, p in zip(serial, pooled):
        assert s.shape == p.shape and s.dtype == p.dtype
        assert bytes(memoryview(s)) == bytes(memoryview(p))
        assert s.tolist() == p.tolist()
    np_key = tuple(np.array(np.asarray(v.tolist()), dtype=np.int64) if isinstance(v, bt.ndarray) else
                   (np.array(v) if isinstance(v, list) else v) for v in k)
    np.testing.assert_array_equal(values(serial[0]), x[np_key])
    np.testing.assert_array_equal(values(serial[1]), z[np_key])
    np.testing.assert_array_equal(values(serial[2]), x[np_key])


def test_gather_threshold_is_medium(medium):
    a, x = shaped(200, 300)
    i = bt.array(np.arange(49152) % 200 * 1.0)
    j = bt.array(np.arange(49152) % 300 * 1.0)
    r = get(a, (i, j))  # at the default threshold: on the pool
    np.testing.assert_array_equal(values(r), x[np.arange(49152) % 200, np.arange(49152) % 300])
    r2 = get(a, (bt.array(np.arange(49151) % 200 * 1.0), bt.array(np.arange(49151) % 300 * 1.0)))
    assert r2.shape == (49151,)


# ---- the scatter ---------------------------------------------------------------------------------


SET_KEYS = [
    (1,), (1, 2), (1, [0, 2]), ([0, 2], [1, 3]), ([[0], [1]], [0, 1, 2]), (slice(None), [3, 0]),
    (slice(None, None, -1), slice(1, None, 2)), ([2, 0],), (slice(2, 0, -1), -1), ([True, False, True], 0),
    ([], slice(None)),
]


@pytest.mark.parametrize("key", SET_KEYS)
def test_scatter_against_numpy(key):
    _, x = shaped(3, 4)
    np_key = tuple(np.array(k) if isinstance(k, list) and k and isinstance(k[0], bool) else k for k in key)
    size = x[np_key].size
    vals = np.arange(100.0, 100.0 + size)
    for arr in (bt.array(x), bt.array(x.T).T):
        bt.setitem_multi(arr, key, arr.shape, vals.tolist())
        y = x.copy()
        y[np_key] = vals.reshape(x[np_key].shape)
        assert arr.tolist() == y.tolist()
        bt.setitem_multi(arr, key, (3, 4), -1.0)
        y[np_key] = -1.0
        assert arr.tolist() == y.tolist()


def test_scatter_values_in_row_major_order_whatever_their_shape():
    a, x = shaped(3, 4)
    v = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T  # logical order 1, 4, 2, 5, 3, 6
    bt.setitem_multi(a, ([0, 1, 2], slice(0, 2)), [3, 4], v)
    assert a.tolist()[0][:2] == [1.0, 4.0] and a.tolist()[2][:2] == [3.0, 6.0]
    bt.setitem_multi(a, ([0, 0],), [3, 4], [[1.0, 1.0, 1.0, 1.0], [2.0, 2.0, 2.0, 2.0]])
    assert a.tolist()[0] == [2.0, 2.0, 2.0, 2.0]  # the last write wins
    bt.setitem_multi(a, ([0, 0], 0), [3, 4], [5.0, 6.0])
    assert a.tolist()[0][0] == 6.0
    e = bt.zeros(3)
    assert bt.setitem_multi(e, ([],), [3], []) is None
    bt.setitem_multi(e, ([],), [3], 1.0)
    bt.setitem_multi(e, (slice(3, 0),), [3], bt.zeros(0))
    assert e.tolist() == [0.0, 0.0, 0.0]
    check_error(lambda: bt.setitem_multi(e, ([0, 1, 2],), [3], [1.0, 2.0]), ValueError,
                "could not broadcast input array of size 2 into selection of size 3")


def test_scatter_masks_and_self_value():
    a, x = shaped(2, 2)
    m = bt.array([[0.0, 1.0], [1.0, 0.0]])
    bt.setitem_multi(a, (m,), [2, 2], [7.0, 8.0])
    assert a.tolist() == [[0.0, 7.0], [8.0, 3.0]]
    t = bt.array(x).T
    bt.setitem_multi(t, (m,), [2, 2], [7.0, 8.0])
    assert t.tolist() == [[0.0, 7.0], [8.0, 3.0]]
    bt.setitem_multi(a, (Holder(m),), [2, 2], 0.5)
    assert a.tolist() == [[0.0, 0.5], [0.5, 3.0]]
    b = bt.array([1.0, 2.0, 3.0])
    bt.setitem_multi(b, (slice(None, None, -1),), [3], b)  # the value is copied first
    assert b.tolist() == [3.0, 2.0, 1.0]


def test_target_as_its_own_key():
    a = bt.array([[0.0, 1.0], [1.0, 0.0]])
    assert get(a, (a,)).tolist() == [1.0, 1.0]  # a whole-array mask
    bt.setitem_multi(a, (a,), [2, 2], [5.0, 6.0])
    assert a.tolist() == [[0.0, 5.0], [6.0, 0.0]]
    b = bt.array([1.0, 0.0, 2.0])
    assert get(b, (b,)).tolist() == [0.0, 1.0, 2.0]  # an index array
    bt.setitem_multi(b, (b,), [3], b)
    assert b.tolist() == [0.0, 1.0, 2.0]


def test_scatter_complex():
    a = bt.zeros((2, 2))
    bt.setitem_multi(a, (1, [0, 1]), [2, 2], [1j, 2 + 1j])
    assert a.is_complex and a.tolist() == [[0j, 0j], [1j, 2 + 1j]]
    bt.setitem_multi(a, (1, 1), [2, 2], 5.0)
    assert a.tolist() == [[0j, 0j], [1j, 5 + 0j]]
    bt.setitem_multi(a, (slice(None), 0), [2, 2], cplx([3 + 3j]))
    assert a.tolist() == [[3 + 3j, 0j], [3 + 3j, 5 + 0j]]


def test_scatter_into_column_major_storage():
    x = np.arange(12.0).reshape(3, 4)
    t = bt.array(x.T)  # row-major (4, 3)
    c = t.T  # column-major (3, 4)
    bt.setitem_multi(c, ([0, 2], [1, 3]), [3, 4], [100.0, 200.0])
    y = x.copy()
    y[[0, 2], [1, 3]] = [100.0, 200.0]
    assert c.tolist() == y.tolist()


def test_setitem_multi_target_changed_by_value_conversion():
    a = bt.zeros((2, 2))
    # The conversion grows the target's imaginary part: the writes see the array as it is then.
    bt.setitem_multi(a, (0, 0), [2, 2], Probe(1.5, lambda: a.__setitem__(1, [1j, 1j])))
    assert a.tolist() == [[1.5 + 0j, 0j], [1j, 1j]]
    # A target resized by the conversion: the key's positions were checked against the old shape.
    for key in ((3,), ([1, 3],), (slice(1, None),)):
        c = bt.zeros(4)
        check_error(lambda: bt.setitem_multi(c, key, [4], Probe([1.5], lambda: c.resize((2,)))), ValueError,
                    "shape does not match array")
        assert c.tolist() == [0.0, 0.0]
    # A shape that is not the array's is refused once the conversions have run, before any write.
    b = bt.zeros(4)
    ran = []
    check_error(lambda: bt.setitem_multi(b, (2,), [3], Probe([1j], lambda: ran.append(1))), ValueError,
                "shape does not match array")
    assert ran and b.tolist() == [0.0] * 4 and b.dtype == "float64"


def test_setitem_multi_late_borrow():
    a = bt.zeros(2)

    def hold():
        def inner():
            check_error(lambda: bt.setitem_multi(a, (0,), [2], 1.0), RuntimeError, "Already borrowed")
            check_error(lambda: bt.getitem_multi(a, (0,), [2]), RuntimeError, "Already mutably borrowed", "a")

        a.__setitem__(1, Probe(2.0, inner))

    bt.setitem_multi(a, (0,), [2], Probe(3.0, hold))
    assert a.tolist() == [3.0, 2.0]


def test_check_order_of_the_multi_key_functions():
    a, _ = shaped(2, 3)
    # getitem_multi: the shape argument, then its match, then the key.
    check_error(lambda: bt.getitem_multi(a, 0, "x"), TypeError,
                "Can't extract `str` to a sequence: a str is not taken as a sequence of items", "shape")
    check_error(lambda: bt.getitem_multi(a, 0, [2]), ValueError, "shape does not match array")
    check_error(lambda: bt.getitem_multi(a, 0, [2, 3]), TypeError, "'int' object is not an instance of 'tuple'")
    # setitem_multi: the shape argument, the key, the value, the selection, the size, the range, the match.
    check_error(lambda: bt.setitem_multi(a, 0, "x", "v"), TypeError,
                "Can't extract `str` to a sequence: a str is not taken as a sequence of items", "shape")
    check_error(lambda: bt.setitem_multi(a, 0, [9], "v"), TypeError, "'int' object is not an instance of 'tuple'")
    check_error(lambda: bt.setitem_multi(a, ([0, 9], [0, 1, 2]), [2, 3], "v"), TypeError, "Unsupported data type")
    check_error(lambda: bt.setitem_multi(a, ([0, 9], [0, 1, 2]), [2, 3], 1.0), ValueError,
                "shape mismatch in advanced index")
    check_error(lambda: bt.setitem_multi(a, ([0, 9], [0, 1]), [2, 3], [1.0, 2.0, 3.0]), ValueError,
                "could not broadcast input array of size 3 into selection of size 2")
    check_error(lambda: bt.setitem_multi(a, ([0, 9], [0, 1]), [2, 3], 1.0), IndexError, "Index out of bounds")
    for value in (1.0, [1.0]):  # the road of a float value, and the general one
        check_error(lambda: bt.setitem_multi(a, (1, 9), [2, 9], value), IndexError, "Index out of bounds")
        check_error(lambda: bt.setitem_multi(a, (1, 5), [2, 9], value), ValueError, "shape does not match array")
    assert a.tolist() == [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]
    # A selection too large to count is refused before the range check.
    b = bt.zeros((2, 2, 2, 2))
    k4 = (bt.full((2**16, 1, 1, 1), 5.0), bt.zeros((1, 2**16, 1, 1)), bt.zeros((1, 1, 2**16, 1)),
          bt.zeros((1, 1, 1, 2**16)))
    check_error(lambda: get(b, k4), ValueError, "ShapeError/Overflow: arithmetic overflow")


@pytest.mark.parametrize("key", [(2**40, 0), (0, -(2**40)), (np.int64(1), 1), (True, 1)])
def test_integer_keys_of_every_form(key):
    a, x = shaped(2, 3)
    if abs(int(key[0])) > 2 or abs(int(key[1])) > 3:
        check_error(lambda: get(a, key), IndexError, "Index out of bounds")
        check_error(lambda: bt.setitem_multi(a, key, [2, 3], 1.0), IndexError, "Index out of bounds")
        return
    assert get(a, key).tolist() == x[int(key[0]), int(key[1])]
    bt.setitem_multi(a, key, (2, 3), -1.0)
    assert bt.getitem_scalar(a, [int(key[0]), int(key[1])]) == -1.0


@pytest.mark.parametrize("s", [slice(0, 10**30), slice(-(10**30), 2), slice(10**30, None, -1), slice(None, -(2**64), -2),
                               slice(2**63, None), slice(1, 10**30, 2)])
def test_slice_bounds_beyond_int64_clamp_as_for_a_sequence(s):
    # Both slice readers are one: the multi-part key and __getitem_slice__ agree with NumPy.
    a, x = shaped(6, 2)
    np.testing.assert_array_equal(values(get(a, (s, [1]))), x[s, [1]])
    np.testing.assert_array_equal(values(get(a, (s,))), x[s])
    np.testing.assert_array_equal(values(a.__getitem_slice__(s)), x[s])


# ---- the planned gather on every layout ------------------------------------------------------------

def _layouts(x):
    """x as brontel arrays of every storage order of its axes, and x's row-major copy."""
    import itertools
    for order in itertools.permutations(range(x.ndim)):
        stored = np.ascontiguousarray(x.transpose(order))
        yield bt.transpose_axes(bt.array(stored), list(np.argsort(order)))
    yield bt.transpose_axes(bt.array(x[::-1].copy()), list(range(x.ndim))).__getitem_slice__(slice(None, None, -1))


GATHER_KEYS = [
    ([0, 2],), ([2, 1, 1],), (slice(None), [0, 2]), (slice(1, None), [3, 0, 3]), (slice(None, None, -1), [1, 2, 3]),
    (slice(None), slice(None), [0, 3, 6]), (slice(None), slice(None), [6, 3, 0]), ([1], slice(None), 2),
    (2, [0, 1, 3], slice(None, None, 2)), ([[0, 1], [2, 0]],), (slice(None), [[1], [0]]), (slice(0, 0), [1]),
    (slice(None), 1, [5, 0, 5, 6]), ([0, 1, 2, 1, 0],), (slice(None), [2]),
]


@pytest.mark.parametrize("shape", [(5, 4, 7), (40, 30, 9), (3, 70, 33)])
@pytest.mark.parametrize("key", GATHER_KEYS)
def test_gather_every_layout_matches_numpy(shape, key, medium):
    x = np.random.default_rng(5).standard_normal(shape)
    nk = tuple(np.asarray(k) if isinstance(k, list) else k for k in key)
    expected = x[nk]
    for pooled in (False, True):
        medium(1 if pooled else 10**9)
        for a in _layouts(x):
            r = get(a, key)
            assert r.shape == expected.shape
            np.testing.assert_array_equal(values(r), expected)
    for axis in range(x.ndim):
        idx = [0, x.shape[axis] - 1, 1, -1] if x.shape[axis] > 1 else [0]
        for a in _layouts(x):
            np.testing.assert_array_equal(values(a.take(bt.array([float(i) for i in idx]), axis)),
                                          np.take(x, idx, axis=axis))


# Keys whose plan reads along listed positions in short units, in bands of columns through groups
# of units; listed rows whose units are long (read in result order); tiles along a stepped axis,
# read element by element; short runs at listed places.
PLAN_CASES = [
    ((60, 20, 80), ([1, 5, 9, 30, 59],)),
    ((60, 20, 80), (slice(None), slice(None), list(range(0, 80, 3)))),
    ((60, 20, 80), (slice(None, None, 2), slice(None), [0, 7, 9, 79])),
    ((60, 20, 80), ([[1, 5], [9, 59]], slice(3, None), slice(None, None, -3))),
    ((200, 300), (list(range(0, 200, 3)) + [5],)),
    ((200, 300), (slice(None), [0, 5, 7, 299, 5])),
    ((200, 300), (slice(None, 150), list(range(0, 300, 2)))),
    ((1000, 4), ([999, 0, 500, 3, 3, 17] * 40,)),
    ((1000, 4), (slice(None), [0, 2])),
]


@pytest.mark.parametrize("shape, key", PLAN_CASES)
def test_planned_gather_layouts_serial_and_pooled(shape, key, medium):
    x = np.random.default_rng(6).standard_normal(shape)
    expected = x[tuple(np.asarray(k) if isinstance(k, list) else k for k in key)]
    bkey = tuple(bt.array(np.asarray(k, dtype=float)) if isinstance(k, list) and len(k) > 3 else k for k in key)
    row_major = None
    for pooled in (False, True):
        medium(1 if pooled else 10**9)
        for a in _layouts(x):
            r = get(a, bkey)
            got = values(r)
            np.testing.assert_array_equal(got, expected)
            row_major = got.tobytes() if row_major is None else row_major
            assert got.tobytes() == row_major  # bit for bit the row-major source's result


@pytest.mark.parametrize("n", [1, 6, 7, 8, 13])
def test_one_slice_of_a_1d_array(n):
    x = np.arange(float(n)) * 1.5 - 2.0
    z = cplx(x + 1j * x[::-1])
    for s in (slice(1, 5), slice(None), slice(None, None, -1), slice(-2, None), slice(5, 1), slice(1, None, 3),
              slice(None, -100, -2), slice(-(2**70), 2**70), slice(None, None, 2**62)):
        for arr, v in ((bt.array(x), x), (z, x + 1j * x[::-1])):
            for r in (get(arr, (s,)), bt.getitem_multi(arr, (s,), list(arr.shape)), arr.__getitem_slice__(s)):
                assert r.shape == v[s].shape
                np.testing.assert_array_equal(values(r), v[s])
    b = bt.broadcast_to(bt.array([x[0]]), (n,))  # a view of stride 0
    for s in (slice(1, 5), slice(None, None, -2)):
        np.testing.assert_array_equal(values(get(b, (s,))), np.full(n, x[0])[s])
        np.testing.assert_array_equal(values(b.__getitem_slice__(s)), np.full(n, x[0])[s])
    a = bt.array(x)
    check_error(lambda: get(a, (slice(None, None, 0),)), ValueError, "slice step cannot be zero")
    check_error(lambda: bt.getitem_multi(a, (slice(1, 2),), (n + 1,)), ValueError, "shape does not match array")


@pytest.mark.parametrize("n", [5, 8, 11])
@pytest.mark.parametrize("bad", [2.0, 0.5, np.nan, -1.0])
def test_mask_test_at_every_place_of_the_key(n, bad):
    """An array of 0.0 and 1.0 but one other value is read as positions, wherever that value is."""
    x = np.arange(float(n)) + 10.0
    a = bt.array(x)
    rng = np.random.default_rng(n)
    for place in range(n):
        k = (rng.random(n) < 0.5).astype(float)
        k[place] = bad
        r = get(a, (bt.array(k),))
        pos = np.nan_to_num(k).astype(int)
        np.testing.assert_array_equal(values(r), x[pos])
        k[place] = -0.0  # a mask again: -0.0 is 0.0
        np.testing.assert_array_equal(values(get(a, (bt.array(k),))), x[k == 1.0])


@pytest.mark.parametrize("share", [0.0, 0.01, 0.1, 0.5, 1.0])
def test_masks_on_every_layout(share):
    x = np.random.default_rng(7).standard_normal((30, 20, 17))
    m = (np.random.default_rng(8).random(x.shape) < share).astype(float)
    for a in _layouts(x):
        for key in (bt.array(m), bt.transpose_axes(bt.array(np.ascontiguousarray(m.transpose(2, 0, 1))), [1, 2, 0])):
            r = get(a, (key,))
            np.testing.assert_array_equal(values(r), x[m == 1.0])


def test_flat_take_of_few_indices_on_every_layout():
    x = np.random.default_rng(9).standard_normal((40, 30, 9))
    idx = np.array([0, -1, 5, 10799, -10800, 3333, 3333, 7])
    for a in _layouts(x):
        r = a.take(bt.array(idx.astype(float)), None)
        np.testing.assert_array_equal(values(r), np.take(x, idx))
        assert values(a.take(bt.array([np.nan, 2.9, -0.5]), None)).tolist() == [x.flat[0], x.flat[2], x.flat[0]]
        check_error(lambda: a.take(bt.array([1.0, 10800.0]), None), IndexError,
                    "index 10800 is out of bounds for axis 0 with size 10800")
        check_error(lambda: a.take(bt.array([-10801.0]), None), IndexError,
                    "index -10801 is out of bounds for axis 0 with size 10800")


# ---- the planned scatter and the masked fill on every layout ---------------------------------------

# The gather's plan cases, and keys whose listed positions repeat (the last write wins wherever the
# plan tiles them), whose steps run backwards, or that hold slices and integers alone.
SCATTER_CASES = PLAN_CASES + [
    ((40, 30, 9), (slice(None), [0, 3, 3, 1])),
    ((200, 300), ([5, 5, 7, 5] * 20,)),
    ((200, 300), (slice(None), [299, 0, 7, 7] * 40)),
    ((50, 40), (slice(None, None, -1), [39, 0, 20])),
    ((60, 20, 80), (slice(None), slice(2, 9), slice(None, None, -2))),
    ((60, 20, 80), (3, slice(None), [4, 4])),
]


@pytest.mark.parametrize("shape, key", SCATTER_CASES)
def test_planned_scatter_every_layout_matches_numpy(shape, key):
    rng = np.random.default_rng(12)
    x = rng.standard_normal(shape)
    nk = tuple(np.asarray(k) if isinstance(k, list) else k for k in key)
    bkey = tuple(bt.array(np.asarray(k, dtype=float)) if isinstance(k, list) and len(k) > 3 else k for k in key)
    vals = rng.standard_normal(x[nk].shape)
    expected, filled = x.copy(), x.copy()
    expected[nk] = vals
    filled[nk] = -0.0
    # The value read in place (row-major) and copied (any other order); a number filled in.
    value_forms = [bt.array(vals)]
    if vals.ndim >= 2:
        value_forms.append(bt.transpose(bt.array(np.ascontiguousarray(vals.T))))
    for v in value_forms:
        for a in _layouts(x):
            bt.setitem_multi(a, bkey, a.shape, v)
            np.testing.assert_array_equal(values(a), expected)
    for a in _layouts(x):
        bt.setitem_multi(a, bkey, a.shape, -0.0)
        got = values(a)
        np.testing.assert_array_equal(got, filled)
        assert np.array_equal(np.signbit(got), np.signbit(filled))
    complex_expected = x.astype(complex)
    complex_expected[nk] = vals + 1j
    for a in _layouts(x):
        bt.setitem_multi(a, bkey, a.shape, bt.array((vals + 1j).tolist()))
        np.testing.assert_array_equal(values(a), complex_expected)


@pytest.mark.parametrize("shape", [(30, 20, 17), (4, 200, 100), (3, 20000)])
@pytest.mark.parametrize("share", [0.0, 0.3, 1.0])
def test_masked_fill_every_layout_matches_numpy(shape, share):
    rng = np.random.default_rng(13)
    x = rng.standard_normal(shape)
    m = rng.random(shape) < share
    for value in (2.5, 7, -0.0, 1 - 2j):
        expected = x.astype(complex) if isinstance(value, complex) else x.copy()
        expected[m] = value
        for a in _layouts(x):
            bt.setitem_multi(a, (bt.array(m.astype(float)),), a.shape, value)
            got = values(a)
            np.testing.assert_array_equal(got, expected)
            assert np.array_equal(np.signbit(got.real), np.signbit(expected.real))
    # A complex target has its selected imaginary parts set to 0.0 by a real number.
    for c in _layouts(x):
        bt.setitem_multi(c, (slice(None),), c.shape, bt.array((x + 3j).tolist()))
        bt.setitem_multi(c, (bt.array(m.astype(float)),), c.shape, 4.0)
        np.testing.assert_array_equal(values(c), np.where(m, 4.0 + 0j, x + 3j))


def test_masked_fill_of_its_own_mask():
    a = bt.array([[0.0, 1.0], [1.0, 0.0]])
    bt.setitem_multi(a, (a,), [2, 2], 5.0)  # the mask is the target: read before the writes
    assert a.tolist() == [[0.0, 5.0], [5.0, 0.0]]
    b = bt.array([[0.0, 1.0], [1.0, 0.0]])
    bt.setitem_multi(b, (Holder(b),), [2, 2], 1j)
    assert b.tolist() == [[0j, 1j], [1j, 0j]]
