"""The polynomial group: polyval_rs, polyadd, polysub, polymul, polydiv, poly_from_roots, polyder_rs,
polyint_rs, polyroots_rs, polyfit_rs."""
import decimal
import math
import pathlib
import struct

import numpy as np
import pytest

import brontel as bt
from conftest import Interrupted, interrupted_after

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(7)


def A(x):
    return bt.array(np.asarray(x, dtype=float).tolist())


def L(a):
    return a.tolist()


def bits(xs):
    return [struct.pack("<d", v) for v in xs]


# Reference forms in Python floats: the same operations in the same order, so the bits must agree.
def ipow(x, k):
    r = x if k & 1 else 1.0
    k >>= 1
    while k:
        x = x * x
        if k & 1:
            r = r * x
        k >>= 1
    return r


def ref_polyval(c, p):
    """The sum of the integer powers times the coefficients; Horner's value where that sum is
    infinite or NaN at a finite point with finite coefficients."""
    acc = 0.0
    for j, cj in enumerate(c):
        acc = ipow(p, len(c) - 1 - j) * cj + acc
    if not math.isfinite(acc) and math.isfinite(p) and all(map(math.isfinite, c)):
        acc = c[0]
        for cj in c[1:]:
            acc = acc * p + cj
    return acc


def ref_polymul(a, b):
    if not a and not b:
        return []
    r = [0.0] * (len(a) + len(b) - 1)
    if a and b:
        for i, ai in enumerate(a):
            for j, bj in enumerate(b):
                r[i + j] = ai * bj + r[i + j]
    return r


def ref_polydiv(u, v):
    rec = 1.0 / v[0]
    w = list(u)
    if len(u) < len(v):
        return [0.0], w
    m = len(u) - len(v) + 1
    q = [0.0] * m
    for j in range(m):
        q[j] = w[j] * rec
        for i in range(len(v)):
            w[j + i] = w[j + i] - v[i] * q[j]
    rem = w[m:]
    if len(rem) >= 2:
        while len(rem) > 1 and abs(rem[0]) < 1e-14:
            rem = rem[1:]
    return q, rem


def ref_from_roots(roots):
    c = [1.0]
    for w in roots:
        a = len(c)
        d = [0.0] * (a + 1)
        d[0] = 0.0 + c[0]
        for k in range(1, a):
            d[k] = (0.0 - c[k - 1] * w) + c[k]
        d[a] = 0.0 - c[a - 1] * w
        c = d
    return c


def ref_polyder(c, m):
    for _ in range(m):
        if len(c) >= 2:
            c = [float(len(c) - 1 - i) * c[i] for i in range(len(c) - 1)]
        else:
            c = [0.0]
    return c


def ref_polyint(c, m, k):
    for _ in range(m):
        n = len(c)
        c = [c[i] / float(n - i) for i in range(n)] + [k]
    return c


# ---- the documented examples -------------------------------------------------------------------

EXAMPLES = [
    (bt.polyadd, ([1, 2], [3]), [1, 5]),
    (bt.polysub, ([1], [1, 2]), [-1, -1]),
    (bt.polyadd, ([1, 2], [-1, 0]), [0, 2]),
    (bt.polyadd, ([], []), []),
    (bt.polyadd, ([[1, 2], [3, 4]], [1]), [1, 2, 3, 5]),
    (bt.polymul, ([1, 2], [1, 3]), [1, 5, 6]),
    (bt.polymul, ([], [1, 2, 3]), [0, 0]),
    (bt.polymul, ([], [7]), []),
    (bt.polymul, ([], []), []),
    (bt.poly_from_roots, ([],), [1.0]),
    (bt.poly_from_roots, ([1, 2],), [1, -3, 2]),
    (bt.polyder_rs, ([1, 2, 3],), [2, 2]),
    (bt.polyder_rs, ([1, 2, 3], 2), [2]),
    (bt.polyder_rs, ([1, 2, 3], 3), [0.0]),
    (bt.polyder_rs, ([1, 2, 3], 5), [0.0]),
    (bt.polyder_rs, ([5],), [0.0]),
    (bt.polyder_rs, ([[1, 2], [3, 4]], 0), [1, 2, 3, 4]),
    (bt.polyder_rs, ([], 0), []),
    (bt.polyder_rs, ([], 1), []),
    (bt.polyder_rs, ([], 7), []),
    (bt.polyder_rs, ([4, 0, 0],), [8, 0]),
    (bt.polyint_rs, ([3, 2, 1],), [1, 1, 1, 0]),
    (bt.polyint_rs, ([3, 2, 1], 1, 5), [1, 1, 1, 5]),
    (bt.polyint_rs, ([1], 2, 5), [0.5, 5, 5]),
    (bt.polyint_rs, ([],), [0.0]),
    (bt.polyint_rs, ([], 3, 2), [1, 2, 2]),
    (bt.polyint_rs, ([[1, 2], [3, 4]], 0, 9), [1, 2, 3, 4]),
    (bt.polyint_rs, ([3, 2, 1], 1, 2), [1, 1, 1, 2]),
    (bt.polyroots_rs, ([5],), []),
    (bt.polyroots_rs, ([],), []),
    (bt.polyroots_rs, ([2, 4],), [-2]),
    (bt.polyroots_rs, ([1, -3, 2],), [2, 1]),
    (bt.polyroots_rs, ([1, 2, 1],), [-1, -1]),
    (bt.polyroots_rs, ([1, 0, 0, 0],), [0, 0, 0]),
    (bt.polyroots_rs, ([1, -1, 0, 0],), [1, 0, 0]),
    (bt.polyfit_rs, ([], [], 2), [0, 0, 0]),
]


