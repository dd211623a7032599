"""Drawn inputs for the numeric families that tests/test_generative.py leaves out or draws with
fixed parameters: element-wise extras, bits, statistics, sorting and searching, sets, the small
linear algebra, Fourier transforms and polynomials, and draws above the pool thresholds (sizes
beyond them, or thresholds lowered for the call and restored after).

Parameters are drawn across their ranges (percentile q, convolve modes, norm orders, clip bounds,
matrix_power n, bins and ranges, ddof, shift counts, NaN where a number is taken). Where the
results are defined only up to signs or order (eigenvectors, singular vectors, Q and R), both
sides are reduced to what they must share: sorted values and residuals.
"""

import functools
import math
import operator

import numpy as np
from hypothesis import strategies as st

import brontel as bt
from generative_cases import (Arr, C, Case, D, Draw, any_subnormal, lapack_safe, any_empty, empty_median, any_nan, any_nonfinite, arrays, big_arrays, max_abs,
                              drawn_test, each, elements, has_halves, lowered_thresholds, numpy_as, one, raises,
                              round_away, value, values, var_nan_ddof)
from generative_models import (EPS, clip_zero_bound, convolve_in_order, holds, interp_formula, permutation_of_lane, poly_sub, quadratic_roots_leading_zero, solves_as_well,
                               unwrap_model, within_terms)
from porting_links import EDGES, ERRORS, IDIOM, PENDING, SMALL, ZERO_D, outcome

nan, inf = math.nan, math.inf
KIND = st.sampled_from(["any", "exact", "moderate"])


def arr(**kw):
    return KIND.flatmap(lambda k: arrays(kind=k, **kw))


REAL = arr()
VEC = arr(min_dims=1, max_dims=1, max_side=6)
NUMBER = elements("any")
INTS = arrays(kind="int")


def partition_summary(r, k):
    """What a partition fixes: each lane's values (sorted) and the value at `k`."""
    r = r + 0.0  # the order of 0.0 and -0.0 is not fixed
    return np.sort(r, -1), r[..., k] if r.shape[-1] else r


def fit_summary(x, y, coef):
    """What two least-squares fits share: the number of coefficients and the residual."""
    c, x, y = (np.asarray(v.tolist() if isinstance(v, bt.ndarray) else v, dtype=float) for v in (coef, x, y))
    scale = max(np.abs(y).max(initial=0.0), 1.0)
    return c.shape, np.round(np.sum((np.polyval(c, x) - y) ** 2) / scale**2, 6)


def nd(case):
    return values(case)[0].ndim


def v0(case):
    return values(case)[0]


def as_int(a):
    return a.astype(np.int64)


# ---------------------------------------------------------------------------------------------
# Element-wise extras and bits

ELEMENTWISE = [
    Draw("round", one(REAL, n=st.none() | st.integers(-3, 4)), lambda xp, a, n: xp.round(a, n),
         lambda xp, a, n: np.round(a, n or 0)),
    Draw("heaviside", one(REAL, h=NUMBER), lambda xp, a, h: xp.heaviside(a, h)),
    Draw("interp", one(arr(max_dims=1), st.lists(elements("moderate"), min_size=3, max_size=3, unique=True).map(
        lambda v: Arr(np.sort(np.array(v)) + 0.0)), arrays(shape=(3,), kind="moderate"), lr=st.none() | st.tuples(NUMBER, NUMBER)),
         lambda xp, x, xp_, fp, lr: xp.interp(x, xp_, fp, *(lr or ())), tol=1e-14),
    Draw("unwrap", one(arr(min_dims=1, max_dims=1, max_side=8), d=st.none() | st.sampled_from([1.0, 3.0, 10.0])),
         lambda xp, a, d: xp.unwrap(a, d), lambda xp, a, d: np.unwrap(a, d), tol=1e-12),
    Draw("correlate", one(VEC, VEC, mode=st.sampled_from(["full", "same", "valid"])),
         lambda xp, a, b, mode: xp.correlate(a, b, mode), tol=1e-13),
    Draw("convolve/mode", one(VEC, VEC, mode=st.sampled_from(["full", "same", "valid"])),
         lambda xp, a, b, mode: xp.convolve(a, b, mode), tol=1e-13),
    Draw("cross", one(arrays(shape=(3,), kind="moderate"), arrays(shape=(3,), kind="moderate")),
         lambda xp, a, b: xp.cross(a, b), tol=1e-14),
    Draw("base_repr", one(n=st.integers(-2**40, 2**40), base=st.integers(2, 36), pad=st.integers(0, 4)),
         lambda xp, n, base, pad: xp.base_repr(n, base, pad)),
    Draw("binary_repr", one(n=st.integers(-300, 300), w=st.none() | st.integers(1, 12)),
         lambda xp, n, w: xp.binary_repr(n, w) if xp is bt else np.binary_repr(n, w)),
    Draw("iscomplex_cpx", one(data=st.lists(st.complex_numbers(max_magnitude=1e6) | st.integers(-3, 3), max_size=5)),
         lambda xp, data: xp.iscomplex_cpx(data), lambda xp, data: np.iscomplex(np.array(data, dtype=complex))),
    Draw("ldexp", one(REAL, arrays(kind="int")), lambda xp, a, e: xp.ldexp(a, e), lambda xp, a, e: np.ldexp(a, e.astype(int))),
    Draw("left_shift", one(INTS, arrays(kind="int").map(lambda a: Arr(np.abs(a.base) % 64, a.perm))),
         lambda xp, a, b: xp.left_shift(a, b), lambda xp, a, b: np.left_shift(as_int(a), as_int(b))),
    Draw("right_shift", one(INTS, arrays(kind="int").map(lambda a: Arr(np.abs(a.base) % 64, a.perm))),
         lambda xp, a, b: xp.right_shift(a, b), lambda xp, a, b: np.right_shift(as_int(a), as_int(b))),
    Draw("invert", one(REAL), lambda xp, a: xp.invert(a), lambda xp, a: np.logical_not(a)),
    Draw("bitwise_not", one(INTS), lambda xp, a: xp.bitwise_not(a), lambda xp, a: np.bitwise_not(as_int(a))),
    Draw("bitwise_count", one(INTS), lambda xp, a: xp.bitwise_count(a), lambda xp, a: np.bitwise_count(as_int(a))),
    Draw("packbits", one(arrays(kind="flag"), order=st.sampled_from(["big", "little"])),
         lambda xp, a, order: xp.packbits(a, order), lambda xp, a, order: np.packbits(a.astype(np.uint8).ravel(), bitorder=order)),
    Draw("unpackbits", one(arrays(max_dims=1, kind="int").map(lambda a: Arr(np.abs(a.base) * 12 % 256)),
                           count=st.none() | st.integers(0, 20), order=st.sampled_from(["big", "little"])),
         lambda xp, a, count, order: xp.unpackbits(a, count, order),
         lambda xp, a, count, order: np.unpackbits(a.astype(np.uint8).ravel(), count=count, bitorder=order)),
    Draw("clip/bounds", one(REAL, lo=st.none() | NUMBER, hi=st.none() | NUMBER),
         lambda xp, a, lo, hi: xp.clip(a, lo, hi) if lo is not None or hi is not None else a.copy()),
    Draw("isum", one(v=st.lists(st.integers(-2**62, 2**62), max_size=5)), lambda xp, v: xp.isum(v) if xp is bt else sum(v)),
    Draw("imax", one(v=st.lists(st.integers(-2**63, 2**63 - 1), max_size=5)), lambda xp, v: xp.imax(v) if xp is bt else max(v)),
]

# ---------------------------------------------------------------------------------------------
# Statistics

AXIS = st.none() | st.integers(-2, 2)
Q = st.floats(0, 100) | st.sampled_from([0.0, 100.0, 50.0, -1.0, 101.0, nan])

