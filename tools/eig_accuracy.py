"""Accuracy of linalg.eig / eigvals on drawn 2x2 and 3x3 matrices, family by family.

    python tools/eig_accuracy.py [count] [n] [family]
    python tools/eig_accuracy.py solve [count] [n]     det, solve, inv and qr against NumPy
    python tools/eig_accuracy.py scales [count]        eigvals' decisions from 2^-1074 to 2^1023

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
from fractions import Fraction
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


# det, solve, inv and qr. Errors are exact (rational arithmetic on the doubles given and returned),
# in units of eps:
#   det    |d - det A| / (|adj A| |A|), the backward error (the smallest change to A, relative to
#          |A|, that makes d its determinant, to first order); rel the relative error
#   solve  |b - A x| / (|A| |x| + |b|); fwd |x - A^-1 b| / |A^-1 b| (relative, not in eps)
#   inv    |A X - I| / (|A| |X|)
#   qr     max |QᵀQ - I| and |A - QR| / |A|
SOLVE_FAMILIES = ["gaussian", "integer", "graded", "near singular", "rank deficient",
                  "near singular 2^1000", "near singular 2^-1000", "graded 2^-1000"]


def solve_family(name, n, rng):
    if " 2^" in name:
        base, power = name.split(" 2^")
        return np.ldexp(solve_family(base, n, rng), int(power))
    if name == "gaussian":
        return rng.standard_normal((n, n))
    if name == "integer":
        return rng.integers(-9, 10, (n, n)).astype(float)
    if name == "graded":
        d = 10.0 ** rng.uniform(-6, 6, n)
        return d[:, None] * rng.standard_normal((n, n)) * d[None, :]
    if name == "near singular":  # U diag(s) Vᵀ, condition numbers up to 1e12
        u, _ = np.linalg.qr(rng.standard_normal((n, n)))
        v, _ = np.linalg.qr(rng.standard_normal((n, n)))
        s = np.sort(10.0 ** -rng.uniform(0, 12, n))[::-1]
        s[0] = 1.0
        return (u * s) @ v.T
    # rank deficient integers: a row (n = 2) or a column (n = 3) a combination of the others
    m = rng.integers(-3, 4, (n, n)).astype(float)
    m[:, -1] = m[:, :-1] @ rng.integers(-2, 3, n - 1)
    return m


def exact(m):
    return [[Fraction(float(x)) for x in row] for row in m]


def exact_det(a):
    if len(a) == 2:
        return a[0][0] * a[1][1] - a[0][1] * a[1][0]
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def ratio(num, den):
    """num / den for Fractions (or floats), as a float however far apart their sizes are."""
    if den == 0:
        return 0.0 if num == 0 else np.inf
    return float(Fraction(num) / Fraction(den))


def adjugate_norm(a):
    total = Fraction(0)
    for i in range(3):
        for j in range(3):
            r = [k for k in range(3) if k != i]
            c = [k for k in range(3) if k != j]
            m = a[r[0]][c[0]] * a[r[1]][c[1]] - a[r[0]][c[1]] * a[r[1]][c[0]]
            total += m * m
    return total


def fnorm2(rows):
    return sum(x * x for row in rows for x in row)


def sqrt_ratio(num2, den2):
    """sqrt(num2 / den2) for Fractions, as a float."""
    return ratio(num2, den2) ** 0.5


def det_errors(m, d):
    """(backward, relative) errors of d; None where det A is no normal number (a scaled family's
    overflows or vanishes)."""
    a = exact(m)
    exact_d = exact_det(a)
    if not Fraction(2.2250738585072014e-308) <= abs(exact_d) <= Fraction(1.7976931348623157e308):
        return None
    adj2 = adjugate_norm(a) if len(a) == 3 else fnorm2(a)
    err = abs(Fraction(d) - exact_d) if np.isfinite(d) else None
    if err is None:
        return np.inf, np.inf
    back = sqrt_ratio(err * err, adj2 * fnorm2(a)) / EPS if adj2 else (0.0 if err == 0 else np.inf)
    rel = ratio(err, abs(exact_d)) if exact_d != 0 else (0.0 if err == 0 else np.inf)
    return back, rel


def solve_errors(m, b, x):
    if not np.all(np.isfinite(x)):
        return np.inf
    a = exact(m)
    n = len(a)
    bx, xx = [Fraction(float(v)) for v in b], [Fraction(float(v)) for v in x]
    r = [bx[i] - sum(a[i][k] * xx[k] for k in range(n)) for i in range(n)]
    # every norm over one common scale, so that none overflows as a float
    s = max(max(abs(v) for row in a for v in row) * max(abs(v) for v in xx), max(abs(v) for v in bx))
    if s == 0:
        return 0.0
    s2 = s * s
    rn = sqrt_ratio(sum(v * v for v in r), s2)
    an = sqrt_ratio(fnorm2(a) * sum(v * v for v in xx), s2)
    bn = sqrt_ratio(sum(v * v for v in bx), s2)
    return rn / (an + bn) / EPS


def inverse_errors(m, x):
    """|AX - I| / (|A| |X|) in eps; None where A's inverse overflows (some of a scaled family's)."""
    a = exact(m)
    if not np.all(np.isfinite(x)):
        n = len(a)
        minors = [abs(a[1 - i][1 - j]) if n == 2 else
                  abs(exact_det([[a[r][c] for c in range(3) if c != j] for r in range(3) if r != i]))
                  for i in range(n) for j in range(n)]
        return None if max(minors) > Fraction(1.7976931348623157e308) * abs(exact_det(a)) else np.inf
    xx = exact(x)
    n = len(a)
    r2 = sum((sum(a[i][k] * xx[k][j] for k in range(n)) - (1 if i == j else 0)) ** 2
             for i in range(n) for j in range(n))
    return sqrt_ratio(r2, fnorm2(a) * fnorm2(xx)) / EPS


def exact_solution(a, bx):
    n = len(a)
    d = exact_det(a)
    if d == 0:
        return None
    out = []
    for k in range(n):
        c = [row[:] for row in a]
        for i in range(n):
            c[i][k] = bx[i]
        out.append(exact_det(c) / d)
    return out


def solve_main(count, sizes):
    print(f"{'family':22} n {'':6} {'det back':>9} {'med':>8} {'det rel':>9} {'med':>8} {'solve back':>10} {'med':>8}"
          f" {'fwd':>9} {'med':>8} {'inv back':>9} {'med':>8} {'QᵀQ-I':>8} {'A-QR':>8} {'refused':>7}")
    for n in sizes:
        for name in SOLVE_FAMILIES:
            rng = np.random.default_rng(zlib.crc32(name.encode()) + 10 * n)
            rows = {"brontel": {k: [] for k in "dDsfioqr"}, "numpy": {k: [] for k in "dDsfioqr"}}
            for _ in range(count):
                m = solve_family(name, n, rng)
                b = rng.standard_normal(n) * np.abs(m).max()
                a = exact(m)
                xs = exact_solution(a, [Fraction(float(v)) for v in b])
                for who in rows:
                    r = rows[who]
                    if who == "brontel":
                        d = bt.linalg.det(bt.array(m))
                        try:
                            x = np.array(bt.linalg.solve(bt.array(m), bt.array(b)).tolist())
                            inv = np.array(bt.linalg.inv(bt.array(m)).tolist())
                        except ValueError:
                            x = inv = None
                        q, rr = (np.array(t.tolist()) for t in bt.linalg.qr(bt.array(m)))
                    else:
                        with np.errstate(all="ignore"):
                            d = float(np.linalg.det(m))
                            try:
                                x, inv = np.linalg.solve(m, b), np.linalg.inv(m)
                            except np.linalg.LinAlgError:
                                x = inv = None
                            q, rr = np.linalg.qr(m)
                    errors = det_errors(m, d)
                    if errors is not None:
                        r["d"].append(errors[0])
                        r["D"].append(errors[1])
                    if x is None:
                        r["o"].append(1)
                    else:
                        r["s"].append(solve_errors(m, b, x))
                        if xs is not None and np.all(np.isfinite(x)):
                            num = sum((Fraction(float(v)) - w) ** 2 for v, w in zip(x, xs))
                            r["f"].append(sqrt_ratio(num, sum(w * w for w in xs)) if any(xs) else 0.0)
                        if (e := inverse_errors(m, inv)) is not None:
                            r["i"].append(e)
                    r["q"].append(np.abs(q.T @ q - np.eye(n)).max() / EPS)
                    top = np.abs(m).max()
                    r["r"].append(np.linalg.norm((q @ (rr / top)) - m / top) / (np.linalg.norm(m / top) * EPS)
                                  if top > 0 else 0.0)
            for who, r in rows.items():
                print(f"{name:22} {n} {who:6} {summary(r['d'])} {summary(r['D'])} {summary(r['s'])} "
                      f"{summary(r['f'])} {summary(r['i'])} {np.max(r['q']):8.3g} {np.max(r['r']):8.3g} "
                      f"{len(r['o']):7}")


def scales_main(count):
    """eigvals' decision (refused as complex or not) for matrices of a clear spectrum times 2^k:
    the count of wrong decisions per range of k."""
    rng = np.random.default_rng(7)
    ks = sorted(set(range(-1074 + 60, 1023 - 60, 37)) | {-1000, -600, -300, -200, -100, 0, 100, 300, 600, 1000})
    wrong = {}
    for _ in range(count):
        n = int(rng.choice([2, 3]))
        m = rng.standard_normal((n, n))
        ref = np.linalg.eigvals(m)
        gap = np.abs(ref.imag).max() / np.abs(ref).max()
        if 0 < gap < 1e-3:
            continue  # not clearly complex
        if gap == 0 and n == 3 and np.min(np.abs(np.subtract.outer(ref.real, ref.real)) + np.eye(3)) < 1e-3:
            continue  # not clearly real
        for k in ks:
            a = np.ldexp(m, k)
            try:
                bt.linalg.eigvals(bt.array(a))
                refused = False
            except ValueError:
                refused = True
            if refused != (gap > 0):
                wrong.setdefault(k, 0)
                wrong[k] += 1
    print(f"{len(ks)} scales x {count} matrices: wrong decisions at", dict(sorted(wrong.items())) or "none")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "solve":
        count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
        return solve_main(count, [int(sys.argv[3])] if len(sys.argv) > 3 else [2, 3])
    if len(sys.argv) > 1 and sys.argv[1] == "scales":
        return scales_main(int(sys.argv[2]) if len(sys.argv) > 2 else 300)
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    sizes = [int(sys.argv[2])] if len(sys.argv) > 2 else [2, 3]
    families = [sys.argv[3]] if len(sys.argv) > 3 else FAMILIES
    print(f"{'family':24} n {'refused':>8} {'np real':>8} {'np cplx':>8} {'back max':>10} {'median':>10} "
          f"{'fwd max':>10} {'median':>10} {'res max':>10} {'median':>10}")
    for n in sizes:
        for name in families:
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
