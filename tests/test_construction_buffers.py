"""Construction from NumPy arrays, memoryviews and array.array: read from the buffer, with the
same result as reading the object's tolist result."""
import array
import math
import warnings

import numpy as np
import pytest

import brontel as bt


def record(a):
    """Everything a construction decides: shape, real or complex, and the bits of each part."""
    parts = [bytes(memoryview(a.real.copy() if a.is_complex else a))]
    if a.is_complex:
        parts.append(bytes(memoryview(a.imag.copy())))
    return a.shape, a.is_complex, parts


def full_shape(rec, x, keeps_complex=False):
    """The record with x's own shape where x is an empty buffer: its tolist result loses the axes
    after the zero-length one, the array keeps them; `array` keeps an empty complex one complex
    too (its tolist result holds no complex number), as NumPy's `array` does."""
    try:
        shape = tuple(memoryview(x).shape)
    except TypeError:
        return rec
    if math.prod(shape) != 0:
        return rec
    if keeps_complex and np.iscomplexobj(x):
        return (shape, True, [b"", b""])
    return (shape,) + rec[1:]


def same_as_tolist(x):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            listed = x.tolist()
    except NotImplementedError:  # the readers' own errors
        with pytest.raises(TypeError, match="^Unsupported data type$"):
            bt.array(x)
        with pytest.raises(TypeError, match="^non-numeric element$"):
            bt.build_array(x)
        return
    for fn in (bt.array, bt.ndarray):
        try:
            want = record(fn(listed))
        except Exception as e:  # noqa: BLE001 - the error itself must agree
            with pytest.raises(type(e), match="^" + str(e) + "$"):
                fn(x)
            continue
        assert record(fn(x)) == full_shape(want, x, keeps_complex=True), fn
    try:
        b, code = bt.build_array(listed)
    except Exception as e:  # noqa: BLE001
        with pytest.raises(type(e), match="^" + str(e) + "$"):
            bt.build_array(x)
    else:
        got, got_code = bt.build_array(x)
        assert (record(got), got_code) == (full_shape(record(b), x), code)


