"""Item and slice access and assignment, take and put."""
import numpy as np
import pytest

import brontel as bt
from complex_helpers import KINDS, kind_id
from conftest import Idx


def values(r):
    """The elements of a result as a NumPy array (complex when the result is)."""
    if r.is_complex:
        return np.array(r.tolist(), dtype=complex).reshape(r.shape)
    return np.array(r.tolist(), dtype=float).reshape(r.shape)


def cplx(x):
    return bt.array(np.asarray(x, dtype=complex).tolist())


def check_error(call, exc, text, note=None):
    with pytest.raises(exc) as e:
        call()
    assert str(e.value) == text
    assert getattr(e.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


class Probe:
    """Data whose tolist runs a callback, then gives `data`."""

    def __init__(self, data, effect):
        self.data, self.effect = data, effect

    def tolist(self):
        self.effect()
        return self.data


# ---- __getitem__ ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "key, expected",
    [(0, 10.0), (-1, 30.0), (2, 30.0), (-3, 10.0), (True, 20.0), (False, 10.0), (Idx(1), 20.0), (np.int64(2), 30.0)],
)
def test_integer_item_of_1d(key, expected):
    r = bt.array([10.0, 20.0, 30.0])[key]
    assert type(r) is float and r == expected


def test_integer_item_complex_and_rows():
    c = cplx([1 + 2j, 3 - 4j])
    assert c[0] == 1 + 2j and type(c[-1]) is complex
    x = np.arange(6.0).reshape(2, 3)
    a = bt.array(x)
    row = a[1]
    assert row.shape == (3,) and row.dtype == "float64" and row.tolist() == [3.0, 4.0, 5.0]
    row[0] = 99.0
    assert a.tolist() == x.tolist()
    z = cplx(x + 1j * x)[-1]
    assert z.is_complex and values(z).tolist() == (x[1] + 1j * x[1]).tolist()
    t = a.T  # storage in reversed axis order
    assert t[2].tolist() == [2.0, 5.0]
    x3 = np.arange(24.0).reshape(2, 3, 4)
    assert values(bt.array(x3)[1]).tolist() == x3[1].tolist()


def test_zero_d_array_ignores_the_key():
    s = bt.array(5.0)
    assert s[0] == 5.0 and s[7] == 5.0 and s[-3] == 5.0
    assert bt.array(2.5 + 1j)[0] == 2.5 + 1j
    check_error(lambda: s["x"], TypeError, "Unsupported index type")


@pytest.mark.parametrize("key", [3, -4, 2**62, -(2**63)])
def test_integer_item_out_of_range(key):
    check_error(lambda: bt.array([10.0, 20.0, 30.0])[key], IndexError, "Index out of bounds")


SEVERAL_AXES = "to index several axes, write bt.getitem_multi(a, key, a.shape) (bt.getitem_scalar(a, key) for one element)"


@pytest.mark.parametrize(
    "key, way",
    [
        (1.0, "an index is an integer: write a[int(i)]"),
        ((0, 1), SEVERAL_AXES),
        ((slice(1, -1), slice(1, -1)), SEVERAL_AXES),
        ((1,), SEVERAL_AXES),
        (slice(1, 2), "to take a slice of the first axis, write a.__getitem_slice__(slice(start, stop, step))"),
        (None, "for a new first axis, write bt.expand_dims(a, 0)"),
        (Ellipsis, "for the whole array, write a.copy()"),
        (np.array([True, False, True]),
         "convert the key first: a[bt.array(mask)] reads a mask, a.take(bt.array(positions), 0) reads positions"),
        (2**70, None),
        (-(2**70), None),
        ("0", None),
        ({}, None),
        (np.True_, None),
    ],
)
def test_unsupported_index_types(key, way):
    # The text is the same for every key; the note, where there is one, names what to write.
    with pytest.raises(TypeError) as e:
        bt.array([1.0, 2.0, 3.0])[key]
    assert str(e.value) == "Unsupported index type"
    assert getattr(e.value, "__notes__", None) == ([way] if way else None)


def test_empty_first_axis():
    check_error(lambda: bt.zeros((0, 3))[0], IndexError, "Index out of bounds")


@pytest.mark.parametrize(
    "data, key, expected",
    [
        ([1.0, 2.0, 3.0], [True, False, True], [1.0, 3.0]),
        ([1.0, 2.0, 3.0], [True], [1.0]),
        ([1.0, 2.0, 3.0], [True] * 5, [1.0, 2.0, 3.0]),
        ([1.0, 2.0, 3.0], [], []),
        ([1.0, 2.0, 3.0], [False, False, False, True], []),
        ([[1.0, 2.0], [3.0, 4.0]], [False, True], [2.0]),
        ([[1.0, 2.0], [3.0, 4.0]], [np.bool_(True), np.True_, False, np.bool_(True)], [1.0, 2.0, 4.0]),
        (5.0, [True, True], [5.0]),
    ],
)
def test_boolean_list_selection(data, key, expected):
    r = bt.array(data)[key]
    assert r.shape == (len(expected),) and r.dtype == "float64" and r.tolist() == expected


def test_boolean_list_selection_complex_and_transposed():
    x = np.arange(6.0).reshape(2, 3)
    r = cplx(x - 2j * x)[[True, False, False, True]]
    assert r.is_complex and r.tolist() == [0j, 3 - 6j]
    # Flat positions follow the logical order, whatever the storage order.
    assert bt.array(x).T[[False, True, True]].tolist() == x.T.ravel()[1:3].tolist()


TAKE_NOTE = ("a[list] selects by a list of booleans; to take positions along the first axis, write "
             "a.take(bt.array(positions), 0) or bt.getitem_multi(a, (positions,), a.shape)")


