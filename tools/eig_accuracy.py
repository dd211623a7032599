"""Accuracy of linalg.eig / eigvals on drawn 2x2 and 3x3 matrices, family by family.

    python tools/eig_accuracy.py [count] [n]

The families are those of tests/test_linalg.py (drawn by random_matrix), and integer triangular
matrices.

For each family: how many matrices were refused as complex (and how many of those NumPy finds
real, and the reverse), then the largest and the median of
  back   the backward error of each eigenvalue, smallest singular value of A - wI,
  fwd    the distance of the sorted eigenvalues to NumPy's (meaningful where A is near normal),
  res    the eigenvector residual |Av - wv| / |v|,
all in units of eps * |A| (the Frobenius norm; or of the subnormal spacing where that is larger).
"""
import sys
import zlib
from pathlib import Path

import numpy as np

import brontel as bt

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from test_linalg import FAMILIES, random_matrix  # noqa: E402  (the families of the suite)

EPS = np.finfo(float).eps
FAMILIES = FAMILIES + ["triangular"]


def family(name, n, rng):
    """One drawn matrix and the power of two it was scaled by."""
    if name == "triangular":
        return np.triu(np.round(rng.standard_normal((n, n)) * 4)), 0
    return random_matrix(name, n, rng), int(name.split(" 2^")[1]) if " 2^" in name else 0


def measure(a, scale, vectors=True):
    """(refused, numpy_real, back, fwd, res) of one matrix, errors in eps*|A| units (lists)."""
    n = len(a)
    ref = np.linalg.eigvals(a)
    a0 = np.ldexp(a, -scale)
    size = np.linalg.norm(a0)
    # (the spacing of the subnormal numbers where that is larger: results are rounded to it)
    unit = max(EPS * size, np.ldexp(5e-324, -scale)) if size > 0 else 1.0
    real = bool(np.all(ref.imag == 0))
    try:
        if vectors:
            w, v = bt.linalg.eig(bt.array(a))
            w, v = np.array(w.tolist()), np.array(v.tolist())
        else:
            w, v = np.array(bt.linalg.eigvals(bt.array(a)).tolist()), None
    except ValueError:
        return True, real, [], [], []
    w0 = np.ldexp(w, -scale)
    back = [np.linalg.svd(a0 - x * np.eye(n), compute_uv=False)[-1] / unit for x in w0]
    fwd = list(np.abs(np.sort(w0) - np.sort(np.ldexp(ref.real, -scale))) / unit) if real else []
    res = []
    if v is not None:
        for k in range(n):
            res.append(np.linalg.norm(a0 @ v[:, k] - w0[k] * v[:, k]) / (unit * np.linalg.norm(v[:, k])))
    return False, real, back, fwd, res


def summary(xs):
    xs = np.asarray(xs, float)
    if xs.size == 0:
        return "         -          -"
    bad = ~np.isfinite(xs)
    return f"{np.nanmax(np.where(bad, np.inf, xs)):10.3g} {np.median(xs):10.3g}"


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    sizes = [int(sys.argv[2])] if len(sys.argv) > 2 else [2, 3]
    print(f"{'family':24} n {'refused':>8} {'np real':>8} {'np cplx':>8} {'back max':>10} {'median':>10} "
          f"{'fwd max':>10} {'median':>10} {'res max':>10} {'median':>10}")
    for n in sizes:
        for name in FAMILIES:
            rng = np.random.default_rng(zlib.crc32(name.encode()) + n)
            refused = refused_real = accepted_complex = 0
            back, fwd, res = [], [], []
            for _ in range(count):
                a, scale = family(name, n, rng)
                r, real, b, f, s = measure(a, scale)
                refused += r
                refused_real += r and real
                accepted_complex += (not r) and not real
                back += b
                fwd += f
                res += s
            print(f"{name:24} {n} {refused:8} {refused_real:8} {accepted_complex:8} {summary(back)} {summary(fwd)} "
                  f"{summary(res)}")


if __name__ == "__main__":
    main()