STATISTICS = [
    Draw("percentile/q", one(arr(max_dims=2), q=Q, axis=st.none() | st.integers(0, 1)),
         lambda xp, a, q, axis: xp.percentile(a, q, axis), tol=1e-14),
    Draw("var/ddof", one(REAL, axis=AXIS, ddof=st.integers(-1, 4)), lambda xp, a, axis, ddof: xp.var(a, axis, ddof=ddof), tol=1e-12),
    Draw("std/ddof", one(REAL, axis=AXIS, ddof=st.integers(-1, 4)), lambda xp, a, axis, ddof: xp.std(a, axis, ddof=ddof), tol=1e-12),
    Draw("argmin", one(REAL), lambda xp, a: xp.argmin(a), lambda xp, a: np.nanargmin(a)),
    Draw("nanargmax_axis", one(arr(min_dims=1), axis=st.none() | st.integers(0, 2)),
         lambda xp, a, axis: xp.nanargmax_axis(a, axis), lambda xp, a, axis: np.nanargmax(a, axis)),
    Draw("nanargmin_axis", one(arr(min_dims=1), axis=st.none() | st.integers(0, 2)),
         lambda xp, a, axis: xp.nanargmin_axis(a, axis), lambda xp, a, axis: np.nanargmin(a, axis)),
    Draw("nancumprod", one(REAL, axis=AXIS), lambda xp, a, axis: xp.nancumprod(a, axis), tol=1e-14),
    Draw("cov", one(arr(min_dims=1, max_dims=2), rowvar=st.booleans()), lambda xp, a, rowvar: xp.cov(a, rowvar=rowvar), tol=1e-12),
    Draw("corrcoef_rs", one(arr(min_dims=1, max_dims=2)), lambda xp, a: xp.corrcoef_rs(a), lambda xp, a: np.corrcoef(a), tol=1e-12),
    Draw("histogram", one(arrays(max_dims=1, kind="moderate"), bins=st.integers(-1, 6),
                          r=st.none() | st.tuples(elements("moderate"), elements("moderate"))),
         lambda xp, a, bins, r: xp.histogram(a, bins, r), tol=1e-14),
    Draw("histogram2d_rs", arrays(min_dims=1, max_dims=1, kind="moderate").flatmap(
        lambda a: one(a, arrays(a.value.shape, "moderate"), bins=st.integers(1, 5))),
         lambda xp, x, y, bins: (lambda h: (h[0], *h[1]))(xp.histogram2d_rs(x, y, bins)),
         lambda xp, x, y, bins: np.histogram2d(x, y, bins), tol=1e-14),
    Draw("bincount", one(arrays(max_dims=1, kind="int"), m=st.integers(0, 4)),
         lambda xp, a, m: xp.bincount(a, m), lambda xp, a, m: np.bincount(a.astype(int), minlength=m)),
    Draw("bincount_weighted", arrays(max_dims=1, kind="int").flatmap(lambda a: one(a, arrays(a.value.shape), m=st.integers(0, 4))),
         lambda xp, a, w, m: xp.bincount_weighted(a, w, m), lambda xp, a, w, m: np.bincount(a.astype(int), w, m)),
    Draw("trapz", one(REAL, dx=st.sampled_from([1.0, 0.5, -2.0, 0.0])), lambda xp, a, dx: xp.trapz(a, dx),
         lambda xp, a, dx: np.trapezoid(a.ravel(), dx=dx), tol=1e-13),
]

# ---------------------------------------------------------------------------------------------
# Sorting, searching and sets

SMALLINTS = arrays(kind="int", min_dims=1, max_dims=1, max_side=6)

SEARCH = [
    Draw("lexsort", one(SMALLINTS.flatmap(lambda a: st.lists(arrays(a.value.shape, "int"), min_size=1, max_size=3))
                        .map(lambda ks: Arr(np.stack([k.base for k in ks])))),
         lambda xp, k: xp.lexsort(list(k)), lambda xp, k: np.lexsort(k)),
    Draw("partition", arr(min_dims=1, min_side=1).flatmap(lambda a: one(a, k=st.integers(-a.value.shape[-1], max(a.value.shape[-1] - 1, 0)))),
         lambda xp, a, k: partition_summary(np.asarray(xp.partition(a, [k]).tolist()) if xp is bt else np.partition(a, k), k)),
    Draw("argpartition", arr(min_dims=1, max_dims=1, min_side=1).flatmap(lambda a: one(a, k=st.integers(-a.value.shape[-1], max(a.value.shape[-1] - 1, 0)))),
         lambda xp, a, k: np.asarray(a.tolist())[np.asarray(xp.argpartition(a, [k]).tolist(), int)][k] + 0.0 if xp is bt
         else a[np.argpartition(a, k)][k] + 0.0),
    Draw("searchsorted", one(arr(min_dims=1, max_dims=1).map(lambda a: Arr(np.sort(a.base))), v=NUMBER, side=st.sampled_from(["left", "right"])),
         lambda xp, a, v, side: xp.searchsorted(a, v, side)),
    Draw("unique_full", one(INTS, i=st.booleans(), inv=st.booleans(), c=st.booleans()),
         lambda xp, a, i, inv, c: xp.unique_full(a, i, inv, c),
         lambda xp, a, i, inv, c: (lambda r: list(r) if isinstance(r, tuple) else [r])(
             np.unique(a, return_index=i, return_inverse=inv, return_counts=c))),
    Draw("unique_all_rs", one(INTS), lambda xp, a: xp.unique_all_rs(a),
         lambda xp, a: [np.asarray(x).ravel() for x in np.unique_all(a)]),
    Draw("unique_axis", one(arrays(kind="flag", min_dims=1), axis=st.integers(0, 2)),
         lambda xp, a, axis: xp.unique_axis(a, axis), lambda xp, a, axis: [np.unique(a, axis=axis)]),
]

# ---------------------------------------------------------------------------------------------
# Small linear algebra: invariants both results must share


def eig_summary(xp, a, fn):
    """Sorted eigenvalues and whether A V = V diag(w) holds to rounding of the matrix's size."""
    out = fn(a)
    w, v = (out if isinstance(out, tuple) else (out, None))
    w = np.asarray(w.tolist() if xp is bt else w, dtype=complex)
    v = None if v is None else np.asarray(v.tolist() if xp is bt else v, dtype=complex)
    m = np.asarray(a.tolist() if xp is bt else a, dtype=float)
    scale = max(np.abs(m).max(initial=0.0), 1e-300)
    ok = v is None or bool(np.abs(m @ v - v * w).max(initial=0.0) <= 1e-10 * scale)
    return np.sort_complex(w), ok


def svd_summary(xp, a):
    u, s, vt = (np.asarray(x.tolist() if xp is bt else x, dtype=float) for x in xp.linalg.svd(a))
    s = np.diag(s) if xp is bt else s
    m = np.asarray(a.tolist() if xp is bt else a)
    return s, bool(np.abs(u @ np.diag(s) @ vt - m).max(initial=0.0) <= 1e-10 * max(np.abs(m).max(initial=0.0), 1e-300))


def qr_summary(xp, a):
    q, r = (np.asarray(x.tolist() if xp is bt else x, dtype=float) for x in xp.linalg.qr(a))
    m = np.asarray(a.tolist() if xp is bt else a)
    scale = max(np.abs(m).max(initial=0.0), 1e-300)
    return (bool(np.abs(q @ r - m).max(initial=0.0) <= 1e-10 * scale), np.abs(np.diag(r)))


@st.composite
def matrix(draw, sizes=(2, 3), square=True, kind=None):
    n = draw(st.sampled_from(sizes) | st.integers(0, 4))
    m = n if square or draw(st.booleans()) else draw(st.integers(1, 4))
    return draw(arrays((n, m), kind or draw(st.sampled_from(["moderate", "moderate", "int", "any"]))))


