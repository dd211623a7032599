"""Writes the small seed corpus of the fuzz harnesses: python3 make_corpus.py <folder>."""
import io
import pathlib
import sys
import zipfile

import numpy as np


def npy(arr):
    buf = io.BytesIO()
    np.save(buf, np.asarray(arr, dtype=float))
    return buf.getvalue()


def npz(compressed):
    buf = io.BytesIO()
    (np.savez_compressed if compressed else np.savez)(buf, a=np.arange(6.0).reshape(2, 3), b=np.float64(1.5))
    return buf.getvalue()


def zip64():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        with zf.open("a.npy", "w", force_zip64=True) as m:
            m.write(npy([1.0, 2.0]))
        zf.writestr("t.txt", b"text", compress_type=zipfile.ZIP_DEFLATED)
    return buf.getvalue()


SEEDS = {
    "npy": [npy(np.arange(6.0).reshape(2, 3)), npy(3.0), npy(np.zeros((0, 2))),
            b"\x93NUMPY\x01\x00\x10\x00{'shape': (3L,)}\n" + bytes(8)],
    "npz": [npz(False), npz(True), zip64(), b"PK\x05\x06" + bytes(18)],
    "text": [b"\x00" + b"1 2 3\n4 5 6\n", b"\x04" + b"1,,2\r\nx,3,4\n", b"\x15" + b"# h\n1e5 -inf nan\n",
             b"\x06" + "1;;2\u3000;;3\n".encode()],
    "typestr": [b"<f8", b">i2", b"|b1", b"<u+8", b"<c16", "\u00e9f8".encode()],
}

root = pathlib.Path(sys.argv[1])
for name, seeds in SEEDS.items():
    d = root / name
    d.mkdir(parents=True, exist_ok=True)
    for i, s in enumerate(seeds):
        (d / f"seed{i}").write_bytes(s)
