"""Mutates the headers of NPY files NumPy writes and loads each mutant with np.load and with
brontel's load_npy, counting the outcomes: a mutant that brontel loads where NumPy refuses, or
loads with other values, is a failure. Derandomised (a fixed seed).

    python tests/fuzz/npy_header_mutations.py [count] [seed]

Run from the tree's root (the module under test is imported from it); tests/test_io.py runs a
bounded number of the same mutations."""
import collections
import io
import os
import random
import struct
import sys
import tempfile
import warnings

import numpy as np

# Characters a mutation inserts or puts in place of one: the dict literal's own, digits and names.
ALPHABET = list("{}()[],:'\" \t\n\r\f\\#-+_.0123456789LlejxobTFN") + ["True", "False", "None", "'descr'",
                                                                      "'shape'", "'fortran_order'", "'<f8'",
                                                                      "'>i4'", "(2,)", "2L", "\x00", "\xe9"]


def seeds():
    """Headers NumPy writes: (version, header text, data bytes)."""
    out = []
    for arr in (np.arange(6.0).reshape(2, 3), np.asfortranarray(np.arange(6.0).reshape(2, 3)),
                np.arange(5, dtype="<i4"), np.arange(4, dtype=">i8"), np.array(2.5), np.zeros((0, 3)),
                np.arange(3, dtype=np.complex128), np.array([True, False])):
        for version in ((1, 0), (2, 0), (3, 0)):
            buf = io.BytesIO()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                np.lib.format.write_array(buf, arr, version=version)
            raw = buf.getvalue()
            n = 10 if version == (1, 0) else 12
            hlen = struct.unpack("<H" if version == (1, 0) else "<I", raw[8:n])[0]
            out.append((version, raw[n:n + hlen].decode("latin1"), raw[n + hlen:] + bytes(64)))
    return out


def mutate(rng, text):
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        k = rng.randrange(len(text) + 1)
        op = rng.randrange(6)
        if op == 0 and text:  # delete a run
            text = text[:k] + text[k + rng.randint(1, 4):]
        elif op == 1:  # insert
            text = text[:k] + rng.choice(ALPHABET) + text[k:]
        elif op == 2 and text:  # replace one character
            text = text[:k] + rng.choice(ALPHABET) + text[k + 1:]
        elif op == 3 and text:  # duplicate a piece elsewhere
            a = rng.randrange(len(text))
            piece = text[a:a + rng.randint(1, 20)]
            text = text[:k] + piece + text[k:]
        elif op == 4:  # swap two pieces
            a, b = sorted(rng.sample(range(len(text) + 1), 2)) if len(text) > 1 else (0, 0)
            text = text[b:] + text[a:b] + text[:a]
        else:  # change a digit
            digits = [i for i, c in enumerate(text) if c.isdigit()]
            if digits:
                i = rng.choice(digits)
                text = text[:i] + rng.choice("0123456789") + text[i + 1:]
    return text


def stream(version, header, data):
    h = header.encode("utf8" if version == (3, 0) else "latin1", "surrogateescape")
    if version == (1, 0):
        if len(h) > 65535:
            h = h[:65535]
        return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(h)) + h + data
    return b"\x93NUMPY" + bytes(version) + struct.pack("<I", len(h)) + h + data


def outcome(load, path):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            a = load(path)
        v = np.asarray(a)
        return ("ok", v.shape, v.dtype.kind, v.tobytes(), tuple(v.strides))
    except Exception as e:  # noqa: BLE001 - the class does not matter, only accept or refuse
        return ("refused", type(e).__name__, str(e))


def run(count, seed=1234, folder=None):
    """Counts of (numpy outcome, brontel outcome) kinds over `count` mutants, and the failures."""
    import brontel as bt

    def bt_load(p):
        a = bt.load_npy(p)
        # Values as NumPy would hold them: float64 or complex128, the array's own strides.
        return np.asarray(a) if not a.dtype.startswith("complex") else np.array(a.tolist(), complex).reshape(a.shape)

    rng = random.Random(seed)
    base = seeds()
    counts = collections.Counter()
    failures = []
    with tempfile.TemporaryDirectory(dir=folder) as d:
        path = os.path.join(d, "m.npy")
        for i in range(count):
            version, header, data = rng.choice(base)
            mutant = mutate(rng, header)
            with open(path, "wb") as f:
                f.write(stream(version, mutant, data))
            n, b = outcome(np.load, path), outcome(bt_load, path)
            if n[0] == "ok" and b[0] == "ok":
                # brontel holds float64 or complex128: compare with NumPy's values so converted.
                want = np.load(path)
                want = want.astype(np.complex128 if want.dtype.kind == "c" else np.float64)
                got = bt_load(path)
                same = want.shape == got.shape and np.array_equal(want, got, equal_nan=True) and (
                    want.size <= 1 or np.asarray(want).flags.f_contiguous == got.flags.f_contiguous)
                counts["both load, same values" if same else "both load, values differ"] += 1
                if not same:
                    failures.append((version, mutant, "values differ"))
            elif n[0] == "ok":
                counts["NumPy loads, brontel refuses"] += 1
            elif b[0] == "ok":
                counts["brontel loads, NumPy refuses"] += 1
                failures.append((version, mutant, n[2]))
            else:
                counts["both refuse"] += 1
    return counts, failures


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1234
    counts, failures = run(count, seed)
    for k, v in sorted(counts.items()):
        print(f"{v:6d}  {k}")
    for version, mutant, why in failures[:20]:
        print("FAIL", version, repr(mutant), why)
    sys.exit(1 if failures else 0)
