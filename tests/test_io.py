"""Files: NPY streams, delimited text, NPZ archives, and the file-system errors they share."""
import math
import os
import struct

import numpy as np
import pytest

import brontel as bt


def npy_bytes(header, data=b"", version=b"\x01\x00"):
    h = header.encode() if isinstance(header, str) else header
    return b"\x93NUMPY" + version + struct.pack("<H", len(h)) + h + data


# ---- NPY -----------------------------------------------------------------------------------


@pytest.mark.parametrize("shape", [(2, 3), (5,), (), (0,), (2, 0), (3, 1, 2, 4)])
def test_npy_bytes_equal_numpy(tmp_path, shape):
    ref = np.arange(float(np.prod(shape))).reshape(shape)
    ours, theirs = tmp_path / "a.npy", tmp_path / "b.npy"
    bt.save_npy(str(ours), bt.array(ref))
    np.save(theirs, ref)
    assert ours.read_bytes() == theirs.read_bytes()
    back = bt.load_npy(str(ours))
    assert back.shape == shape and back.tolist() == ref.tolist()


def test_npy_sizes_and_header_lengths(tmp_path):
    for shape, size in [((2, 3), 176), ((5,), 168), ((), 136)]:
        p = tmp_path / "x.npy"
        bt.save_npy(str(p), bt.zeros(shape))
        raw = p.read_bytes()
        assert len(raw) == size and struct.unpack("<H", raw[8:10])[0] == 118


def test_npy_layouts_complex_and_truncation(tmp_path):
    p = str(tmp_path / "x.npy")
    base = np.arange(24.0).reshape(2, 3, 4)
    bt.save_npy(p, bt.array(base).T)
    assert np.array_equal(np.load(p), base.T)
    bt.save_npy(p, bt.swapaxes(bt.array(base), 0, 1))
    assert np.array_equal(np.load(p), base.swapaxes(0, 1))
    big = np.arange(3e4).reshape(100, 300)  # more than one block of the writer's buffer
    bt.save_npy(p, bt.array(big).T)
    assert np.array_equal(np.load(p), big.T)
    bt.save_npy(p, bt.array([1 + 2j, 3 - 1j]))
    got = bt.load_npy(p)
    assert got.tolist() == [1.0, 3.0] and got.dtype == "float64"
    assert np.load(p).tolist() == [1.0, 3.0]
    bt.save_npy(p, bt.array(7.0))  # over a longer file: exactly the new stream is left
    assert os.path.getsize(p) == 136 and bt.load_npy(p).tolist() == 7.0


def test_npy_header_too_long_is_refused_before_the_file_is_touched(tmp_path):
    p = tmp_path / "x.npy"
    p.write_bytes(b"keep")
    with pytest.raises(ValueError, match="^shape too long for an NPY header$"):
        bt.save_npy(str(p), bt.zeros((1,) * 21900))
    assert p.read_bytes() == b"keep"
    bt.save_npy(str(p), bt.zeros((1,) * 21000))  # just inside the limit
    assert bt.load_npy(str(p)).shape == (1,) * 21000


@pytest.mark.parametrize(
    "raw, text",
    [
        (b"", "failed to fill whole buffer"),
        (b"\x93NUMPY", "failed to fill whole buffer"),
        (b"\x93NUMPY\x01\x00\x05", "failed to fill whole buffer"),
        (b"\x93NUMPY\x01\x00\x05\x00abc", "failed to fill whole buffer"),
        (b"\x93NUMPZ\x01\x00", "Not a valid .npy file"),
        (b"PK\x03\x04", "failed to fill whole buffer"),
        (b"PK\x03\x04\x00\x00\x00", "Not a valid .npy file"),
        (npy_bytes("{'shape': (4611686018427387904, 2, 0, 3)}"), "ShapeError/Overflow: arithmetic overflow"),
    ],
)
def test_npy_reader_errors(tmp_path, raw, text):
    p = tmp_path / "x.npy"
    p.write_bytes(raw)
    with pytest.raises(ValueError) as e:
        bt.load_npy(str(p))
    assert str(e.value) == text