@pytest.mark.parametrize("f,args,want", EXAMPLES, ids=lambda v: getattr(v, "__name__", None))
def test_examples(f, args, want):
    conv = [A(a) if isinstance(a, list) else a for a in args]
    r = f(*conv)
    assert r.dtype == "float64" and r.ndim == 1
    assert L(r) == [float(v) for v in want]


def test_polyval_examples():
    r = bt.polyval_rs(A([1, 2, 3]), A([[0, 1], [2, 3]]))
    assert r.shape == (2, 2) and L(r) == [[3, 6], [11, 18]]
    r = bt.polyval_rs(A([1, 2, 3]), bt.array(2.0))
    assert r.shape == () and r.item() == 11.0
    assert L(bt.polyval_rs(A([]), A([[1, 2, 3]]))) == [[0.0, 0.0, 0.0]]
    assert bt.polyval_rs(A([1, 2]), bt.zeros((2, 0))).shape == (2, 0)
    assert L(bt.polyval_rs(A([5]), A([NAN]))) == [5.0]
    assert math.isnan(L(bt.polyval_rs(A([0, 1]), A([INF])))[0])
    x = A([[1.5, -2.0], [0.5, 3.0]]).T  # points in row-major order of a transposed array
    assert L(bt.polyval_rs(A([2, 1]), x)) == [[4.0, 2.0], [-3.0, 7.0]]


# A power of a finite point that overflows (or a zero coefficient times it) made an infinite or NaN
# value where the polynomial is finite there; those values are Horner's, NumPy's. An infinite
# point and non-finite coefficients keep the power sum's value.
@pytest.mark.parametrize(
    "c, x, want",
    [
        ([0.0, 0.0, 1.0, 2.0], [1e200, -1e300, 3.0], [1e200, -1e300, 5.0]),
        ([1e-300, 1.0, 1.0], [-1e300, 1e200, 2.0], [1.0, 1e200, 1e-300 * 4.0 + 3.0]),
        ([1e-200, 0.0, 0.0, 0.0], [1e150, -1e160], [1e250, -1e280]),
        ([1.0, 0.0, 0.0], [1e200, -1e200], [INF, INF]),
        ([0.0, 1.0], [INF, 1e308], [NAN, 1.0]),
        ([INF, 0.0, 1.0], [1e200, 0.0], [INF, NAN]),
    ],
)
def test_polyval_where_a_power_overflows(c, x, want):
    got = L(bt.polyval_rs(A(c), A(x)))
    assert bits(got) == bits(want) or all(g == w or (g != g and w != w) for g, w in zip(got, want)), got
    if all(map(math.isfinite, c + x)):
        with np.errstate(over="ignore"):
            assert got == np.polyval(c, x).tolist()


def test_polydiv_examples_and_errors():
    cases = [([1, 0, -1], [1, -1], [1, 1], [0]), ([1, 1, 1, 1], [1, 0, 1], [1, 1], [0]),
             ([1, 2], [1, 2, 3], [0], [1, 2]), ([0, 0, 5], [1, 2, 3, 4], [0], [5]),
             ([3], [2], [1.5], []), ([], [1], [0], []),
             ([1, 2], [1e-300], [1.0 * (1.0 / 1e-300), 2.0 * (1.0 / 1e-300)], []),  # by the reciprocal
             ([1, 2], [3.0], [1.0 * (1.0 / 3.0), 2.0 * (1.0 / 3.0)], [])]
    for u, v, q, r in cases:
        got = bt.polydiv(A(u), A(v))
        assert isinstance(got, tuple) and [L(got[0]), L(got[1])] == [q, r]
    for v in ([0, 1], [], [1e-301], [0.0]):
        with pytest.raises(ValueError, match="^除数多项式不能为零或首项系数为零$"):
            bt.polydiv(A([1, 2, 3]), A(v))
    q, r = bt.polydiv(A([1, 2, 3]), A([NAN, 1]))
    assert all(math.isnan(v) for v in L(q))


