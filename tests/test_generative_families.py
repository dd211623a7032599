"""Drawn families the other tables leave out, run through brontel and NumPy side by side: writers
given array values (one element, as many as the selection, a row, a wrong count), index tuples
shorter and longer than the array's axes, bool lists where positions are read, arrays of up to 8
per side and 4 axes below the pool thresholds, and the answers a NumPy user must be able to trust:
polynomial roots that are roots, small matrices solved and factorised as stably as LAPACK does at
condition numbers up to 1e14 and scales from 2^-1074 to 2^1021, correlations within [-1, 1], and
refusals of arguments NumPy refuses.

Where the results are defined only up to rounding, both sides are reduced to a verdict on the
property they must share (NumPy's side gives the verdict its own results earn), so the comparison
decides without a declaration.
"""

import math

import numpy as np
import pytest
from hypothesis import Phase, given, settings
from hypothesis import strategies as st

import brontel as bt
from generative_cases import (Arr, Case, D, Draw, arrays, check_draw, drawn_settings, each, elements, one, raises, values)
from generative_models import EPS, backward_error, cond, first_max, first_min, nan_mean, nan_sum, ordered_mean, ordered_sum
from porting_links import NAN_SKIPPED, PENDING, SUM_ORDER, outcome

nan, inf = math.nan, math.inf

# ---------------------------------------------------------------------------------------------
# Faults being mended elsewhere: these draws fail until the fixes land. Remove the names (and
# then the marker) at the merge that brings them.
PENDING_FIX = pytest.mark.xfail(reason="pending fix", strict=False)
PENDING_FIXES = set()


def nd(case):
    return values(case)[0].ndim


# ---------------------------------------------------------------------------------------------
# Writers given array values; index tuples of other lengths; bool lists as positions


@st.composite
def setitem_case(draw):
    """A target of 1 to 3 axes, a key of ints and slices, and a value: a number, one element, as many
    as the selection (flat, in its shape or reversed), a row of the selection's last axis, or
    another count."""
    a = draw(arrays(kind="moderate", min_dims=1, max_dims=3, min_side=1))
    key = []
    for n in a.value.shape[:draw(st.integers(1, a.value.ndim))]:
        key.append(draw(st.integers(-n, n - 1)) if draw(st.booleans()) else
                   slice(draw(st.none() | st.integers(0, n)), draw(st.none() | st.integers(0, n))))
    sel = a.value[tuple(key)]
    kind = draw(st.sampled_from(["number", "one", "flat", "shaped", "reversed", "row", "other"]))
    m = sel.size
    shape = {"one": (1,), "flat": (m,), "shaped": sel.shape, "reversed": sel.shape[::-1],
             "row": sel.shape[-1:] if sel.ndim else (1,), "other": (draw(st.integers(2, 7)),)}.get(kind)
    if kind == "number":
        v = draw(elements("moderate"))
    else:
        count = int(np.prod(shape, dtype=np.int64))
        v = Arr(np.array(draw(st.lists(elements("int"), min_size=count, max_size=count)), dtype=float).reshape(shape))
    return Case((a,), {"key": tuple(key), "v": v})


def set_value(xp, a, key, v):
    if xp is bt:
        bt.setitem_multi(a, key, a.shape, v)
    else:
        a[key] = v
    return a


def fill_by_position(case):
    """brontel's setitem_multi: a number or a value of 1 or M elements (M the selection's size)
    fills the selection in row-major order whatever the value's shape; other counts are refused."""
    a = values(case)[0].copy()
    key, v = case.params["key"], case.params["v"]
    sel = a[key]
    if isinstance(v, float):
        a[key] = v
        return a
    flat = v.value.ravel()
    if flat.size not in (1, sel.size):
        raise ValueError(f"could not broadcast input array of size {flat.size} into selection of size {sel.size}")
    a[key] = flat[0] if flat.size == 1 else flat.reshape(np.shape(sel))
    return a


@st.composite
def scalar_index_case(draw):
    a = draw(arrays(kind="moderate", min_dims=1, max_dims=3, min_side=1))
    length = draw(st.integers(1, a.value.ndim + 2))
    sides = list(a.value.shape) + [2] * 2
    return Case((a,), {"i": tuple(draw(st.integers(-n, n - 1)) for n in sides[:length])})


