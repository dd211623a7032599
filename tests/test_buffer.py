"""Buffer export and the array-interface description."""
import ctypes
import gc
import math
import struct
import sys

import numpy as np
import pytest

import brontel as bt


def test_memoryview_of_a_row_major_array():
    a = bt.array([[1, 2, 3], [4, 5, 6]])
    m = memoryview(a)
    assert (m.format, m.itemsize, m.shape, m.strides, m.readonly, m.nbytes) == ("d", 8, (2, 3), (24, 8), True, 48)
    assert m.tolist() == a.tolist()
    with pytest.raises(TypeError):
        m[0, 0] = 5.0
    m.release()


@pytest.mark.parametrize(
    "make",
    [
        lambda: bt.array([[1, 2, 3], [4, 5, 6]]),
        lambda: bt.array([[1, 2, 3], [4, 5, 6]]).T,
        lambda: bt.array(np.arange(24.0).reshape(2, 3, 4)).T,
        lambda: bt.array(7.5),
        lambda: bt.zeros((3, 0)),
        lambda: bt.array([[1j, 2], [3, 4]]),
    ],
)
def test_numpy_round_trip(make):
    a = make()
    n = np.asarray(memoryview(a))
    assert n.shape == a.shape and n.tolist() == a.real.tolist()
    assert np.array_equal(np.asarray(a), n)


PyBUF_SIMPLE, PyBUF_WRITABLE, PyBUF_FORMAT, PyBUF_ND, PyBUF_STRIDES = 0, 1, 4, 8, 0x18
PyBUF_C_CONTIGUOUS, PyBUF_F_CONTIGUOUS, PyBUF_ANY_CONTIGUOUS = 0x38, 0x58, 0x98


class PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p), ("obj", ctypes.py_object), ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
        ("strides", ctypes.POINTER(ctypes.c_ssize_t)), ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


get_buffer = ctypes.pythonapi.PyObject_GetBuffer
get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
release_buffer = ctypes.pythonapi.PyBuffer_Release
release_buffer.argtypes = [ctypes.POINTER(PyBuffer)]
release_buffer.restype = None


def request(a, flags):
    """Exports `a` with the given request flags; returns what the view held, then releases it."""
    view = PyBuffer()
    get_buffer(a, ctypes.byref(view), flags)
    try:
        shape = [view.shape[k] for k in range(view.ndim)] if view.shape else None
        strides = [view.strides[k] for k in range(view.ndim)] if view.strides else None
        return {"len": view.len, "format": view.format, "shape": shape, "strides": strides, "ro": view.readonly,
                "ndim": view.ndim}
    finally:
        release_buffer(ctypes.byref(view))


def test_request_flags_select_the_fields():
    a = bt.array([[1, 2, 3], [4, 5, 6]])
    assert request(a, PyBUF_SIMPLE) == {"len": 48, "format": None, "shape": None, "strides": None, "ro": 1,
                                        "ndim": 1}
    assert request(a, PyBUF_FORMAT)["format"] == b"d"
    assert request(a, PyBUF_ND)["shape"] == [2, 3] and request(a, PyBUF_ND)["strides"] is None
    assert request(a, PyBUF_STRIDES)["strides"] == [24, 8]


@pytest.mark.parametrize("shape", [(), (3,), (2, 3), (2, 1, 2)])
def test_a_request_without_a_shape_is_one_run_of_bytes(shape):
    # memoryview reads a shapeless export through its shape when it claims several axes.
    a = bt.reshape(bt.arange(0, max(1, int(np.prod(shape)))), shape)
    for flags in (PyBUF_SIMPLE, PyBUF_FORMAT):
        got = request(a, flags)
        assert (got["ndim"], got["shape"], got["strides"], got["len"]) == (1, None, None, 8 * a.size)
    if hasattr(memoryview, "_from_flags"):
        assert bytes(memoryview._from_flags(a, PyBUF_SIMPLE)) == np.asarray(a.tolist(), float).tobytes()
        assert memoryview._from_flags(a, PyBUF_FORMAT).tolist() == np.ravel(a.tolist()).tolist()