def test_npy_unallocatable_count_is_memory_error(tmp_path):
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes("{'shape': (1000000000000000,)}"))
    with pytest.raises(MemoryError):
        bt.load_npy(str(p))


@pytest.mark.parametrize(
    "header, shape",
    [
        ("{'descr': '>i4', 'fortran_order': True, 'shape': (2, 2), }", (2, 2)),
        ("{'shape':(  3 ,\t2\u00a0), 'descr': '<f8'}", (3, 2)),
        ("{'shape': (3L, -2, , +2, 2.0, 1 2, ++1, 18446744073709551616)}", (2,)),
        ("{'shape': (3L, -2)}", ()),
        ("{'descr': '<f8'}", ()),
        ("{'shape': ()}", ()),
        ("{'shape': ( \u3000 )}", ()),
        ("shape", ()),
        ("{'shape\u00e9 (2,)}", ()),
        ("{'shape': )2,(}", ()),
        ("{'shape': (2,", ()),
        ("{'shape': (\u20282\u2029, 1\u0085)}", (2, 1)),
        ("{'shape\u2028: (2, 1)}", ()),
    ],
)
def test_npy_lenient_header(tmp_path, header, shape):
    data = struct.pack("<4d", 1.5, 2.5, 3.5, 4.5)
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes(header, data, version=b"\x03\x07"))
    got = bt.load_npy(str(p))
    n = int(np.prod(shape))
    assert got.shape == shape
    assert np.asarray(got).ravel().tolist() == [1.5, 2.5, 3.5, 4.5, 0, 0][:n]


def test_npy_short_and_long_data(tmp_path):
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes("{'shape': (3,)}", struct.pack("<d", 1.0) + b"\x00\x00\xf0"))
    assert bt.load_npy(str(p)).tolist() == [1.0, 0.0, 0.0]  # a partial element stays 0.0
    p.write_bytes(npy_bytes("{'shape': (1,)}", struct.pack("<3d", 1, 2, 3)))
    assert bt.load_npy(str(p)).tolist() == [1.0]
    p.write_bytes(npy_bytes("{'descr': '<f8'}"))
    assert bt.load_npy(str(p)).tolist() == 0.0
    p.write_bytes(npy_bytes(b"{'shape': (\xff\xfe2,)}\n", struct.pack("<d", 9.0)))
    assert bt.load_npy(str(p)).tolist() == 9.0


# ---- file-system errors --------------------------------------------------------------------


def test_file_system_errors(tmp_path):
    missing = str(tmp_path / "no" / "x.npy")
    with pytest.raises(ValueError, match=r"^Failed to create file: No such file or directory \(os error 2\)$"):
        bt.save_npy(missing, bt.zeros(2))
    with pytest.raises(ValueError, match=r"^Failed to open file: No such file or directory \(os error 2\)$"):
        bt.load_npy(missing)
    with pytest.raises(ValueError, match=r"^Failed to create file: Is a directory \(os error 21\)$"):
        bt.save_npy(str(tmp_path), bt.zeros(2))
    with pytest.raises(ValueError, match=r"^Is a directory \(os error 21\)$"):
        bt.load_npy(str(tmp_path))
    with pytest.raises(ValueError, match="^Failed to create file: file name contained an unexpected NUL byte$"):
        bt.save_npy(str(tmp_path / "a\0b"), bt.zeros(2))
    with pytest.raises(ValueError, match="^Failed to open file: file name contained an unexpected NUL byte$"):
        bt.load_npy("a\0b")
    with pytest.raises(TypeError) as e:
        bt.save_npy(b"x", bt.zeros(2))
    assert str(e.value) == "'bytes' object is not an instance of 'str'"
    assert e.value.__notes__ == ["while processing 'filename'"]


def test_created_files_follow_the_umask(tmp_path):
    old = os.umask(0o027)
    try:
        bt.save_npy(str(tmp_path / "x.npy"), bt.zeros(2))
    finally:
        os.umask(old)
    assert os.stat(tmp_path / "x.npy").st_mode & 0o777 == 0o640