def padded_index(case):
    """brontel's getitem_scalar: a short tuple indexes the leading axes, the rest at 0; a long one
    is refused."""
    v, i = values(case)[0], case.params["i"]
    if len(i) > v.ndim:
        raise IndexError("Index out of bounds")
    return v.real[tuple(i) + (0,) * (v.ndim - len(i))]


def bools_as_positions(case):
    """brontel's delete_rs: True and False are the positions 1 and 0."""
    v, i, axis = values(case)[0], case.params["i"], case.params["axis"]
    return np.delete(v, [int(b) for b in i], axis)


# ---------------------------------------------------------------------------------------------
# Arrays of up to 8 per side and 4 axes (below the pool thresholds)

WIDE = st.sampled_from(["any", "exact", "moderate"]).flatmap(
    lambda k: arrays(kind=k, min_dims=0, max_dims=4, max_side=8))
WIDE_AXIS = st.none() | st.integers(-4, 3)


def reduce_draw(name, tol=0.0):
    return Draw(f"{name}/wide", one(WIDE, axis=WIDE_AXIS, keepdims=st.booleans()),
                lambda xp, a, axis, keepdims: getattr(xp, name)(a, axis, keepdims=keepdims), tol=tol)


WIDE_TABLE = [
    reduce_draw("sum"), reduce_draw("mean"), reduce_draw("nansum"), reduce_draw("nanmean"),
    reduce_draw("max"), reduce_draw("min"),
    Draw("add/wide", WIDE.flatmap(lambda a: one(a, arrays(a.value.shape[1:], "moderate"))), lambda xp, a, b: xp.add(a, b)),
    Draw("sin/wide", one(WIDE), lambda xp, a: xp.sin(a), tol=1e-15),
    Draw("flip/wide", one(WIDE, axis=st.integers(0, 3)), lambda xp, a, axis: xp.flip(a, axis)),
    Draw("transpose/wide", one(WIDE), lambda xp, a: xp.transpose(a)),
    Draw("ndarray.copy/wide", one(WIDE), lambda xp, a: a.copy()),
]

INDEXING = [
    Draw("setitem_multi/value", setitem_case(), set_value),
    Draw("getitem_scalar/tuple", scalar_index_case(), lambda xp, a, i: xp.getitem_scalar(a, i) if xp is bt else a.real[i]),
    Draw("delete_rs/bools", one(arrays(kind="moderate", min_dims=1, max_dims=2, min_side=2),
                                i=st.lists(st.booleans(), min_size=1, max_size=4), axis=st.none() | st.just(0)),
         lambda xp, a, i, axis: xp.delete_rs(a, i, axis) if xp is bt else np.delete(a, np.array(i, bool) if len(i) == (
             a.size if axis is None else a.shape[0]) else [int(b) for b in i], axis)),
]


def reduced_axis_ok(case):
    axis, v = case.params["axis"], values(case)[0]
    return axis is None or -v.ndim <= axis < v.ndim


def sum_model(model):
    return each(lambda c: model(c.arrays[0], c.params["axis"], c.params["keepdims"]))


def extreme_model(name):
    """max and min skip NaN (-inf and inf where nothing is left), the first of equal values kept."""
    model = first_max if name == "max" else first_min
    return each(lambda c: model(c.arrays[0], c.params["axis"], c.params["keepdims"]))


def zero_d_axis(n, c):
    return nd(c) == 0 and c.params.get("axis") is not None


def outside_axis(n, c):
    axis = c.params.get("axis")
    return axis is not None and not -nd(c) <= axis < nd(c)


ZERO_D = "Axes of a 0-d array and axes out of range"
SETITEM = "`setitem_multi` fills by position"
SCALAR_INDEX = "`delete_rs` reads truth values as positions, `getitem_scalar` fills missing indices with 0"
DELETE_BOOLS = "`delete_rs` reads truth values as positions, `getitem_scalar` fills missing indices with 0"

