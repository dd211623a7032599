"""Files: NPY streams, delimited text, NPZ archives, and the file-system errors they share."""
import io as _io
import math
import os
import stat
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, run_native_check, run_python
from memory_helpers import refused_before_growing


def full_header(shape, descr="'<f8'", fortran="False"):
    """The header text of a stream: `shape` as written, e.g. "(2, 3)"."""
    return "{'descr': %s, 'fortran_order': %s, 'shape': %s, }" % (descr, fortran, shape)


def npy_bytes(header, data=b"", version=b"\x01\x00"):
    h = header.encode() if isinstance(header, str) else header
    return b"\x93NUMPY" + version + struct.pack("<H", len(h)) + h + data


def npy_stream(arr):
    buf = _io.BytesIO()
    np.save(buf, np.asarray(arr, dtype=float))
    return buf.getvalue()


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
    assert got.tolist() == [1 + 2j, 3 - 1j] and got.dtype == "complex128"
    assert np.load(p).tolist() == [1 + 2j, 3 - 1j] and np.load(p).dtype == np.complex128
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
        (npy_bytes(full_header("(4611686018427387904, 2, 0, 3)")), "ShapeError/Overflow: arithmetic overflow"),
    ],
)
def test_npy_reader_errors(tmp_path, raw, text):
    p = tmp_path / "x.npy"
    p.write_bytes(raw)
    with pytest.raises(ValueError) as e:
        bt.load_npy(str(p))
    assert str(e.value) == text


def test_npy_count_beyond_the_file_is_refused_before_allocating(tmp_path):
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes(full_header("(1000, 0, 5)")))
    assert bt.load_npy(str(p)).shape == (1000, 0, 5)
    p.write_bytes(npy_bytes(full_header("(1000000000000000,)"), bytes(20)))
    with pytest.raises(ValueError, match=r"^Failed to read all data: expected 1000000000000000 elements, could only read 2$"):
        bt.load_npy(str(p))


def numpy_npy(a, version=None):
    buf = _io.BytesIO()
    np.lib.format.write_array(buf, a, version=version)
    return buf.getvalue()


def long_header_npy(pad, major):
    """A stream of version `major`.0 (a 4-byte header length) of arange(4.0), its header padded
    with `pad` blanks."""
    h = (full_header("(4,)") + " " * pad).encode()
    h += b" " * (-(len(h) + 13) % 64) + b"\n"
    return b"\x93NUMPY" + bytes([major, 0]) + struct.pack("<I", len(h)) + h + np.arange(4.0).tobytes()


@pytest.mark.filterwarnings("ignore:Stored array in format")
@pytest.mark.parametrize(
    "make, version, expected",
    [
        (lambda: numpy_npy(np.arange(5.0), (1, 0)), (1, 0), np.arange(5.0)),
        (lambda: numpy_npy(np.arange(6.0).reshape(2, 3), (2, 0)), (2, 0), np.arange(6.0).reshape(2, 3)),
        (lambda: numpy_npy(np.arange(5.0), (3, 0)), (3, 0), np.arange(5.0)),
        # NumPy's own choices: 3.0 for a header that is not Latin-1, 2.0 for one over 65535 bytes.
        # Structured types are not read: the refusal comes once the whole header has been read.
        (lambda: numpy_npy(np.arange(4.0).view([("\u00e9t\u00e9\u4e2d", "<f8")])), (3, 0), None),
        (lambda: numpy_npy(np.arange(8000.0).view([(f"field{i}", "<f8") for i in range(4000)])), (2, 0), None),
        # Headers of the same versions around a float64 array.
        (lambda: long_header_npy(100, 3), (3, 0), np.arange(4.0)),
        (lambda: long_header_npy(70000, 2), (2, 0), np.arange(4.0)),
    ],
    ids=["1.0", "2.0", "3.0", "3.0-utf8", "2.0-long-header", "3.0-f8", "2.0-long-header-f8"],
)
def test_npy_versions_written_by_numpy(tmp_path, make, version, expected):
    raw = make()
    assert tuple(raw[6:8]) == version
    p = tmp_path / "x.npy"
    p.write_bytes(raw)
    if expected is None:
        refusal = "^Unsupported .npy element type that is not a typestr"
        with pytest.raises(ValueError, match=refusal + r" \("):
            bt.load_npy(str(p))
        with pytest.raises(ValueError, match=refusal + " in member 'v.npy'"):
            load_bytes(tmp_path, make_zip([("v.npy", raw, 8)]))
        return
    got = bt.load_npy(str(p))
    assert got.shape == expected.shape and np.array_equal(np.asarray(got), expected)
    [(name, arr)] = load_bytes(tmp_path, make_zip([("v.npy", raw, 8)]))
    assert name == "v" and np.array_equal(np.asarray(arr), expected)


@pytest.mark.parametrize("version", [(0, 0), (1, 1), (2, 1), (4, 0), (255, 255)])
def test_npy_unknown_versions_are_refused(tmp_path, version):
    raw = npy_bytes("{'shape': (1,)}", struct.pack("<d", 1.0), version=bytes(version))
    text = f"Unsupported .npy format version {version[0]}.{version[1]} (versions 1.0, 2.0 and 3.0 are read)"
    p = tmp_path / "x.npy"
    p.write_bytes(raw)
    with pytest.raises(ValueError) as e:
        bt.load_npy(str(p))
    assert str(e.value) == text
    for method in (0, 8):
        with pytest.raises(ValueError) as e:
            load_bytes(tmp_path, make_zip([("ok.npy", npy_stream([1.0]), 0), ("v.npy", raw, method)]))
        assert str(e.value) == text + " in member 'v.npy'"


def cut_streams():
    """np.save streams cut inside their data, with the elements NumPy reports it could read."""
    full = npy_stream(np.arange(1000.0))  # data from byte 128
    v2 = numpy_npy(np.arange(1000.0), (2, 0))
    return [(full[:128], 0), (full[:1582], 181), (full[:8127], 999), (full[:-1], 999), (v2[:-8], 999),
            (npy_bytes(full_header("()"), bytes(7)), 0)]


@pytest.mark.parametrize("raw, read", cut_streams())
def test_truncated_data_is_refused(tmp_path, raw, read):
    count = 1 if b"': ()" in raw else 1000
    p = tmp_path / "x.npy"
    p.write_bytes(raw)
    if count == 1000 and raw[6] == 1:
        with pytest.raises(ValueError, match=f"could only read {read} elements"):
            np.load(p)
    with pytest.raises(ValueError) as e:
        bt.load_npy(str(p))
    assert str(e.value) == f"Failed to read all data: expected {count} elements, could only read {read}"
    for method in (0, 8):
        with pytest.raises(ValueError) as e:
            load_bytes(tmp_path, make_zip([("ok.npy", npy_stream([1.0]), 0), ("a.npy", raw, method)]))
        assert str(e.value) == f"Failed to read all data of member 'a.npy': expected {count} elements, could only read {read}"


def test_truncated_data_from_a_pipe_is_refused(tmp_path):
    """A pipe has no size to check beforehand: the data is found short as it is read."""
    src, fifo = tmp_path / "x.npy", tmp_path / "pipe"
    src.write_bytes(npy_stream(np.arange(1000.0))[:1582])
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", f"cat '{src}' > '{fifo}'"])
    try:
        with pytest.raises(ValueError, match="^Failed to read all data: expected 1000 elements, could only read 181$"):
            bt.load_npy(str(fifo))
    finally:
        writer.wait(timeout=60)


KEYS = "^The .npy header does not hold exactly the keys 'descr', 'fortran_order' and 'shape': "
SHAPE = "^The .npy header's shape is not a tuple of non-negative integers: "
PARSE = "^Cannot parse the .npy header: "