@pytest.mark.parametrize("key, notes", [([0, 2], [TAKE_NOTE]), ([True, 1], [TAKE_NOTE]), ([np.int64(1)], [TAKE_NOTE]),
                                        ([1.0], None), ([None], None), ([True, "x"], None)])
def test_boolean_list_refuses_other_items(key, notes):
    """A list of positions, which NumPy takes, is refused with the way to take them."""
    with pytest.raises(TypeError) as e:
        bt.array([1.0, 2.0, 3.0])[key]
    assert str(e.value) == "Boolean index list must contain only booleans"
    assert getattr(e.value, "__notes__", None) == notes
    if notes:
        a = bt.array([1.0, 2.0, 3.0, 4.0])
        positions = [3, 0]
        assert a.take(bt.array(positions), 0).tolist() == bt.getitem_multi(a, (positions,), a.shape).tolist() == [4, 1]


def test_boolean_list_items_one_rule():
    """An item of a boolean list is read the same way by a[list] and by a list in a multi-part key:
    Python's and NumPy's bools are read; any other item whose type is named bool is refused, not
    taken as False."""

    class bool:  # noqa: N801 - a type named bool that is neither Python's nor NumPy's
        def __bool__(self):
            return True

    a = bt.array([1.0, 2.0, 3.0])
    assert a[[np.True_, False, np.bool_(True)]].tolist() == [1.0, 3.0]
    assert bt.getitem_multi(a, ([np.True_, False, np.bool_(True)],), a.shape).tolist() == [1.0, 3.0]
    for read in (lambda k: a[k], lambda k: bt.getitem_multi(a, (k,), a.shape),
                 lambda k: bt.setitem_multi(a, (k,), a.shape, 0.0)):
        with pytest.raises(TypeError, match="^Boolean index list must contain only booleans$"):
            read([True, bool(), False])
    assert a.tolist() == [1.0, 2.0, 3.0]


class ListSubclass(list):
    pass


def test_boolean_list_subclass_and_changing_list():
    a = bt.array([1.0, 2.0, 3.0])
    assert a[ListSubclass([False, True])].tolist() == [2.0]

    class Shrinking:
        """A boolean scalar (by module and name) whose conversion empties the key list."""

        def __bool__(self):
            key.clear()
            return True

    Shrinking.__module__ = "numpy"
    Shrinking.__name__ = Shrinking.__qualname__ = "bool_"
    key = [True, Shrinking(), True, True]
    assert a[key].tolist() == [1.0, 2.0, 3.0]  # read as the list was when the walk began


@pytest.mark.parametrize(
    "mask, expected",
    [
        ([[0.0, np.nan], [-0.0, 5.0]], [2.0, 4.0]),
        ([1.0, 1.0, 1.0, 1.0, 1.0, 1.0], [1.0, 2.0, 3.0, 4.0]),
        ([0.0, 1.0], [2.0]),
        (2.0, [1.0]),
        ([], []),
        ([[0.0, 0.0], [0.0, 0.0]], []),
    ],
)
def test_mask_selection(mask, expected):
    a = bt.array([[1.0, 2.0], [3.0, 4.0]])
    r = a[bt.array(mask)]
    assert r.shape == (len(expected),) and r.tolist() == expected


def test_mask_selection_against_numpy():
    rng = np.random.default_rng(7)
    x = rng.normal(size=(40, 30))
    m = (rng.random((40, 30)) < 0.4).astype(float)
    for a, xa, mm in ((bt.array(x), x, m), (bt.array(x).T, x.T, m.T), (bt.array(x), x, m.T.copy())):
        r = a[bt.array(mm)]
        np.testing.assert_array_equal(values(r), xa.ravel()[mm.ravel() != 0])
    z = x + 1j * x[::-1]
    r = cplx(z)[bt.array(m)]
    assert r.is_complex
    np.testing.assert_array_equal(values(r), z[m != 0])
    assert a[a].shape == (a.size - int((x == 0).sum()),)  # the array as its own mask


def test_getitem_borrow_conflicts():
    a = bt.array([1.0, 2.0])
    m = bt.array([1.0, 0.0])
    # A failing tolist is the reader's TypeError; the errors inside are checked there.
    check_error(lambda: a.__setitem__(0, Probe([1.0], lambda: a[0])), TypeError, "Unsupported data type")
    # A mask under an exclusive borrow is no key at all.
    m[0] = Probe([1.0], lambda: check_error(lambda: a[m], TypeError, "Unsupported index type"))
    assert m.tolist() == [1.0, 0.0]


def test_keyboard_interrupt_in_key_conversion_propagates():
    def stop():
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        bt.array([1.0])[Idx(0, stop)]


# ---- __setitem__ ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, row",
    [
        (7.0, [7.0, 1.0, 2.0]),
        ([7.0, 8.0, 9.0], [7.0, 8.0, 9.0]),
        ([7.0], [7.0, 1.0, 2.0]),
        (bt.array([7.0]), [7.0, 1.0, 2.0]),
        ([[7.0, 8.0, 9.0]], [7.0, 8.0, 9.0]),
        (True, [1.0, 1.0, 2.0]),
        (np.float32(0.5), [0.5, 1.0, 2.0]),
    ],
)
def test_setitem_row(value, row):
    a = bt.array([[0.0, 1.0, 2.0], [0.0, 1.0, 2.0]])
    a[-1] = value
    assert a.tolist() == [[0.0, 1.0, 2.0], row]