@pytest.mark.parametrize("flags", [PyBUF_WRITABLE, PyBUF_WRITABLE | PyBUF_STRIDES | PyBUF_FORMAT])
def test_writable_request_refused(flags):
    with pytest.raises(BufferError, match="^Object is not writable$"):
        request(bt.array([1.0, 2.0]), flags)


def test_transposed_array_export_rules():
    t = bt.array([[1, 2], [3, 4], [5, 6]]).T  # a column-major 2-by-3 array
    assert memoryview(t).strides == (8, 16)
    assert request(t, PyBUF_STRIDES)["strides"] == [8, 16]
    assert request(t, PyBUF_F_CONTIGUOUS)["strides"] == [8, 16]
    assert request(t, PyBUF_ANY_CONTIGUOUS)["strides"] == [8, 16]
    for flags in (PyBUF_SIMPLE, PyBUF_ND, PyBUF_C_CONTIGUOUS):
        with pytest.raises(BufferError, match="^underlying buffer is not C-contiguous$"):
            request(t, flags)
    row = bt.array([[1, 2, 3], [4, 5, 6]])
    with pytest.raises(BufferError, match="^underlying buffer is not Fortran contiguous$"):
        request(row, PyBUF_F_CONTIGUOUS)
    assert request(row, PyBUF_ANY_CONTIGUOUS)["strides"] == [24, 8]
    cube = bt.array(np.arange(24.0).reshape(2, 3, 4))
    cube_t = bt.ndarray.T.__get__(cube)
    assert request(cube_t, PyBUF_STRIDES)["strides"] == [8, 32, 96]


def test_refusals_leave_no_export_behind():
    t = bt.array([[1, 2], [3, 4], [5, 6]]).T
    for _ in range(5):
        with pytest.raises(BufferError):
            request(t, PyBUF_C_CONTIGUOUS)
    n = sys.getrefcount(t)
    request(t, PyBUF_STRIDES)
    assert sys.getrefcount(t) == n


def test_empty_and_zero_d_exports():
    m = memoryview(bt.zeros((3, 0)))
    assert m.nbytes == 0 and m.shape == (3, 0)
    s = memoryview(bt.array(2.0))
    assert s.ndim == 0 and s.nbytes == 8 and s.tolist() == 2.0


def test_writes_show_through_a_live_view():
    a = bt.array([1.0, 2.0])
    m = memoryview(a)
    a.fill(4.0)
    assert m.tolist() == [4.0, 4.0]
    del a
    gc.collect()
    assert m.tolist() == [4.0, 4.0]  # the view keeps the array alive
    m.release()


def test_many_exports_release_cleanly():
    a = bt.array(np.arange(6.0).reshape(2, 3))
    views = [memoryview(a) for _ in range(100)]
    for v in views:
        v.release()
    assert np.asarray(memoryview(a)).sum() == 15


def test_array_interface():
    a = bt.array([[1, 2], [3, 4]])
    d = a.__array_interface__
    assert list(d) == ["shape", "typestr", "data", "version"]
    assert d["shape"] == (2, 2) and d["typestr"] == "<f8" and d["version"] == 3
    assert d["data"] == struct.pack("<4d", 1, 2, 3, 4)
    assert a.T.__array_interface__["data"] == struct.pack("<4d", 1, 3, 2, 4)
    assert a.__array_interface__ is not d
    c = bt.array([1 + 5j])
    assert c.__array_interface__["data"] == struct.pack("<d", 1.0)
    s = bt.array(2.0).__array_interface__
    assert s["shape"] == () and s["data"] == struct.pack("<d", 2.0)
    assert bt.zeros((2, 0)).__array_interface__["data"] == b""


def encoded(values, typestr):
    return bt.array_interface(bt.array(values), typestr)["data"]