def norm_safe(xp, a, ord):
    """NumPy's matrix 2-norm is an SVD: kept from a matrix with an infinity or NaN."""
    return lapack_safe(lambda xp, a: np.linalg.norm(a, ord))(xp, a) if a.ndim == 2 and ord == 2 else np.linalg.norm(a, ord)


def matrix_power_safe(xp, a, n):
    """A negative power inverts through LAPACK: kept from a matrix with an infinity or NaN."""
    return lapack_safe(lambda xp, a: xp.linalg.matrix_power(a, n))(xp, a) if n < 0 else xp.linalg.matrix_power(a, n)


def spd(a):
    m = a.base @ a.base.T + np.eye(a.base.shape[0]) if a.base.ndim == 2 and a.base.shape[0] == a.base.shape[1] else a.base
    return Arr(m)


LINALG = [
    Draw("linalg.dot", one(arrays(shape=(3,), kind="moderate"), arrays(shape=(3,), kind="moderate")), lambda xp, a, b: xp.linalg.dot(a, b),
         lambda xp, a, b: np.dot(a, b), tol=1e-13),
    Draw("linalg.inner", one(arrays(shape=(2, 3), kind="moderate"), arrays(shape=(2, 3), kind="moderate")),
         lambda xp, a, b: xp.linalg.inner(a, b), lambda xp, a, b: np.inner(a, b), tol=1e-13),
    Draw("linalg.vdot", one(arrays(shape=(4,), kind="moderate"), arrays(shape=(4,), kind="moderate")),
         lambda xp, a, b: xp.linalg.vdot(a, b), lambda xp, a, b: np.vdot(a, b), tol=1e-13),
    Draw("linalg.diagonal", one(arrays(min_dims=2, max_dims=2)), lambda xp, a: xp.linalg.diagonal(a), lambda xp, a: np.diagonal(a)),
    Draw("linalg.norm/ord", one(arr(min_dims=1, max_dims=2), ord=st.sampled_from([None, 1, 2, inf, -inf, 0, 3, -1])),
         lambda xp, a, ord: xp.linalg.norm(a, ord), norm_safe, tol=1e-13),
    Draw("linalg.matrix_power/n", one(matrix(), n=st.integers(-3, 6) | st.sampled_from([2**31, 2**40])),
         matrix_power_safe, tol=1e-9),
    Draw("linalg.solve", matrix().flatmap(lambda a: one(a, arrays((a.value.shape[0],), "moderate"))),
         lapack_safe(lambda xp, a, b: xp.linalg.solve(a, b)), tol=1e-9),
    Draw("linalg.solve_banded", one(arrays(shape=(3, 3), kind="moderate"), arrays(shape=(3,), kind="moderate")),
         lambda xp, ab, b: xp.linalg.solve_banded(1, 1, ab, b),
         lapack_safe(lambda xp, ab, b: np.linalg.solve(band_matrix(ab), b)), tol=1e-9),
    Draw("linalg.eig", one(matrix()), lapack_safe(lambda xp, a: eig_summary(xp, a, xp.linalg.eig)), tol=1e-9),
    Draw("linalg.eigh", one(matrix().map(lambda a: Arr((a.value + a.value.T) / 2))), lapack_safe(lambda xp, a: eig_summary(xp, a, xp.linalg.eigh)),
         tol=1e-9),
    Draw("linalg.svd", one(matrix(sizes=(2,))), lapack_safe(svd_summary), tol=1e-9),
    Draw("linalg.cholesky", one(matrix(kind="moderate").map(spd)), lapack_safe(lambda xp, a: xp.linalg.cholesky(a)), tol=1e-9),
    Draw("linalg.qr", one(matrix()), lapack_safe(qr_summary), tol=1e-9),
]

# ---------------------------------------------------------------------------------------------
# Fourier transforms and polynomials

CVEC = KIND.flatmap(lambda k: arrays(kind=k, max_dims=2, complex_=st.booleans()))
COEF = arrays(kind="moderate", min_dims=1, max_dims=1, max_side=5)

FFT_POLY = [
    Draw("py_fft_ndarray", one(CVEC), lambda xp, a: xp.py_fft_ndarray(a), lambda xp, a: np.fft.fft(a.ravel()), tol=1e-12),
    Draw("py_ifft_ndarray", one(CVEC), lambda xp, a: xp.py_ifft_ndarray(a), lambda xp, a: np.fft.ifft(a.ravel()), tol=1e-12),
    Draw("py_rfft_ndarray", one(REAL), lambda xp, a: xp.py_rfft_ndarray(a), lambda xp, a: np.fft.rfft(a.ravel()), tol=1e-12),
    Draw("py_irfft_ndarray", one(arrays(max_dims=1, kind="moderate", complex_=st.booleans()), n=st.none() | st.integers(0, 9)),
         lambda xp, a, n: xp.py_irfft_ndarray(a, n), lambda xp, a, n: np.fft.irfft(a, n), tol=1e-12),
    Draw("polyval_rs", one(COEF, REAL), lambda xp, c, x: xp.polyval_rs(c, x), lambda xp, c, x: np.polyval(c, x), tol=1e-12),
    Draw("polyfit_rs", arrays(kind="moderate", min_dims=1, max_dims=1, min_side=1, max_side=8).flatmap(
        lambda x: one(x, arrays(x.value.shape, "moderate"), deg=st.integers(0, 3))),
         lambda xp, x, y, deg: fit_summary(x, y, xp.polyfit_rs(x, y, deg)),
         lambda xp, x, y, deg: fit_summary(x, y, np.polyfit(x, y, deg)), tol=1e-6),
    Draw("polysub", one(COEF, COEF), lambda xp, a, b: xp.polysub(a, b)),
    Draw("polydiv", one(COEF, COEF), lambda xp, a, b: xp.polydiv(a, b), tol=1e-12),
    Draw("polyder_rs", one(COEF, m=st.integers(0, 6)), lambda xp, c, m: xp.polyder_rs(c, m), lambda xp, c, m: np.polyder(c, m)),
    Draw("polyint_rs", one(COEF, m=st.integers(0, 3), k=elements("moderate")),
         lambda xp, c, m, k: xp.polyint_rs(c, m, k), lambda xp, c, m, k: np.polyint(c, m, k), tol=1e-14),
    Draw("polyroots_rs", one(arrays(kind="int", shape=(3,))), lambda xp, c: np.sort(np.asarray(xp.polyroots_rs(c).tolist()))
         if xp is bt else np.sort(np.roots(c)), tol=1e-9),
    Draw("poly_from_roots", one(COEF), lambda xp, r: xp.poly_from_roots(r), lambda xp, r: np.poly(r), tol=1e-12),
]

# ---------------------------------------------------------------------------------------------
# Above the pool thresholds: large arrays, or thresholds lowered for the call


def pooled(fn):
    def call(xp, *args, **kw):
        if xp is not bt:
            return fn(xp, *args, **kw)
        with lowered_thresholds():
            return fn(xp, *args, **kw)
    return call