# A quadratic's roots to the last digits: the root that the formula gives as a difference of
# nearly equal numbers is 2c over their sum instead, and coefficients beyond 2^300 or below
# 2^-300 are scaled together first, where b*b or 4ac would overflow or vanish.
@pytest.mark.parametrize(
    "c",
    [[1.0, 1e8, 1.0], [1.0, -1e8, 1.0], [1e-300, 1.0, 1.0], [1.0, -2.0, 1e-300], [1.0, -1e200, 1.0],
     [3e-200, -1e-190, 2e-200], [1e300, 3e300, -2e300], [2.0, -5.0, 3.0], [1.0, -3.0, 2.0], [-4.0, 0.0, 9.0]],
)
def test_polyroots_of_a_quadratic_keep_their_digits(c):
    with decimal.localcontext() as ctx:  # the exact roots, to 800 digits
        ctx.prec = 800
        a, b, k = (decimal.Decimal(v) for v in c)
        s = (b * b - 4 * a * k).sqrt()
        want = [float((s - b) / (a + a)), float((-b - s) / (a + a))]
    got = L(bt.polyroots_rs(A(c)))
    assert all(abs(g - w) <= 2 * math.ulp(w) for g, w in zip(got, want)), (got, want)


# Coefficients far apart whose products are normal numbers are not scaled: scaling by the largest
# would flush the smallest and turn a complex pair into two real roots.
@pytest.mark.parametrize("c, want", [([1e300, 1.0, 1e-300], [-5e-301, 3**0.5 * 5e-301]),
                                     ([1e-300, 1.0, 1e300], [-5e299, 3**0.5 * 5e299])])
def test_polyroots_of_a_quadratic_with_coefficients_far_apart(c, want):
    got = L(bt.polyroots_rs(A(c)))
    assert all(abs(g - w) <= 2 * math.ulp(w) for g, w in zip(got, want)), (got, want)


def test_polyroots_keeps_the_rules_of_low_degrees():
    assert L(bt.polyroots_rs(A([1, 0, 1]))) == [-0.0, 1.0]
    assert bits(L(bt.polyroots_rs(A([1, 0, 1])))) == bits([-0.0, 1.0])
    assert bits(L(bt.polyroots_rs(A([-1, 0, -1])))) == bits([0.0, -1.0])
    r = L(bt.polyroots_rs(A([0, 1, 2])))  # a leading zero: the root of x + 2, and -2 / 0
    assert r == [-2.0, -INF]
    # Complex coefficients count by their real parts; a 2-D argument is read row by row.
    assert L(bt.polyroots_rs(bt.array([1 + 5j, -3, 2]))) == [2, 1]
    assert L(bt.polyroots_rs(A([[1, -6], [11, -6]]))) == L(bt.polyroots_rs(A([1, -6, 11, -6])))
    assert L(bt.polyroots_rs(bt.array([[1 + 2j, 0], [-1, 7j]]))) == [1.0, -1.0, 0.0]


def backward_errors(c, roots):
    """|p(r)| / sum |c_k| |r|^(n-k) for each root r, in extended precision: the smallest relative
    change of the coefficients that makes r an exact root."""
    c = np.asarray(c, dtype=np.longdouble)
    out = []
    for z in np.asarray(roots, dtype=np.clongdouble):
        p, a = np.clongdouble(0), np.longdouble(0)
        for ck in c:
            p, a = p * z + ck, a * abs(z) + abs(ck)
        out.append(float(abs(p) / a) if a else 0.0)
    return np.array(out)


def roots_of(c):
    r = bt.polyroots_rs(A(c))
    assert r.ndim == 1 and r.shape == (len(c) - 1,)
    return np.asarray(r.tolist(), dtype=complex if r.dtype == "complex128" else float), r.dtype


def check_roots(c, slack=16.0):
    """Every root is one of a polynomial within a small multiple of n·eps of c, as NumPy's are; the
    roots come largest magnitude first, complex ones with their conjugates."""
    got, dtype = roots_of(c)
    want = np.roots(c)
    n = len(c) - 1
    eps = np.finfo(float).eps
    be, be_np = backward_errors(c, got), backward_errors(c, want)
    assert be.max() <= max(slack * be_np.max(), 4 * n * eps), (be.max(), be_np.max())
    # As many roots off the real axis as NumPy finds, give or take pairs split by rounding.
    if dtype == "float64":
        assert np.all(np.isfinite(got))
    else:
        assert np.array_equal(np.sort_complex(got), np.sort_complex(got.conj()))
    mags = np.abs(got)
    assert np.all(mags[:-1] >= mags[1:] * (1 - 1e-15))
    return got, want


