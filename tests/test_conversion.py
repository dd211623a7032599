"""Conversion to Python values: tolist, item, astype and fill."""
import math

import numpy as np
import pytest

import brontel as bt


def test_tolist():
    assert type(bt.array(2.5).tolist()) is float
    assert bt.array(1j).tolist() == 1j and type(bt.array(0j).tolist()) is complex
    assert bt.array([1 + 0j, 2]).tolist() == [1 + 0j, 2 + 0j]
    assert all(type(v) is complex for v in bt.array([1j, 2]).tolist())
    assert bt.array([[1, 2, 3], [4, 5, 6]]).T.tolist() == [[1, 4], [2, 5], [3, 6]]
    assert bt.zeros(0).tolist() == []
    assert bt.zeros((2, 0)).tolist() == [[], []]
    assert bt.zeros((0, 3)).tolist() == []
    x = np.arange(24.0).reshape(2, 3, 4)
    assert bt.array(x).tolist() == x.tolist()


@pytest.mark.parametrize("data", [6.821320051701325e-38, [1.5], [[2.0]], [1.0, 2.0], 1 + 2j, []])
@pytest.mark.parametrize("convert, name", [(float, "float"), (int, "int"), (complex, "complex")])
def test_number_conversions_refuse_arrays_naming_item(data, convert, name):
    """Every shape, 0-d included: without a refusal the interpreter would parse the array's bytes
    as text (the first value here is the bytes of "12345678")."""
    a = bt.array(data)
    with pytest.raises(TypeError, match=rf"^{name}\(\) of an ndarray is not supported: use a.item\(\) to get a Python number$"):
        convert(a)


def test_other_number_protocols_stay_as_they_were():
    import operator
    a = bt.array(3.0)
    with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
        operator.index(a)
    with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
        range(a)
    for f in (math.floor, math.ceil, math.trunc, math.sqrt):
        with pytest.raises(TypeError):
            f(a)
    with pytest.raises(TypeError, match=r"use a.item\(\)"):
        math.sqrt(a)
    assert a.item() == 3.0 and float(a.item()) == 3.0 and int(bt.array(2.7).item()) == 2
    # Arrays as data are still read by their values.
    assert bt.array([bt.array(1.5), bt.array(2.0)]).tolist() == [1.5, 2.0]
    assert bt.full(2, 3.0).tolist() == [3.0, 3.0]


def test_tolist_of_very_many_axes_is_guarded():
    many = bt.zeros((1,) * 50000)
    assert many.ndim == 50000
    with pytest.raises(RecursionError):
        many.tolist()


@pytest.mark.parametrize(
    "shape, args, expected",
    [
        ((1, 1), (), 0.0),
        ((), (), 0.0),
        ((), (5, 7), 0.0),
        ((5,), (-1,), 4.0),
        ((3, 4), (1,), 4.0),
        ((3, 4), (-1, -1), 11.0),
        ((3, 4), (0, 1, 7), 1.0),
        ((3, 4), (True,), 4.0),
    ],
)
def test_item(shape, args, expected):
    a = bt.array(np.arange(float(np.prod(shape))).reshape(shape))
    assert a.item(*args) == expected


def test_item_errors():
    msg = "^item requires exactly one element array when no indices given$"
    for shape in [(0,), (2,), (2, 3)]:
        with pytest.raises(ValueError, match=msg):
            bt.zeros(shape).item()
    a = bt.zeros(5)
    for idx in (5, -6, 2**62, -(2**62), -(2**63)):
        with pytest.raises(IndexError, match="^Index out of bounds$"):
            a.item(idx)
    with pytest.raises(TypeError, match="integer"):
        a.item(1.0)
    with pytest.raises(OverflowError):
        a.item(2**70)
    with pytest.raises(TypeError, match="unexpected keyword argument"):
        a.item(i=1)
    # An axis not indexed stays at 0, which an empty axis does not have.
    for shape, args in [((2, 0), (1,)), ((0, 3), (0,))]:
        with pytest.raises(IndexError, match="^Index out of bounds$"):
            bt.zeros(shape).item(*args)


def test_item_complex():
    c = bt.array([[1, 2j], [3, 4]])
    assert c.item(0, 1) == 2j and type(c.item(1, 1)) is complex
    assert c.T.item(1, 0) == 2j


@pytest.mark.parametrize("name", ["int", "INT64", "i", "i8", "intp", "Int16", "int32"])
def test_astype_integer_group(name):
    src = bt.array([[-2.7, 2.7], [math.nan, math.inf], [-0.5, 2.0**60 + 0.5]])
    r = src.astype(name).tolist()
    assert r[0] == [-2.0, 2.0] and math.isnan(r[1][0]) and r[1][1] == math.inf
    assert math.copysign(1, r[2][0]) == -1.0 and r[2][1] == 2.0**60
    t = bt.array([[1.5, 2.5, 3.5], [4.5, 5.5, 6.5]]).T.astype("int")
    assert t.tolist() == [[1, 4], [2, 5], [3, 6]] and memoryview(t).strides == (16, 8)
    assert not bt.array([1.5j]).astype(name).is_complex