SMALLISH = arr(max_side=5)
POOL = [
    Draw("add/pool", one(SMALLISH, SMALLISH), pooled(lambda xp, a, b: xp.add(a, b))),
    Draw("multiply/pool", one(big_arrays(max_size=3000)), pooled(lambda xp, a: xp.multiply(a, a))),
    Draw("sin/pool", one(big_arrays(max_size=3000)), pooled(lambda xp, a: xp.sin(a)), tol=1e-15),
    Draw("sum/pool", one(big_arrays(max_size=3000, kind="int"), axis=st.none() | st.integers(0, 1)),
         pooled(lambda xp, a, axis: xp.sum(a, axis) if axis is None or axis < a.ndim else xp.sum(a))),
    Draw("sort/pool", one(big_arrays(max_size=3000)), pooled(lambda xp, a: xp.sort(a, -1) + 0.0)),
    Draw("argsort/pool", one(big_arrays(min_size=60000, max_size=70000, kind="int", max_dims=1)),
         lambda xp, a: xp.argsort(a, -1) if xp is bt else np.argsort(a, -1, kind="stable")),
    Draw("interp/pool", one(big_arrays(max_size=3000, max_dims=1)), pooled(
        lambda xp, x: xp.interp(x, xp.array([-5.0, 0.0, 5.0]), xp.array([1.0, 2.0, 0.0]))), tol=1e-15),
    Draw("digitize/pool", one(big_arrays(max_size=3000, max_dims=1, kind="moderate")), pooled(
        lambda xp, x: xp.digitize(x, xp.array([-5.0, 0.0, 5.0])))),
    Draw("bincount/pool", one(big_arrays(max_size=3000, max_dims=1, kind="int").map(lambda a: Arr(np.abs(a.base)))),
         pooled(lambda xp, x: xp.bincount(x, 0)), lambda xp, x: np.bincount(x.astype(int))),
    Draw("getitem_multi/pool", one(big_arrays(max_size=3000, max_dims=2)),
         pooled(lambda xp, a: xp.getitem_multi(a, (slice(None), 3), a.shape) if xp is bt else a[:, 3])),
    Draw("mean/pool", one(big_arrays(min_size=270000, max_size=300000, kind="int", max_dims=1)),
         lambda xp, a: xp.mean(a)),
    Draw("clip/pool", one(big_arrays(max_size=3000)), pooled(lambda xp, a: xp.clip(a, -1.0, 1.0))),
]

# ---------------------------------------------------------------------------------------------
# The declared differences

def same_mode(correlate):
    """Mode "same": the middle of the full result, of the length of `a`."""
    def model(case):
        a, v = values(case)[:2]
        full = np.convolve(a, v[::-1] if correlate else v)
        start = (v.size - 1) // 2
        return full[start:start + a.size]
    return each(model)


def ddof_model(std):
    return each(lambda c: var_nan_ddof(v0(c), c.params["axis"], c.params["ddof"], std=std))


def all_nan_lanes(fn):
    """The first position of the lane's extreme among its numbers (`fn` np.argmax or np.argmin), 0
    for a lane of NaN only (NumPy reads NaN as an infinity and raises for such a lane)."""
    def lane(v):
        if v.size == 0:
            raise ValueError("empty lane")
        keep = np.flatnonzero(~np.isnan(v))
        return int(keep[fn(v[keep])]) if keep.size else 0

    def model(case):
        a, axis = v0(case), case.params["axis"]
        return lane(a.ravel()) if axis is None else np.apply_along_axis(lane, axis, a)
    return model


def band_matrix(ab):
    return np.diag(ab[1]) + np.diag(ab[0, 1:], 1) + np.diag(ab[2, :-1], -1)


def tiny_determinant(case):
    a = v0(case)
    m = band_matrix(a) if a.shape == (3, 3) and case.params.get("_band") else a
    with np.errstate(all="ignore"):
        return m.shape in ((2, 2), (3, 3)) and np.isfinite(m).all() and abs(np.linalg.det(m)) < 1e-12


def corr_scaled(a):
    """The rows of `a` as corrcoef_rs sums them: a row whose largest finite magnitude lies outside
    [2**-255, 2**256) scaled by a power of two into [0.5, 1), which changes no correlation."""
    a = np.array(a, dtype=float, ndmin=1)
    rows = a.reshape(1, -1) if a.ndim == 1 else a
    for row in rows:
        f = np.abs(row[np.isfinite(row)])
        top = f.max() if f.size else 0.0
        e = math.frexp(top)[1]
        if top > 0 and not -254 <= e <= 256:
            row[:] = np.ldexp(row, -e)
    return a


def far_rows(a):
    """Whether corr_scaled scales a row of `a`."""
    with np.errstate(all="ignore"):
        return not np.array_equal(corr_scaled(a), np.asarray(a, dtype=float), equal_nan=True)


def flat(row):
    """A row whose variance is 0 once scaled as corrcoef_rs scales it (a constant row)."""
    with np.errstate(all="ignore"):
        return bool(np.isfinite(row).all() and np.var(corr_scaled(row)) == 0)


def far_matrix_rows(c):
    return nd(c) == 2 and v0(c).shape[0] > 1 and far_rows(v0(c))


def corrcoef_scaled(case):
    """NumPy's correlations of the rows as corrcoef_rs scales them."""
    with np.errstate(all="ignore"):
        return np.corrcoef(corr_scaled(v0(case)))


def corrcoef_constant(case):
    a = v0(case)
    r = corrcoef_scaled(case)
    finite = np.array([np.isfinite(row).all() for row in a])
    for i, row in enumerate(a):
        if flat(row):  # 0 against every finite row, NaN against the others
            r[i, :] = r[:, i] = np.where(finite, 0.0, nan)
    return r


def roots_quadratic(case):
    a, b, c = v0(case)
    re, im = -b / (2 * a), math.sqrt(4 * a * c - b * b) / (2 * a)
    return np.sort([re, im])


def power_sum(case):
    """The sum of c_i x^(n - i), an infinity's 0th power being 1."""
    c, x = values(case)[:2]
    n = c.size - 1
    with np.errstate(all="ignore"):
        terms = [ci * np.power(x, float(n - i)) for i, ci in enumerate(c)]
        return sum(terms[1:], terms[0]) if terms else np.zeros_like(x)


def lstsq_fit(case):
    x, y = values(case)[:2]
    deg = case.params["deg"]
    coef = np.linalg.lstsq(np.vander(x, deg + 1), y, rcond=None)[0]
    return fit_summary(x, y, coef)


def round_model(case):
    return round_away(v0(case), case.params["n"])


def interp_model(case):
    x, xp_, fp = values(case)
    lr = case.params["lr"]
    out = np.interp(x, xp_, fp)
    if lr:
        out = np.where(x <= xp_[0], lr[0], np.where(x >= xp_[-1], lr[1], out))
    return out


def clip_model(case):
    lo, hi = (b if b is not None and b == b else None for b in (case.params["lo"], case.params["hi"]))
    a = v0(case)
    return np.clip(a, lo, hi) if lo is not None or hi is not None else a.copy()


def cov_empty(case):
    a = v0(case)
    k = 1 if a.ndim == 1 else (a.shape[0] if case.params.get("rowvar", True) else a.shape[1])
    return np.full((k, k), -0.0)


def histogram_constant(case):
    a, bins = v0(case), case.params["bins"]
    v = a.ravel()[0]
    return np.array([float(a.size)]), np.array([v, v])


def histogram2d_model(case):
    x, y = values(case)
    bins = case.params["bins"]
    rng = [(v.min(), v.max() if v.max() > v.min() else v.min() + 1.0) for v in (x, y)]
    counts, ex, ey = np.histogram2d(x, y, bins, rng)
    ex, ey = (e if v.max() > v.min() else np.full(bins + 1, v.min()) for e, v in ((ex, x), (ey, y)))
    return counts, ex, ey


def histogram_zero_width(case):
    """A given range (v, v): one bin holding every element, edges [v, v]."""
    lo, hi = case.params["r"]
    return np.array([float(v0(case).size)]), np.array([lo, hi])


def histogram2d_empty(case):
    """No pairs to count; an empty axis has NaN edges (its range runs from inf to -inf)."""
    bins = case.params["bins"]
    edges = [np.full(bins + 1, nan) if v.size == 0 else np.full(bins + 1, v.min()) if constant(v)
             else np.histogram_bin_edges(v, bins) for v in values(case)]
    return np.zeros((bins, bins)), *edges