# The unshifted iteration gave numbers that are not roots here (pairs of equal magnitude, complex
# pairs, a permutation matrix that the plain step leaves as it is).
@pytest.mark.parametrize("c, want", [
    ([1, -0.45, -4.125, 2.05], [-2.05, 2, 0.5]),
    ([1, -10.01, -0.91, 10.1], [10, 1.01, -1]),
    ([1, 0, -1.0001, 0], [-1.0001 ** 0.5, 1.0001 ** 0.5, 0]),
    ([1, 0, -1, 0], [1, -1, 0]),
    ([1, -6, 11, -6], [3, 2, 1]),
    ([1, -10, 35, -50, 24], [4, 3, 2, 1]),
    ([1, 0, 0, -1], [-0.5 + 0.75 ** 0.5 * 1j, -0.5 - 0.75 ** 0.5 * 1j, 1]),
    ([1, 2, 3, 4], [-1.6506291914393882, -0.17468540428030588 + 1.5468688872313963j,
                    -0.17468540428030588 - 1.5468688872313963j]),
    ([1, 0, 0, 0, 1], [s * 0.5 ** 0.5 + t * 0.5 ** 0.5 * 1j for s, t in ((1, 1), (1, -1), (-1, 1), (-1, -1))]),
    ([1, 0, 0, 0], [0, 0, 0]),
    ([1, -1, 0, 0], [1, 0, 0]),
])
def test_polyroots_are_roots(c, want):
    got, _ = check_roots(c)
    assert len(got) == len(want)
    if all(isinstance(w, (int, float)) for w in want):  # real roots: a float64 array, in order
        assert bt.polyroots_rs(A(c)).dtype == "float64"
        np.testing.assert_allclose(np.sort(got), np.sort(want), rtol=1e-12, atol=1e-15)
    else:
        assert bt.polyroots_rs(A(c)).dtype == "complex128"
        np.testing.assert_allclose(np.sort_complex(got), np.sort_complex(np.array(want, complex)), rtol=1e-12)
    # Where magnitudes tie, the larger real part, then the positive imaginary part, comes first.
    if c == [1, 0, -1, 0]:
        assert L(bt.polyroots_rs(A(c))) == [1.0, -1.0, 0.0]
    if c == [1, 0, 0, 0, 1]:
        assert [(z.real > 0, z.imag > 0) for z in got] == [(True, True), (True, False), (False, True), (False, False)]


def test_polyroots_pass_numpys_roots_test():
    # NumPy's own check: roots -1, 1.01 and a random third, rebuilt from their coefficients.
    rng = np.random.default_rng(11)
    for _ in range(1000):
        third = rng.uniform(-5, 5)
        c = np.poly([-1.0, 1.01, third])
        got, _ = roots_of(c.tolist())
        true = np.sort(np.array([-1.0, 1.01, third]))
        np_err = np.abs(np.sort(np.roots(c).real) - true).max()
        assert got.dtype == float or np.abs(got.imag).max() < 1e-6
        err = np.abs(np.sort(got.real) - true).max()
        assert err <= max(10 * np_err, 1e-12), (third, err, np_err)
        assert backward_errors(c, got).max() <= 16 * np.finfo(float).eps


@pytest.mark.parametrize("deg", [3, 4, 5, 7, 10, 16, 25, 37, 50])
def test_polyroots_of_random_polynomials(deg):
    rng = np.random.default_rng(deg)
    for _ in range(20):
        check_roots(rng.standard_normal(deg + 1).tolist())
        check_roots((rng.standard_normal(deg + 1) * 10.0 ** rng.uniform(-5, 5, deg + 1)).tolist())
    # Coefficients of many sizes; integer ones, many of them zero: roots of equal magnitude, permutation-like companions.
    for _ in range(10):
        c = rng.integers(-2, 3, deg + 1).astype(float)
        c[0] = rng.choice([-1.0, 1.0])
        c[-1] = rng.choice([-3.0, 2.0])
        check_roots(c.tolist())


# Multiple and clustered roots move by eps^(1/k) under rounding; what is kept is the backward error.
@pytest.mark.parametrize("roots", [
    [1, 1, 1], [1, 1, 1, 1, 1], [2, 2, 2, -1, -1], [1, 1.001, 1.002, 1.003], list(range(1, 16)),
    [0.5] * 8 + [-3.0], [1e-3, 1e-3, 1e3, 1e3],
])
def test_polyroots_of_clustered_and_multiple_roots(roots):
    c = np.poly(roots).tolist()
    got, _ = check_roots(c)
    np.testing.assert_allclose(np.sort(got.real), np.sort(roots), rtol=0.02, atol=0.02 * max(map(abs, roots)))


# The roots follow a scaling of the coefficients or of the variable exactly (by powers of two) and
# nothing overflows where the roots are finite.
@pytest.mark.parametrize("scale", [1.0, 2.0 ** 1000, 2.0 ** -1000, 2.0 ** -1060, 1e300, 1e-300])
def test_polyroots_of_huge_and_tiny_coefficients(scale):
    base = [1.0, -6.0, 11.0, -6.0]
    got, _ = roots_of([v * scale for v in base])
    np.testing.assert_allclose(got, [3, 2, 1], rtol=1e-13)
    for k in (-300, -150, 150, 300):  # roots 2^k times those of base
        cs = [v * 2.0 ** (k * i) for i, v in enumerate(base)]
        got, _ = roots_of(cs)
        np.testing.assert_allclose(got / 2.0 ** k, [3, 2, 1], rtol=1e-13)
    for c in ([1.0, 0.0, 0.0, -1e300], [1e-300, 1.0, 1.0, 1.0], [1.0, 1e200, 1.0, 1e-200], [1e300, 1.0, 1.0, 1e-300]):
        with np.errstate(all="ignore"):
            want = np.roots(c)
        got, _ = roots_of(c)
        assert np.all(np.isfinite(want))
        check_roots(c)  # as near as NumPy's (roots 1e300 apart leave both far from the small ones)


