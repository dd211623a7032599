"""Construction of arrays from Python data: array, build_array, ndarray(data)."""
import math
import sys
import warnings
from collections import namedtuple

import numpy as np
import pytest

import brontel as bt
from complex_helpers import KINDS, kind_id
from memory_helpers import refused_before_growing


@pytest.mark.parametrize(
    "data, shape",
    [
        (2.5, ()),
        (True, ()),
        ([], (0,)),
        ((), (0,)),
        ([[], []], (2, 0)),
        ((1, 2), (2,)),
        ([(1, 2), (3, 4)], (2, 2)),
        ([[1, 2, 3], [4, 5, 6]], (2, 3)),
        ([[[1], [2]], [[3], [4]]], (2, 2, 1)),
        ((True, 2, 3.5), (3,)),
        ([2**63, False, -1.5], (3,)),
    ],
)
def test_array_shapes_and_values(data, shape):
    a = bt.array(data)
    assert a.shape == shape
    assert a.dtype == "float64"
    assert a.tolist() == np.array(data, dtype=float).tolist()


def test_scalars_and_large_ints():
    assert bt.array(True).tolist() == 1.0
    assert bt.array(10**20).tolist() == float(10**20)
    assert bt.array(2**53 + 1).tolist() == float(2**53 + 1)  # nearest double
    with pytest.raises(TypeError, match="^Unsupported data type$"):
        bt.array(10**400)


def test_signed_zeros_and_nans_are_kept():
    a = bt.array([-0.0, math.nan, 0.0])
    assert [math.copysign(1, x) for x in a.tolist()[::2]] == [-1, 1] and math.isnan(a.tolist()[1])
    assert math.copysign(1, bt.array(-0.0).tolist()) == -1


def test_complex_data():
    a = bt.array([1, 2j])
    assert a.is_complex and a.dtype == "complex128"
    assert a.tolist() == [1 + 0j, 2j]
    z = bt.array(3 + 0j)
    assert z.shape == () and z.is_complex and z.tolist() == 3 + 0j
    assert bt.array([(1, 2j), (3, 4)]).tolist() == [[1, 2j], [3, 4]]


# NumPy's complex128 is a complex subclass with a float conversion that drops the imaginary part.
@pytest.mark.parametrize(
    "data",
    [np.complex128(1 + 2j), [np.complex128(1 + 2j), 3.0], list(np.array([[1 + 2j], [3]])), (np.complex128(2j),)],
)
def test_complex_subclasses_keep_their_imaginary_part(data):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # so that a dropping float conversion would succeed
        a = bt.array(data)
    assert a.is_complex and a.tolist() == np.array(data).tolist()


# Data holding one complex number z, as a number, in lists and tuples, nested, beside other numbers.
DATA_OF_ONE_COMPLEX = [
    lambda z: z,
    lambda z: [z, 3.0],
    lambda z: [3, z],
    lambda z: [[z], [3.0]],
    lambda z: (z,),
    lambda z: [(1.0, z), (2.0, 3.0)],
]


@pytest.mark.parametrize("kind", KINDS, ids=kind_id)
@pytest.mark.parametrize("data", DATA_OF_ONE_COMPLEX)
@pytest.mark.parametrize("warnings_as_errors", [False, True])
def test_complex_numbers_of_every_kind_read_as_a_complex(kind, data, warnings_as_errors):
    # NumPy's complex scalars other than complex128 are no complex subclass; their float
    # conversion drops the imaginary part (with a ComplexWarning). They are read through complex().
    # A ComplexWarning raised as an error changes nothing: no float conversion is tried.
    with warnings.catch_warnings():
        warnings.simplefilter("error" if warnings_as_errors else "ignore")
        got = [bt.array(data(kind(1 + 2j))), bt.ndarray(data(kind(1 + 2j)))]
        with pytest.raises(TypeError, match="^non-numeric element$"):
            bt.build_array(data(kind(1 + 2j)))
    want = bt.array(data(1 + 2j))
    for a in got:
        assert a.dtype == "complex128" and a.shape == want.shape and a.tolist() == want.tolist()


@pytest.mark.parametrize("warnings_as_errors", [False, True])
def test_numpy_arrays_of_clongdouble(warnings_as_errors):
    # Each part rounded to a double, as complex() of an element rounds it; 0-d arrays too.
    x = np.array([[1 + 2j, 3], [-4j, np.nan]], dtype=np.clongdouble)
    x[1, 1] = np.clongdouble(1) + np.longdouble(2) ** -53 + np.longdouble(2) ** -60  # rounds up
    with warnings.catch_warnings():
        warnings.simplefilter("error" if warnings_as_errors else "ignore")
        for v in (x, x.T, x[::-1, :1], x[0, 0], np.array(5 - 6j, dtype=np.clongdouble)):
            a = bt.array(v)
            assert a.dtype == "complex128" and a.shape == np.shape(v)
            want = np.vectorize(complex, otypes=[complex])(v).tolist()
            np.testing.assert_array_equal(np.array(a.tolist()), np.array(want))
        assert bt.array(np.zeros((2, 0), dtype=np.clongdouble)).shape == (2, 0)