def power_by_squares(case):
    """a ** n by binary powering (the squares whose bit of n is set multiplied in from the right,
    lowest first), each product summed in order from 0.0."""
    a, n = v0(case).tolist(), case.params["n"]
    k = len(a)

    def mul(x, y):
        return [[functools.reduce(operator.add, (x[i][t] * y[t][j] for t in range(k)), 0.0) for j in range(k)]
                for i in range(k)]
    z, p = a, None
    while True:
        if n & 1:
            p = z if p is None else mul(p, z)
        n >>= 1
        if not n:
            return np.array(p)
        z = mul(z, z)


def power_in_order(a, n):
    """a ** n as brontel multiplies: the identity for 0, a times itself n - 1 times from the left (each
    entry summed in order from 0.0) up to n = 1000, binary powering beyond."""
    if n > 1000:
        return power_by_squares(Case((Arr(np.asarray(a)),), {"n": n}))
    k = a.shape[0]
    if n == 0:
        return np.eye(k)
    rows, p = a.tolist(), a.tolist()
    with np.errstate(all="ignore"):
        for _ in range(n - 1):
            p = [[functools.reduce(operator.add, (np.float64(p[i][t]) * rows[t][j] for t in range(k)), 0.0) for j in range(k)]
                 for i in range(k)]
    return np.array(p, dtype=float)


def bincount_model(case):
    a, m = v0(case), case.params["m"]
    return np.bincount(a[a >= 0].astype(int), minlength=m)


def bincount_weighted_model(case):
    a, w = values(case)
    m = case.params["m"]
    return np.bincount(np.where(a < 0, 0, a).astype(int).ravel(), w.ravel(), max(m, 1))


def unique_flat_inverse(case):
    a, i, inv, c = v0(case), case.params["i"], case.params["inv"], case.params["c"]
    r = np.unique(a, return_index=i, return_inverse=inv, return_counts=c)
    r = list(r) if isinstance(r, tuple) else [r]
    if inv:
        r[1 + i] = r[1 + i].ravel()
    return r


def constant(v):
    f = v[np.isfinite(v)]
    return v.size < 2 or (f.size == v.size and f.min() == f.max())


def corrcoef_1d(case):
    a = v0(case).ravel()
    if a.size == 0:
        return np.array([[0.0]])
    if a.size < 2 or not np.isfinite(a).all():
        return np.array([[nan]])
    with np.errstate(all="ignore"):
        spread = np.var(corr_scaled(a))
    return np.array([[nan if not np.isfinite(spread) else 0.0 if spread == 0 else 1.0]])


def norm_model(case):
    a, ord_ = v0(case), case.params["ord"]
    if a.ndim == 2 and ord_ == 2:
        return np.linalg.norm(a, "fro")
    raise ValueError("Unsupported norm order")


def norm_skipping_nan(case):
    """brontel's norm where the order takes a maximum (vector inf, matrix 1 and inf): NaN, and a
    NaN row or column sum, is skipped, and the maximum starts from 0.0."""
    a, ord_ = v0(case), case.params["ord"]
    if ord_ == inf and a.ndim == 1:
        parts = np.abs(a)
    elif ord_ in (1, inf) and a.ndim == 2:
        parts = np.abs(a).sum(axis=0 if ord_ == 1 else 1)
    else:
        return np.linalg.norm(a, ord_)
    return np.max(parts[~np.isnan(parts)], initial=0.0)


def polydiv_long(case):
    """brontel's long division: a multiplication by the reciprocal of the leading coefficient,
    and a remainder of len(v) - 1 terms, leading values below 1e-14 trimmed while two remain."""
    u, v = (list(map(float, x.ravel())) for x in values(case))
    rec, w = 1.0 / v[0], u[:]
    m = len(u) - len(v) + 1
    q = [0.0] * max(m, 1)
    for j in range(m):
        q[j] = w[j] * rec
        for i, vi in enumerate(v):
            w[j + i] = w[j + i] - vi * q[j]
    r = w[max(m, 0):]
    while len(r) > 1 and abs(r[0]) < 1e-14:
        r = r[1:]
    return np.array(q), np.array(r)


def size_of_terms(case):
    """cov: products of deviations (up to twice the largest value each) over the observations;
    trapz: the trapezoids' sides times the step."""
    v = v0(case)
    if "dx" in case.params:
        return 2 * max_abs(case) * max(abs(case.params["dx"]), 1.0), v.size
    return 4 * max_abs(case) ** 2, v.size


def size_of_transform(case):
    v = v0(case)
    n = max(v.size, case.params.get("n") or 0, 2)
    finite = v[np.isfinite(v)]
    return (float(np.abs(finite).sum()) if finite.size == v.size else inf), n * math.log2(n)


def rearranged_lane(case, got, want):
    """partition keeps the lane's values (the place k holds one of them); argpartition's pick is
    one of the values."""
    if isinstance(got[1], tuple):
        return permutation_of_lane(case, got, want)
    v = v0(case).ravel() + 0.0
    x = float(np.asarray(got[1])) if got[0] == "value" else None
    return None if x is not None and (x in v or (x != x and np.isnan(v).any())) else f"{got!r} is not a value of the lane"


def percentile_by_rank(case):
    """The rank q (n - 1) / 100 of the sorted lane: the value at a whole rank, (1 - f) lower + f upper
    between two (an infinity beside a value stays the infinity)."""
    v, q, axis = v0(case), case.params["q"], case.params["axis"]
    if not 0 <= q <= 100:
        raise ValueError("Percentile must be in the range [0, 100]")

    def lane(x):
        x = np.sort(x)
        if x.size == 0:
            raise ValueError("empty")
        if np.isnan(x).any():
            return nan
        rank = q / 100.0 * (x.size - 1)
        lo = int(math.floor(rank))
        f = rank - lo
        if f == 0:
            return x[lo]
        with np.errstate(all="ignore"):
            return (1 - f) * x[lo] + f * x[lo + 1]
    if axis is None:
        return lane(v.ravel())
    moved = np.moveaxis(v, axis, -1)
    return np.array([lane(moved[i]) for i in np.ndindex(moved.shape[:-1])]).reshape(moved.shape[:-1])


def non_finite_result(case, got, want):
    """A matrix with an infinity or NaN is not refused for its values: some part of the result is
    not finite (or a flag says the residual failed), or it is refused with a ValueError."""
    if got[0] == "raise":
        return None if isinstance(got[1], ValueError) else f"raises {got[1]!r}"
    parts = got[1] if isinstance(got[1], tuple) else (got[1],)
    flat = [np.asarray(p, dtype=complex).ravel() for p in parts]
    return None if any((~np.isfinite(p)).any() or (p.size == 1 and p[0] == 0) for p in flat) else f"finite {got[1]!r}"


def solve_model(name, case):
    """solve refuses a small determinant as singular, or solves it as well as NumPy does."""
    a = band_matrix(v0(case)) if name == "linalg.solve_banded" else v0(case)
    b = values(case)[1]
    check = solves_as_well("solve")

    def verdict(got, want):
        if got[0] == "raise" and not (isinstance(got[1], ValueError) and "ingular" in str(got[1])):
            return f"raises {got[1]!r}"
        return check(type(case)((Arr(a), Arr(b)), {}), got, want)
    return "check", verdict, "refused as singular, or solved as well as NumPy solves it"


solve_model.by_name = True


def ill_conditioned_model(name, case):
    """Singular and ill-conditioned matrices, judged by what a backward-stable answer keeps: a power
    summed in order (of brontel's inverse for n < 0), a solution as good as NumPy's, eigenvalues and
    singular values of a matrix within a few eps of this one, a factorisation that reproduces it."""
    a = v0(case)
    if not np.isfinite(a).all():
        return holds(non_finite_result, "")(case)
    if name == "linalg.matrix_power/n":
        n = case.params["n"]
        if n >= 0:
            return outcome(lambda: power_in_order(a, n))
        inv = outcome(lambda: np.asarray(bt.linalg.inv(bt.array(a)).tolist()))
        if inv[0] == "raise":
            return inv
        return outcome(lambda: power_in_order(inv[1], -n))
    if name in ("linalg.solve", "linalg.solve_banded"):
        return solve_model(name, case)
    return "check", lambda got, want: factorisation_holds(name, a, got), "a factorisation of a matrix near this one"