def test_polyroots_split_off_zero_roots():
    r = bt.polyroots_rs(A([1.0, -3.0, 2.0, 0.0, 0.0]))
    assert r.dtype == "float64" and L(r) == [2.0, 1.0, 0.0, 0.0]
    r = bt.polyroots_rs(A([1.0, 0.0, 1.0, 0.0]))  # x^3 + x: ±1j and an exact 0
    assert r.dtype == "complex128" and r.tolist()[2] == 0j
    np.testing.assert_allclose(np.sort_complex(np.array(r.tolist())), [-1j, 0, 1j], atol=1e-15)
    assert L(bt.polyroots_rs(A([2.0, 0.0, 0.0, 0.0, 0.0]))) == [0.0] * 4


def test_polyroots_without_a_finite_companion_are_nan():
    # A zero, infinite or NaN leading coefficient, or any non-finite one: no roots to find.
    for c in ([0, 1, -3, 2], [0, 0, 0, 0], [1, 2, -3, INF, 4], [NAN, 1, 2, 3], [1e-320, 1e300, 1, 1]):
        r = bt.polyroots_rs(A(c))
        assert r.dtype == "float64" and len(L(r)) == len(c) - 1 and all(math.isnan(v) for v in L(r)), c


def _resident_bytes():
    return int(pathlib.Path("/proc/self/statm").read_text().split()[1]) * 4096


# Calls that run for seconds with the interpreter lock held, each many times longer than the
# alarm's delay: the signal's exception ends the call itself, its inputs are unchanged, the memory
# it held is given back and the next call works.
STOP_CALLS = {
    "polyroots_rs": (lambda rng: (rng.standard_normal(1501),), bt.polyroots_rs,
                     lambda x: np.sort_complex(np.asarray(bt.polyroots_rs(bt.array(x[:6])).tolist())),
                     lambda x: np.sort_complex(np.roots(x[:6]))),
    "polyval_rs": (lambda rng: (rng.standard_normal(400), rng.uniform(-1, 1, 5_000_000)), bt.polyval_rs,
                   lambda c, x: np.asarray(bt.polyval_rs(bt.array(c), bt.array(x[:1000]))),
                   lambda c, x: np.polyval(c, x[:1000])),
    "polyfit_rs": (lambda rng: (rng.uniform(-1, 1, 80_000), rng.standard_normal(80_000), 80), bt.polyfit_rs,
                   lambda x, y, d: np.asarray(bt.polyfit_rs(bt.array(x[:50]), bt.array(y[:50]), 3)),
                   lambda x, y, d: np.polyfit(x[:50], y[:50], 3)),
}


@pytest.mark.parametrize("name", list(STOP_CALLS))
def test_long_polynomial_calls_stop_on_a_signal(name):
    make, call, again, want = STOP_CALLS[name]
    data = make(np.random.default_rng(5))
    args = [bt.array(v) if isinstance(v, np.ndarray) else v for v in data]
    # What a stopped call held is given back: stopped again and again, the process does not grow
    # (once the allocator's cache holds the blocks one call uses; each call's blocks, below 64 MiB,
    # are touched as far as it gets, so three calls that each kept theirs would pass the bound).
    for k in range(5):
        with pytest.raises(Interrupted), interrupted_after(0.1):
            call(*args)
        if k == 1:
            before = _resident_bytes()
    assert _resident_bytes() - before < 64 << 20
    for a, v in zip(args, data):
        if isinstance(v, np.ndarray):
            assert np.array_equal(np.asarray(a), v)
    np.testing.assert_allclose(again(*data), want(*data), rtol=1e-9, atol=1e-12)


def test_ctrl_c_stops_a_long_polyroots():
    # SIGINT itself, from another process (a thread of this one would wait for the interpreter lock
    # the call holds): the default handler's KeyboardInterrupt ends the call.
    import os, subprocess

    c = bt.array(RNG.standard_normal(1501))
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.2; kill -INT {os.getpid()}"])
    outcome = "finished"
    try:
        bt.polyroots_rs(c)
    except KeyboardInterrupt:
        outcome = "stopped"
    finally:
        killer.wait()
    assert outcome == "stopped"


def _memory_and_swap():
    info = dict(line.split(":", 1) for line in pathlib.Path("/proc/meminfo").read_text().splitlines())
    return sum(int(info[k].split()[0]) * 1024 for k in ("MemTotal", "SwapTotal"))