@pytest.mark.filterwarnings("ignore:Reading `.npy` or `.npz` file required additional header parsing")
@pytest.mark.parametrize(
    "header, version, expected",
    [
        # The last of duplicate keys holds, as in a Python dict.
        ("{'descr': '<i4', 'descr': '<f8', 'fortran_order': False, 'shape': (2,), }", 1, (2,)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), 'shape': (2, 3)}", 1, (2, 3)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'shape': (-1,)}", 1, SHAPE + r"\(-1,\)$"),
        # The three keys, and no other.
        ("{'Descr': '>i8', 'fortran_order': False, 'shape': (2,), }", 1, KEYS + r"\['Descr', 'fortran_order', 'shape'\]$"),
        ("{'fortran_order': False, 'shape': (2,), }", 1, KEYS + r"\['fortran_order', 'shape'\]$"),
        ("{'descr': '<f8', 'shape': (2,), }", 1, KEYS),
        ("{'descr': '<f8', 'fortran_order': False}", 1, KEYS),
        ("{'descr': '<i4', 'fortran_order': False, 'shape': (2,), 'x': \"'descr': '>f8'\"}", 1, KEYS),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 1: 2}", 1, KEYS),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'o': {'descr': 1}}", 1, KEYS),
        # fortran_order is True or False; True as the last key, without a comma after it, too.
        ("{'descr': '<f8', 'fortran_order': 1, 'shape': (2,), }", 1, "fortran_order is not True or False: 1$"),
        ("{'descr': '<f8', 'fortran_order': 'True', 'shape': (2,), }", 1, "fortran_order is not True or False: 'True'$"),
        ("{'descr': '<f8', 'shape': (2, 3), 'fortran_order': True}", 1, (2, 3)),
        ("{'descr': '<f8', 'shape': (2, 3), 'fortran_order':True}\n", 3, (2, 3)),
        # shape is a tuple of non-negative integers.
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (-1,), }", 1, SHAPE + r"\(-1,\)$"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': 2, }", 1, SHAPE + "2$"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2), }", 1, SHAPE + "2$"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': [2], }", 1, SHAPE + r"\[2\]$"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': ('2',), }", 1, SHAPE),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (True,), }", 1, SHAPE),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': ((2,),), }", 1, SHAPE),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2.0,), }", 1, SHAPE + r"\(2.0,\)$"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (02,), }", 1, PARSE + "an integer with a leading zero"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (18446744073709551616,), }", 1,
         "^ShapeError/Overflow: arithmetic overflow$"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (0x2, 0b1, +3, -0), }", 1, (2, 1, 3, 0)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (), }", 1, ()),
        # Python-2 longs, in the versions Python 2 wrote.
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2L, 3L), }", 1, (2, 3)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2 L,), }", 2, (2,)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2L, 3L), }", 3, PARSE + "a number that is not a literal"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2Lx,), }", 1, PARSE),
        # The literal's other forms.
        ("{'descr': '<' 'f8', 'fortran_order': False, 'shape': (2,), }", 1, (2,)),
        ("{u'descr': u'<f8', 'fortran_order': False, 'shape': (2,), }", 1, (2,)),
        ("{'descr':\t'<f8',\n 'fortran_order': False,\r\n 'shape': (2,\n 3)}  \n", 1, (2, 3)),
        ("  {'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)}\n  ", 3, PARSE + "blanks after"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)} x", 1, PARSE + "unexpected text after"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,", 1, PARSE + "the header ends inside a value"),
        ("{'descr': '<f8, 'fortran_order': False, 'shape': (2,)}", 1, PARSE),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)}\x00", 1, PARSE),
        ("{'descr', 'fortran_order', 'shape'}", 1, PARSE),
        # Python's source forms: escapes, comments, continuations, triple quotes, prefixes, blank
        # lines, a parenthesized dict, brackets nested up to 200 deep.
        ("{'descr': '<\\x66\\u0038', 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        ("{'descr': '<f\\\n8', 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        ("{'descr': '<f8', # the type\n 'fortran_order': False, 'shape': (2,)}  # end\n", 3, (2,)),
        ("{'descr': \\\n'<f8', 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        ("{'''descr''': \"\"\"<f8\"\"\", r'fortran_order': False, R'shape': (2,)}", 1, (2,)),
        ("{b'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, KEYS),
        ("{'descr': rb'<f8', 'fortran_order': False, 'shape': (2,)}", 1, "element type"),
        ("{'descr': f'<f8', 'fortran_order': False, 'shape': (2,)}", 1, PARSE + "a formatted string"),
        ("\n\n{'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        ("\n  {'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, PARSE + "an indented header"),
        ("({'descr': '<f8', 'fortran_order': False, 'shape': (2,)})", 1, (2,)),
        ("({'descr': '<f8', 'fortran_order': False, 'shape': (2,)},)", 1, PARSE + "the header is not a dictionary"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)}\n  ", 1, (2,)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)}\r  ", 1, PARSE + "blanks after"),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': %s2,%s}" % ("(" * 199, ")" * 199), 1, (2,)),
        ("{'descr': '<f8', 'fortran_order': False, 'shape': %s2,%s}" % ("(" * 200, ")" * 200), 1, PARSE + "values nested"),
        ("{'descr': ('<f8', ()), 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        # Earlier values of a duplicate key are any literal.
        ("{'shape': 1.5e3, 'shape': -1-2.5j, 'shape': {1: [2], (3,): ...}, 'shape': {b'', None, ...}, 'shape': set(), "
         "'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, (2,)),
        ("{'shape': {[1]: 2}, 'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, PARSE + "a key that cannot"),
        ("{'shape': 1 + 2, 'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, PARSE + "a sum"),
        ("{'shape': 01, 'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", 1, PARSE + "an integer with"),
        ("['descr', '<f8']", 1, PARSE + "the header is not a dictionary"),
        ("", 1, PARSE + "the header is not a dictionary"),
        ("\n", 1, PARSE),
        ("shape", 1, PARSE),
    ],
)
def test_npy_headers_are_read_as_numpy_reads_them(tmp_path, header, version, expected):
    data = struct.pack("<6d", 1.5, 2.5, 3.5, 4.5, 5.5, 6.5)
    p = tmp_path / "x.npy"
    h = header.encode("latin1")
    p.write_bytes(npy_bytes(h, data) if version == 1 else
                  b"\x93NUMPY" + bytes([version, 0]) + struct.pack("<I", len(h)) + h + data)
    try:
        want = np.load(p)
    except Exception:  # noqa: BLE001 - NumPy's refusals come as several classes
        want = None
    if isinstance(expected, str):
        assert want is None
        with pytest.raises(ValueError, match=expected):
            bt.load_npy(str(p))
        return
    got = bt.load_npy(str(p))
    assert got.shape == expected
    if want is None:
        # NumPy 2.4's retry reads blanks after the last line break of a version-1 header; 2.5's refuses them.
        assert header.endswith("}\n  ") and version == 1
        assert np.array_equal(np.asarray(got), [1.5, 2.5])
        return
    assert want.shape == expected
    assert np.array_equal(np.asarray(got), want)
    assert memoryview(got).strides == want.strides or want.size <= 1


def test_npy_header_mutations_load_only_where_numpy_does(tmp_path):
    """A bounded run of tests/fuzz/npy_header_mutations.py: mutants of the headers NumPy writes
    never load where np.load refuses them, nor with other values."""
    sys.path.insert(0, str(ROOT / "tests" / "fuzz"))
    try:
        import npy_header_mutations
    finally:
        sys.path.pop(0)
    counts, failures = npy_header_mutations.run(1500, seed=7, folder=tmp_path)
    assert not failures, failures[:5]
    assert counts["both load, same values"] > 100 and counts["both refuse"] > 100, counts


@pytest.mark.parametrize(
    "ref",
    [np.arange(6.0).reshape(2, 3), np.arange(24.0).reshape(2, 3, 4), np.arange(4.0).reshape(4, 1),
     np.zeros((0, 3)), np.arange(5.0), np.array(2.5)],
    ids=["2-D", "3-D", "column", "empty", "1-D", "0-d"],
)
def test_numpy_fortran_order_files_keep_their_values(tmp_path, ref):
    """NumPy stores a column-major array column by column under 'fortran_order': True."""
    f = np.array(ref, order="F")
    p, z = str(tmp_path / "f.npy"), str(tmp_path / "f.npz")
    np.save(p, f)
    expected = np.load(p)
    got = bt.load_npy(p)
    assert got.shape == ref.shape and got.tolist() == ref.tolist()
    assert memoryview(got).strides == expected.strides  # read straight into column-major storage
    for save in (np.savez, np.savez_compressed):
        save(z, f=f, c=np.array(ref, order="C"))
        got = dict(bt.load_npz(z))
        assert [got[k].tolist() for k in "fc"] == [ref.tolist()] * 2
        assert memoryview(got["f"]).strides == expected.strides


@pytest.mark.parametrize(
    "entry, fortran",
    [
        ("'fortran_order': True", True),
        ("'fortran_order':True", True),
        ('"fortran_order" :\tTrue', True),
        ("'fortran_order': False", False),
        ("'fortran_order': 'True'", None),
        ("'fortran_order'", None),
        ("", None),
    ],
)
def test_npy_fortran_order_entry(tmp_path, entry, fortran):
    data = struct.pack("<6d", 1, 2, 3, 4, 5, 6)
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes("{'descr': '<f8', %s, 'shape': (2, 3), }" % entry, data))
    if fortran is None:
        with pytest.raises(ValueError, match="^(The|Cannot parse the) .npy header"):
            bt.load_npy(str(p))
        return
    expected = [[1.0, 3.0, 5.0], [2.0, 4.0, 6.0]] if fortran else [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    assert bt.load_npy(str(p)).tolist() == expected


ELEMENT_TYPES = ["|b1", "|i1", "<i2", ">i2", "<i4", ">i4", "<i8", ">i8", "|u1", "<u2", ">u4", "<u8", ">u8",
                 "<f4", ">f4", ">f8", "<c8", ">c8", "<c16", ">c16"]


def values_of(a):
    """A brontel array's values as a NumPy array of its dtype, imaginary parts included."""
    return np.array(a.tolist(), dtype=a.dtype).reshape(a.shape)


@pytest.mark.parametrize("dtype", ELEMENT_TYPES)
def test_numpy_files_of_other_element_types_keep_their_values(tmp_path, dtype):
    values = np.array([[0, 1, 2, 127], [3, 100, 5, 64]])
    if dtype[1] == "u" and dtype[2] == "8":
        values = np.array([[2**64 - 1, 2**53 + 1, 0, 1], [2, 3, 4, 5]], dtype=np.uint64)
    elif dtype[1] in "ifc":
        values = values * np.array([1, -1, 1, -1])
    ref = values.astype(dtype)
    if dtype[1] in "fc":
        ref[0, 0], ref[1, 1] = np.nan, -np.inf
    if dtype[1] == "c":
        ref += np.array([0.5j, -0.0j, -2.25j, np.inf * 1j]).astype(dtype)
    kind = np.complex128 if dtype[1] == "c" else np.float64
    p, z = str(tmp_path / "e.npy"), str(tmp_path / "e.npz")
    for arr in (ref, np.asfortranarray(ref), ref[:, ::-1]):
        np.save(p, arr)
        got = bt.load_npy(p)
        assert got.dtype == np.dtype(kind).name
        assert np.array_equal(values_of(got), arr.astype(kind), equal_nan=True)
    np.savez_compressed(z, a=ref, b=ref.T)
    got = dict(bt.load_npz(z))
    assert np.array_equal(values_of(got["a"]), ref.astype(kind), equal_nan=True)
    assert np.array_equal(values_of(got["b"]), ref.T.astype(kind), equal_nan=True)


def complex_layouts():
    z = (np.arange(24.0) - 3.5 + 1j * np.arange(24.0)[::-1]).reshape(2, 3, 4)
    z[0, 0, 0] = complex(-0.0, np.nan)
    z[1, 2, 3] = complex(np.inf, -0.0)
    c = bt.array(z)
    return [
        ("C", c, z),
        ("F", c.T, z.T),
        ("permuted", bt.transpose_axes(c, [1, 2, 0]), z.transpose(1, 2, 0)),
        ("sliced", c.__getitem_slice__(slice(None, None, -1)), z[::-1]),
        ("0-d", bt.array(1 - 2j), np.array(1 - 2j)),
        ("empty", bt.zeros((0, 3)).astype("complex128"), np.zeros((0, 3), complex)),
    ]


@pytest.mark.parametrize("name, a, ref", complex_layouts(), ids=[c[0] for c in complex_layouts()])
def test_complex_arrays_keep_both_parts_in_files(tmp_path, name, a, ref):
    def same(got, want):  # the bits of both parts, so -0.0 and NaN count
        got = np.asarray(got)
        return got.dtype == np.complex128 and got.shape == want.shape and np.array_equal(
            np.stack([got.real, got.imag]).view(np.uint64), np.stack([want.real, want.imag]).view(np.uint64))

    p, z = str(tmp_path / "c.npy"), str(tmp_path / "c.npz")
    bt.save_npy(p, a)
    assert same(np.load(p), ref)
    assert same(values_of(bt.load_npy(p)), ref)
    bt.savez_npz(z, [a, a.real], ["z", "x"])
    with np.load(z) as f:
        assert same(f["z"], ref) and np.array_equal(f["x"], ref.real)
    got = dict(bt.load_npz(z))
    assert same(values_of(got["z"]), ref) and got["x"].dtype == "float64"


@pytest.mark.parametrize(
    "arr, shown",
    [
        (np.zeros(2, np.float16), "'<f2'"),
        (np.zeros(2, np.clongdouble), "'<c32'"),
        (np.array(["ab"]), "'<U2'"),
        (np.zeros(2, "M8[s]"), "'<M8[s]'"),
        (np.array([1, None], dtype=object), "'|O'"),
        (np.zeros(2, [("a", "<f8"), ("b", "<i4")]), "that is not a typestr"),
    ],
)
def test_npy_element_types_that_are_not_read(tmp_path, arr, shown):
    p, z = tmp_path / "x.npy", str(tmp_path / "x.npz")
    np.save(p, arr, allow_pickle=True)
    text = "Unsupported .npy element type " + shown
    read = " (booleans, integers, float32, float64, complex64 and complex128 are read)"
    with pytest.raises(ValueError, match="^" + re.escape(text + read) + "$"):
        bt.load_npy(str(p))
    np.savez(z, ok=np.arange(2.0), q=arr)
    with pytest.raises(ValueError, match="^" + re.escape(text + " in member 'q.npy' (")):
        bt.load_npz(z)


@pytest.mark.parametrize(
    "descr, data, shape, expected",
    [
        ("'<i2'", struct.pack("<3h", 1, -2, 3), (3,), [1.0, -2.0, 3.0]),
        ('">f4"', struct.pack(">2f", 1.5, -0.25), (2,), [1.5, -0.25]),
        ("'|b1'", bytes([0, 2, 255]), (3,), [0.0, 1.0, 1.0]),
        ("'<i8'", struct.pack("<q", 7), (), 7.0),
        ("'<i4'", struct.pack("<i", 1) + b"\x00\x00", (2,), "expected 2 elements, could only read 1$"),
        ("'<i1'", b"", (0,), []),
    ],
)
def test_npy_descr_entry(tmp_path, descr, data, shape, expected):
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes("{'descr': %s, 'fortran_order': False, 'shape': %r, }" % (descr, shape), data))
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            bt.load_npy(str(p))
    else:
        assert bt.load_npy(str(p)).tolist() == expected


def type_strings():
    """Texts NumPy may take for a type: every one or two characters of an alphabet of type codes,
    kinds, sizes, byte orders, blanks and signs (three from a smaller one), the type names with and
    without a byte order, and forms with repeats, blanks and long sizes."""
    alphabet = "<>=|?bBhHiIlLqQnNpPfdFDgGeEuUcSaVOMmxy0124689 \t+-(),[]\x00\x05\x0b\x0c\x0f\x1c"
    small = "<>|?biufcdD148 +()"
    names = [k for k in np.sctypeDict if isinstance(k, str)] + ["float", "complex", "int", "bool"]
    yield from alphabet
    yield from (a + b for a in alphabet for b in alphabet)
    yield from (a + b + c for a in small for b in small for c in small)
    yield from (o + n for o in ("", "<", ">", "=", "|", "()", "<()", "() >", "1") for n in names)
    yield from ["f 008", "i\t+8", "c\x0b16", "u0000000000000000000002", "f4294967304", "f18446744073709551624",
                "()f8 ", "()f8\t\x1c", "<()=f8", "=()<i4", "|()<f8", ">()>c8", "()  >i2", "()1f8", "()f8[s]",
                "(1,)f8", "f8,", "<f8, <f8", "4f8", "<1i4", "0f8"]


def numpy_plain_type(text):
    """The element type NumPy takes `text` for when it is one brontel reads, else None."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            t = np.dtype(text)
    except Exception:  # noqa: BLE001 - NumPy refuses texts with several classes
        return None
    return t if t.kind in "biufc" and not t.shape and t.names is None and t.itemsize in (1, 2, 4, 8, 16) and \
        t.str[1:] not in ("f2", "f16") else None


def test_npy_descr_reads_every_type_string_numpy_reads(tmp_path):
    """For every text NumPy takes for an element type that is read, the file is read with
    NumPy's values (either byte order); every other text is refused."""
    # Thousands of small files: in memory where the machine has such a folder.
    p = pathlib.Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else tmp_path)) / "x.npy"
    data = bytes(range(1, 33))
    texts = {t for t in type_strings() if not any(c in t for c in "'\\\n\r\x00")}
    read = 0
    try:
        for text in sorted(texts):
            p.write_bytes(npy_bytes(("{'descr': '%s', 'fortran_order': False, 'shape': (2,), }" % text).encode("latin1"),
                                    data))
            want = numpy_plain_type(text)
            if want is None:
                with pytest.raises(ValueError, match="^Unsupported .npy element type "):
                    bt.load_npy(str(p))
                continue
            read += 1
            ref = np.frombuffer(data, want, count=2).astype(complex if want.kind == "c" else float)
            assert values_of(bt.load_npy(str(p))).tolist() == ref.tolist(), text
    finally:
        shutil.rmtree(p.parent)
    assert read > 250


@pytest.mark.parametrize("descr, shown", [(b"'<f\xf1'", r"'<f\xf1'"), ("'\u00e9\t8'".encode(), r"'\xc3\xa9\x098'")])
def test_npy_descr_that_is_not_text_is_shown_escaped(tmp_path, descr, shown):
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes(b"{'descr': " + descr + b", 'fortran_order': False, 'shape': (1,), }", bytes(8)))
    with pytest.raises(ValueError, match="^" + re.escape("Unsupported .npy element type " + shown + " (")):
        bt.load_npy(str(p))


def test_npy_short_and_long_data(tmp_path):
    p = tmp_path / "x.npy"
    p.write_bytes(npy_bytes(full_header("(3,)"), struct.pack("<d", 1.0) + b"\x00\x00\xf0"))
    with pytest.raises(ValueError, match="^Failed to read all data: expected 3 elements, could only read 1$"):
        bt.load_npy(str(p))  # a partial element is not an element
    p.write_bytes(npy_bytes(full_header("(1,)"), struct.pack("<3d", 1, 2, 3)))
    assert bt.load_npy(str(p)).tolist() == [1.0]
    p.write_bytes(npy_bytes(full_header("()")))
    with pytest.raises(ValueError, match="^Failed to read all data: expected 1 elements, could only read 0$"):
        bt.load_npy(str(p))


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
        (bt.array([[1 + 5j, 2]]), {}, "(1+5j) (2+0j)\n"),
        (bt.array([complex(-0.0, float("nan")), complex(float("inf"), -0.0), -2.5 - 1e-7j]), {"delimiter": ","},
         "(-0+NaNj),(inf-0j),(-2.5-0.0000001j)\n"),
        (bt.array([1.9 - 2.9j]), {"fmt": "%d"}, "(1-2j)\n"),
        (bt.array(np.arange(6.0).reshape(2, 3)).T, {}, "0 3\n1 4\n2 5\n"),
    ],
)
def test_save_text(tmp_path, a, kw, text):
    assert saved_text(tmp_path, a, **kw) == text