# ---- delimited text ------------------------------------------------------------------------


def saved_text(tmp_path, a, **kw):
    p = tmp_path / "t.txt"
    bt.save_text(str(p), a, **kw)
    return p.read_bytes().decode()


def loaded(tmp_path, raw, **kw):
    p = tmp_path / "in.txt"
    p.write_bytes(raw if isinstance(raw, bytes) else raw.encode())
    return bt.load_text(str(p), **kw)


@pytest.mark.parametrize(
    "a, kw, text",
    [
        (bt.array([[1, 2], [3, 4]]), {}, "1 2\n3 4\n"),
        (bt.array([[1.9, -1.9]]), {"fmt": "%d"}, "1 -1\n"),
        (bt.array([[1.9, -1.9]]), {"fmt": "value: %i!"}, "1 -1\n"),
        (bt.array([[1.9, -1.9]]), {"fmt": "%5d"}, "1.9 -1.9\n"),
        (bt.array([[1.9, -1.9]]), {"fmt": "%.3f"}, "1.9 -1.9\n"),
        (bt.array([1, 2, 3]), {"delimiter": ", "}, "1, 2, 3\n"),
        (bt.array([1, 2, 3]), {"delimiter": ""}, "123\n"),
        (bt.array([1, 2]), {"delimiter": "\u00e9"}, "1\u00e92\n"),
        (bt.array(2.5), {}, "2.5\n"),
        (bt.zeros((2, 2, 2)), {}, "0\n" * 8),
        (bt.zeros(0), {}, "\n"),
        (bt.zeros((0, 3)), {}, ""),
        (bt.zeros((2, 0)), {}, "\n\n"),
        (bt.zeros((2, 0, 3)), {}, ""),
        (bt.array([1e20, 1e-5, 0.1, -2.5, 1e23, 5e-324, 1.7976931348623157e308]), {},
         "100000000000000000000 0.00001 0.1 -2.5 100000000000000000000000 0." + "0" * 323 + "5 "
         "179769313486231570" + "0" * 291 + "\n"),
        (bt.array([math_nan := float("nan"), float("inf"), -float("inf"), -0.0]), {}, "NaN inf -inf -0\n"),
        (bt.array([float("nan"), 1e19, -1e19, 2.0**63, -(2.0**63), -0.9]), {"fmt": "%d"},
         "0 9223372036854775807 -9223372036854775808 9223372036854775807 -9223372036854775808 0\n"),
        (bt.array([[1 + 5j, 2]]), {}, "1 2\n"),
        (bt.array(np.arange(6.0).reshape(2, 3)).T, {}, "0 3\n1 4\n2 5\n"),
    ],
)
def test_save_text(tmp_path, a, kw, text):
    assert saved_text(tmp_path, a, **kw) == text


def test_text_round_trips_shapes_and_numpy(tmp_path):
    p = str(tmp_path / "t.txt")
    for a, shape in [([1.0, 2, 3], (1, 3)), ([[1.0], [2], [3]], (3,)), (4.0, (1,)), ([], (0,))]:
        bt.save_text(p, bt.array(a))
        assert bt.load_text(p).shape == shape
    vals = np.random.default_rng(5).standard_normal((50, 3)) * 10.0 ** np.arange(-150, 150, 100)
    bt.save_text(p, bt.array(vals))
    assert np.array_equal(np.asarray(bt.load_text(p)), vals)
    assert np.array_equal(np.loadtxt(p), vals)
    np.savetxt(p, vals)
    assert np.array_equal(np.asarray(bt.load_text(p)), vals)
    bt.save_text(p, bt.array([float("nan"), float("inf"), -float("inf"), -0.0]))
    back = bt.load_text(p).tolist()[0]
    assert math.isnan(back[0]) and back[1:3] == [math.inf, -math.inf] and math.copysign(1, back[3]) == -1