@pytest.mark.parametrize(
    "shape, value, text",
    [
        ((2, 3), [7.0, 8.0, 9.0, 10.0], "from shape (4,) into shape (3,)"),
        ((2, 3), (7, 8), "from shape (2,) into shape (3,)"),
        ((2, 3), [[7.0, 8.0], [9.0, 10.0]], "from shape (2, 2) into shape (3,)"),
        ((2, 3), [], "from shape (0,) into shape (3,)"),
        ((2, 3), [1j, 2.0], "from shape (2,) into shape (3,)"),
        ((2, 2), bt.array([5.0, 6.0, 7.0]), "from shape (3,) into shape (2,)"),
        ((3,), [5.0, 6.0], "from shape (2,) into shape ()"),
        ((3,), bt.array([1 + 1j, 2.0]), "from shape (2,) into shape ()"),
        ((3,), [], "from shape (0,) into shape ()"),
        ((2, 0), [1.0, 2.0], "from shape (2,) into shape (0,)"),
        ((2, 2, 2), bt.zeros((3,)), "from shape (3,) into shape (2, 2)"),
    ],
)
def test_setitem_value_of_another_size_is_refused(shape, value, text):
    # A value fills an item when it has one element or the item's number of them; NumPy refuses
    # the others too, and nothing is written (nor made complex).
    a = bt.array(np.arange(float(np.prod(shape))).reshape(shape).tolist())
    before = a.tolist()
    check_error(lambda: a.__setitem__(1, value), ValueError, "could not broadcast input array " + text)
    assert a.tolist() == before and a.dtype == "float64"
    with pytest.raises((ValueError, TypeError)):  # NumPy's class depends on the dtype
        np.zeros(shape, dtype=complex)[1] = value.tolist() if isinstance(value, bt.ndarray) else value


def test_setitem_array_values_in_logical_order():
    a = bt.zeros((2, 3, 2))
    v = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T  # logical order 1, 4, 2, 5, 3, 6
    a[1] = v
    assert a.tolist()[1] == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]
    a[0] = bt.array(4.0)
    assert a[0].tolist() == [[4.0, 0.0], [0.0, 0.0], [0.0, 0.0]]
    e = bt.zeros((2, 0))
    e[1] = []
    e[0] = 5.0  # no element to set
    assert e.shape == (2, 0)
    b = bt.array([1.0, 2.0])
    b[Idx(1)] = 5
    assert b.tolist() == [1.0, 5.0]


def test_setitem_complex_promotion():
    a = bt.array([1.0, 2.0, 3.0])
    a[0] = 2 + 3j
    assert a.dtype == "complex128" and a.tolist() == [2 + 3j, 2, 3]
    a[0] = 4.0
    a[2] = cplx([9 - 1j])
    assert a.tolist() == [4 + 0j, 2 + 0j, 9 - 1j]
    m = bt.zeros((2, 2))
    m[1] = [1j, 2.0]
    assert m.tolist() == [[0j, 0j], [1j, 2 + 0j]]


class Complex128Like(complex):
    def __float__(self):
        return self.real


def test_complex_subclass_keeps_its_imaginary_part():
    a = bt.zeros(2)
    a[0] = Complex128Like(1, 2)
    a[1] = np.complex128(3 - 4j)
    assert a.tolist() == [1 + 2j, 3 - 4j]


def assign_item(a, v):
    a[1] = v[:1] if isinstance(v, list) else v  # an element takes a value of one element


def assign_slice(a, v):
    a.__setitem_slice__(slice(0, 2), v)


def assign_multi(a, v):
    bt.setitem_multi(a, ([0, 2],), (3,), v)


@pytest.mark.parametrize("kind", KINDS, ids=kind_id)
@pytest.mark.parametrize("assign", [assign_item, assign_slice, assign_multi])
@pytest.mark.parametrize("value", [lambda z: z, lambda z: [z, 3.0]], ids=["number", "list"])
def test_complex_numbers_of_every_kind_are_assigned_whole(kind, assign, value):
    # What a Python complex gives; NumPy's complex scalars have a float conversion that would drop
    # the imaginary part.
    got, want = bt.zeros(3), bt.zeros(3)
    assign(got, value(kind(1 + 2j)))
    assign(want, value(1 + 2j))
    assert got.dtype == "complex128" and got.tolist() == want.tolist()


@pytest.mark.parametrize(
    "target, key, value, exc, text, note",
    [
        (lambda: bt.array([1.0, 2.0]), "x", 1.0, TypeError, None, "index"),
        (lambda: bt.array([1.0, 2.0]), 1.5, 1.0, TypeError, None, "index"),
        (lambda: bt.array([1.0, 2.0]), 2**70, 1.0, OverflowError, None, "index"),
        (lambda: bt.array(3.0), 0, 1.0, IndexError, "Scalar array does not support item assignment", None),
        (lambda: bt.array(3.0), 0, "x", IndexError, "Scalar array does not support item assignment", None),
        (lambda: bt.array([1.0, 2.0]), 5, "x", TypeError, "Unsupported data type", None),
        (lambda: bt.array([1.0, 2.0]), 5, 1.0, IndexError, "Index out of bounds", None),
        (lambda: bt.array([1.0, 2.0]), -3, [1.0], IndexError, "Index out of bounds", None),
        (lambda: bt.array([[1.0, 2.0]]), 0, [[1.0], [1.0, 2.0]], ValueError, "All sub-arrays must have the same shape",
         None),
        (lambda: bt.array([[1.0, 2.0], [3.0, 4.0]]).T, 0, [1.0, 2.0], ValueError, "Non-contiguous array", None),
        (lambda: bt.array([[1.0, 2.0], [3.0, 4.0]]).T, 5, [1.0, 2.0], IndexError, "Index out of bounds", None),
    ],
)
def test_setitem_errors_in_step_order(target, key, value, exc, text, note):
    a = target()
    before = a.tolist()
    with pytest.raises(exc) as e:
        a[key] = value
    if text is not None:
        assert str(e.value) == text
    assert getattr(e.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)
    assert a.tolist() == before and a.dtype == "float64"


MASK_WAY = ("to assign through a mask or a list of positions, write bt.setitem_multi(a, (key,), a.shape, value) "
            "or bt.putmask(a, mask, values)")