@pytest.mark.parametrize(
    "typestr, values, expected",
    [
        ("<i4", [1.0], b"\x01\x00\x00\x00"),
        (">i4", [1.0], b"\x00\x00\x00\x01"),
        ("|u1", [-5.0, 300.0, math.nan, 7.9], bytes([0, 255, 0, 7])),
        ("<i2", [40000.0, -2.7, -40000.0, math.nan], struct.pack("<4h", 32767, -2, -32768, 0)),
        ("|b1", [0.0, -0.0, math.nan, 0.5], bytes([0, 0, 1, 1])),
        ("<f4", [0.1, 1e300, -1e300], struct.pack("<3f", 0.1, math.inf, -math.inf)),
        (">f8", [1.5], struct.pack(">d", 1.5)),
        ("=f8", [1.5], struct.pack("<d", 1.5)),
        ("<i8", [1e19, -1e19, 2.0**62], struct.pack("<3q", 2**63 - 1, -(2**63), 2**62)),
        ("<u8", [1e20, -1.0, 2.0**63], struct.pack("<3Q", 2**64 - 1, 0, 2**63)),
        (">u2", [258.0], b"\x01\x02"),
        ("<f+8", [2.0], struct.pack("<d", 2.0)),
        ("<f08", [2.0], struct.pack("<d", 2.0)),
    ],
)
def test_typestr_encoding(typestr, values, expected):
    assert encoded(values, typestr) == expected


def test_single_precision_rounding_matches_numpy():
    vals = [0.1, 3.4028235677973366e38, 3.4028235677973362e38, 3.402823669209385e38, -3.5e38, 1e-46, 5e-324]
    with np.errstate(over="ignore"):
        expected = np.array(vals).astype("<f4").tobytes()
    assert encoded(vals, "<f4") == expected


def test_interface_follows_logical_order_and_keeps_typestr():
    t = bt.array([[1, 2], [3, 4]]).T
    d = bt.array_interface(t, ">i2")
    assert d["typestr"] == ">i2" and d["data"] == struct.pack(">4h", 1, 3, 2, 4)


@pytest.mark.parametrize("typestr", ["<f2", "<c16", "<i3", "<i16", "|b2", "<z8", "<F8", "é+8"])
def test_unsupported_typestr(typestr):
    with pytest.raises(ValueError, match="^unsupported array interface typestr$"):
        bt.array_interface(bt.array([1.0]), typestr)
    bt.array_interface(bt.zeros(0), typestr)  # nothing to encode: accepted


@pytest.mark.parametrize("typestr", ["<", "", "<f", "<f8x", "<f-8", "<f+", "<f 8", "<é8", "<f99999999999999999999"])
def test_invalid_typestr(typestr):
    for arr in (bt.array([1.0]), bt.zeros(0)):
        with pytest.raises(ValueError, match="^invalid array interface typestr$"):
            bt.array_interface(arr, typestr)


def test_array_interface_argument_errors():
    with pytest.raises(TypeError) as e:
        bt.array_interface(bt.array([1.0]), 8)
    assert e.value.__notes__ == ["while processing 'typestr'"]


def test_empty_array_with_huge_axes_exports_valid_strides_or_refuses():
    # Beside a zero-length axis, lengths may multiply to element strides whose byte values do not fit.
    z = bt.zeros((0, 2**58, 3))
    assert memoryview(z).strides == (2**58 * 3 * 8, 24, 8)
    for a in (bt.zeros((0, 2**60, 4)), bt.zeros((3, 0, 2**61)).T):
        with pytest.raises(BufferError, match="^array is too large to be exported$"):
            memoryview(a)
        a.fill(0.0)  # no borrow left behind


# ---- raw bytes and typestr decoding --------------------------------------------------------


def test_bytes_to_floats():
    raw = struct.pack("<2d", 1.5, float("-inf")) + b"\x01\x02\x03\x04"
    assert bt.bytes_to_floats(struct.pack("<d", 1.5)).tolist() == [1.5]
    assert bt.bytes_to_floats(raw).tolist() == [1.5, -math.inf]
    assert bt.bytes_to_floats(raw, 1).tolist() == [1.5]
    assert bt.bytes_to_floats(raw, count=-5).tolist() == [1.5, -math.inf]
    assert bt.bytes_to_floats(raw, 100).tolist() == [1.5, -math.inf]
    assert bt.bytes_to_floats(b"").shape == (0,)
    nan = struct.pack("<Q", 0x7FF8_0000_DEAD_BEEF)  # the payload is kept
    assert memoryview(bt.bytes_to_floats(nan)).tobytes() == nan

    class B(bytes):
        pass

    assert bt.bytes_to_floats(B(raw), 2).tolist() == [1.5, -math.inf]
    big = np.random.default_rng(1).standard_normal(1000)
    assert np.array_equal(np.asarray(bt.bytes_to_floats(big.tobytes())), big)