DECLARED = [
    D("sums in brontel's order", "sum/wide", lambda n, c: reduced_axis_ok(c), SUM_ORDER, sum_model(ordered_sum)),
    D("means in brontel's order", "mean/wide", lambda n, c: reduced_axis_ok(c), SUM_ORDER, sum_model(ordered_mean)),
    D("nansum in brontel's order", "nansum/wide", lambda n, c: reduced_axis_ok(c), SUM_ORDER, sum_model(nan_sum)),
    D("nanmean in brontel's order", "nanmean/wide", lambda n, c: reduced_axis_ok(c), SUM_ORDER, sum_model(nan_mean)),
    D("max and min skip NaN", "max/wide", lambda n, c: reduced_axis_ok(c), NAN_SKIPPED, extreme_model("max")),
    D("max and min skip NaN", "min/wide", lambda n, c: reduced_axis_ok(c), NAN_SKIPPED, extreme_model("min")),
    D("an axis of a 0-d array or outside the array raises ValueError", "sum/wide mean/wide nansum/wide nanmean/wide max/wide "
      "min/wide", lambda n, c: zero_d_axis(n, c) or outside_axis(n, c), ZERO_D,
      lambda c: ("raise", ValueError(""))),
]

DECLARED.append(D("flip along an axis outside the array is a copy", "flip/wide", outside_axis, ZERO_D,
                  each(lambda c: values(c)[0].copy())))

# Departures whose pages are written
DECLARED += [
    D("setitem_multi fills by position a value of 1 or M elements", "setitem_multi/value", lambda n, c: True, SETITEM,
      each(fill_by_position)),
    D("getitem_scalar pads a short tuple with 0 and refuses a long one", "getitem_scalar/tuple",
      lambda n, c: len(c.params["i"]) != nd(c), SCALAR_INDEX, each(padded_index)),
    D("delete_rs reads bools as positions", "delete_rs/bools", lambda n, c: True, DELETE_BOOLS, each(bools_as_positions)),
]

TODAY = []  # departures whose pages are being written


# ---------------------------------------------------------------------------------------------
# Answers a NumPy user must be able to trust (each side gives the verdict its results earn)


def as_list(x):
    return np.asarray(x.tolist() if isinstance(x, bt.ndarray) else x)


@st.composite
def polynomial(draw):
    """Degree 3 to 8: from drawn roots (real, complex pairs, repeated, of close or spread magnitudes)
    or drawn coefficients."""
    n = draw(st.integers(3, 8))
    if draw(st.booleans()):
        lead = draw(st.integers(1, 9).map(float))
        return Arr(np.array([lead] + draw(st.lists(st.integers(-9, 9).map(float), min_size=n, max_size=n))))
    roots = []
    while len(roots) < n:
        x = draw(st.sampled_from([-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 1.01, 2.0, 2.05, 10.0]) | st.floats(-20, 20))
        if len(roots) <= n - 2 and draw(st.booleans()):
            y = draw(st.floats(0.1, 5))
            roots += [complex(x, y), complex(x, -y)]
        else:
            roots.append(complex(x))
    return Arr(np.real(np.poly(roots[:n])))


def roots_verdict(xp, c):
    """'roots' when each value is a root of a polynomial within a small multiple of n eps of the given
    one (|p(r)| against the sum of |c_i| |r|^(n-i)), the layout being a real array largest magnitude
    first where every root is real, complex128 of all the roots where one is not."""
    coef = as_list(c)
    n = coef.size - 1
    want = np.roots(coef)
    if xp is np:
        return "roots"
    got = xp.polyroots_rs(c)
    r = np.asarray(got.tolist(), dtype=complex)
    near_real = bool((np.abs(want.imag) <= 1e-6 * np.maximum(np.abs(want), 1)).all())
    some_complex = bool((want.imag != 0).any())
    if got.is_complex and not some_complex:
        return f"complex roots {r.tolist()} where NumPy finds real ones {want.tolist()}"
    if not got.is_complex:
        if not near_real:
            return f"real roots {r.tolist()} where NumPy finds {want.tolist()}"
        mags = np.abs(r)
        if not (mags[:-1] >= mags[1:]).all():
            return f"real roots {r.tolist()} not largest magnitude first"
    if r.size != np.trim_zeros(coef, "f").size - 1:
        return f"{r.size} roots of a polynomial of degree {n}"
    for x in r:
        size = sum(abs(ci) * abs(x) ** (n - i) for i, ci in enumerate(coef))
        if not abs(np.polyval(coef, x)) <= 64 * n * EPS * size:
            return f"{x!r} is not a root: |p(x)| = {abs(np.polyval(coef, x)):.3g} against {size:.3g}"
    return "roots"