@pytest.mark.parametrize(
    "key, way, instead",
    [
        (slice(1, 3), "to assign to a slice of the first axis, write a.__setitem_slice__(slice(start, stop, step), value)",
         lambda a, k, v: a.__setitem_slice__(k, v)),
        ((slice(1, 3),), "to assign through several axes, write bt.setitem_multi(a, key, a.shape, value)",
         lambda a, k, v: bt.setitem_multi(a, k, a.shape, v)),
        (None, "to set every element, write a.fill(number) or bt.copyto(a, values)", lambda a, k, v: a.fill(v)),
        (Ellipsis, "to set every element, write a.fill(number) or bt.copyto(a, values)",
         lambda a, k, v: bt.copyto(a, bt.full_like(a, v))),
        ("mask", MASK_WAY, lambda a, k, v: bt.setitem_multi(a, (k,), a.shape, v)),
        ("mask", MASK_WAY, lambda a, k, v: bt.putmask(a, k, bt.array([v]))),
        ([0, 2], MASK_WAY, lambda a, k, v: bt.setitem_multi(a, (k,), a.shape, v)),
        ([True, False, True, False], MASK_WAY, lambda a, k, v: bt.setitem_multi(a, (k,), a.shape, v)),
        (np.array([True, False, False, True]),
         "convert the key first: bt.setitem_multi(a, (bt.array(key),), a.shape, value)",
         lambda a, k, v: bt.setitem_multi(a, (bt.array(k.tolist()),), a.shape, v)),
    ],
)
def test_setitem_key_errors_name_the_way(key, way, instead):
    # The error is the key's failed integer conversion, noted with the argument and then with what to
    # write instead; what the note names does what NumPy's assignment does.
    a = bt.array([1.0, 2.0, 3.0, 4.0])
    if isinstance(key, str):
        key = a > 2.5
    with pytest.raises(TypeError) as e:
        a[key] = 9.0
    assert e.value.__notes__ == ["while processing 'index'", way]
    x = np.array(a.tolist())
    x[np.asarray(key.tolist()).astype(bool) if isinstance(key, bt.ndarray) else key] = 9.0
    instead(a, key, 9.0)
    assert a.tolist() == x.tolist()


def test_refused_assignment_keeps_dtype():
    t = bt.array([[1.0, 2.0], [3.0, 4.0]]).T
    check_error(lambda: t.__setitem__(0, [1j, 2.0]), ValueError, "Non-contiguous array")
    assert t.dtype == "float64" and t.tolist() == [[1.0, 3.0], [2.0, 4.0]]
    # One whose other axes have length 1 passes.
    c = bt.array([[1.0], [2.0]])
    c[1] = 5.0
    assert c.tolist() == [[1.0], [5.0]]


def test_delete_and_self_assignment():
    a = bt.array([1.0, 2.0])
    check_error(lambda: a.__delitem__(0), NotImplementedError, "can't delete item")
    with pytest.raises(NotImplementedError):
        del a["anything"]
    check_error(lambda: a.__setitem__(0, a), TypeError, "Unsupported data type")
    check_error(lambda: a.__setitem__(0, [a]), TypeError, "Unsupported data type")
    a[0] = [bt.array(5.0)]
    assert a.tolist() == [5.0, 2.0]


def test_setitem_borrow_conflict():
    a = bt.array([1.0, 2.0])
    a[0] = Probe([3.0], lambda: check_error(lambda: a.__setitem__(1, 1.0), RuntimeError, "Already borrowed"))
    assert a.tolist() == [3.0, 2.0]


def test_assignment_from_changing_value():
    a = bt.zeros(3)
    src = bt.array([1.0, 2.0, 3.0])
    a.__setitem_slice__(slice(0, Idx(3, lambda: src.fill(7.0))), src)  # the value is read before the callback
    assert a.tolist() == [1.0, 2.0, 3.0]


# ---- getitem_scalar ------------------------------------------------------------------------------


@pytest.mark.parametrize("indices, expected", [([1, 2], 5.0), ((-1, -1), 5.0), ([1], 3.0), ([], 0.0), ((0, -3), 0.0)])
def test_getitem_scalar(indices, expected):
    m = bt.array(np.arange(6.0).reshape(2, 3))
    assert bt.getitem_scalar(m, indices) == expected
    assert bt.getitem_scalar(a=m, indices=indices) == expected


def test_getitem_scalar_layouts():
    x = np.arange(6.0).reshape(2, 3)
    t = bt.array(x).T
    assert bt.getitem_scalar(t, [2, 1]) == x.T[2, 1]
    assert bt.getitem_scalar(cplx(x + 5j), [1, 1]) == 4.0
    assert bt.getitem_scalar(bt.array(7.0), []) == 7.0
    assert bt.getitem_scalar(bt.array([1.0, 2.0]), [Idx(1)]) == 2.0
    assert bt.getitem_scalar(bt.array([1.0, 2.0]), np.array([1])) == 2.0


@pytest.mark.parametrize(
    "a, indices, exc, text, note",
    [
        ([[1.0, 2.0]], [0, 0, 0], IndexError, "Index out of bounds", None),
        ([[1.0, 2.0]], [1, 0], IndexError, "Index out of bounds", None),
        ([[1.0, 2.0]], [0, -3], IndexError, "Index out of bounds", None),
        (5.0, [0], IndexError, "Index out of bounds", None),
        ([1.0], "0", TypeError, "Can't extract `str` to a sequence: a str is not taken as a sequence of items",
         "indices"),
        ([1.0], 0, TypeError, "'int' object is not an instance of 'Sequence'", "indices"),
        ([1.0], [0.5], TypeError, "'float' object cannot be interpreted as an integer", "indices"),
        ([1.0], [2**64], OverflowError, "Python int too large to convert to C long", "indices"),
    ],
)
def test_getitem_scalar_errors(a, indices, exc, text, note):
    check_error(lambda: bt.getitem_scalar(bt.array(a), indices), exc, text, note)


