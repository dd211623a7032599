"""Files: NPY streams, delimited text, NPZ archives, and the file-system errors they share."""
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