@pytest.mark.parametrize("data", ["abc", None, {1: 2}, range(3), [1, "x"], [1, None], [1, 10**400], (1.0, 10**400)])
def test_unsupported_data(data):
    with pytest.raises(TypeError, match="^Unsupported data type$"):
        bt.array(data)


@pytest.mark.parametrize("data", [[[1, 2], [3]], [1, [2]], [(1, 2), (3,)], [[1j], [2, 3]]])
def test_ragged_data(data):
    with pytest.raises(ValueError, match="^All sub-arrays must have the same shape$"):
        bt.array(data)


def test_objects_with_conversions_and_tolist():
    class F:
        def __float__(self):
            return 1.5

    class I:
        def __index__(self):
            return 7

    class L:
        def tolist(self):
            return [[1, 2], [3, 4]]

    assert bt.array([F(), I(), 2]).tolist() == [1.5, 7.0, 2.0]
    assert bt.array(L()).shape == (2, 2)
    assert bt.array(np.arange(6.0).reshape(2, 3)).tolist() == [[0, 1, 2], [3, 4, 5]]
    assert bt.array(np.array([1 + 2j])).tolist() == [1 + 2j]


def test_existing_arrays_are_copied_value_for_value():
    src = bt.array([[1.0, -0.0], [math.inf, 3.5]])
    t = src.T
    c = bt.array(t)
    assert c.tolist() == t.tolist()
    assert math.copysign(1, c.tolist()[1][0]) == -1.0
    assert memoryview(c).strides == (16, 8)  # row-major again
    z = bt.array(bt.array([1j, 2]))
    assert z.is_complex and z.tolist() == [1j, 2 + 0j]
    # Lists of arrays read like their tolist results.
    assert bt.array([bt.array([1, 2]), bt.array([3, 4])]).shape == (2, 2)


# An empty complex array holds no complex number, but stays complex, alone or in lists, as
# NumPy's `array` keeps it (a NumPy complex array with a zero axis became a real one); nested
# empty lists hold no number at all and are real.
@pytest.mark.parametrize(
    "make",
    [
        lambda: np.zeros((2, 0), complex),
        lambda: np.zeros((0,), np.complex64),
        lambda: np.zeros((3, 0), complex).T,
        lambda: [np.zeros(0, complex)] * 2,
        lambda: (np.zeros((0, 2), complex),),
        lambda: [np.zeros((1, 0)), np.zeros((1, 0), complex)],
        lambda: [[], []],
        lambda: np.zeros((0, 3)),
        lambda: np.ones((2, 2), complex)[:, :0],
    ],
)
def test_empty_complex_data_stays_complex(make):
    want = np.array(make())
    for data, expected in ((make(), want), (bt.array(make()), want), ([bt.array(make())], np.array([want]))):
        a = bt.array(data)
        assert a.is_complex == np.iscomplexobj(expected) and a.shape == expected.shape
        assert a.dtype == ("complex128" if a.is_complex else "float64")


@pytest.mark.parametrize("shape", [(0,), (0, 3), (2, 0), (2, 0, 3), (3, 0, 0), (1, 0, 2)])
def test_empty_arrays_keep_their_shape(shape):
    """An empty array (NumPy's or brontel's, alone or in a list) keeps the axes after its
    zero-length one, which its tolist result loses; nested empty lists give NumPy's shapes."""
    x = np.zeros(shape)
    for data, want in ((x, shape), (bt.zeros(shape), shape), (x.T, x.T.shape), (bt.transpose(bt.zeros(shape)), x.T.shape)):
        for make in (bt.array, bt.ndarray, lambda d: bt.build_array(d)[0]):
            assert make(data).shape == want
    assert bt.array([x, x]).shape == bt.array([bt.zeros(shape)] * 2).shape == (2,) + shape
    nested = x.tolist()
    assert bt.array(nested).shape == np.array(nested).shape
    assert bt.array([nested, nested]).shape == np.array([nested, nested]).shape


def test_ndarray_constructor():
    a = bt.ndarray([1, 2])
    b = bt.ndarray(data=[1, 2])
    assert type(a) is bt.ndarray and a.tolist() == b.tolist() == [1.0, 2.0]
    with pytest.raises(TypeError, match=r"^ndarray.__new__\(\) missing 1 required positional argument: 'data'$"):
        bt.ndarray()
    with pytest.raises(TypeError, match="takes 1 positional arguments but 2 were given"):
        bt.ndarray(1, 2)
    with pytest.raises(TypeError, match="^Unsupported data type$"):
        bt.ndarray("x")