# Working matrices that together exceed the machine's memory and swap are refused before they are
# written, not left to the system to kill the process once their pages are touched.
@pytest.mark.parametrize("call", [
    lambda n: bt.polyroots_rs(bt.ones([n])),
    lambda n: bt.polyfit_rs(A([1.0, 2.0]), A([3.0, 4.0]), n * n),  # 2 x n² and more
])
def test_square_work_beyond_memory_is_refused(call):
    n = math.isqrt(_memory_and_swap() // 8) + 1
    with pytest.raises(MemoryError):
        call(n)


# ---- operation order, bit for bit -------------------------------------------------------------

SPECIAL = [0.0, -0.0, 1.0, -1.0, 0.1, 1e-200, 3e200, INF, -INF, NAN, 5e-324]


def test_integer_power_order():
    xs = RNG.uniform(-3, 3, 40).tolist() + [1.1, 0.7, 1e-160, -1e154, 7.0, NAN, INF]
    for k in (0, 1, 2, 3, 4, 5, 6, 7, 13, 31, 64):
        c = [1.0] + [0.0] * k
        got = L(bt.polyval_rs(A(c), A(xs)))
        want = [ref_polyval(c, x) for x in xs]
        assert bits(got) == bits(want), k


@pytest.mark.parametrize("n", [0, 1, 2, 3, 4, 5, 11, 17, 64, 300])
def test_polyval_bits(n):
    c = RNG.standard_normal(n).tolist()
    xs = RNG.uniform(-1.5, 1.5, 700).tolist() + SPECIAL  # more points than one block of lanes
    got = L(bt.polyval_rs(A(c), A(xs)))
    assert bits(got) == bits([ref_polyval(c, x) for x in xs])


def test_arithmetic_bits():
    for na, nb in [(0, 3), (1, 1), (3, 7), (9, 4), (40, 33)]:
        a, b = RNG.standard_normal(na).tolist(), RNG.standard_normal(nb).tolist()
        assert bits(L(bt.polymul(A(a), A(b)))) == bits(ref_polymul(a, b))
        if nb:
            q, r = bt.polydiv(A(a), A(b))
            assert (bits(L(q)), bits(L(r))) == tuple(map(bits, ref_polydiv(a, b)))
        roots = a[:12]
        assert bits(L(bt.poly_from_roots(A(roots)))) == bits(ref_from_roots(roots))
    r = L(bt.polymul(A([0.0, 1.0]), A([INF])))
    assert math.isnan(r[0]) and r[1] == INF  # zeros are not skipped
    assert bits(L(bt.poly_from_roots(A([-0.0, 2.0])))) == bits(ref_from_roots([-0.0, 2.0]))


@pytest.mark.parametrize("m", [0, 1, 2, 3, 7, 25, 60])
def test_calculus_bits_equal_pass_by_pass(m):
    c = (RNG.standard_normal(30) * 10.0 ** RNG.integers(-300, 300, 30)).tolist() + SPECIAL
    assert bits(L(bt.polyder_rs(A(c), m))) == bits(ref_polyder(c, m))
    for k in (0.0, 2.5, -1e-300, INF, NAN):
        got, want = L(bt.polyint_rs(A(c), m, k)), ref_polyint(c, m, k)
        assert len(got) == len(want)
        assert all(bits([g]) == bits([w]) or (math.isnan(g) and math.isnan(w)) for g, w in zip(got, want))


def test_calculus_chains_that_settle():
    # Values that reach 0 or infinity within the chain, then stay there.
    c = [1e-300, 5e-324, 1e300, -7.0]
    assert bits(L(bt.polyint_rs(A(c), 400, 1e300))) == bits(ref_polyint(c, 400, 1e300))
    assert bits(L(bt.polyder_rs(A(c * 100), 250))) == bits(ref_polyder(c * 100, 250))


def test_calculus_of_huge_orders():
    # Each coefficient follows its own chain, so this is quick where passes one by one take hours.
    r = bt.polyint_rs(A([1.0, 2.0, 3.0]), 10**6, 1.0)
    assert r.shape == (10**6 + 3,)
    head = L(r)[:4]
    assert head == [0.0, 0.0, 0.0, 0.0]
    assert L(bt.polyint_rs(A([]), 10**6, 0.0))[-3:] == [0.0, 0.0, 0.0]
    c = bt.array(np.ones(10**6 + 2).tolist())
    assert L(bt.polyder_rs(c, 10**6)) == [INF, INF]
    assert L(bt.polyder_rs(c, 2**64 - 1)) == [0.0]


@pytest.mark.parametrize("x,y,deg,want", [
    ([0, 1, 2], [1, 3, 5], 1, [2, 1]),
    ([1, 2, 3], [2, 4, 9], 0, [5]),  # the mean
    ([0, 1, 2, 3], [1, 2, 5, 10], 2, [1, 0, 1]),
    # Samples past the end of y count as y = 0; values of y past the end of x are not used.
    ([0, 1, 2], [1, 3, 5, 100], 1, [2, 1]),
    ([0, 1, 2, 3], [1, 3, 5], 1, [-0.1, 2.4]),
    # Rank-deficient: the columns left over get 0 (NumPy's lstsq gives the minimum-norm [1, 1]).
    ([1, 1, 1], [1, 2, 3], 1, [2, 0]),
])
def test_polyfit_examples(x, y, deg, want):
    np.testing.assert_allclose(L(bt.polyfit_rs(A(x), A(y), deg)), want, rtol=1e-14, atol=1e-14)


def test_polyfit_takes_one_series():
    # The columns of a 2-D y read flat would interleave into one series: refused with NumPy's class.
    x = A([0.0, 1.0, 2.0])
    with pytest.raises(TypeError, match="^expected 1D y or a single column$"):
        bt.polyfit_rs(x, A([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]), 1)
    with pytest.raises(TypeError, match="^expected 1D or 2D array for y$"):
        bt.polyfit_rs(x, A(np.ones((3, 1, 1))), 1)
    # A single column is that series, as NumPy fits it (its result has shape (2, 1)).
    col = [[1.0], [3.0], [5.0]]
    np.testing.assert_allclose(L(bt.polyfit_rs(x, A(col), 1)), np.polyfit([0.0, 1.0, 2.0], col, 1)[:, 0], rtol=1e-14)


def _fit_data(kind, n):
    x = {"unit": np.linspace(-1, 1, n), "years": np.arange(2000.0, 2000.0 + n), "tiny": np.linspace(0, 1e-3, n),
         "wide": np.linspace(0, 100, n), "random": np.sort(RNG.uniform(-3, 5, n))}[kind]
    t = (x - x.mean()) / (np.ptp(x) or 1.0)
    return x, np.cos(3 * t) + 0.01 * RNG.standard_normal(n)


# Against np.polyfit, which solves the same scaled least-squares problem by SVD: the residuals agree
# closely whatever the conditioning; the coefficients agree as far as the conditioning lets them.
@pytest.mark.parametrize("kind", ["unit", "years", "tiny", "wide", "random"])
@pytest.mark.parametrize("deg", [0, 1, 2, 3, 5, 8])
def test_polyfit_against_numpy(kind, deg):
    x, y = _fit_data(kind, 40)
    got = np.array(L(bt.polyfit_rs(A(x), A(y), deg)))
    with np.errstate(all="ignore"), __import__("warnings").catch_warnings():
        __import__("warnings").simplefilter("ignore")
        want = np.polyfit(x, y, deg)
    V = np.vander(x, deg + 1)
    scale = np.linalg.norm(V, axis=0)
    cond = np.linalg.cond(V / scale)
    # Beyond a condition of 1e10 the residual itself is evaluated from terms far larger than it, so
    # the two residuals (and NumPy's own from one release to the next) agree less closely.
    rg, rw = np.linalg.norm(V @ got - y), np.linalg.norm(V @ want - y)
    assert rg <= rw * (1 + (1e-6 if cond < 1e10 else 1e-4)) + 1e-12
    if cond < 1e10:  # beyond it the two solutions of a numerically rank-deficient fit part ways
        np.testing.assert_allclose(got * scale, want * scale, atol=1e-14 * cond * np.abs(want * scale).max() + 1e-15)


def test_polyfit_keeps_the_accuracy_of_badly_scaled_data():
    # 3x^2 - 2x + 1 on x = 2000..2010: the normal equations squared a condition number of 2e6.
    x = np.arange(2000.0, 2011.0)
    got = np.array(L(bt.polyfit_rs(A(x), A(3 * x**2 - 2 * x + 1), 2)))
    err, np_err = np.abs(got - [3, -2, 1]), np.abs(np.polyfit(x, 3 * x**2 - 2 * x + 1, 2) - [3, -2, 1])
    assert (err <= 10 * np_err + 1e-12).all() and err[2] < 1e-3
    # Exact data of every degree up to 6 is fitted to its own coefficients.
    for deg in range(7):
        c = RNG.integers(-5, 6, deg + 1).astype(float)
        xs = np.linspace(-2, 3, 30)
        np.testing.assert_allclose(L(bt.polyfit_rs(A(xs), A(np.polyval(c, xs)), deg)), c, atol=1e-10)


def test_polyfit_with_fewer_samples_than_coefficients_interpolates():
    x, y = [0.0, 1.0, 3.0, 4.0], RNG.standard_normal(4).tolist()
    c = bt.polyfit_rs(A(x), A(y), 6)
    np.testing.assert_allclose(L(bt.polyval_rs(c, A(x))), y, atol=1e-12)
    assert sum(v == 0.0 for v in L(c)) == 3  # a basic solution: unused columns give 0
    assert L(bt.polyfit_rs(A([]), A([1.0, 2.0, 3.0]), 1)) == [0.0, 0.0]
    assert L(bt.polyfit_rs(bt.array([0, 1 + 1j, 2]), bt.array([1, 3, 5j]), 1)) == L(
        bt.polyfit_rs(A([0, 1, 2]), A([1, 3, 0]), 1))
    assert np.isnan(L(bt.polyfit_rs(A([0.0, 1.0, NAN]), A([1.0, 2.0, 3.0]), 1))).all()


def test_numpy_as_oracle():
    for _ in range(20):
        a = RNG.standard_normal(RNG.integers(1, 12))
        b = RNG.standard_normal(RNG.integers(1, 12))
        x = RNG.uniform(-2, 2, 50)
        assert np.allclose(L(bt.polyval_rs(A(a), A(x))), np.polyval(a, x), rtol=1e-12, atol=1e-12)
        assert np.allclose(L(bt.polyadd(A(a), A(b))), np.polyadd(a, b))
        assert np.allclose(L(bt.polysub(A(a), A(b))), np.polysub(a, b))
        assert np.allclose(L(bt.polymul(A(a), A(b))), np.polymul(a, b))
        if len(a) > 1:
            assert np.allclose(L(bt.polyder_rs(A(a), 2)), np.polyder(a, 2) if len(a) > 2 else [0.0])
        assert np.allclose(L(bt.polyint_rs(A(a), 3, 1.5)), np.polyint(a, 3, [1.5, 1.5, 1.5]))


def test_complex_arguments_count_by_real_parts():
    r = bt.polyadd(bt.array([1 + 2j, 3]), A([1]))
    assert r.dtype == "float64" and L(r) == [1, 4]
    assert L(bt.polyval_rs(bt.array([1j, 2]), bt.array([3 + 1j]))) == [2.0]
    assert L(bt.polyder_rs(bt.array([3 + 1j, 1, 1]))) == [6, 1]
    q, r = bt.polydiv(bt.array([2 + 9j, 4]), A([2]))
    assert (L(q), L(r)) == ([1, 2], [])


def test_argument_errors_and_notes():
    calls = [
        (lambda: bt.polyval_rs([1.0], A([1])), TypeError, "coef"),
        (lambda: bt.polyval_rs(A([1]), 2.0), TypeError, "x"),
        (lambda: bt.polyadd(A([1]), (1, 2)), TypeError, "b"),
        (lambda: bt.polydiv(None, A([1])), TypeError, "u"),
        (lambda: bt.poly_from_roots([1]), TypeError, "roots"),
        (lambda: bt.polyder_rs(A([1]), -1), OverflowError, "m"),
        (lambda: bt.polyint_rs(A([1]), -1), OverflowError, "m"),
        (lambda: bt.polyint_rs(A([1]), 0, "k"), TypeError, "k"),
        (lambda: bt.polyint_rs(A([1]), 1, None), TypeError, "k"),
        (lambda: bt.polyfit_rs(A([1]), A([1]), -1), OverflowError, "deg"),
        (lambda: bt.polyfit_rs(A([1]), "y", 1), TypeError, "y"),
        (lambda: bt.polyroots_rs(3), TypeError, "coef"),
    ]
    for call, exc, name in calls:
        with pytest.raises(exc) as e:
            call()
        assert e.value.__notes__ == [f"while processing '{name}'"]
    assert L(bt.polyint_rs(A([2.0]), 1, 2)) == [2.0, 2.0]
    a = A([1, 2])
    assert L(bt.polymul(a, a)) == [1, 4, 4]


@pytest.mark.parametrize("call", [
    lambda: bt.polyint_rs(A([1.0]), 2**64 - 1),
    lambda: bt.polyint_rs(A([]), 2**62),
    lambda: bt.polyfit_rs(A([1.0]), A([1.0]), 2**64 - 1),
    lambda: bt.polyfit_rs(A([1.0]), A([1.0]), 2**32),
    lambda: bt.polyfit_rs(A([1.0]), A([1.0]), 2**40),
])
def test_sizes_that_cannot_be_held_are_memory_errors(call):
    with pytest.raises(MemoryError):
        call()


def test_signatures_and_docstrings():
    assert bt.polymul.__text_signature__ == "(a, b)"
    assert bt.polydiv.__doc__.strip() and bt.poly_from_roots.__doc__.strip()
    for f in (bt.polyval_rs, bt.polyadd, bt.polysub, bt.polymul, bt.polyder_rs, bt.polyint_rs, bt.polyroots_rs,
              bt.polyfit_rs):
        assert f.__doc__ in (None, "")


def test_the_interpreter_lock_is_held():
    from float_helpers import other_thread_ran_during

    x = bt.full((1 << 20,), 0.5)
    c = A(RNG.standard_normal(12))
    assert not any(other_thread_ran_during(lambda: bt.polyval_rs(c, x)) for _ in range(3))
    assert not other_thread_ran_during(lambda: bt.polyfit_rs(x, x, 5))