def test_getitem_scalar_argument_errors():
    check_error(lambda: bt.getitem_scalar([1.0], [0]), TypeError, "'list' object is not an instance of 'ndarray'", "a")


# ---- slices --------------------------------------------------------------------------------------


SLICES = [
    slice(1, 4), slice(None, None, 2), slice(-2, None), slice(10, 20), slice(None, None, -1), slice(4, 1, -1),
    slice(3, None, -2), slice(-100, 100, 3), slice(100, -100, -3), slice(None, None, 2**63 - 1),
    slice(None, None, -(2**63)), slice(2**63 - 1, -(2**63), -1), slice(-(2**63), 2**63 - 1, 7),
    slice(Idx(1), Idx(5), Idx(2)), slice(2**80, None, -1), slice(None, -(2**80)), slice(np.int64(1), None),
    slice(True, None),
]


@pytest.mark.parametrize("s", SLICES)
@pytest.mark.parametrize("n", [0, 1, 6])
def test_getitem_slice_against_python(s, n):
    x = np.arange(float(n))
    r = bt.array(x).__getitem_slice__(s) if n else bt.zeros(0).__getitem_slice__(s)
    assert r.shape == x[s].shape and r.tolist() == list(range(n))[s]
    m = np.arange(n * 2.0).reshape(n, 2)
    r2 = bt.array(m).T.T if n else bt.zeros((0, 2))
    np.testing.assert_array_equal(values(r2.__getitem_slice__(py_slice=s)).reshape(m[s].shape), m[s])


def test_getitem_slice_copies_and_keeps_complex():
    x = np.arange(6.0).reshape(3, 2)
    a = bt.array(x)
    r = a.__getitem_slice__(slice(0, 2))
    assert r.shape == (2, 2) and r.tolist() == x[:2].tolist()
    r[0] = 100.0
    assert a.tolist() == x.tolist()
    z = cplx(x + 1j * x)
    assert values(z.__getitem_slice__(slice(None, None, -2))).tolist() == (x + 1j * x)[::-2].tolist()
    t = bt.array(x).T  # column-major storage
    assert t.__getitem_slice__(slice(1, None)).tolist() == x.T[1:].tolist()


@pytest.mark.parametrize(
    "s, exc, text, note",
    [
        (slice(None, None, 0), ValueError, "slice step cannot be zero", None),
        (slice(1.5, 3), TypeError, None, None),
        (slice(0, 1, 2**70), OverflowError, "Python int too large to convert to C long", None),
        (3, TypeError, "'int' object is not an instance of 'slice'", "py_slice"),
        (None, TypeError, "'None' is not an instance of 'slice'", "py_slice"),
    ],
)
def test_getitem_slice_errors(s, exc, text, note):
    with pytest.raises(exc) as e:
        bt.array([1.0, 2.0]).__getitem_slice__(s)
    if text:
        assert str(e.value) == text
    assert getattr(e.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


def test_getitem_slice_of_zero_d():
    check_error(lambda: bt.array(1.0).__getitem_slice__(slice(None)), IndexError,
                "Scalar array does not support slicing")
    check_error(lambda: bt.array(1.0).__getitem_slice__(1), TypeError, "'int' object is not an instance of 'slice'",
                "py_slice")


@pytest.mark.parametrize(
    "s, value",
    [
        (slice(0, 2), 9.0),
        (slice(0, 2), [1.0, 2.0]),
        (slice(0, 2), [[1.0], [2.0]]),
        (slice(None, None, -1), [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]),
        (slice(None, None, -2), [[1.0, 2.0]]),
        (slice(5, 9), [[7.0, 8.0]]),
        (slice(5, 9), [1.0]),
        (slice(1, 3), np.array([[1.0, 2.0], [3.0, 4.0]])),
    ],
)
def test_setitem_slice_against_numpy(s, value):
    x = np.arange(6.0).reshape(3, 2)
    for a in (bt.array(x), bt.array(x.T).T):  # row-major and column-major storage
        a.__setitem_slice__(s, value if not isinstance(value, np.ndarray) else bt.array(value))
        y = x.copy()
        y[s] = value
        assert a.tolist() == y.tolist()


@pytest.mark.parametrize("step", [2, -2, 3])
def test_setitem_slice_one_value_at_every_length(step):
    for n in range(12):
        for start in (None, 0, 1, n - 1, n - 2):
            x = np.arange(float(n))
            a = bt.array(x) if n else bt.zeros(0)
            z = cplx(x + 1j) if n else None
            a.__setitem_slice__(slice(start, None, step), -1.0)
            x[start::step] = -1.0
            assert a.tolist() == x.tolist()
            if z is not None:
                z.__setitem_slice__(slice(start, None, step), 5.0)
                y = np.arange(float(n)) + 1j
                y[start::step] = 5.0
                assert z.tolist() == y.tolist()


def test_setitem_slice_vectors():
    a = bt.array([1.0, 2.0, 3.0])
    a.__setitem_slice__(slice(None, None, -1), [1.0, 2.0, 3.0])
    assert a.tolist() == [3.0, 2.0, 1.0]
    a.__setitem_slice__(py_slice=slice(None), value=bt.array([[5.0], [6.0], [7.0]]).T[0])
    assert a.tolist() == [5.0, 6.0, 7.0]


def test_setitem_slice_complex():
    a = bt.zeros((3, 2))
    a.__setitem_slice__(slice(0, 1), 1 + 2j)
    assert a.is_complex and values(a).tolist() == [[1 + 2j, 1 + 2j], [0, 0], [0, 0]]
    a.__setitem_slice__(slice(0, 3, 2), 5.0)
    assert values(a).tolist() == [[5, 5], [0, 0], [5, 5]]
    a.__setitem_slice__(slice(1, 2), cplx([[1j, 2j]]))
    assert values(a).tolist() == [[5, 5], [1j, 2j], [5, 5]]


@pytest.mark.parametrize(
    "value, exc, text",
    [
        ([1.0, 2.0, 3.0], ValueError, "Cannot broadcast value to slice shape"),
        (np.zeros((1, 2, 2)).tolist(), ValueError, "Cannot broadcast value to slice shape"),
        ([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], ValueError, "Cannot broadcast value to slice shape"),
        ([1j, 2j, 3j], ValueError, "Cannot broadcast value to slice shape"),
        ([[[1.0, 2.0]]], ValueError, "Cannot broadcast value to slice shape"),
        ([], ValueError, "Cannot broadcast value to slice shape"),
        ("x", TypeError, "Unsupported data type"),
    ],
)
def test_setitem_slice_refusals_leave_the_array(value, exc, text):
    a = bt.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    check_error(lambda: a.__setitem_slice__(slice(0, 2), value), exc, text)
    assert a.dtype == "float64" and a.tolist() == [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]


def test_setitem_slice_check_order():
    s = bt.array(1.0)
    check_error(lambda: s.__setitem_slice__(1, "x"), TypeError, "'int' object is not an instance of 'slice'",
                "py_slice")
    check_error(lambda: s.__setitem_slice__(slice(None), "x"), TypeError, "Unsupported data type")
    check_error(lambda: s.__setitem_slice__(slice(1.5), 1.0), IndexError,
                "Scalar array does not support item assignment")
    a = bt.array([1.0])
    with pytest.raises(TypeError):
        a.__setitem_slice__(slice(1.5), 1.0)
    check_error(lambda: a.__setitem_slice__(slice(None, None, 0), 1.0), ValueError, "slice step cannot be zero")


def test_empty_first_axis_slices():
    e = bt.zeros((0, 3))
    for s in (slice(None), slice(None, None, -1), slice(2, 5, -3)):
        assert e.__getitem_slice__(s).shape == (0, 3)
        e.__setitem_slice__(s, 1.0)
        e.__setitem_slice__(s, [1.0, 2.0, 3.0])


# ---- take and put --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "indices, expected",
    [
        ([0, 3], [10, 40]), ([1.9], [20]), ([-1], [40]), ([-4], [10]), ([-0.5], [10]), ([np.nan], [10]),
        ([[0, 1], [2, -3]], [10, 20, 30, 20]), ([], []),
    ],
)
def test_flat_take(indices, expected):
    a = bt.array([10.0, 20.0, 30.0, 40.0])
    r = a.take(bt.array(indices), None)
    assert r.shape == (len(expected),) and r.tolist() == [float(v) for v in expected]


