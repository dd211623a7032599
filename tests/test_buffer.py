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
        return {"len": view.len, "format": view.format, "shape": shape, "strides": strides, "ro": view.readonly}
    finally:
        release_buffer(ctypes.byref(view))


def test_request_flags_select_the_fields():
    a = bt.array([[1, 2, 3], [4, 5, 6]])
    assert request(a, PyBUF_SIMPLE) == {"len": 48, "format": None, "shape": None, "strides": None, "ro": 1}
    assert request(a, PyBUF_FORMAT)["format"] == b"d"
    assert request(a, PyBUF_ND)["shape"] == [2, 3] and request(a, PyBUF_ND)["strides"] is None
    assert request(a, PyBUF_STRIDES)["strides"] == [24, 8]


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