@pytest.mark.parametrize(
    "data, shape, code",
    [
        ([1, 2.5], (2,), 0),
        ([True, False], (2,), 2),
        ([True, 2], (2,), 1),
        ([], (0,), 1),
        ([[1], [2]], (2, 1), 1),
        (True, (), 2),
        (3, (), 1),
        ([[True], [1.5]], (2, 1), 0),
        (((1, 2), (3, 4)), (2, 2), 1),
    ],
)
def test_build_array_codes(data, shape, code):
    a, c = bt.build_array(data)
    assert (a.shape, c) == (shape, code)
    assert a.tolist() == np.array(data, dtype=float).tolist()


def test_build_array_errors():
    for bad in ([1, 2j], "ab", [None], 1j):
        with pytest.raises(TypeError, match="^non-numeric element$"):
            bt.build_array(bad)
    with pytest.raises(ValueError, match="^All sub-arrays must have the same shape$"):
        bt.build_array([[1, 2], [3]])
    with pytest.raises(OverflowError):
        bt.build_array(10**400)
    with pytest.raises(OverflowError):
        bt.build_array([1, 10**400])


def test_subclasses_of_list_tuple_and_float():
    class MyList(list):
        pass

    class MyFloat(float):
        pass

    P = namedtuple("P", "x y")
    assert bt.array(MyList([1, 2])).tolist() == [1.0, 2.0]
    assert bt.array([P(1, 2), P(3, 4)]).shape == (2, 2)
    assert bt.build_array([MyFloat(1.5)]) [1] == 0


def test_self_referencing_and_deep_data_raise_recursion_error():
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        bt.array(loop)
    with pytest.raises(RecursionError):
        bt.build_array(loop)
    growing = [1.0]
    growing.append(growing)  # twice as many items at every level
    with pytest.raises(RecursionError):
        bt.array(growing)

    class Me:
        def tolist(self):
            return self

    with pytest.raises(RecursionError):
        bt.array(Me())
    with pytest.raises(RecursionError):
        bt.build_array(Me())

    # Data nested past sys.getrecursionlimit() raises on every Python version (from 3.12 the
    # interpreter counts C recursion against a limit of its own; the data is still held to this one),
    # and so does data nested far beyond any limit.
    for depth in (sys.getrecursionlimit() + 10, 100_000):
        deep = 1.0
        for _ in range(depth):
            deep = [deep]
        with pytest.raises(RecursionError):
            bt.array(deep)
        with pytest.raises(RecursionError):
            bt.build_array(deep)


def test_callbacks_that_change_the_list_are_safe():
    data = [1.0, 2.0, 3.0]

    class Shrinker:
        def __float__(self):
            data.clear()
            return 5.0

    data.insert(1, Shrinker())
    a = bt.array(data)  # read as the list was when the read began
    assert a.tolist() == [1.0, 5.0, 2.0, 3.0]
    assert data == []

    grid = [[1.0], [2.0]]

    class Clearer:
        def tolist(self):
            grid.clear()
            return [9.0]

    grid.append(Clearer())
    assert bt.array(grid).tolist() == [[1.0], [2.0], [9.0]]



def test_repeated_rows_beyond_memory_are_refused_once_their_size_is_known():
    """A list holding one row of 10**5 values 10**6 times is 800 GB of values: MemoryError once the
    first rows give the size, for each reader, not after filling the memory there is."""
    setup = """
        row = [0.0] * 10**5
        data = {"array": [row] * 10**6, "complex": [[0j] * 10**5] * 10**6, "nested": [[row] * 1000] * 1000}
    """
    calls = ['bt.array(data["array"])', 'bt.array(data["complex"])', 'bt.build_array(data["array"])',
             'bt.array(data["nested"])']
    assert refused_before_growing(setup, calls) == (["MemoryError"] * 4, True)
    # Repeated rows within memory are read as before, and a ragged sequence is still found ragged.
    assert bt.array([[1.0, 2.0]] * 3).tolist() == [[1.0, 2.0]] * 3
    with pytest.raises(ValueError, match="^All sub-arrays must have the same shape$"):
        bt.array([[0.0] * 10] * 1000 + [[0.0]])


def _nest(wrap, depth=40):
    x = [1.0, 2.0]
    for _ in range(depth):
        x = wrap(x)
    return x


# A few dozen numbers nested 40 deep, ragged at every level: taken as homogeneous, each would
# stand for 3**40 or 2**40 values, beyond any memory.
@pytest.mark.parametrize("data", [
    _nest(lambda x: [1.0, 2.0, x]),  # numbers before the deeper list
    _nest(lambda x: [x, 1.0, 2.0]),  # the deeper list first
    _nest(lambda x: (x, [1.0])),     # lists of other lengths
], ids=["numbers-first", "list-first", "lengths"])
@pytest.mark.parametrize("read", [bt.array, bt.build_array])
def test_deep_ragged_data_is_ragged_not_beyond_memory(read, data):
    with pytest.raises(ValueError, match="^All sub-arrays must have the same shape$"):
        read(data)