ill_conditioned_model.by_name = True


def factorisation_holds(name, a, got):
    if got[0] == "raise":
        text = str(got[1])
        ok = isinstance(got[1], ValueError) and any(w in text for w in ("complex", "ingular", "positive"))
        return None if ok else f"raises {got[1]!r}"
    scale = max(np.abs(a).max(initial=0.0), 1e-300)
    tol = 64 * EPS * scale * a.shape[0]
    if name in ("linalg.eig", "linalg.eigh"):
        w, ok = got[1]
        for x in np.asarray(w).ravel():
            if not np.linalg.svd(a - x * np.eye(a.shape[0]), compute_uv=False)[-1] <= tol:
                return f"{x!r} is not an eigenvalue of a matrix near A"
        return None if float(ok) == 1.0 else "A V = V diag(w) fails"
    if name == "linalg.svd":
        s, ok = got[1]
        w = np.linalg.svd(a, compute_uv=False)
        return None if float(ok) == 1.0 and np.abs(np.sort(np.diag(s)) - np.sort(w)).max() <= tol else f"{got[1]!r}"
    if name == "linalg.cholesky":
        low = np.asarray(got[1])
        return None if np.abs(low @ low.T - a).max() <= tol * scale else f"L L^T is not A: {low.tolist()}"
    ok, diag = got[1]  # R's diagonal is not unique for a rank-deficient A; its product is |det A|
    det_err = abs(float(np.prod(diag)) - abs(np.linalg.det(a)))
    return None if float(ok) == 1.0 and det_err <= 4 * tol * scale ** (a.shape[0] - 1) else f"{got[1]!r}"


def not_small(case, sizes=((2, 2), (3, 3))):
    return v0(case).shape not in sizes


def ill_conditioned(case):
    v = v0(case)
    with np.errstate(all="ignore"):
        try:
            return not np.isfinite(v).all() or bool(np.linalg.cond(v) > 1e8)
        except (np.linalg.LinAlgError, ValueError):
            return True


def negative_ddof(c):
    return c.params["ddof"] < 0


def irfft_to_nothing(c):
    return any_empty(c) or c.params["n"] == 0 or (c.params["n"] is None and v0(c).size <= 1)


def not_one_axis(c):
    return nd(c) != 1


def wraps_beyond_a_period(c):
    return any_nonfinite(c) or (v0(c).size > 1 and np.abs(np.diff(v0(c))).max() > 3 * math.pi)


def zero_padded(c):
    return c.params["n"] == 0 and c.params["pad"] > 0


def beyond_int64(c):
    return not -2**63 <= sum(c.params["v"]) < 2**63


def constant_row(c):
    return nd(c) == 2 and v0(c).shape[0] > 1 and v0(c).shape[1] > 0 and any(flat(r) for r in v0(c))


def empty_matrix(c):
    return any_empty(c) and nd(c) == 2


def products_by_mode(case, correlate):
    """correlate (convolve with v reversed) and convolve, each product rounded and added in order,
    cut to the mode: full, same (the middle, of a's length) or valid."""
    a, v = (np.ravel(x) for x in values(case)[:2])
    full = convolve_in_order(a, v[::-1] if correlate else v)
    mode = case.params["mode"]
    if mode == "full":
        return full
    if mode == "same":
        start = (v.size - 1) // 2
        return full[start:start + a.size]
    n = max(a.size, v.size) - min(a.size, v.size) + 1
    start = min(a.size, v.size) - 1
    return full[start:start + n]


def beyond_1e150_or_subnormal(c):
    return max_abs(c) > 1e150 or any_subnormal(c)


def empty_with_bins(c):
    return any_empty(c) and c.params["bins"] >= 0


def transform_edges(c):
    return any_nonfinite(c) or max_abs(c) > 1e150


def axis_of_non_matrix(c):
    return c.params["axis"] is not None and nd(c) != 2


def rank_deficient_fit(c):
    return v0(c).size <= c.params["deg"] or np.unique(v0(c)).size <= c.params["deg"]


def infinite_x(c):
    return not np.isfinite(values(c)[1]).all()


def halves(c):
    return has_halves(v0(c), c.params["n"])


def ends_given(c):
    return c.params["lr"] is not None


def same_and_longer_v(c):
    return c.params["mode"] == "same" and values(c)[1].size > values(c)[0].size


def tiny_imaginary(c):
    return any(0 < abs(complex(z).imag) <= 1e-12 for z in c.params["data"])


def count_beyond_bits(c):
    return (c.params["count"] or 0) > 8 * v0(c).size


def nan_bound(c):
    return any(b is not None and b != b for b in (c.params["lo"], c.params["hi"]))


def zero_bound(c):
    return 0 in (c.params["lo"], c.params["hi"])


def infinity_or_signs(c):
    return any_nonfinite(c) or bool((v0(c) < 0).any() and (v0(c) > 0).any())


def zero_d_axis(c):
    return nd(c) == 0 and c.params.get("axis") is not None


def ddof_beyond(c):
    return c.params["ddof"] > 0 and not any_empty(c)


def one_variable(c):
    return v0(c).size and (nd(c) == 1 or v0(c).shape[0 if c.params["rowvar"] else 1] == 1)


def one_row(c):
    return nd(c) == 1 or v0(c).shape[0] == 1


def negative_bins(c):
    return c.params["bins"] < 0


def constant_without_range(c):
    return c.params["r"] is None and v0(c).size and constant(v0(c))


def zero_width_range(c):
    return v0(c).size and c.params["bins"] >= 0 and c.params["r"] is not None and c.params["r"][0] == c.params["r"][1]


def any_constant(c):
    return any(constant(v) for v in values(c))


def negative_value(c):
    return bool((v0(c) < 0).any())


def negative_or_empty(c):
    return bool((v0(c) < 0).any()) or any_empty(c)


def flat_inverse(c):
    return nd(c) != 1 and c.params["inv"]


def frobenius_or_refused(c):
    return (nd(c) == 2 and c.params["ord"] == 2) or c.params["ord"] in (0, 3, -1, -inf)


def nan_in_max_norm(c):
    return any_nan(c) and (c.params["ord"] == inf or (c.params["ord"] == 1 and nd(c) == 2))


def finite_complex_spectrum(c):
    return not not_small(c) and np.isfinite(v0(c)).all() and bool((np.linalg.eigvals(v0(c)).imag != 0).any())


def power_overflows(c):
    return c.params["n"] >= 2**31 and not not_small(c) and not np.isfinite(np.linalg.matrix_power(v0(c), c.params["n"])).all()


def not_2x2(c):
    return not_small(c, ((2, 2),))


def divisor(c):
    return values(c)[1]


def lead_below_1e300(c):
    return divisor(c).size and 0 < abs(divisor(c).flat[0]) < 1e-300


def divides(c):
    return divisor(c).size and abs(divisor(c).flat[0]) >= 1e-300


def nothing_divided(c):
    return v0(c).size == 0 and divisor(c).size and divisor(c).flat[0] != 0


def divisor_leading_zero(c):
    return divisor(c).size == 0 or divisor(c).flat[0] == 0


def constant_divisor(c):
    return divisor(c).size == 1


def past_degree(c):
    return c.params["m"] >= v0(c).size


def complex_pair(c):
    return bool((np.roots(v0(c)).imag != 0).any()) if v0(c).flat[0] != 0 else False


def leading_zero(c):
    return v0(c).flat[0] == 0