@pytest.mark.parametrize(
    "raw, kw, expected",
    [
        ("1,,2\n", {"delimiter": ","}, [[1.0, 2.0]]),
        ("1, abc, 3\n", {"delimiter": ","}, [[1.0, 3.0]]),
        ("just text\n\n  \n", {}, []),
        ("", {}, []),
        ("a b\n1 2\n", {"skiprows": 5}, []),
        ("# x y\n1 2\r\n3 4", {"skiprows": 1}, [[1.0, 2.0], [3.0, 4.0]]),
        ("1 2\n3 4 5\n6\n", {}, [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]),
        ("1\n2\n\n3\n", {}, [1.0, 2.0, 3.0]),
        ("1\u30002\u00a03\u20294\n", {}, [[1.0, 2.0, 3.0, 4.0]]),
        ("\u2003 5 \u2003\n", {}, [5.0]),
        ("1e +-1 0x10 nan(1) . e5 1e+ ++1 1_0 1,5 - + 7\n", {}, [7.0]),
        ("1e400 -1e400 1e-400 4.9406564584124654e-324\n", {}, [[math.inf, -math.inf, 0.0, 5e-324]]),
        ("1ab2ab3\n", {"delimiter": "ab"}, [[1.0, 2.0, 3.0]]),
        ("12\n34\n", {"delimiter": ""}, [[1.0, 2.0], [3.0, 4.0]]),
        ("1 ;  2\u3000;3\n", {"delimiter": ";"}, [[1.0, 2.0, 3.0]]),
        (b"\xff\xfe bad\n1 2\n", {"skiprows": 1}, [[1.0, 2.0]]),
    ],
)
def test_load_text(tmp_path, raw, kw, expected):
    got = loaded(tmp_path, raw, **kw)
    assert got.tolist() == expected
    if expected == []:
        assert got.shape == (0,)


def test_load_text_number_grammar(tmp_path):
    got = loaded(tmp_path, "12 12. .5 -1.25 +3 1E2 1e-2 INF -Infinity nAn +nan 0.1\n").tolist()[0]
    assert got[:8] == [12.0, 12.0, 0.5, -1.25, 3.0, 100.0, 0.01, math.inf]
    assert got[8] == -math.inf and math.isnan(got[9]) and math.isnan(got[10]) and got[11] == 0.1


def test_load_text_errors(tmp_path):
    with pytest.raises(ValueError, match="^ShapeError/IncompatibleShape: incompatible shapes$"):
        loaded(tmp_path, "1 2 3\n4 5\n")
    with pytest.raises(ValueError, match="^ShapeError/IncompatibleShape: incompatible shapes$"):
        loaded(tmp_path, "1, abc, 3\n4,5,6\n", delimiter=",")
    with pytest.raises(ValueError, match="^stream did not contain valid UTF-8$"):
        loaded(tmp_path, b"1 2\n\xff\xfe bad\n")
    with pytest.raises(ValueError, match="^stream did not contain valid UTF-8$"):
        loaded(tmp_path, b"1 2\n\xed\xa0\x80\n")  # an encoded surrogate
    with pytest.raises(OverflowError) as e:
        loaded(tmp_path, "1\n", skiprows=-1)
    assert e.value.__notes__ == ["while processing 'skiprows'"]
    with pytest.raises(ValueError, match=r"^Failed to open file: No such file or directory \(os error 2\)$"):
        bt.load_text(str(tmp_path / "none.txt"))
    with pytest.raises(ValueError, match=r"^Failed to create file: Is a directory \(os error 21\)$"):
        bt.save_text(str(tmp_path), bt.zeros(2))


def test_load_text_long_lines_across_blocks(tmp_path):
    vals = np.arange(60000.0).reshape(2, 30000) / 7.0
    p = str(tmp_path / "t.txt")
    bt.save_text(p, bt.array(vals), delimiter=",")
    assert np.array_equal(np.asarray(bt.load_text(p, delimiter=",")), vals)
    assert np.array_equal(np.asarray(bt.load_text(p, delimiter=",", skiprows=1)), vals[1:].ravel()[None, :].reshape(1, -1))