@pytest.mark.parametrize("arg", [bytearray(8), memoryview(b"12345678"), "12345678"])
def test_bytes_argument_must_be_bytes(arg):
    for call in (lambda: bt.bytes_to_floats(arg), lambda: bt.from_buffer_typed(arg, "<f8", [1])):
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == f"'{type(arg).__name__}' object is not an instance of 'bytes'"
        assert e.value.__notes__ == ["while processing 'bytes'"]
    with pytest.raises(TypeError) as e:
        bt.bytes_to_floats(b"", None)
    assert e.value.__notes__ == ["while processing 'count'"]


F4 = struct.pack("<f", 0.1)
D = struct.pack("<d", 2.75)


@pytest.mark.parametrize(
    "typestr, raw, shape, expected",
    [
        ("<i2", b"\x01\x00\xff\xff", [2], [1.0, -1.0]),
        (">i2", b"\x00\x01\xff\xff", [2], [1.0, -1.0]),
        ("|u1", b"\x00\x7f\xff", [3], [0.0, 127.0, 255.0]),
        ("|b1", b"\x00\x02\xff", [3], [0.0, 1.0, 1.0]),
        ("=f4", F4, [1], [float(np.float32(0.1))]),
        ("<f4", F4, [1], [float(np.float32(0.1))]),
        ("xf4", F4, [1], [float(np.float32(0.1))]),
        (">f4", F4[::-1], [1], [float(np.float32(0.1))]),
        ("<f+8", D, [1], [2.75]),
        ("<f08", D, [1], [2.75]),
        ("<f8", D + b"extra", [], 2.75),
        ("<f8", bytes(range(48)), [2, 3], np.frombuffer(bytes(range(48)), "<f8").reshape(2, 3).tolist()),
        ("<c16", b"", [0], []),
        ("<i3", b"", [2, 0], [[], []]),
        ("<i8", struct.pack("<q", -(2**63)), [1], [-(2.0**63)]),
        ("<u8", struct.pack("<Q", 2**64 - 1), [1], [2.0**64]),
        (">u4", struct.pack(">I", 4000000000), [1], [4e9]),
        ("<i1", b"\x80\x7f", [2], [-128.0, 127.0]),
    ],
)
def test_from_buffer_typed_table(typestr, raw, shape, expected):
    got = bt.from_buffer_typed(raw, typestr, shape)
    assert got.shape == tuple(shape) and got.tolist() == expected and got.dtype == "float64"


@pytest.mark.parametrize("typestr", ["<i4", ">i4", "<u2", ">f8", "<f4", "|b1", ">i8", "<u8"])
def test_from_buffer_typed_matches_numpy(typestr):
    raw = np.random.default_rng(3).integers(0, 256, 4096, dtype=np.uint8).tobytes()
    n = 4096 // int(typestr[2:])
    with np.errstate(invalid="ignore"):
        ref = np.frombuffer(raw, typestr if typestr[1] != "b" else "u1").astype(float)
    if typestr[1] == "b":
        ref = (ref != 0).astype(float)
    got = np.asarray(bt.from_buffer_typed(raw, typestr, [n]))
    assert np.array_equal(got, ref, equal_nan=True)