def test_save_text_of_an_endless_text_can_be_interrupted():
    """The 2**62 empty lines of a (2**62, 0) array would be written for ever with the lock held; a
    pending signal ends the call with the handler's exception."""
    code = (
        "import signal, brontel as bt\n"
        "class Stop(Exception): pass\n"
        "def stop(*_): raise Stop\n"
        "signal.signal(signal.SIGALRM, stop)\n"
        "a = bt.zeros((2**62, 0))\n"
        "signal.setitimer(signal.ITIMER_REAL, 0.2)\n"
        "try:\n"
        "    bt.save_text('/dev/null', a)\n"
        "except Stop:\n"
        "    print('stopped')\n"
    )
    r = run_python(code)
    assert (r.returncode, r.stdout) == (0, "stopped\n"), r.stderr
    # What an interrupted save removes is only a regular file it wrote: never the device.
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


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


@pytest.mark.parametrize("layout", ["C", "F", "flipped"])
def test_complex_text_round_trips_exactly_and_with_numpy(tmp_path, layout):
    rng = np.random.default_rng(7)
    z = rng.standard_normal((4, 3)) * 10.0 ** np.arange(-150, 150, 100) + 1j / rng.standard_normal((4, 3))
    z[0, 0], z[1, 1], z[2, 2] = complex(-0.0, np.nan), complex(np.inf, -0.0), complex(0.1 + 0.2, -np.inf)
    flipped = bt.array(z[::-1]).__getitem_slice__(slice(None, None, -1))
    a = {"C": bt.array(z), "F": bt.array(z.T).T, "flipped": flipped}[layout]

    def bits(x):
        x = np.asarray(x, dtype=complex)
        return np.stack([x.real, x.imag]).view(np.uint64)

    p = str(tmp_path / "z.txt")
    bt.save_text(p, a, delimiter=",")
    back = bt.load_text(p, delimiter=",")
    assert back.dtype == "complex128" and np.array_equal(bits(back.tolist()), bits(z))
    assert np.array_equal(bits(np.loadtxt(p, dtype=complex, delimiter=",")), bits(z))
    np.savetxt(p, z)
    assert np.array_equal(np.array(bt.load_text(p).tolist()), z, equal_nan=True)