@pytest.mark.parametrize(
    "shape, indices, axis, text",
    [
        ((4,), [4], None, "index 4 is out of bounds for axis 0 with size 4"),
        ((4,), [0, -5, 9], None, "index -5 is out of bounds for axis 0 with size 4"),
        ((2, 2), [np.inf], None, "index 9223372036854775807 is out of bounds for axis 0 with size 4"),
        ((4,), [-np.inf], None, "index -9223372036854775808 is out of bounds for axis 0 with size 4"),
        ((4,), [2.0**64], 0, "index 9223372036854775807 is out of bounds for axis 0 with size 4"),
        ((4,), [7.0], 0, "index 7 is out of bounds for axis 0 with size 4"),
        ((4,), [1, -5], -1, "index -5 is out of bounds for axis 0 with size 4"),
        ((2, 3), [0, 3], 1, "index 3 is out of bounds for axis 1 with size 3"),
        ((2, 3), [[0], [-3]], -2, "index -3 is out of bounds for axis 0 with size 2"),
        ((3, 0), [7], 0, "index 7 is out of bounds for axis 0 with size 3"),  # nothing to read, still refused
        ((0,), [0], None, "index 0 is out of bounds for axis 0 with size 0"),
    ],
)
def test_take_refuses_indices_outside_the_array(shape, indices, axis, text):
    """NumPy's IndexError: an index is never clipped, nor read as the first element or as 0.0."""
    check_error(lambda: bt.zeros(shape).take(bt.array(indices), axis), IndexError, text)


def with_from_end(n, x):
    """The position an index element names in n elements (its integer part, NaN 0, counted from
    the end once), or None."""
    j = 0 if x != x else (2**63 - 1 if x >= 2.0**63 else (-(2**63) if x <= -(2.0**63) else int(x)))
    j = j + n if j < 0 else j
    return j if 0 <= j < n else None


SPECIALS = [np.nan, np.inf, -np.inf, -0.0, 0.0, -0.99, 0.99, 1.0, 1.5, -1.0, 2.0**53, 2.0**63, 2.0**64,
            -(2.0**63), 1e300, -1e300, np.nextafter(2.0**63, 0), -np.nextafter(2.0**63, 0)]