@pytest.mark.parametrize(
    "typestr, raw, shape, text",
    [
        ("<f8", bytes(47), [2, 3], "buffer smaller than shape requires"),
        ("<f8", bytes(8), [2**61, 2**2], "buffer smaller than shape requires"),
        ("<c16", bytes(16), [1], "unsupported array interface typestr"),
        ("<i3", bytes(3), [1], "unsupported array interface typestr"),
        ("<f2", bytes(2), [1], "unsupported array interface typestr"),
        ("|b2", bytes(2), [1], "unsupported array interface typestr"),
        ("<i16", bytes(16), [1], "unsupported array interface typestr"),
        ("<f", bytes(8), [1], "invalid array interface typestr"),
        ("f8", bytes(8), [1], "invalid array interface typestr"),
        ("<f-8", bytes(8), [1], "invalid array interface typestr"),
        ("<f+", bytes(8), [1], "invalid array interface typestr"),
        ("<f0", bytes(8), [0], "invalid array interface typestr"),
        ("<f8 ", bytes(8), [1], "invalid array interface typestr"),
        ("<é8", bytes(8), [1], "invalid array interface typestr"),
        ("<f18446744073709551616", bytes(8), [1], "invalid array interface typestr"),
        ("<f8", bytes(8), [2**32, 2**32, 0, 2**32], "ShapeError/Overflow: arithmetic overflow"),
        ("<f8", bytes(8), [2**32, 2**32], "ShapeError/Overflow: arithmetic overflow"),
        ("<f8", bytes(8), [2**63, 0], "ShapeError/Overflow: arithmetic overflow"),
    ],
)
def test_from_buffer_typed_errors(typestr, raw, shape, text):
    with pytest.raises(ValueError) as e:
        bt.from_buffer_typed(raw, typestr, shape)
    assert str(e.value) == text


def test_array_interface_size_zero_stays_unsupported():
    with pytest.raises(ValueError, match="^unsupported array interface typestr$"):
        bt.array_interface(bt.array([1.0]), "<f0")
    assert bt.array_interface(bt.zeros(0), "<f0")["data"] == b""


def test_typestr_round_trip_through_array_interface():
    vals = [-3.7, 0.0, 1.5, 250.9, -1e30, 1e30, float("nan")]
    for ts, expect in [("<i2", [-3, 0, 1, 250, -32768, 32767, 0]), (">u1", [0, 0, 1, 250, 0, 255, 0])]:
        d = bt.array_interface(bt.array(vals), ts)
        assert bt.from_buffer_typed(d["data"], ts, list(d["shape"])).tolist() == expect
    d = bt.array_interface(bt.array(vals[:-1]), ">f8")
    assert bt.from_buffer_typed(d["data"], ">f8", [6]).tolist() == vals[:-1]


# ---- integer lists and range gather --------------------------------------------------------


def test_isum_and_imax():
    assert bt.isum([]) == 0 and bt.isum([1, 2, 3]) == 6 and bt.isum((4, -9)) == -5
    assert bt.isum([2**63 - 1, 1]) == -(2**63)
    assert bt.imax([-5, -2, -9]) == -2 and bt.imax(range(7)) == 6
    with pytest.raises(ValueError, match=r"^max\(\) arg is an empty sequence$"):
        bt.imax([])
    for f in (bt.isum, bt.imax):
        for bad, exc in [("123", TypeError), ([1, 2**63], OverflowError), ([1.5], TypeError)]:
            with pytest.raises(exc) as e:
                f(bad)
            assert e.value.__notes__ == ["while processing 'values'"]


A34 = np.arange(12.0).reshape(3, 4)
A23 = np.arange(6.0).reshape(2, 3)


@pytest.mark.parametrize(
    "src, ranges, expected",
    [
        (A34, [(0, 3, 2), (1, 4, 2)], [[1.0, 3.0], [9.0, 11.0]]),
        (A23, [(0, 2, 0), (0, 3, -4)], A23.tolist()),
        (A23, [(1, 1, 1), (0, 3, 1)], np.zeros((0, 3)).tolist()),
        (np.array([[1.0], [2.0]]), [(0, 1, 1), (0, 2, 1)], [[1.0]]),
        (A34.T, [(0, 4, 3), (0, 3, 1)], [[0.0, 4, 8], [3, 7, 11]]),
        (np.array(7.5), [], 7.5),
        (np.arange(24.0).reshape(2, 3, 4), [(1, 2, 1), (0, 3, 2), (1, 4, 2)], [[[13.0, 15], [21, 23]]]),
    ],
)
def test_tuple_getitem(src, ranges, expected):
    assert bt.tuple_getitem(bt.array(src), ranges).tolist() == expected