# Every name NumPy reads as a signed integer type truncates, as its synonym in the table does ("i4"
# as "int32", "q" as "int64"); its unsigned codes keep the values, as "uint8" does.
@pytest.mark.parametrize("name", ["i4", "<i8", ">i2", "=i1", "|i8", "int_", "intc", "long", "longlong", "short",
                                  "byte", "q", "h", "b", "l", "p", "<q", ">h", "=b", "|l"])
def test_astype_numpy_signed_names_truncate(name):
    assert np.dtype(name).kind == "i"
    v = [-2.7, 2.5, 1e3 + 0.5]
    assert bt.array(v).astype(name).tolist() == np.array(v).astype(np.int64).astype(float).tolist()


@pytest.mark.parametrize("name", ["B", "H", "L", "Q", "P", "<B", "u1", "<u8", "uint", "ubyte", "ulong", "d", "f", "<f8"])
def test_astype_numpy_unsigned_and_real_names_keep_the_values(name):
    assert np.dtype(name).kind in "uf"
    r = bt.array([2.5, -1.5 + 1j]).astype(name)
    assert r.tolist() == [2.5, -1.5] and not r.is_complex


# Likewise every name NumPy reads as a complex type keeps both parts ("<c16" dropped them).
@pytest.mark.parametrize("name", ["D", "F", "G", "<c16", ">c8", "=D", "|F", "c32", "csingle", "clongdouble"])
def test_astype_numpy_complex_names(name):
    assert np.dtype(name).kind == "c"
    assert bt.array([2.5, -1.5 + 1j]).astype(name).tolist() == [2.5 + 0j, -1.5 + 1j]
    assert bt.array([2.5]).astype(name).tolist() == [2.5 + 0j]


def test_astype_complex_and_other_groups():
    r = bt.array([1.0, 2.0])
    c = r.astype("complex")
    assert c.is_complex and c.tolist() == [1 + 0j, 2 + 0j]
    z = bt.array([1 + 2j])
    assert z.astype("complex64").tolist() == [1 + 2j]
    assert z.astype("C16").is_complex
    for name in ["float32", "bool", "uint8", "", " int", "int ", "float64", "İ", "ｉｎｔ"]:
        out = z.astype(name)
        assert not out.is_complex and out.tolist() == [1.0]
    t = bt.array([[1, 2], [3, 4]]).T
    assert memoryview(t.astype("float")).strides == (8, 16)
    assert memoryview(t.astype("complex").real).strides == (8, 16)
    with pytest.raises(TypeError) as e:
        r.astype(5)
    assert e.value.__notes__ == ["while processing 'dtype'"]


def test_fill():
    a = bt.zeros((2, 3))
    assert a.fill(2) is None and a.tolist() == [[2.0] * 3] * 2
    t = bt.array([[1, 2, 3], [4, 5, 6]]).T
    t.fill(True)
    assert t.tolist() == [[1.0, 1.0]] * 3
    for bad in (1j, "x", None):
        with pytest.raises(TypeError) as e:
            a.fill(bad)
        assert e.value.__notes__ == ["while processing 'value'"]
    assert a.tolist() == [[2.0] * 3] * 2
    e = bt.zeros(0)
    e.fill(3)
    assert e.tolist() == []


# Every element becomes the value, in a complex array too: its imaginary parts become zeros and
# it stays complex, as NumPy's does ([1j] filled with 3.0 was [3+1j]).
@pytest.mark.parametrize("value", [3.0, -0.0, math.nan])
@pytest.mark.parametrize("z", [[1j], [1 + 1j, 2 - 2j], [[1j, 2, 3 + 4j], [-1j, 5j, 6]], np.zeros((2, 0), complex), [[1j], [2j]]])
@pytest.mark.parametrize("transpose", [False, True])
def test_fill_of_complex_arrays(z, value, transpose):
    n = np.array(z, dtype=complex)
    c = bt.array(n)
    if transpose:
        c, n = c.T, n.T
    c.fill(value)
    n.fill(value)
    assert c.is_complex and c.shape == n.shape
    got = np.array(c.tolist(), dtype=complex).reshape(n.shape)
    for g, w in ((got.real, n.real), (got.imag, n.imag)):
        assert np.array_equal(g, w, equal_nan=True) and np.array_equal(np.signbit(g), np.signbit(w))


@pytest.mark.parametrize("value", [2.5, -0.0, math.nan])
def test_fill_of_large_blocks(value):
    # Large blocks take a different store path; every element, the odd last one included.
    n = (16 << 20) // 8 + 3
    for a in (bt.full(n, 7.0), bt.full((3, n // 3), 7.0).T):
        a.fill(value)
        v = np.asarray(memoryview(a))
        assert v.size == a.size and np.array_equal(v, np.full(v.shape, value), equal_nan=True)
        assert np.all(np.signbit(v) == np.signbit(value))
    f = np.asarray(memoryview(bt.full(n, value)))
    assert np.array_equal(f, np.full(n, value), equal_nan=True) and np.all(np.signbit(f) == np.signbit(value))