@st.composite
def scaled_matrix(draw):
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    m = rng.uniform(-1, 1, (3, 3))
    k = draw(st.integers(-1074, 1021) | st.sampled_from([-1074, -1000, -300, -200, -180, 0, 300, 1000, 1021]))
    return Arr(np.ldexp(m, k)), k


def eigen_verdict(xp, a, k):
    """Real spectra accepted with eigenvalues of a matrix within a few eps of the stored one, complex
    spectra refused; the stored matrix scaled back by 2^-k (exact) is the truth's source."""
    m = np.ldexp(as_list(a), -k)
    w = np.linalg.eigvals(m)
    scale = np.abs(m).max()
    if (np.abs(w.imag) > 1e-6 * scale).any():
        expected = "refused"
    elif (w.imag != 0).any() or any(abs(x - y) <= 1e-6 * scale for i, x in enumerate(w) for y in w[i + 1:]):
        return "ambiguous"  # a double root: either answer is honest
    else:
        expected = "accepted"
    if xp is np:
        return expected
    try:
        got = np.asarray(bt.linalg.eigvals(a).tolist(), dtype=complex)
    except ValueError as e:
        return "refused" if "complex" in str(e) else f"raises {e!r}"
    for x in np.ldexp(got.real, -k):
        sigma = np.linalg.svd(m - x * np.eye(3), compute_uv=False)[-1]
        if not sigma <= 64 * 3 * EPS * np.linalg.norm(m, 2):
            return f"{x * 2.0**k!r} is not an eigenvalue (sigma_min {sigma:.3g} of the matrix scaled by 2^{-k})"
    return "accepted"


@st.composite
def hard_matrix(draw):
    """2x2 and 3x3: random, graded (rows and columns scaled by 10^±j), near singular (condition
    numbers up to 1e14) and scaled by 2^±1000."""
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    n = draw(st.sampled_from([2, 3]))
    family = draw(st.sampled_from(["random", "graded", "near singular", "scaled"]))
    m = rng.standard_normal((n, n))
    if family == "graded":
        d = 10.0 ** rng.integers(-8, 9, n)
        m = d[:, None] * m * (10.0 ** rng.integers(-8, 9, n))[None, :]
    elif family == "near singular":
        u, _, vt = np.linalg.svd(m)
        s = np.sort(10.0 ** -rng.uniform(0, draw(st.floats(1, 14)), n))[::-1]
        s[0] = 1.0
        m = u @ np.diag(s) @ vt
    elif family == "scaled":
        m = np.ldexp(m, int(rng.choice([-1000, 1000])))
    b = rng.standard_normal(n)
    return Case((Arr(m), Arr(b)), {})


def stable_verdict(kind):
    """'as NumPy' when the answer's backward error is within 64 times NumPy's own (a refusal only of
    a matrix singular to working precision)."""
    def fn(xp, a, b):
        m, v = as_list(a), as_list(b)
        if xp is np:
            return "as NumPy"
        call = {"det": lambda: xp.linalg.det(a), "inv": lambda: xp.linalg.inv(a), "solve": lambda: xp.linalg.solve(a, b)}[kind]
        try:
            got = as_list(call())
        except ValueError as e:
            return "as NumPy" if not cond(m) < 1 / (64 * EPS) else f"refuses ({e}) a matrix of condition {cond(m):.3g}"
        want = {"det": lambda: np.linalg.det(m), "inv": lambda: np.linalg.inv(m), "solve": lambda: np.linalg.solve(m, v)}[kind]()
        e_got, e_np = backward_error(kind, m, v, got), backward_error(kind, m, v, np.asarray(want))
        return "as NumPy" if e_got <= 64 * max(e_np, EPS) else f"backward error {e_got:.3g}, NumPy's {e_np:.3g}"
    return fn