# Each range stays within its own axis, as NumPy's slices do: a stop beyond the axis ends at its
# length (never reading on into the next row), a start beyond it gives an empty range.
@pytest.mark.parametrize("ranges", [
    [(0, 1, 1), (0, 6, 1)], [(0, 2, 1), (0, 5, 1)], [(0, 2**62, 1), (0, 2**62, 1)], [(1, 0, 1), (0, 2**62, 1)],
    [(2**62, 2**62 + 1, 1), (0, 4, 1)], [(0, 2, 1), (3, 2**63 - 1, 2**62)], [(1, 9, 3), (1, 5, 2)],
])
def test_tuple_getitem_stays_within_each_axis(ranges):
    x = np.arange(8.0).reshape(2, 4)
    got = bt.tuple_getitem(bt.array(x), ranges)
    want = x[tuple(slice(s, e, k) for s, e, k in ranges)]
    assert got.shape == want.shape and got.tolist() == want.tolist()


# Arrays stored in every axis order give what their row-major copy gives: ranges inside their axes,
# one element with a huge step, and ranges that run past an axis.
@pytest.mark.parametrize("ranges", [
    [(0, 3, 1), (1, 4, 2), (0, 5, 1)], [(2, 3, 1), (0, 4, 3), (4, 0, 1)], [(1, 3, 1), (3, 4, 2**62), (0, 5, 2)],
    [(0, 2, 1), (0, 4, 1), (3, 9, 1)], [(0, 1, 1), (5, 7, 1), (0, 5, 1)],
])
def test_tuple_getitem_every_storage_order(ranges):
    import itertools

    x = np.arange(60.0).reshape(3, 4, 5)
    expected = bt.tuple_getitem(bt.array(x), ranges).tolist()
    for order in itertools.permutations(range(3)):
        stored = bt.transpose_axes(bt.array(np.ascontiguousarray(x.transpose(order))), [int(i) for i in np.argsort(order)])
        got = bt.tuple_getitem(stored, ranges)
        assert got.tolist() == expected


def test_tuple_getitem_complex_reads_real_parts():
    assert bt.tuple_getitem(bt.array([1 + 2j, 3 - 1j]), [(0, 2, 1)]).tolist() == [1.0, 3.0]


@pytest.mark.parametrize(
    "ranges",
    [
        [(-1, 1, 1), (0, 3, 1)],
        [(1, 2, 1), (-3, 0, 1)],  # would read the row before
        [(0, 2**63 - 1, 1), (-(2**63), 2**63 - 1, 1)],
        [(-(2**63), 2**63 - 1, 2**62), (0, 1, 1)],
        [(1, 0, 1), (-(2**63), 4, 1)],  # an empty range beside a count beyond 2**63
    ],
)
def test_tuple_getitem_out_of_range(ranges):
    with pytest.raises(ValueError, match="^ShapeError/IncompatibleShape: incompatible shapes$"):
        bt.tuple_getitem(bt.array(np.arange(8.0).reshape(2, 4)), ranges)


def test_tuple_getitem_argument_errors():
    a = bt.array(A23)
    cases = [
        (((0, 2, 1), (0, 3, 1)), TypeError, "'tuple' object is not an instance of 'list'"),
        ([[0, 2, 1], (0, 3, 1)], TypeError, "'list' object is not an instance of 'tuple'"),
        ([(0, 2), (0, 3, 1)], ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ([(0, 2, 1)], ValueError, "tuple length must match ndim"),
        ([(0, 2.0, 1), (0, 3, 1)], TypeError, None),
        ([(0, 2**64, 1), (0, 3, 1)], OverflowError, None),
    ]
    for ranges, exc, text in cases:
        with pytest.raises(exc) as e:
            bt.tuple_getitem(a, ranges)
        if text:
            assert str(e.value) == text
        assert not getattr(e.value, "__notes__", None)