def leading_zero_or_empty(c):
    return any_empty(c) or any(v.flat[0] == 0 for v in values(c) if v.size)


def solve_with_tiny_det(n, c):
    return tiny_determinant(type(c)(c.arrays, dict(c.params, _band=n == "linalg.solve_banded")))


argmin_nan_skipped = each(lambda c: all_nan_lanes(np.argmin)(type(c)(c.arrays, {"axis": None})))
zeros_padded = each(lambda c: "0" * (c.params["pad"] + 1))
wrapped_sum = each(lambda c: (sum(c.params["v"]) + 2**63) % 2**64 - 2**63)
square_zeros = each(lambda c: np.zeros((v0(c).shape[0],) * 2))
h0_for_nan = each(lambda c: np.where(np.isnan(v0(c)), c.params["h"], np.heaviside(v0(c), c.params["h"])))
imag_beyond = each(lambda c: np.array([abs(complex(z).imag) > 1e-12 for z in c.params["data"]], dtype=float))
bits_only = numpy_as(lambda xp, a, count, order: np.unpackbits(a.astype(np.uint8).ravel(), bitorder=order))
irfft_flat = numpy_as(lambda xp, a, n: np.fft.irfft(a.ravel(), n))
cov_2d = each(lambda c: np.atleast_2d(np.cov(v0(c), rowvar=c.params["rowvar"])))
quotient_only = numpy_as(lambda xp, a, b: (np.polydiv(a, b)[0], np.zeros(0)))
eig_or_refused = holds(lambda c, got, want: factorisation_holds("linalg.eig", v0(c), got), "refused, or eigenvalues near A's")
within_term_size = holds(within_terms(size_of_terms, scale_floor=4.0), "NumPy's sums to the rounding of their terms")
transform_within = holds(within_terms(size_of_transform), "NumPy's transform to the rounding of its terms, or not finite")
non_finite_or_refused = holds(non_finite_result, "an infinity or NaN in the result, or a ValueError")


def bincounts(c):
    return each(bincount_model if len(c.arrays) == 1 else bincount_weighted_model)(c)


SIGNED = "Signed zeros of running sums, `clip`, `median`, the set operations and `maximum`"
POLYS = "Polynomials keep leading zeros and count empty terms otherwise"
ARGS = "Arguments NumPy refuses and brontel reads"
POLYDIV = "`polydiv` refuses a leading coefficient below 1e-300 and multiplies by its reciprocal"
NAN = "NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"
WRAPS = "`isum` wraps and `base_repr` pads 0"
CONSTANT = "`cov` without observations and `corrcoef_rs` of a constant row"
SHAPES = "Result shapes of `cov`, `corrcoef_rs`, `argmax_axis`, `searchsorted_axis`, `unique_full` and `a.diagonal`"
NORM = "`linalg.norm(m, 2)` of a matrix is the Frobenius norm"
ONE_BIN = "`histogram` of constant data gives one bin"
SAME = "`convolve` and `correlate` in mode \"same\" keep the length of `a`"
FFT = "The Fourier transforms flatten their argument"
FFTS = "py_fft_ndarray py_ifft_ndarray py_rfft_ndarray"
SMALL_SOLVERS = "linalg.matrix_power/n linalg.solve linalg.solve_banded linalg.eig linalg.eigh linalg.svd linalg.cholesky linalg.qr"
SQUARE_SOLVERS = "linalg.matrix_power/n linalg.solve linalg.eig linalg.eigh linalg.cholesky linalg.qr"
ZERO_D_AXES = "nancumprod var/ddof std/ddof percentile/q nanargmax_axis nanargmin_axis"
POLYDIV_TINY = "除数多项式不能为零或首项系数为零"