@st.composite
def qr_matrix(draw):
    """Random, rank-deficient integer (two equal or dependent columns, a zero column) and near-singular
    2x2 and 3x3 matrices."""
    n = draw(st.sampled_from([2, 3]))
    m = np.array(draw(st.lists(st.integers(-3, 3).map(float), min_size=n * n, max_size=n * n))).reshape(n, n)
    how = draw(st.sampled_from(["as drawn", "equal columns", "dependent", "zero column"]))
    i, j = draw(st.integers(0, n - 1)), draw(st.integers(0, n - 1))
    if how == "equal columns":
        m[:, j] = m[:, i]
    elif how == "dependent":
        m[:, j] = m[:, i] * draw(st.sampled_from([-2.0, 0.5, 3.0]))
    elif how == "zero column":
        m[:, j] = 0.0
    return Arr(m)


def qr_verdict(xp, a):
    """Q orthogonal to a few units (max |Q^T Q - I| <= 8 n eps) and Q R = A to rounding."""
    if xp is np:
        return "orthogonal"
    q, r = (as_list(x) for x in bt.linalg.qr(a))
    m = as_list(a)
    n = m.shape[0]
    off = np.abs(q.T @ q - np.eye(n)).max()
    if not off <= 8 * n * EPS:
        return f"max |Q^T Q - I| = {off:.3g}"
    res = np.abs(q @ r - m).max()
    return "orthogonal" if res <= 16 * n * EPS * max(np.abs(m).max(), 1e-300) else f"|QR - A| = {res:.3g}"


def corrcoef_verdict(xp, a):
    r = as_list(xp.corrcoef_rs(a) if xp is bt else np.corrcoef(a))
    finite = r[~np.isnan(r)]
    return bool((np.abs(finite) <= 1.0).all())


def nan_index(shape_len=3):
    return st.lists(st.integers(0, shape_len - 1).map(float) | st.just(nan), min_size=1, max_size=3).filter(
        lambda v: any(x != x for x in v)).map(lambda v: Arr(np.array(v)))


def refused(fn):
    """'refused' when `fn()` raises IndexError, ValueError or TypeError (NumPy's classes for such
    arguments), else what it gave."""
    try:
        r = fn()
    except (IndexError, ValueError, TypeError):
        return "refused"
    return f"taken: {outcome(lambda: r)[1]!r}"


def refusal(bt_fn):
    return lambda xp, *args, **kw: "refused" if xp is np else refused(lambda: bt_fn(*args, **kw))


VEC3 = arrays(shape=(3,), kind="moderate")
PENDING_TABLE = [
    Draw("polyroots_rs/roots", one(polynomial()), roots_verdict),
    Draw("linalg.eigvals/scaled", scaled_matrix().map(lambda ak: Case((ak[0],), {"k": ak[1]})), eigen_verdict),
    Draw("linalg.det/stable", hard_matrix(), stable_verdict("det")),
    Draw("linalg.solve/stable", hard_matrix(), stable_verdict("solve")),
    Draw("linalg.inv/stable", hard_matrix(), stable_verdict("inv")),
    Draw("linalg.qr/orthogonal", one(qr_matrix()), qr_verdict),
    Draw("corrcoef_rs/bounded", one(arrays(kind="moderate", min_dims=2, max_dims=2, min_side=2, max_side=5)), corrcoef_verdict),
    Draw("getitem_multi/nan", one(VEC3, i=nan_index()), lambda xp, a, i: xp.getitem_multi(a, (ix(xp, i),), a.shape) if xp is bt else a[ix(xp, i)]),
    Draw("setitem_multi/nan", one(VEC3, i=nan_index()), lambda xp, a, i: set_one(xp, a, i)),
    Draw("ndarray.take/nan", one(VEC3, i=nan_index()), lambda xp, a, i: a.take(ix(xp, i), 0)),
    Draw("unravel_index/nan", one(i=nan_index()), lambda xp, i: xp.unravel_index(ix(xp, i), [3]) if xp is bt else np.unravel_index(ix(xp, i), (3,))),
    Draw("ravel_multi_index/nan", one(i=nan_index()), lambda xp, i: xp.ravel_multi_index([ix(xp, i)] * 2, [3, 3]) if xp is bt
         else np.ravel_multi_index([ix(xp, i)] * 2, (3, 3))),
    Draw("split_rs/float", one(VEC3, n=st.sampled_from([1.5, 2.0, 0.5])), lambda xp, a, n: xp.split_rs(a, n, 0) if xp is bt
         else np.split(a, n, 0)),
    Draw("sum/bool", one(arrays(kind="int", min_dims=2, max_dims=2), axis=st.booleans()), lambda xp, a, axis: xp.sum(a, axis)),
    Draw("searchsorted/2d", one(arrays(kind="int", min_dims=2, max_dims=3, min_side=1), v=elements("int")),
         lambda xp, a, v: xp.searchsorted(a, v, "left") if xp is bt else np.searchsorted(a, v, "left")),
    Draw("tril_indices/negative", one(n=st.integers(-3, 3), k=st.integers(-2, 2), m=st.none() | st.integers(-2, 3)),
         lambda xp, n, k, m: xp.tril_indices(n, k, m)),
    Draw("triu_indices/negative", one(n=st.integers(-3, 3), k=st.integers(-2, 2), m=st.none() | st.integers(-2, 3)),
         lambda xp, n, k, m: xp.triu_indices(n, k, m)),
]