def values(dtype):
    """Values that test each format's edges: extremes, signed zeros, NaN payloads, ints past 2**53."""
    dt = np.dtype(dtype)
    if dt.kind == "b":
        return np.array([True, False, True, True, False, False])
    if dt.kind in "iu":
        info = np.iinfo(dt)
        v = [info.min, info.max, 0, 1, info.max - 1, info.min + 1]
        if dt.itemsize == 8:
            v[2:4] = [info.max // 2**10 * 2**10 + 2**9, (2**53 + 1) if dt.kind == "u" else -(2**53 + 1)]
        return np.array(v, dtype=dt)
    bits = {2: [0x7C01, 0xFE00, 0x8000, 0x0001, 0x7BFF, 0x3C00],
            4: [0x7F800001, 0xFFC00000, 0x80000000, 0x00000001, 0x7F7FFFFF, 0x3F800000],
            8: [0x7FF0000000000001, 0xFFF8000000000000, 0x8000000000000000, 1, 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000]}
    if dt.kind == "f":
        return np.array(bits[dt.itemsize], dtype=f"u{dt.itemsize}").view(dt)
    part = np.array(bits[dt.itemsize // 2], dtype=f"u{dt.itemsize // 2}").view(f"f{dt.itemsize // 2}")
    return np.stack([part, np.roll(part, 1)], -1).reshape(-1).view(dt)


DTYPES = ["f8", "f4", "f2", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "?", "c8", "c16"]
LAYOUTS = {
    "C": lambda v: v.reshape(2, 3),
    "F": lambda v: np.asfortranarray(v.reshape(2, 3)),
    "reversed": lambda v: v.reshape(2, 3)[::-1, ::-1],
    "step": lambda v: np.concatenate([v, v])[::2],
    "transposed": lambda v: v.reshape(3, 2).T,
    "0-d": lambda v: np.array(v[1]),
    "length-1 axes": lambda v: v.reshape(1, 6, 1),
    "empty": lambda v: v[:0].reshape(0, 3),
    "empty inner": lambda v: v[:0].reshape(2, 0, 3),
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", DTYPES)
def test_numpy_arrays_read_as_their_tolist(dtype, layout):
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = LAYOUTS[layout](values(dtype))
    same_as_tolist(x)


@pytest.mark.parametrize(
    "x",
    [
        memoryview(np.arange(6.0).reshape(2, 3))[::-1],
        memoryview(np.arange(-3, 3, dtype="i2").reshape(3, 2)),
        memoryview(b"\x00\x01\xff"),
        memoryview(np.array([True, False])),
        memoryview(np.float32([1.5, -0.0])),
        memoryview(np.array(2.5)),
        array.array("d", [1.5, -0.0, math.inf]),
        array.array("b", [-128, 127]),
        array.array("Q", [2**64 - 1, 2**53 + 1]),
        array.array("q", [-(2**63), 2**63 - 1]),
        array.array("f", [0.1, -2.0]),
        array.array("I", []),
    ],
)
def test_memoryviews_and_std_arrays_read_as_their_tolist(x):
    same_as_tolist(x)


class SubArray(np.ndarray):
    def tolist(self):
        return [7.0]


class ListedArray:  # a Python class that borrows the array module's names
    __module__ = "array"

    def __init__(self, data):
        self.view = memoryview(array.array("d", data))

    def __buffer__(self, flags):
        return self.view

    def tolist(self):
        return [9.0]


ListedArray.__name__ = ListedArray.__qualname__ = "array"


@pytest.mark.parametrize(
    "x, want",
    [
        (np.arange(3.0).view(SubArray), [7.0]),  # subclasses keep their own tolist
        (ListedArray([1.0, 2.0]), [9.0]),
        (np.ma.masked_array([1.0, 2.0], mask=[0, 1]), [1.0, math.nan]),
    ],
)
def test_other_objects_keep_the_tolist_road(x, want):
    if isinstance(x, np.ma.MaskedArray):
        with pytest.raises(TypeError):  # a masked element lists as None
            bt.array(x)
        return
    assert bt.array(x).tolist() == want


@pytest.mark.parametrize(
    "x",
    [
        np.array([1.0, 2.0], dtype=">f8"),  # big-endian
        np.array([1, 2], dtype="datetime64[s]"),
        np.array([(1, 2.0)], dtype="i4,f8"),  # structured
        np.array([1.0, None], dtype=object),
        memoryview(np.float16([1.5])),  # memoryview's tolist does not take half or complex formats
        memoryview(np.array([1j])),
    ],
)
def test_other_formats_keep_the_tolist_road(x):
    same_as_tolist(x)


def test_complex_zero_d_array_keeps_its_imaginary_part():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        a = bt.array(np.array(1 + 2j))
    assert a.is_complex and a.tolist() == 1 + 2j


def test_nested_arrays_and_released_views():
    a = bt.array([np.array([1, 2], "i1"), np.array([3.5, 4], "f4")])
    assert a.tolist() == [[1.0, 2.0], [3.5, 4.0]]
    assert bt.build_array([np.array([True]), [2]])[1] == 1
    with pytest.raises(ValueError, match="same shape"):
        bt.array([np.zeros(2), np.zeros(3)])
    m = memoryview(array.array("d", [1.0]))
    m.release()
    with pytest.raises(TypeError, match="^Unsupported data type$"):
        bt.array(m)
    assert bt.array(np.zeros((2, 0)).astype(complex)).tolist() == [[], []]


@pytest.mark.parametrize("start", [0, 1, 3])
def test_a_large_numpy_array_is_copied_whole(start):
    """A NumPy array beyond the caches' size, starting anywhere (the copy then writes past the
    caches), reads back with every bit, the ends included."""
    x = np.random.default_rng(start).standard_normal((1 << 22) + 21)[start:]
    x[:3] = [-0.0, np.nan, np.inf]
    x[-1] = 5e-324
    assert np.asarray(bt.array(x)).tobytes() == x.tobytes()