@pytest.mark.parametrize("n", [1, 7, 1000])
@pytest.mark.parametrize("k", [1, 8, 13, 517])
def test_take_of_many_indices(n, k):
    """Every kind of index value in runs of any length, flat and along an axis, one lane and a lane
    per row: the valid ones read their element; one bad index anywhere refuses the whole list."""
    rng = np.random.default_rng(n * 1000 + k)
    src = rng.standard_normal(n)
    pool = [x for x in SPECIALS + [-n, -n - 1, n - 1, n, n - 0.5, -n + 0.5] if with_from_end(n, x) is not None]
    idx = np.concatenate([rng.choice(pool, k), rng.uniform(-n, n, k)])
    rng.shuffle(idx)
    rows = [with_from_end(n, x) for x in idx]
    two = np.stack([src, -src])
    assert values(bt.array(src).take(bt.array(idx), 0)).tobytes() == src[rows].tobytes()
    assert values(bt.array(src).take(bt.array(idx), None)).tobytes() == src[rows].tobytes()
    assert values(bt.array(two).take(bt.array(idx), 1)).tobytes() == two[:, rows].tobytes()
    flat = two.T.reshape(-1)  # a transposed array, read in logical order
    rows2 = [with_from_end(2 * n, x) for x in idx]
    assert values(bt.array(two).T.take(bt.array(idx), None)).tobytes() == flat[rows2].tobytes()
    bad = rng.choice([x for x in SPECIALS + [-n - 1, n, n + 0.5, -n - 1.5] if with_from_end(n, x) is None])
    at = int(rng.integers(0, 2 * k))
    idx[at] = bad
    first = next(x for x in idx if with_from_end(n, x) is None)
    shown = 2**63 - 1 if first >= 2.0**63 else -(2**63) if first <= -(2.0**63) else int(first)
    for call in (lambda: bt.array(src).take(bt.array(idx), None), lambda: bt.array(src).take(bt.array(idx), 0),
                 lambda: bt.array(two).take(bt.array(idx), -1)):
        with pytest.raises(IndexError, match=rf"^index {shown} is out of bounds for axis [01] with size {n}$"):
            call()


def test_take_along_axes_against_numpy():
    x = np.arange(24.0).reshape(2, 3, 4)
    rng = np.random.default_rng(1)
    for axis in (0, 1, 2, -1, -2, -3):
        n = x.shape[axis]
        idx = rng.integers(-n, n, 7)
        for a in (bt.array(x), bt.array(x.T).T):
            r = a.take(indices=bt.array(idx.astype(float)), axis=axis)
            assert r.dtype == "float64"
            np.testing.assert_array_equal(values(r), np.take(x, idx, axis=axis))
    assert bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).take(bt.array([2.0, 0.0]), 1).tolist() == [[3, 1], [6, 4]]
    flat = rng.integers(-24, 24, 30).astype(float)
    np.testing.assert_array_equal(values(bt.array(x.T).take(bt.array(flat), None)), np.take(x.T, flat.astype(int)))


@pytest.mark.parametrize("inner", [1, 2, 3, 4, 5, 8, 9, 16, 17])
def test_take_of_rows_of_every_width(inner):
    """Rows of any width taken along the first and a middle axis, with indices counted from the end,
    fractional and NaN, from row-major and column-major sources alike."""
    rng = np.random.default_rng(inner)
    x = rng.standard_normal((3, 40, inner))
    idx = np.array([0, 39, -1, -40, 7.9, -0.5, np.nan, 12, 12, 3] * 5)
    rows = [with_from_end(40, v) for v in idx]
    flat = x.reshape(120, inner)
    rows120 = [with_from_end(120, v) for v in idx]
    for layout in (bt.array, lambda v: bt.transpose(bt.array(np.ascontiguousarray(v.T)))):
        assert values(layout(x).take(bt.array(idx), 1)).tobytes() == x[:, rows].tobytes()
        assert values(layout(flat).take(bt.array(idx), 0)).tobytes() == flat[rows120].tobytes()
    check_error(lambda: bt.array(x).take(bt.array([0.0, 40.0]), 1), IndexError,
                "index 40 is out of bounds for axis 1 with size 40")


def test_take_complex_and_zero_d():
    z = cplx([1 + 1j, 2 + 2j])
    r = z.take(bt.array([1.0]), None)
    assert not r.is_complex and r.tolist() == [2.0]
    assert not z.take(bt.array([1.0]), 0).is_complex
    assert bt.array(4.0).take(bt.array([0.0]), None).tolist() == [4.0]
    check_error(lambda: bt.array(4.0).take(bt.array([0.0]), 0), ValueError, "Axis out of bounds")


@pytest.mark.parametrize("axis", [2, -3, 2**40, -(2**40)])
def test_take_axis_out_of_bounds(axis):
    check_error(lambda: bt.zeros((2, 3)).take(bt.array([0.0]), axis), ValueError, "Axis out of bounds")


def test_take_from_empty_axis():
    check_error(lambda: bt.zeros((2, 0)).take(bt.array([0.0]), 1), IndexError, "cannot take from an empty axis")
    assert bt.zeros((2, 0)).take(bt.array([]), 1).shape == (2, 0)
    # Every index misses an empty axis, also where the result has no elements.
    check_error(lambda: bt.zeros((0, 0)).take(bt.array([0.0, 1.0]), 1), IndexError,
                "index 0 is out of bounds for axis 1 with size 0")
    check_error(lambda: bt.zeros((0, 0)).take(bt.array([5.0]), 0), IndexError,
                "index 5 is out of bounds for axis 0 with size 0")
    check_error(lambda: bt.zeros((0, 3)).take(bt.array([5.0]), 0), IndexError, "cannot take from an empty axis")
    check_error(lambda: bt.zeros(0).take(bt.array([0.0]), None), IndexError,
                "index 0 is out of bounds for axis 0 with size 0")
    assert bt.zeros(0).take(bt.array([]), None).shape == (0,)


@pytest.mark.parametrize(
    "call, exc, text, note",
    [
        (lambda a: a.take([0.0], None), TypeError, "'list' object is not an instance of 'ndarray'", "indices"),
        (lambda a: a.take(bt.array([0.0]), 1.5), TypeError, "'float' object cannot be interpreted as an integer",
         "axis"),
        (lambda a: a.take(bt.array([0.0]), "0"), TypeError, "'str' object cannot be interpreted as an integer",
         "axis"),
        (lambda a: a.take(bt.array([0.0])), TypeError, "ndarray.take() missing 1 required positional argument: 'axis'",
         None),
        (lambda a: a.put(bt.array([0.0]), 1.0), TypeError, "'float' object is not an instance of 'ndarray'", "values"),
        (lambda a: a.put(a, bt.array([1.0])), RuntimeError, "Already mutably borrowed", "indices"),
        (lambda a: a.put(bt.array([0.0]), a), RuntimeError, "Already mutably borrowed", "values"),
    ],
)
def test_take_put_argument_errors(call, exc, text, note):
    a = bt.array([[1.0, 2.0], [3.0, 4.0]])
    check_error(lambda: call(a), exc, text, note)
    assert a.tolist() == [[1.0, 2.0], [3.0, 4.0]]