@pytest.mark.parametrize(
    "raw, kw, expected",
    [
        ("\n\n  \n", {}, []),
        ("", {}, []),
        ("a b\n1 2\n", {"skiprows": 5}, []),
        ("# x y\n1 2\r\n3 4", {"skiprows": 1}, [[1.0, 2.0], [3.0, 4.0]]),
        ("1 2\n3 4 5\n6\n", {}, [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]),
        ("1\n2\n\n3\n", {}, [1.0, 2.0, 3.0]),
        ("1\u30002\u00a03\u20294\n", {}, [[1.0, 2.0, 3.0, 4.0]]),
        ("\u2003 5 \u2003\n", {}, [5.0]),
        ("1e400 -1e400 1e-400 4.9406564584124654e-324\n", {}, [[math.inf, -math.inf, 0.0, 5e-324]]),
        ("1ab2ab3\n", {"delimiter": "ab"}, [[1.0, 2.0, 3.0]]),
        ("12\n34\n", {"delimiter": ""}, [[1.0, 2.0], [3.0, 4.0]]),
        ("1 ;  2\u3000;3\n", {"delimiter": ";"}, [[1.0, 2.0, 3.0]]),
        (b"\xff\xfe bad\n1 2\n", {"skiprows": 1}, [[1.0, 2.0]]),
        # One UTF-8 byte-order mark at the start of the file is skipped; any other stays text.
        ("\ufeff1\n2\n3", {}, [1.0, 2.0, 3.0]),
        ("\ufeff1,2\r\n3,4\n", {"delimiter": ","}, [[1.0, 2.0], [3.0, 4.0]]),
        ("\ufeffa b\n1 2\n", {"skiprows": 1}, [[1.0, 2.0]]),
        ("\ufeff", {}, []),
        ("\ufeff\n7\n", {}, [7.0]),
        # Complex numbers as NumPy's savetxt writes them; one makes the whole array complex.
        ("1 2j\n(3-1j) 4\n", {}, [[1 + 0j, 2j], [3 - 1j, 4 + 0j]]),
        (" (1.5e+00+2.5e-01j)  (-0.0e+00-infj)\n", {}, [[1.5 + 0.25j, complex(-0.0, -math.inf)]]),
        ("(1+INFj),2E+1-1e-1J,-0j\n", {"delimiter": ","}, [[complex(1, math.inf), 20 - 0.1j, -0j]]),
    ],
)
def test_load_text(tmp_path, raw, kw, expected):
    got = loaded(tmp_path, raw, **kw)
    assert got.tolist() == expected
    if expected == []:
        assert got.shape == (0,)


@pytest.mark.parametrize(
    "raw, kw, token, line, column",
    [
        ("x,1\n2,y\n", {"delimiter": ","}, "x", 1, 1),
        ("1,2\n3,y\n", {"delimiter": ","}, "y", 2, 2),
        ("0x1p3 1\n", {}, "0x1p3", 1, 1),
        ("1,,2\n", {"delimiter": ","}, "", 1, 2),
        ("1,2,\n", {"delimiter": ","}, "", 1, 3),
        ("1, abc, 3\n", {"delimiter": ","}, "abc", 1, 2),
        ("# x y\n1 2\n", {}, "#", 1, 1),
        ("# x y\n1 2\n3 z\n", {"skiprows": 1}, "z", 3, 2),
        ("1 2 3\r\n4 5 six\r\n", {}, "six", 2, 3),
        ("1 2\n\n\n7 1e\n", {}, "1e", 4, 2),
        ("1 \u00e9\n", {}, "\u00e9", 1, 2),
        ("1ab2abx\n", {"delimiter": "ab"}, "x", 1, 3),
        ("1 2\n", {"delimiter": ""}, "", 1, 2),
        ("\ufeff\ufeff1 2\n", {}, "\ufeff1", 1, 1),  # only the first byte-order mark is skipped
        (" \ufeff1 2\n", {}, "\ufeff1", 1, 1),
        ("1 \ufeff2 3\n4 5\n", {}, "\ufeff2", 1, 2),
    ]
    + [(t + " 7\n", {}, t, 1, 1) for t in ["1e", "+-1", "0x10", "nan(1)", ".", "e5", "1e+", "++1", "1_0", "1,5", "-", "+"]]
    + [(t + " 7\n", {}, t, 1, 1) for t in ["(1+2j", "(1+2j))", "1+-2j", "j", "()j", "1+2i", "(1+2)j", "1e+j"]],
)
def test_load_text_refuses_what_is_not_a_number(tmp_path, raw, kw, token, line, column):
    """A field that is not a number is an error naming it, its line (counted from 1 in the file,
    skipped lines included) and its column: leaving it out would move the values after it."""
    with pytest.raises(ValueError) as e:
        loaded(tmp_path, raw, **kw)
    assert str(e.value) == f"could not convert string '{token}' to float64 at line {line}, column {column}"
    if len(kw.get("delimiter", " ")) == 1 and raw.isascii():  # NumPy's delimiters are one character
        with pytest.raises(ValueError, match="could not convert string"):
            np.loadtxt(_io.StringIO(raw), delimiter=kw.get("delimiter"), skiprows=kw.get("skiprows", 0), comments=None)


def test_load_text_number_grammar(tmp_path):
    got = loaded(tmp_path, "12 12. .5 -1.25 +3 1E2 1e-2 INF -Infinity nAn +nan 0.1\n").tolist()[0]
    assert got[:8] == [12.0, 12.0, 0.5, -1.25, 3.0, 100.0, 0.01, math.inf]
    assert got[8] == -math.inf and math.isnan(got[9]) and math.isnan(got[10]) and got[11] == 0.1


def test_load_text_errors(tmp_path):
    with pytest.raises(ValueError, match="^ShapeError/IncompatibleShape: incompatible shapes$"):
        loaded(tmp_path, "1 2 3\n4 5\n")
    with pytest.raises(ValueError, match="^ShapeError/IncompatibleShape: incompatible shapes$"):
        loaded(tmp_path, "1,3\n4,5,6\n", delimiter=",")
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


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator ends the process when malloc fails")
def test_load_text_memory_errors_name_what_could_not_be_allocated(tmp_path):
    # 8M values: their doubles alone need more than the 64 MiB left under the address limit.
    path = tmp_path / "big.txt"
    path.write_bytes(b"1\n" * (8 << 20))
    code = (
        "import resource, brontel as bt\n"
        "soft, hard = resource.getrlimit(resource.RLIMIT_AS)\n"
        "pages = int(open('/proc/self/statm').read().split()[0])\n"
        "resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (64 << 20), hard))\n"
        "try:\n"
        f"    bt.load_text({str(path)!r})\n"
        "    print('built')\n"
        "except MemoryError as e:\n"
        "    print(str(e))\n"
    )
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() in (f"Unable to allocate memory to read {str(path)!r}",
                                f"Unable to allocate an array of shape ({8 << 20},): {8 << 20} elements, {64 << 20} bytes")


def test_load_text_long_lines_across_blocks(tmp_path):
    vals = np.arange(60000.0).reshape(2, 30000) / 7.0
    p = str(tmp_path / "t.txt")
    bt.save_text(p, bt.array(vals), delimiter=",")
    assert np.array_equal(np.asarray(bt.load_text(p, delimiter=",")), vals)
    assert np.array_equal(np.asarray(bt.load_text(p, delimiter=",", skiprows=1)), vals[1:].ravel()[None, :].reshape(1, -1))


# ---- NPZ archives --------------------------------------------------------------------------

def npz_dict(pairs):
    return {k: np.asarray(v) for k, v in pairs}


def test_npz_round_trip_and_numpy_reads_it(tmp_path):
    p = str(tmp_path / "a.npz")
    arrays = [np.arange(6.0).reshape(2, 3), np.array(2.5), np.zeros((0, 4)), np.arange(24.0).reshape(2, 3, 4)]
    bt.savez_npz(p, [bt.array(arrays[0]), bt.array(arrays[1]), bt.zeros((0, 4)), bt.array(arrays[3]).T],
                 ["a", "b.npy", "", "b.npy.npy"])
    with np.load(p) as z:
        assert z.files == ["a", "b", "", "b.npy"]
        assert np.array_equal(z["a"], arrays[0]) and z["b"].shape == () and z[""].shape == (0, 4)
    got = bt.load_npz(p)
    assert [k for k, _ in got] == ["a", "b", "", "b"]
    for (k, v), ref in zip(got, [arrays[0], arrays[1], arrays[2], arrays[3].T]):
        assert type(k) is str and v.dtype == "float64" and np.array_equal(np.asarray(v), ref)
    with zipfile.ZipFile(p) as zf:
        assert zf.testzip() is None
        for info in zf.infolist():
            assert info.date_time == (1980, 1, 1, 0, 0, 0) and info.external_attr >> 16 == 0o100644
            assert (info.compress_type, info.create_system, info.create_version, info.extract_version) == (0, 3, 10, 10)
            assert info.flag_bits == 0 and info.extra == b""
        assert [i.filename for i in zf.infolist()] == ["a.npy", "b.npy", ".npy", "b.npy.npy"]
        assert zf.read("a.npy") == npy_stream(arrays[0])
        assert np.array_equal(np.load(_io.BytesIO(zf.read("b.npy.npy"))), arrays[3].T)