def ix(xp, i):
    """The drawn index array, already on side `xp`."""
    return i


def set_one(xp, a, i):
    """A copy of `a` with 1.0 written at the index array `i`."""
    b = xp.array(a) if xp is bt else a.copy()
    if xp is bt:
        bt.setitem_multi(b, (ix(xp, i),), b.shape, 1.0)
    else:
        b[ix(xp, i)] = 1.0
    return b


def positions(c):
    """The index array as brontel reads it: each value truncated toward zero, NaN as 0."""
    return np.trunc(np.nan_to_num(c.params["i"].value, nan=0.0)).astype(np.intp)


def set_at_positions(c):
    b = values(c)[0].copy()
    b[positions(c)] = 1.0
    return b


def negative_count(n, c):
    return c.params["n"] < 0 or (c.params["m"] is not None and c.params["m"] < 0)


READS = "Arguments NumPy refuses and brontel reads"
DECLARED += [
    D("a NaN index reads as 0", "getitem_multi/nan ndarray.take/nan", lambda n, c: True, READS,
      each(lambda c: values(c)[0][positions(c)])),
    D("a NaN index reads as 0", "setitem_multi/nan", lambda n, c: True, READS, each(set_at_positions)),
    D("a NaN index reads as 0", "unravel_index/nan", lambda n, c: True, READS, each(lambda c: np.unravel_index(positions(c), (3,)))),
    D("a NaN index reads as 0", "ravel_multi_index/nan", lambda n, c: True, READS,
      each(lambda c: np.ravel_multi_index([positions(c)] * 2, (3, 3)))),
    D("split_rs into a count that is not an integer gives one piece", "split_rs/float", lambda n, c: True, READS,
      each(lambda c: [values(c)[0]])),
    D("an axis given as True or False is the axis 1 or 0", "sum/bool", lambda n, c: True, READS,
      each(lambda c: np.sum(values(c)[0], axis=int(c.params["axis"])))),
    D("searchsorted of an array of more axes searches it flattened", "searchsorted/2d", lambda n, c: True, READS,
      each(lambda c: np.searchsorted(values(c)[0].ravel(), c.params["v"], "left"))),
    D("tril_indices and triu_indices refuse a negative n or m", "tril_indices/negative triu_indices/negative", negative_count,
      READS, raises(OverflowError, "negative")),
]

TABLE = WIDE_TABLE + INDEXING + PENDING_TABLE
PARAMS = [pytest.param(d, id=d.name, marks=[PENDING_FIX] if d.name in PENDING_FIXES else []) for d in TABLE]


@pytest.mark.parametrize("d", PARAMS)
def test_drawn_families_match_numpy(d):
    @drawn_settings(12)
    @given(st.data())
    def check(data):
        check_draw(d, data.draw(d.case, label="case"), TODAY + DECLARED)
    if d.name in PENDING_FIXES:  # a failure expected until the fix lands: shown as found, not shrunk
        check = settings(phases=[Phase.explicit, Phase.generate])(check)
    check()