@pytest.mark.parametrize(
    "indices, vals, expected",
    [
        ([0, 2], [9], [9, 2, 9, 4]),
        ([0, 1, 2, 3], [7, 8], [7, 8, 7, 8]),
        ([-1], [5], [1, 2, 3, 5]),
        ([1, 1], [5, 6], [1, 6, 3, 4]),
        ([0], [], [1, 2, 3, 4]),
        ([-4, 3.9, np.nan], [7, 8, 9], [9, 2, 3, 8]),
        ([-4.9, 3.999], [7, 8], [7, 2, 3, 8]),  # integer parts -4 and 3: the ends of the array
        ([[0, 1], [2, 3]], [[5, 6]], [5, 6, 5, 6]),
    ],
)
def test_put(indices, vals, expected):
    a = bt.array([1.0, 2.0, 3.0, 4.0])
    assert a.put(bt.array(indices), bt.array(vals)) is None
    assert a.tolist() == [float(v) for v in expected]


@pytest.mark.parametrize("indices", [[0, 4], [1, -5], [np.inf], [-1e300], [4.0001], [-5.0], [1, -np.inf]])
def test_put_refuses_indices_outside_the_array_before_writing(indices):
    a = bt.array([1.0, 2.0, 3.0, 4.0])
    with pytest.raises(IndexError, match=r"^index -?\d+ is out of bounds for axis 0 with size 4$"):
        a.put(bt.array(indices), bt.array([9.0, 8.0]))
    assert a.tolist() == [1, 2, 3, 4]


def test_put_against_numpy():
    rng = np.random.default_rng(5)
    x = rng.normal(size=(30, 40))
    idx = rng.permutation(x.size)[:500] - x.size // 2  # half of them from the end
    vals = rng.normal(size=125)
    a = bt.array(x)
    a.put(bt.array(idx.astype(float)), bt.array(vals))
    y = x.copy()
    np.put(y, idx, vals)
    np.testing.assert_array_equal(values(a), y)


def test_put_two_d_and_complex():
    m = bt.array([[1.0, 2.0], [3.0, 4.0]])
    m.put(bt.array([3.0]), bt.array([9.0]))
    assert m.tolist() == [[1, 2], [3, 9]]
    a = bt.array([1.0, 2.0, 3.0])
    a.put(bt.array([1.0]), cplx([5 + 6j]))
    assert a.dtype == "complex128" and a.tolist() == [1, 5 + 6j, 3]
    a.put(bt.array([1.0, 2.0]), bt.array([7.0]))
    assert a.tolist() == [1, 7 + 6j, 7]


def test_put_into_a_transpose():
    # The flat positions are the logical (row-major) ones whatever the storage order, as in NumPy.
    x = np.arange(12.0).reshape(3, 4)
    for values_ in ([9.0, 8.0], [5 + 1j], [2j, 3.0]):
        t = bt.transpose(bt.array(x.T))
        t.put(bt.array([0.0, 6.0, -1.0, 5.0]), cplx(values_) if any(isinstance(v, complex) for v in values_)
              else bt.array(values_))
        y = x.astype(complex if any(isinstance(v, complex) for v in values_) else float)
        np.put(y, [0, 6, -1, 5], values_)
        assert t.tolist() == y.tolist()
    z = bt.transpose(bt.array((x.T + 1j).tolist()))
    z.put(bt.array([7.0]), bt.array([0.5]))  # real values write the real parts only
    w = x + 1j
    np.put(w, [7], [0.5 + 1j])
    assert z.tolist() == w.tolist()


# ---- callbacks that reach every entry point ------------------------------------------------------


def test_probe_reaches_every_entry_point_during_assignment():
    a = bt.array([[1.0, 2.0], [3.0, 4.0]])
    i = bt.array([0.0])
    seen = []

    def effect():
        calls = [
            ("getitem", lambda: a[0], "Already mutably borrowed", None),
            ("setitem", lambda: a.__setitem__(0, 1.0), "Already borrowed", None),
            ("getitem_slice", lambda: a.__getitem_slice__(slice(None)), "Already mutably borrowed", None),
            ("setitem_slice", lambda: a.__setitem_slice__(slice(None), 1.0), "Already borrowed", None),
            ("take", lambda: a.take(i, None), "Already mutably borrowed", None),
            ("put", lambda: a.put(i, i), "Already borrowed", None),
            ("take indices", lambda: i.take(a, None), "Already mutably borrowed", "indices"),
            ("getitem_scalar", lambda: bt.getitem_scalar(a, [0, 0]), "Already mutably borrowed", "a"),
            ("getitem_multi", lambda: bt.getitem_multi(a, (0,), [2, 2]), "Already mutably borrowed", "a"),
            ("setitem_multi", lambda: bt.setitem_multi(a, (0,), [2, 2], 1.0), "Already borrowed", None),
        ]
        for name, call, text, note in calls:
            with pytest.raises(RuntimeError) as e:
                call()
            assert str(e.value) == text, name
            assert getattr(e.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None), name
            seen.append(name)

    a[1] = Probe([5.0, 6.0], effect)
    assert len(seen) == 10 and a.tolist() == [[1.0, 2.0], [5.0, 6.0]]
    seen.clear()
    a.__setitem_slice__(slice(0, 1), Probe([7.0, 8.0], effect))
    assert len(seen) == 10 and a.tolist() == [[7.0, 8.0], [5.0, 6.0]]