def test_npz_empty_unicode_and_complex(tmp_path):
    p = str(tmp_path / "a.npz")
    bt.savez_npz(p, [], [])
    assert os.path.getsize(p) == 22 and bt.load_npz(p) == []
    bt.savez_npz(p, [bt.array([1 + 2j, 3])], ["\u00e9t\u00e9"])
    with zipfile.ZipFile(p) as zf:
        assert zf.infolist()[0].flag_bits == 0x800 and zf.namelist() == ["\u00e9t\u00e9.npy"]
    [(name, arr)] = bt.load_npz(p)
    assert name == "\u00e9t\u00e9" and arr.tolist() == [1 + 2j, 3 + 0j]


def test_npz_reads_numpy_archives(tmp_path):
    arrays = {"x": np.arange(1000.0), "y": np.eye(3), "z": np.float64(4.0)}
    for save in (np.savez, np.savez_compressed):
        p = str(tmp_path / "n.npz")
        save(p, **arrays)
        got = npz_dict(bt.load_npz(p))
        assert got.keys() == arrays.keys() and all(np.array_equal(got[k], arrays[k]) for k in arrays)


def test_npz_writer_errors_leave_the_file_as_it_was(tmp_path):
    """An error part way through the members leaves what was at the path: the old archive, byte
    for byte, or no file."""
    p = tmp_path / "a.npz"
    cases = [
        ([bt.zeros(2), bt.ones(3)], ["a", "a.npy"], ValueError, "invalid Zip archive: Duplicate filename: a.npy"),
        ([bt.zeros(2), [1.0]], ["a", "b"], TypeError, "'list' object is not an instance of 'ndarray'"),
        ([bt.zeros(2), bt.zeros(2)], ["a", 3], TypeError, "'int' object is not an instance of 'str'"),
        ([bt.zeros(2), bt.zeros((1,) * 21900)], ["a", "b"], ValueError, "shape too long for an NPY header"),
        ([bt.zeros(2), bt.zeros(2)], ["a", "x" * 65536], ValueError,
         "invalid Zip archive: file name longer than 65535 bytes"),
    ]
    for old in (None, b"old contents"):
        if old is not None:
            p.write_bytes(old)
        for arrays, names, exc, text in cases:
            with pytest.raises(exc) as e:
                bt.savez_npz(str(p), arrays, names)
            assert str(e.value) == text and not getattr(e.value, "__notes__", None)
            assert (p.read_bytes() if p.exists() else None) == old
            assert sorted(os.listdir(tmp_path)) == ([] if old is None else ["a.npz"])


def test_npz_argument_errors_touch_no_file(tmp_path):
    p = tmp_path / "a.npz"
    for arrays, names, exc, text in [
        ((bt.zeros(2),), ["a"], TypeError, "'tuple' object is not an instance of 'list'"),
        ([bt.zeros(2)], ("a",), TypeError, "'tuple' object is not an instance of 'list'"),
        ([bt.zeros(2), bt.zeros(2)], ["a", "b", "c"], ValueError, "arrays and names length mismatch"),
    ]:
        with pytest.raises(exc) as e:
            bt.savez_npz(str(p), arrays, names)
        assert str(e.value) == text and not getattr(e.value, "__notes__", None)
        assert not p.exists()


def make_zip(members, **kw):
    """members: (name, data, compress_type) triples."""
    buf = _io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as zf:
        for name, data, ct in members:
            zf.writestr(zipfile.ZipInfo(name) if ct is None else name, data, compress_type=ct or 0)
    return bytearray(buf.getvalue())


def load_bytes(tmp_path, raw):
    p = tmp_path / "in.npz"
    p.write_bytes(bytes(raw))
    return bt.load_npz(str(p))


def test_npz_lenient_members(tmp_path):
    raw = make_zip([
        ("notes.txt", b"hello", 0),
        ("bad.npy", b"\x93NUMPZ\x01\x00\x00\x00", 0),
        ("tiny.npy", b"\x93NUM", 0),
        ("cut.npy", npy_stream(np.arange(3.0))[:60], 8),
        ("long.npy", npy_stream([7.0]) + b"junk", 0),
        ("defl.npy", npy_stream(np.arange(50.0)), 8),
    ])
    got = npz_dict(load_bytes(tmp_path, raw))
    assert list(got) == ["long", "defl"]
    assert got["long"].tolist() == [7.0] and np.array_equal(got["defl"], np.arange(50.0))


@pytest.mark.parametrize(
    "names, keys",
    [
        (["a.npy", "b.NPY"], ["a", "b.NPY"]),
        (["A.Npy", "c.nPy", "d.npY"], ["A.Npy", "c.nPy", "d.npY"]),
        (["b.npy", "b.NPY"], ["b", "b.NPY"]),  # two names, as in the archive
        (["e.NPY.npy", "f.npy.NPY"], ["e.NPY", "f.npy.NPY"]),
        (["x.npyz", "y.NP", "z.txt"], []),
    ],
)
def test_npz_member_names_in_any_letter_case(tmp_path, names, keys):
    """A member ending in .npy in any letter case is read; the key loses a lowercase .npy only, as
    NumPy's keys do."""
    arrays = [np.arange(float(i + 1)) for i in range(len(names))]
    for method in (0, 8):
        raw = make_zip([(n, npy_stream(a), method) for n, a in zip(names, arrays)])
        got = load_bytes(tmp_path, raw)
        assert [k for k, _ in got] == keys
        with np.load(_io.BytesIO(bytes(raw))) as z:
            assert all(np.array_equal(np.asarray(v), z[k]) for k, v in got)


def test_npz_local_name_must_be_the_directory_name(tmp_path):
    raw = make_zip([("a.npy", npy_stream([1.0]), 0), ("b.npy", npy_stream([2.0]), 8)])
    second = raw.find(b"PK\x03\x04", 4)
    for at, shown in [(30, "x.npy"), (second + 30, "x.npy")]:
        r = flip(raw, at, ord("x"))
        name = "a.npy" if at == 30 else "b.npy"
        with pytest.raises(zipfile.BadZipFile, match="differ"):
            zipfile.ZipFile(_io.BytesIO(bytes(r))).read(name)
        with pytest.raises(ValueError) as e:
            load_bytes(tmp_path, r)
        assert str(e.value) == f"invalid Zip archive: File name in directory '{name}' and header '{shown}' differ"
    # A member of another name is checked as well, and a local name of another length.
    r = make_zip([("notes.txt", b"hello", 0), ("a.npy", npy_stream([1.0]), 0)])
    with pytest.raises(ValueError, match="^invalid Zip archive: File name in directory 'notes.txt' and header 'xotes.txt' differ$"):
        load_bytes(tmp_path, flip(r, 30, ord("x")))
    lh = bytearray(raw)
    struct.pack_into("<H", lh, 26, 4)  # "a.np", the data then starting one byte early
    with pytest.raises(ValueError, match="^invalid Zip archive: File name in directory 'a.npy' and header 'a.np' differ$"):
        load_bytes(tmp_path, lh)


def test_npz_names_cp437_and_utf8(tmp_path):
    raw = make_zip([("\u00e9.npy", npy_stream([1.0]), 0)])  # stored as UTF-8, flag 0x800
    assert npz_dict(load_bytes(tmp_path, raw)).keys() == {"\u00e9"}
    # The same bytes without the flag read as code page 437; invalid UTF-8 with it as U+FFFD.
    for flag, expected in [(0, "\u251c\u2310"), (0x800, "\u00e9")]:
        r = bytearray(raw)
        cd = r.rfind(b"PK\x01\x02")
        struct.pack_into("<H", r, cd + 8, flag)
        struct.pack_into("<H", r, 6, flag)
        assert npz_dict(load_bytes(tmp_path, r)).keys() == {expected}
    r = bytearray(raw)
    cd = r.rfind(b"PK\x01\x02")
    r[cd + 46] = r[30] = 0xFF
    assert npz_dict(load_bytes(tmp_path, r)).keys() == {"\ufffd\ufffd"}