DECLARED = [
    C("a negative ddof raises OverflowError", "var/ddof std/ddof", negative_ddof, IDIOM("np.var(v, ddof=-1)"),
      raises(OverflowError, "negative")),
    C("nanargmax_axis of an all-NaN lane gives 0", "nanargmax_axis", any_nan, EDGES, each(all_nan_lanes(np.nanargmax))),
    C("nanargmin_axis of an all-NaN lane gives 0", "nanargmin_axis", any_nan, EDGES, each(all_nan_lanes(np.nanargmin))),
    C("the transforms of an empty array are empty", FFTS, any_empty, ARGS, value(np.zeros(0, complex))),
    C("irfft of no input or to no values is empty", "py_irfft_ndarray", irfft_to_nothing, ARGS, value(np.zeros(0))),
    C("the transforms flatten their argument", "py_irfft_ndarray", not_one_axis, FFT, irfft_flat, tol=1e-12),
    C("unwrap of non-finite elements, or of jumps beyond a period", "unwrap", wraps_beyond_a_period,
      "`unwrap` corrects a jump by at most one period", each(unwrap_model), tol=1e-12),
    C("argmin skips NaN, 0 when every element is NaN", "argmin", any_nan, NAN, argmin_nan_skipped),
    C("base_repr pads a zero too", "base_repr", zero_padded, WRAPS, zeros_padded),
    C("isum wraps at 2**63", "isum", beyond_int64, WRAPS, wrapped_sum),
    C("corrcoef_rs of a constant row is 0.0", "corrcoef_rs", constant_row, CONSTANT, each(corrcoef_constant), tol=1e-12),
    C("corrcoef_rs without observations is 0.0", "corrcoef_rs", empty_matrix, CONSTANT, square_zeros),
    C("sums whose terms overflow, cancel or underflow", "cov trapz", beyond_1e150_or_subnormal, "Sums add in their own order",
      within_term_size),
    C("histogram of an empty array raises", "histogram", empty_with_bins, IDIOM("np.histogram(a, bins)"),
      raises(ValueError, "Empty array")),
    C("the transforms of data with an infinity or NaN, or beyond 1e150", FFTS + " py_irfft_ndarray", transform_edges,
      "Complex functions of infinite or NaN parts", transform_within),
    C("partition of a lane holding NaN", "partition argpartition", any_nan, "Partition with several kth positions",
      holds(rearranged_lane, "a rearrangement of the lane")),
    C("percentile along an axis of other than a matrix raises", "percentile/q", axis_of_non_matrix, IDIOM("np.median(a, axis=k)"),
      raises(ValueError, "axis out of bounds")),
    C("polyfit_rs of a rank-deficient fit fits as well as the least-squares one", "polyfit_rs", rank_deficient_fit,
      "`polyfit_rs` sets the coefficients of a rank-deficient fit to 0", each(lstsq_fit), tol=1e-6),
    C("polyval_rs at an infinity sums the powers", "polyval_rs", infinite_x, "`polyval_rs` at an infinity", each(power_sum)),
    D("solve and solve_banded of a determinant below 1e-12", "linalg.solve linalg.solve_banded", solve_with_tiny_det, SMALL, solve_model),
    C("round takes halves away from zero", "round", halves, IDIOM("np.round(a)"), each(round_model)),
    C("heaviside of NaN is h0", "heaviside", any_nan, EDGES, h0_for_nan),
    C("interp gives left and right at the end points", "interp", ends_given, "`interp` gives `left` and `right` at the end points",
      each(interp_model), tol=1e-15),
    C("empty arguments of correlate and convolve", "correlate convolve/mode", any_empty, "Empty arguments of `convolve`, `average` and `take`",
      value(np.zeros(0))),
    C("correlate beyond 1e150 adds each rounded product in order", "correlate", beyond_1e150_or_subnormal,
      "Sums add in their own order", each(lambda c: products_by_mode(c, True))),
    C("convolve beyond 1e150 adds each rounded product in order", "convolve/mode", beyond_1e150_or_subnormal,
      "Sums add in their own order", each(lambda c: products_by_mode(c, False))),
    C("correlate in mode same keeps the length of a", "correlate", same_and_longer_v, SAME, same_mode(True), tol=1e-13),
    C("convolve in mode same keeps the length of a", "convolve/mode", same_and_longer_v, SAME, same_mode(False), tol=1e-13),
    C("iscomplex_cpx counts an imaginary part beyond 1e-12", "iscomplex_cpx", tiny_imaginary,
      "`iscomplex_cpx` counts imaginary parts beyond 1e-12", imag_beyond),
    C("unpackbits stops at the bits", "unpackbits", count_beyond_bits, "`unpackbits` saturates and stops at the bits", bits_only),
    C("clip with a NaN bound leaves that side open", "clip/bounds", nan_bound, "`clip` with a NaN bound leaves that side open",
      each(clip_model)),
    C("clip to a bound of 0.0 or -0.0", "clip/bounds", zero_bound, SIGNED, each(clip_zero_bound)),
    C("percentile of an empty array raises ValueError", "percentile/q", any_empty, IDIOM("np.median(a)"), each(empty_median)),
    C("percentile beside an infinity or between values of opposite signs", "percentile/q", infinity_or_signs,
      "`percentile` beside an infinity", each(percentile_by_rank), tol=1e-14),
    C("an axis of a 0-d array", ZERO_D_AXES, zero_d_axis, ZERO_D, raises(ValueError, "")),
    C("var with ddof at or beyond the count is NaN", "var/ddof", ddof_beyond,
      "`var` and `std` with `ddof` at or beyond the length give NaN", ddof_model(False), tol=1e-12),
    C("std with ddof at or beyond the count is NaN", "std/ddof", ddof_beyond,
      "`var` and `std` with `ddof` at or beyond the length give NaN", ddof_model(True), tol=1e-12),
    C("cov of one variable is 1 x 1", "cov", one_variable, SHAPES, cov_2d, tol=1e-12),
    C("cov without observations is -0.0", "cov", any_empty, CONSTANT, each(cov_empty)),
    C("corrcoef_rs of one row is 1 x 1", "corrcoef_rs", one_row, SHAPES, each(corrcoef_1d)),
    C("corrcoef_rs scales rows far from 1 before their sums", "corrcoef_rs", far_matrix_rows, CONSTANT, each(corrcoef_scaled),
      tol=1e-12),
    C("a negative count raises OverflowError", "histogram", negative_bins, ERRORS, raises(OverflowError, "negative")),
    C("histogram of constant data gives one bin", "histogram", constant_without_range, ONE_BIN, each(histogram_constant)),
    C("histogram2d_rs of empty data counts nothing over NaN edges", "histogram2d_rs", any_empty, ARGS, each(histogram2d_empty)),
    C("histogram with a range of zero width gives one bin", "histogram", zero_width_range, ONE_BIN, each(histogram_zero_width)),
    C("bincount of other than one axis counts every element", "bincount bincount_weighted", not_one_axis, ARGS, bincounts),
    C("histogram2d_rs of constant data", "histogram2d_rs", any_constant, "`histogram2d_rs` of constant data", each(histogram2d_model),
      tol=1e-14),
    C("bincount leaves negative values out", "bincount", negative_value, EDGES, each(bincount_model)),
    C("bincount_weighted puts negative values in bin 0, one bin for no values", "bincount_weighted", negative_or_empty,
      "`bincount_weighted` of empty input has one bin", each(bincount_weighted_model)),
    C("unique_full gives the inverse flat", "unique_full", flat_inverse, SHAPES, each(unique_flat_inverse)),
    C("norm of a matrix with ord 2 is Frobenius'; orders but 1, 2 and inf raise", "linalg.norm/ord", frobenius_or_refused, NORM,
      each(norm_model), tol=1e-13),
    C("norm with NaN: the vector inf norm and the matrix 1 and inf norms skip it", "linalg.norm/ord", nan_in_max_norm, NORM,
      each(norm_skipping_nan), tol=1e-13),
    C("small matrices with an infinity or NaN", SMALL_SOLVERS, any_nonfinite, SMALL, non_finite_or_refused),
    C("singular and ill-conditioned small matrices", SMALL_SOLVERS, ill_conditioned, SMALL, ill_conditioned_model),
    C("eig of complex eigenvalues raises (or of a double root NumPy rounds to a pair)", "linalg.eig", finite_complex_spectrum,
      SMALL, eig_or_refused),
    C("matrix_power from 2**31 on, where the powers overflow", "linalg.matrix_power/n", power_overflows,
      "Sums add in their own order", each(power_by_squares)),
    C("matrices other than 2x2 and 3x3", SQUARE_SOLVERS, not_small, SMALL, raises(ValueError, "only supports 2x2 and 3x3 matrices")),
    C("svd of other than a 2x2 matrix", "linalg.svd", not_2x2, SMALL, raises(ValueError, "svd only supports 2x2 matrices")),
    C("polydiv by a leading coefficient below 1e-300 raises", "polydiv", lead_below_1e300, POLYDIV, raises(ValueError, POLYDIV_TINY)),
    C("polydiv multiplies by the reciprocal of the leading coefficient", "polydiv", divides, POLYDIV, each(polydiv_long)),
    C("polydiv of no terms is [0.0] with no remainder", "polydiv", nothing_divided, POLYS, value((np.zeros(1), np.zeros(0)))),
    C("polydiv by empty or leading-zero polynomials raises", "polydiv", divisor_leading_zero, IDIOM("np.polydiv(u, v)"),
      raises(ValueError, "")),
    C("polydiv by a constant has no remainder terms", "polydiv", constant_divisor, "`polydiv` by a constant has no remainder terms",
      quotient_only),
    C("polyder_rs past the degree is [0.0]", "polyder_rs", past_degree, POLYS, value([0.0])),
    C("polyroots_rs gives a complex pair as its real and imaginary parts", "polyroots_rs", complex_pair, IDIOM("np.roots(c)"),
      each(roots_quadratic), tol=1e-9),
    C("polyroots_rs keeps leading zeros", "polyroots_rs", leading_zero, POLYS, each(quadratic_roots_leading_zero)),
    C("poly_from_roots of no roots is [1.0]", "poly_from_roots", any_empty, POLYS, value([1.0])),
    C("polysub of -0.0 coefficients and leading zeros", "polysub", leading_zero_or_empty, POLYS, each(poly_sub)),
]

def near_overflow(c):
    return max_abs(c) > 1e154


def overflowing_factors(name, case):
    """A matrix beyond 1e154: its column norms overflow, so the factors may hold an infinity or NaN;
    finite ones factorise it."""
    def check(got, want):
        if not_small(case, ((2, 2),) if name == "linalg.svd" else ((2, 2), (3, 3))):
            return None if got[0] == "raise" else f"gives {got[1]!r}"
        if got[0] == "raise" or non_finite_result(case, got, want) is None:
            return None
        return factorisation_holds(name, v0(case), got)
    return "check", check, "an infinity or NaN, or a factorisation"


overflowing_factors.by_name = True


# Behaviour being changed elsewhere, and faults found by these draws
FAULTS = [
    C("qr, svd, eig and cholesky of a matrix beyond 1e154 (column norms overflow)", "linalg.qr linalg.svd linalg.eig linalg.eigh "
      "linalg.cholesky", near_overflow, PENDING("the small-matrix factorisations scale before they square"),
      overflowing_factors),
]

# Departures whose pages are written
DECLARED += [
    D("interp computes fp[i] + (x - xp[i]) (fp[i+1] - fp[i]) / (xp[i+1] - xp[i])", "interp", lambda n, c: True,
      "`interp` gives `left` and `right` at the end points", each(interp_formula)),
]

TODAY = []  # departures whose pages are being written

TABLE = ELEMENTWISE + STATISTICS + SEARCH + LINALG + FFT_POLY + POOL
test_drawn_numerics_match_numpy = drawn_test(TABLE, TODAY + FAULTS + DECLARED)