def test_npz_zip64_records_and_data_descriptors(tmp_path):
    raw = make_zip([("a.npy", npy_stream([1.0, 2.0]), 8), ("b.npy", npy_stream([3.0]), 0)])
    class Unseekable:  # zipfile then writes a data descriptor after each member
        def __init__(self):
            self.b = bytearray()

        def write(self, d):
            self.b += d
            return len(d)

        def flush(self):
            pass

    out = Unseekable()
    with zipfile.ZipFile(out, "w") as zf:
        with zf.open("a.npy", "w", force_zip64=True) as m:
            m.write(npy_stream([4.0, 5.0]))
        zf.writestr("c.npy", npy_stream([6.0]), compress_type=zipfile.ZIP_DEFLATED)
    assert b"PK\x07\x08" in out.b
    assert npz_dict(load_bytes(tmp_path, out.b)) .keys() == {"a", "c"}
    assert npz_dict(load_bytes(tmp_path, out.b))["a"].tolist() == [4.0, 5.0]
    assert list(npz_dict(load_bytes(tmp_path, raw))) == ["a", "b"]
    # An archive with the ZIP64 end records (as written for 65535 members or more).
    r = bytearray(raw)
    eocd = r.rfind(b"PK\x05\x06")
    count, cd_size, cd_off = struct.unpack_from("<HII", r, eocd + 10)
    z64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size, cd_off)
    loc = struct.pack("<IIQI", 0x07064B50, 0, eocd, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    r = r[:eocd] + z64 + loc + end
    assert list(npz_dict(load_bytes(tmp_path, r))) == ["a", "b"]


def test_npz_many_members_get_zip64_end_records(tmp_path):
    p = str(tmp_path / "many.npz")
    n = 65536
    one = bt.zeros(0)
    bt.savez_npz(p, [one] * n, [str(i) for i in range(n)])
    raw = pathlib.Path(p).read_bytes()
    assert raw.rfind(b"PK\x06\x06") > 0 and raw.rfind(b"PK\x06\x07") > 0
    assert struct.unpack_from("<H", raw, raw.rfind(b"PK\x05\x06") + 10)[0] == 0xFFFF
    with zipfile.ZipFile(p) as zf:
        assert len(zf.infolist()) == n and zf.infolist()[-1].filename == "65535.npy"
    got = bt.load_npz(p)
    assert len(got) == n and got[-1][0] == "65535"


def flip(raw, at, value):
    r = bytearray(raw)
    r[at] = value
    return r


def test_npz_reader_errors(tmp_path):
    good = make_zip([("a.npy", npy_stream(np.arange(40.0)), 8), ("b.txt", b"x" * 50, 0)])
    cd = good.rfind(b"PK\x01\x02")
    first_cd = good.find(b"PK\x01\x02")
    eocd = good.rfind(b"PK\x05\x06")
    enc = bytearray(good)
    struct.pack_into("<H", enc, cd + 8, 1)
    m12 = bytearray(good)
    struct.pack_into("<H", m12, cd + 10, 12)
    crc = bytearray(good)
    struct.pack_into("<I", crc, first_cd + 16, zlib.crc32(b"other"))
    disk = bytearray(good)
    struct.pack_into("<H", disk, eocd + 4, 1)
    cdoff = bytearray(good)
    struct.pack_into("<I", cdoff, eocd + 16, len(good))
    lhoff = bytearray(good)
    struct.pack_into("<I", lhoff, first_cd + 42, 10**6)
    bomb = bytearray(good)
    struct.pack_into("<I", bomb, first_cd + 24, 2**31)
    stored = make_zip([("s.npy", npy_stream([1.0]), 0)])
    s_cd = stored.rfind(b"PK\x01\x02")
    sizes = bytearray(stored)
    struct.pack_into("<I", sizes, s_cd + 24, 1000)
    longer = bytearray(good)
    struct.pack_into("<I", longer, first_cd + 24, struct.unpack_from("<I", good, first_cd + 24)[0] + 50)
    cut = bytearray(good)
    struct.pack_into("<I", cut, first_cd + 20, struct.unpack_from("<I", good, first_cd + 20)[0] - 10)
    cases = [
        (cut, "invalid Zip archive: Compressed data ended before the end of the stream"),
        (b"", "invalid Zip archive: "),
        (b"not a zip archive at all, not at all", "invalid Zip archive: "),
        (good[:-1], "invalid Zip archive: "),
        (good[: len(good) // 2], "invalid Zip archive: "),
        (enc, "unsupported Zip archive: Password required to decrypt file"),
        (m12, "compression method not supported: 12"),
        (crc, "Invalid checksum"),
        (longer, "Invalid checksum"),
        (disk, "unsupported Zip archive: "),
        (cdoff, "invalid Zip archive: "),
        (lhoff, "invalid Zip archive: "),
        (bomb, "invalid Zip archive: "),
        (sizes, "invalid Zip archive: "),
        (flip(good, first_cd, 0), "invalid Zip archive: "),
        (flip(good, 0, 0), "invalid Zip archive: "),
        (flip(good, 40, 0xFF), None),  # inside the DEFLATE data
    ]
    for raw, prefix in cases:
        with pytest.raises(ValueError) as e:
            load_bytes(tmp_path, raw)
        if prefix is None:
            assert str(e.value).startswith(("invalid Zip archive: ", "Invalid checksum"))
        else:
            assert str(e.value).startswith(prefix), (prefix, str(e.value))


def test_npz_declaring_more_than_the_data_is_refused_before_any_array(tmp_path):
    """Headers not backed by data: 200 members of 1.9 MB each and one of 2**58 elements, in a few
    kilobytes, are refused at the first one, before any array is built."""
    small = npy_bytes(full_header("(240000,)"))
    members = [(f"m{i}.npy", small, 0) for i in range(200)] + [("huge.npy", npy_bytes(full_header("(288230376151711744,)")), 0)]
    path = tmp_path / "declared.npz"
    path.write_bytes(make_zip(members))
    assert refused_before_growing("", [f"bt.load_npz({str(path)!r})"]) == (["ValueError"], True)
    with pytest.raises(ValueError, match="^Failed to read all data of member 'm0.npy': expected 240000 elements, could only read 0$"):
        bt.load_npz(str(path))
    # Members are read in order: a damaged one before the huge one is reported as itself.
    raw = make_zip([("a.npy", npy_stream([1.0]), 0), members[-1]])
    struct.pack_into("<I", raw, raw.find(b"PK\x01\x02") + 16, 1234)
    with pytest.raises(ValueError, match="^Invalid checksum$"):
        load_bytes(tmp_path, raw)


def test_npz_hostile_bytes_never_crash(tmp_path):
    good = make_zip([("a.npy", npy_stream(np.arange(40.0)), 8), ("b.npy", npy_stream([1.0]), 0)])
    rng = np.random.default_rng(7)
    for _ in range(150):
        r = bytearray(good)
        for at in rng.integers(0, len(r), rng.integers(1, 4)):
            r[at] = int(rng.integers(0, 256))
        try:
            load_bytes(tmp_path, r)
        except (ValueError, MemoryError):
            pass
    for n in range(0, len(good), 7):
        try:
            load_bytes(tmp_path, good[:n])
        except (ValueError, MemoryError):
            pass


def write_zipfile(compress_type, level=None):
    def write(path, a):
        with zipfile.ZipFile(path, "w", compress_type, compresslevel=level) as zf:
            zf.writestr("a.npy", npy_stream(a))
    return write


NPZ_WRITERS = [
    lambda path, a: np.savez(path, a=a),
    lambda path, a: np.savez_compressed(path, a=a),
    write_zipfile(zipfile.ZIP_STORED),
    write_zipfile(zipfile.ZIP_DEFLATED, 1),
    write_zipfile(zipfile.ZIP_DEFLATED, 9),
]


@pytest.mark.parametrize(
    "n, fill",
    [(0, "zeros"), (1, "random"), (5000, "random"), (300_001, "steps"), (2**19, "zeros"), (2**19, "random"),
     (2**20, "zeros"), (2**20 + 3, "steps"), (1_000_000, "random"), (2**21, "zeros"), (4_000_000, "zeros"),
     (4_000_000, "steps")],
)
def test_npz_members_of_every_size_from_numpy_and_zipfile(tmp_path, n, fill):
    """The decompressor can hold output after its last input is taken: members of every size, from
    every writer, come out whole."""
    rng = np.random.default_rng(n)
    a = {"zeros": np.zeros(n), "random": rng.random(n), "steps": np.repeat(rng.random(n // 1000 + 1), 1000)[:n]}[fill]
    p = str(tmp_path / "a.npz")
    for write in NPZ_WRITERS:
        write(p, a)
        [(name, got)] = bt.load_npz(p)
        assert name == "a" and np.array_equal(np.asarray(got), a)


def directory_records(raw):
    """The central directory records of an archive, each as a bytearray."""
    eocd = raw.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", raw, eocd + 10)
    records = []
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", raw, at + 28)
        end = at + 46 + name_len + extra_len + comment_len
        records.append(bytearray(raw[at:end]))
        at = end
    return records


def with_directory(raw, records):
    """The archive's member data followed by a new central directory of `records`."""
    data = bytes(raw[: struct.unpack_from("<I", raw, raw.rfind(b"PK\x05\x06") + 16)[0]])
    cd = b"".join(records)
    return data + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(records), len(records), len(cd), len(data), 0)


def record(rec, name=None, offset=None, compressed=None):
    r = bytearray(rec)
    if offset is not None:
        struct.pack_into("<I", r, 42, offset)
    if compressed is not None:
        struct.pack_into("<I", r, 20, compressed)
    if name is not None:
        old_len = struct.unpack_from("<H", r, 28)[0]
        struct.pack_into("<H", r, 28, len(name))
        r[46: 46 + old_len] = name.encode()
    return r


def test_npz_overlapping_entries_are_refused(tmp_path):
    """No two entries may share bytes: one member listed many times would load many times over."""
    one = make_zip([("a.npy", npy_stream(np.arange(1000.0)), 0)])
    [a] = directory_records(one)
    two = make_zip([("a.npy", npy_stream(np.arange(40.0)), 8), ("b.npy", npy_stream([1.0]), 0)])
    a2, b2 = directory_records(two)
    inner = make_zip([("in.npy", npy_stream([5.0, 6.0]), 0)])
    outer = make_zip([("zip.bin", bytes(inner), 0)])
    [z] = directory_records(outer)
    inner_at = outer.find(b"PK\x03\x04", 4)
    last_cd = struct.unpack_from("<I", two, two.rfind(b"PK\x05\x06") + 16)[0]
    cases = [
        ([record(a, f"m{i}.npy") for i in range(2000)], one, "m0.npy"),
        ([a, record(a, "notes.txt")], one, "a.npy"),
        ([record(a2, compressed=struct.unpack_from("<I", a2, 20)[0] + 1), b2], two, "a.npy"),
        ([a2, record(b2, compressed=last_cd - struct.unpack_from("<I", b2, 42)[0])], two, "b.npy"),
        ([z, record(z, "in.npy", offset=inner_at, compressed=16 * 8)], outer, "zip.bin"),
    ]
    for records, raw, first in cases:
        with pytest.raises(ValueError) as e:
            load_bytes(tmp_path, with_directory(raw, records))
        assert str(e.value) == f"invalid Zip archive: Overlapped entries: {first} (possible zip bomb)"
    # Entries listed out of file order, empty members and members after data descriptors still load.
    assert [k for k, _ in load_bytes(tmp_path, with_directory(two, [b2, a2]))] == ["b", "a"]
    empties = make_zip([("e.txt", b"", 0), ("f.txt", b"", 8), ("a.npy", npy_stream([3.0]), 0), ("g.txt", b"", 0)])
    assert [(k, v.tolist()) for k, v in load_bytes(tmp_path, empties)] == [("a", [3.0])]


def load_npz_peak(path):
    """Loads `path` in a fresh interpreter: the outcome (the result's name, length and count of
    non-zero elements, or the exception), and how much the peak resident size grew, in MiB."""
    # VmHWM rather than ru_maxrss, which keeps the peak of the process before it ran the interpreter.
    code = (
        "import numpy as np, brontel as bt\n"
        "def status(key): return next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith(key))\n"
        "rss = status('VmRSS:')\n"
        "try:\n"
        f"    [(name, a)] = bt.load_npz({str(path)!r})\n"
        "    out = (name, a.shape[0], int(np.count_nonzero(np.asarray(a))))\n"
        "except Exception as e:\n"
        "    out = (type(e).__name__, str(e))\n"
        "print(repr(out), (status('VmHWM:') - rss) / 1024)\n"
    )
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    out, growth = r.stdout.rsplit(" ", 1)
    return eval(out), float(growth)


@pytest.mark.parametrize(
    "compress_type, mib, data_mib", [(zipfile.ZIP_DEFLATED, 320, 320), (zipfile.ZIP_STORED, 96, 96),
                                     (zipfile.ZIP_DEFLATED, 256, 8), (zipfile.ZIP_STORED, 256, 0)]
)
def test_npz_member_is_read_into_the_array_itself(tmp_path, compress_type, mib, data_mib):
    """A member of zeros (a DEFLATE stream about 1/1000 of its size) costs the memory of its array,
    not that of a buffer of its contents as well; one that holds fewer elements than it declares
    costs nothing."""
    n = mib << 17
    path = tmp_path / "big.npz"
    with zipfile.ZipFile(path, "w", compress_type, compresslevel=1) as zf:
        with zf.open("a.npy", "w") as m:
            m.write(npy_bytes("{'descr': '<f8', 'fortran_order': False, 'shape': (%d,), }" % n))
            block = bytes(8 << 20)
            for _ in range(data_mib // 8):
                m.write(block)
    out, growth = load_npz_peak(path)
    if data_mib == mib:
        assert out == ("a", n, 0)
    else:  # refused before its array is allocated
        assert out == ("ValueError", f"Failed to read all data of member 'a.npy': expected {n} elements, "
                                     f"could only read {data_mib << 17}")
    assert growth / mib < data_mib / mib + 0.1, growth


def one_member_zip(name, method, stored, crc, size):
    n = name.encode()
    fields = struct.pack("<HHHHIIIHH", 0, method, 0, 0x21, crc, len(stored), size, len(n), 0)
    data = struct.pack("<IH", 0x04034B50, 20) + fields + n + stored
    cd = struct.pack("<IHH", 0x02014B50, 20, 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, 0) + n
    return data + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), len(data), 0)


def test_npz_member_ending_early_touches_no_storage_it_did_not_fill(tmp_path):
    """The directory declares 10**8 elements, which 800 KB of DEFLATE data could hold; the stream
    ends after 16. The checksum fails without the undelivered 760 MiB having been written."""
    contents = npy_bytes("{'descr': '<f8', 'fortran_order': False, 'shape': (100000000,), }", bytes(range(128)))
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    stored = c.compress(contents) + c.flush() + bytes(800_000)
    path = tmp_path / "early.npz"
    path.write_bytes(one_member_zip("a.npy", 8, stored, zlib.crc32(contents), len(contents) - 128 + 8 * 10**8))
    out, growth = load_npz_peak(path)
    assert out == ("ValueError", "Invalid checksum")
    assert growth < 64, growth


def test_native_npz_member_reader():
    src = ROOT / "src" / "io"
    sources = [src / f for f in ("file.cpp", "npy.cpp", "npy_descr.cpp", "npy_header.cpp", "text_reader.cpp", "zip_reader.cpp", "npz_reader.cpp")]
    sources.append(ROOT / "src" / "buffer" / "typestr.cpp")  # the descr's typestr
    r = run_native_check("npz_check", sources, ["io", "core"], extra_args=["-lz"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


def with_end_records(raw, classic, zip64=None, junk=b""):
    """The archive with its end record's entry counts set to `classic` (on this disk, total), ZIP64
    end records with the counts `zip64` before it when given, and `junk` appended to the directory
    (and counted in its size)."""
    eocd = raw.rfind(b"PK\x05\x06")
    _, cd_size, cd_off = struct.unpack_from("<HII", raw, eocd + 10)
    cd_size += len(junk)
    out = bytes(raw[:eocd]) + junk
    if zip64 is not None:
        at = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, *zip64, cd_size, cd_off)
        out += struct.pack("<IIQI", 0x07064B50, 0, at, 1)
    return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, *classic, cd_size, cd_off, 0)


CLASSIC = "end of central directory record"
ZIP64 = "ZIP64 end of central directory record"


@pytest.mark.parametrize(
    "classic, zip64, refused",
    [
        ((3, 3), None, None),
        ((3, 1), None, (CLASSIC, 1)),
        ((3, 0), None, (CLASSIC, 0)),
        ((1, 1), None, (CLASSIC, 1)),
        ((0, 0), None, (CLASSIC, 0)),
        ((5, 5), None, (CLASSIC, 5)),
        ((1, 3), None, (CLASSIC, 1)),
        ((3, 4), None, (CLASSIC, 4)),
        ((0xFFFF, 0xFFFF), None, (CLASSIC, 0xFFFF)),
        ((0xFFFF, 0xFFFF), (3, 3), None),
        ((3, 3), (3, 3), None),
        ((3, 0xFFFF), (3, 3), None),
        ((3, 1), (3, 3), (CLASSIC, 1)),
        ((0xFFFF, 0xFFFF), (3, 1), (ZIP64, 1)),
        ((0xFFFF, 0xFFFF), (1, 3), (ZIP64, 1)),
        ((0xFFFF, 0xFFFF), (0, 0), (ZIP64, 0)),
        ((0xFFFF, 0xFFFF), (4, 4), (ZIP64, 4)),
        ((0xFFFF, 0xFFFF), (2**40, 2**40), (ZIP64, 2**40)),
        ((3, 3), (3, 5), (ZIP64, 5)),
    ],
)
def test_npz_entry_counts_must_match_the_directory(tmp_path, classic, zip64, refused):
    """Entries are read until the directory's bytes end; an end record that counts them otherwise
    is refused, never taken as a reason to drop members."""
    arrays = {"a": np.arange(3.0), "b": np.eye(2), "c": np.float64(7.0)}
    buf = _io.BytesIO()
    np.savez(buf, **arrays)
    raw = with_end_records(buf.getvalue(), classic, zip64)
    if refused is None:
        got = load_bytes(tmp_path, raw)
        assert [k for k, _ in got] == list(arrays)
        assert all(np.array_equal(np.asarray(v), arrays[k]) for k, v in got)
    else:
        with pytest.raises(ValueError) as e:
            load_bytes(tmp_path, raw)
        record, declared = refused
        assert str(e.value) == f"invalid Zip archive: Entry count of the {record} ({declared}) differs from the central directory's (3)"


def test_npz_directory_bytes_are_all_entries(tmp_path):
    buf = _io.BytesIO()
    np.savez(buf, a=np.arange(3.0), b=np.ones(2))
    for zip64 in (None, (2, 2)):
        # Bytes that are not an entry, counted in the directory's size with the count right.
        with pytest.raises(ValueError, match="^invalid Zip archive: Invalid Central Directory header$"):
            load_bytes(tmp_path, with_end_records(buf.getvalue(), (2, 2), zip64, junk=bytes(10)))
        with pytest.raises(ValueError, match="^invalid Zip archive: Invalid Central Directory header$"):
            load_bytes(tmp_path, with_end_records(buf.getvalue(), (2, 2), zip64, junk=b"PK\x01\x02" + bytes(60)))
    # No directory at all: an empty archive only when the end record counts no entries.
    empty = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)
    assert load_bytes(tmp_path, empty) == []
    with pytest.raises(ValueError, match=r"^invalid Zip archive: Entry count of the end of central directory record \(1\) differs from the central directory's \(0\)$"):
        load_bytes(tmp_path, struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 0, 0, 0))


HUGE = "{'descr': '<f8', 'fortran_order': False, 'shape': (1000000000000,), }"
OVERFLOWING = "{'descr': '<f8', 'fortran_order': False, 'shape': (4611686018427387904, 2, 0, 3), }"


@pytest.mark.parametrize("method, damage", [(0, None), (8, None), (0, "crc"), (8, "crc"), (8, "ends early")])
@pytest.mark.parametrize(
    "header, refused",
    [
        (HUGE, (ValueError, "Failed to read all data of member 'a.npy': expected 1000000000000 elements, could only read 5")),
        (OVERFLOWING, (ValueError, "ShapeError/Overflow: arithmetic overflow")),
    ],
    ids=["huge", "overflowing"],
)
def test_npz_member_contents_are_checked_before_its_shape(tmp_path, header, refused, method, damage):
    """A member's contents are read and checked whole before the shape its header declares is
    refused: damaged data is reported as such, whatever the header asks for."""
    contents = npy_bytes(header, bytes(range(40)))
    crc, size = zlib.crc32(contents), len(contents)
    stored = contents
    if method == 8:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        stored = c.compress(contents) + c.flush()
    if damage == "crc":
        crc ^= 1
    elif damage == "ends early":  # the stream ends before the size the directory declares
        size += 8
    exc, text = (ValueError, "Invalid checksum") if damage else refused
    with pytest.raises(exc) as e:
        load_bytes(tmp_path, one_member_zip("a.npy", method, stored, crc, size))
    assert str(e.value) == text


def test_memory_errors_name_what_they_could_not_allocate(tmp_path):
    """Under an address-space limit: a member whose elements it holds cannot be placed (refused
    before it is inflated), and an NPY
    array (a sparse file that holds them all) raise MemoryError naming what was declared; a member
    that does not hold them is refused as short, not as too large."""
    full, empty, npy = tmp_path / "full.npz", tmp_path / "empty.npz", tmp_path / "big.npy"
    with zipfile.ZipFile(full, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
        with zf.open("b.npy", "w") as m:
            m.write(npy_bytes("{'descr': '<f8', 'fortran_order': False, 'shape': (4096, 4096), }"))
            for _ in range(16):
                m.write(bytes(8 << 20))
    # Its checksum is wrong too: the MemoryError comes before the 128 MiB are inflated to find it.
    raw = bytearray(full.read_bytes())
    struct.pack_into("<I", raw, raw.find(b"PK\x01\x02") + 16, 1234)
    full.write_bytes(raw)
    empty.write_bytes(make_zip([("ok.npy", npy_stream([1.0]), 0),
                                ("a.npy", npy_bytes(full_header("(268435456,)"), bytes(8)), 0)]))
    npy.write_bytes(npy_bytes(full_header("(268435456,)")))
    os.truncate(npy, os.path.getsize(npy) + 8 * 268435456)
    pairs = tmp_path / "pairs.npy"
    pairs.write_bytes(npy_bytes(full_header("(134217728,)", "'<c16'")))
    os.truncate(pairs, os.path.getsize(pairs) + 16 * 134217728)
    code = (
        "import resource, brontel as bt\n"
        "soft, hard = resource.getrlimit(resource.RLIMIT_AS)\n"
        "pages = int(open('/proc/self/statm').read().split()[0])\n"
        "resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (64 << 20), hard))\n"
        f"for load, path in [('load_npz', {str(full)!r}), ('load_npz', {str(empty)!r}), ('load_npy', {str(npy)!r}), ('load_npy', {str(pairs)!r})]:\n"
        "    try:\n"
        "        getattr(bt, load)(path)\n"
        "        print('built')\n"
        "    except (MemoryError, ValueError) as e:\n"
        "        print(str(e))\n"
    )
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "Unable to allocate member 'b.npy' of 16777216 elements",
        "Failed to read all data of member 'a.npy': expected 268435456 elements, could only read 1",
        "Unable to allocate an array of shape (268435456,): 268435456 elements, 2147483648 bytes",
        "Unable to allocate working memory of 134217728 elements, 2147483648 bytes",
    ]


# ---- signals -------------------------------------------------------------------------------

# Runs CALL in a child under the alarm of interrupted_after; prints how the call itself ended:
# "c_exception" when the alarm's exception ended it, "c_return" when it ran to its end (the
# exception then comes after it), then "absent" or "present" for the file at PATH.
INTERRUPTED_CALL = """
import os, signal, sys
sys.path.insert(0, {tests!r})
import numpy as np, brontel as bt
from conftest import Interrupted, interrupted_after
SETUP
ends = []
def profile(frame, event, arg):
    if event in ("c_return", "c_exception") and getattr(arg, "__name__", "") == {name!r}:
        ends.append(event)
try:
    with interrupted_after({after}):
        sys.setprofile(profile)
        CALL
except Interrupted:
    pass
finally:
    sys.setprofile(None)
print(ends[0] if ends else "no end", "present" if os.path.exists({path!r}) else "absent")
"""


def interrupted_call(tmp_path, name, setup, call, after=0.02):
    path = str(tmp_path / "out")
    code = INTERRUPTED_CALL.format(tests=str(ROOT / "tests"), name=name, after=after, path=path)
    code = code.replace("SETUP", setup.replace("PATH", repr(path))).replace("CALL", call.replace("PATH", repr(path)))
    r = run_python(code, timeout=120)  # a guard against a hang only
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


@pytest.mark.parametrize("call", ["load_npy(PATH)", "load_npz(PATH)", "load_text(PATH)", "save_npy(PATH, bt.zeros(3))",
                                  "save_text(PATH, bt.zeros(3))", "savez_npz(PATH, [bt.zeros(3)], ['a'])"])
def test_a_fifo_without_its_other_end_ends_on_a_signal(tmp_path, call):
    """The open waits for a writer (a reader) that never comes, the interpreter lock let go; the
    alarm's exception ends it."""
    fifo = tmp_path / "out"
    os.mkfifo(fifo)
    name = call.split("(")[0]
    assert interrupted_call(tmp_path, name, "", f"bt.{call}") == ["c_exception", "present"]


@pytest.mark.parametrize(
    "name, setup, call, left",
    [
        ("save_npy", "a = bt.array(np.arange(6e7))", "bt.save_npy(PATH, a)", "absent"),
        ("save_npy", "a = bt.transpose(bt.array(np.arange(6e7).reshape(6000, 10000)))", "bt.save_npy(PATH, a)", "absent"),
        ("save_text", "a = bt.array(np.arange(2e7) / 7)", "bt.save_text(PATH, a)", "absent"),
        ("save_text", "a = bt.array((np.arange(2e7) / 7).reshape(4000, 5000))", "bt.save_text(PATH, a)", "absent"),
        ("savez_npz", "a = bt.array(np.arange(6e7))", "bt.savez_npz(PATH, [bt.zeros(3), a], ['z', 'a'])", "absent"),
        ("load_npz", "np.savez_compressed(open(PATH, 'wb'), a=np.zeros(1 << 26))", "bt.load_npz(PATH)", "present"),
        ("sort", "a = bt.array(np.random.default_rng(1).random(30_000_000))", "bt.sort(a)", "absent"),
    ],
    ids=["save_npy", "save_npy-strided", "save_text-1d", "save_text-2d", "savez_npz", "load_npz", "sort"],
)
def test_long_calls_end_on_a_signal(tmp_path, name, setup, call, left):
    """The alarm's exception ends the call itself (it does not wait for the call's end); an
    interrupted save leaves no file where there was none (tests/test_io_replace.py: one that was
    there stays as it was)."""
    assert interrupted_call(tmp_path, name, setup, call) == ["c_exception", left]


# Loads FILE in a child whose alarm, every millisecond, raises KeyboardInterrupt once the process
# holds 16 MiB more than before the call (the load is then under way, whatever the machine's
# speed); prints how the call ended, how much more memory the process held when the alarm raised
# and how much it holds afterwards, in MiB.
INTERRUPTED_LOAD = """
import os, signal
import numpy as np, brontel as bt
SETUP
def held():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
at = None
def alarm(*_):
    global at
    grown = held() - base
    if at is None and grown > (16 << 20):
        at = grown
        raise KeyboardInterrupt
signal.signal(signal.SIGALRM, alarm)
base = held()
try:
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    CALL
    print("completed")
except KeyboardInterrupt:
    signal.setitimer(signal.ITIMER_REAL, 0)
    print("stopped", at >> 20, (held() - base) >> 20)
finally:
    signal.setitimer(signal.ITIMER_REAL, 0)
"""


@pytest.mark.parametrize(
    "setup, call, mib",
    [
        ("np.save(open(FILE, 'wb'), np.arange(6e7))", "bt.load_npy(FILE)", 480),
        ("np.save(open(FILE, 'wb'), np.arange(1e8, dtype=np.int8))", "bt.load_npy(FILE)", 800),
        ("bt.save_text(FILE, bt.array(np.arange(8e6) / 7))", "bt.load_text(FILE)", 64),
        ("bt.save_text(FILE, bt.array((np.arange(8e6) / 7).reshape(-1, 8)))", "bt.load_text(FILE, delimiter=' ')", 64),
        ("np.savez(open(FILE, 'wb'), a=np.arange(6e7))", "bt.load_npz(FILE)", 480),
    ],
    ids=["npy", "npy-int8", "text-1d", "text-2d", "npz"],
)
def test_an_interrupted_load_ends_and_frees_its_memory(tmp_path, setup, call, mib):
    """Ctrl-C ends a long load between the pieces of its reads, of its conversions and of its text
    parse (the alarm raised well before the result's `mib` were all held), and what it held is
    given back."""
    path = repr(str(tmp_path / "f"))
    code = INTERRUPTED_LOAD.replace("SETUP", setup.replace("FILE", path)).replace("CALL", call.replace("FILE", path))
    r = run_python(code, timeout=300)  # a guard against a hang only
    assert r.returncode == 0, r.stderr
    ended, at, after = r.stdout.split()
    assert ended == "stopped" and int(at) < mib // 2, r.stdout
    # The sanitizer's allocator keeps freed blocks in quarantine, so its process does not shrink.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert int(after) < 16, r.stdout
