"""Drawn inputs, run through brontel and NumPy side by side.

tests/test_parity.py compares calls someone thought of; this file draws them. Functions are grouped
in families that share a strategy (tests/generative_cases.py: NaN, infinities, signed zeros,
subnormals, huge and tiny values; empty, 0-d and one-element arrays of up to three axes in every
axis order; negative and out-of-range axes; complex data where NumPy takes it) and one
comparison: the same shape and bits (or `tol`), or both raising exceptions of related classes.

Every difference the draws may meet is declared once in DECLARED, by a predicate on the inputs and
the docs/porting.md section (or idiom) that explains it; an undeclared difference fails with the
input that shows it. PENDING lists differences known to be faults and being mended: they allow a
difference without requiring one, so prune an entry once its fix has landed.

CI runs the draws under one seed with a bounded number of examples per function;
BRONTEL_GENERATIVE_EXAMPLES=N draws N per function (a long run) and BRONTEL_GENERATIVE_SEED=S seeds
the draws (here and in tests/test_generative_*.py, which draw the other families).
"""

import os
from dataclasses import dataclass

import numpy as np
import pytest
from hypothesis import HealthCheck, given, seed, settings
from hypothesis import strategies as st

import brontel as bt
from generative_cases import (SEED, Arr, Case, each, empty_median, matches_model, numpy_as, raises, tile_leading, any_complex, any_empty, any_nan, any_nonfinite, any_subnormal,
                              any_transposed, any_zero_d, arrays, axis_of, complex_nonfinite, elements,
                              max_abs, negative_axis, shapes, values)
from hypothesis.extra import numpy as hnp
from porting_links import PENDING as PENDING_
from porting_links import (COMPLEX_EDGES, DDOF, EDGES, EMPTY_ARGS, ERRORS, IDIOM, NAN_SKIPPED, NEGATIVE_AXES,
                           REAL_PARTS, SHAPES, SIGNED_ZEROS, SMALL, SPLIT, SUM_ORDER, TILE, TRANSPOSED, TRIM_ZEROS,
                           ZERO_D, SET_NAN, compare, link_fault, outcome)

EXAMPLES = int(os.environ.get("BRONTEL_GENERATIVE_EXAMPLES", "0"))
settings.register_profile("brontel-ci", max_examples=25, deadline=None, database=None,
                          print_blob=False, suppress_health_check=list(HealthCheck))
settings.register_profile("brontel-long", max_examples=max(EXAMPLES, 1), deadline=None, database=None,
                          suppress_health_check=list(HealthCheck))
PROFILE = settings.get_profile("brontel-long" if EXAMPLES else "brontel-ci")


# ---------------------------------------------------------------------------------------------
# The functions, by family


def with_size(a, values):
    """The sorted eigenvalues, then the largest magnitude of the matrix's entries."""
    entries = np.asarray(a.tolist(), dtype=float)
    size = float(np.max(np.abs(entries[np.isfinite(entries)]), initial=0.0))
    return np.append(np.sort_complex(values), size)


@dataclass
class F:
    """`name` is the reference.md name; `fn(xp, *arrays, **params)` is the call (`np=` NumPy's spelling
    where it differs); `tol` a relative tolerance where the arithmetic may differ in the last bits."""
    name: str
    fn: object
    np: object = None
    tol: float = 0.0


def ufunc(name, npname=None, tol=0.0):
    return F(name, lambda xp, a: getattr(bt, name)(a), lambda xp, a: getattr(np, npname or name)(a), tol)


def binfunc(name, npname=None, tol=0.0, integer=False):
    def np_call(xp, a, b):
        if integer:
            a, b = a.astype(np.int64), b.astype(np.int64)
        return getattr(np, npname or name)(a, b)
    return F(name, lambda xp, a, b: getattr(bt, name)(a, b), np_call, tol)


# Element-wise maps of one array (complex where both packages take both parts)
COMPLEX_MAPS = {"sin", "cos", "tan", "sinh", "cosh", "tanh", "exp", "log", "log10", "sqrt", "abs"}
UNARY = [
    *(ufunc(n, tol=1e-15) for n in ("sin", "cos", "tan", "sinh", "cosh", "tanh", "exp", "expm1", "log",
                                    "log10", "log2", "log1p", "cbrt", "sinc")),
    ufunc("asin", "arcsin", 1e-15), ufunc("acos", "arccos", 1e-15), ufunc("atan", "arctan", 1e-15),
    ufunc("asinh", "arcsinh", 1e-15), ufunc("acosh", "arccosh", 1e-15), ufunc("atanh", "arctanh", 1e-15),
    ufunc("i0", tol=1e-14),
    ufunc("abs", tol=1e-15),
    *(ufunc(n) for n in ("sqrt", "sign", "deg2rad", "rad2deg", "floor", "ceil", "trunc", "rint",
                         "reciprocal", "square", "signbit", "spacing", "isnan", "isinf", "isfinite")),
    ufunc("fix", "trunc"),
    F("frexp", lambda xp, a: xp.frexp(a)),
    F("nan_to_num", lambda xp, a: xp.nan_to_num(a)),
    F("ndarray.__neg__", lambda xp, a: -a),
    F("ndarray.__abs__", lambda xp, a: abs(a), tol=1e-15),
    F("ndarray.conj", lambda xp, a: a.conj()),
    F("ndarray.real", lambda xp, a: a.real),
    F("ndarray.imag", lambda xp, a: a.imag),
    F("ndarray.copy", lambda xp, a: a.copy()),
    F("ndarray.tolist", lambda xp, a: a.tolist(), lambda xp, a: a.tolist()),
    F("ndarray.astype", lambda xp, a: a.astype("complex128")),
]

# Two arrays broadcast against each other
BINARY = [
    binfunc("add"), binfunc("subtract"), binfunc("multiply", tol=1e-15), binfunc("divide", tol=1e-15),
    binfunc("power", tol=1e-15), binfunc("mod_", "fmod"), binfunc("maximum", "fmax"), binfunc("minimum", "fmin"),
    binfunc("fmax"), binfunc("fmin"), binfunc("copysign"), binfunc("arctan2", tol=1e-15),
    binfunc("hypot", tol=1e-15), binfunc("nextafter"),
    *(binfunc(n) for n in ("equal", "not_equal", "less", "less_equal", "greater", "greater_equal",
                           "logical_and", "logical_or", "logical_xor")),
    F("ndarray.__add__", lambda xp, a, b: a + b), F("ndarray.__sub__", lambda xp, a, b: a - b),
    F("ndarray.__mul__", lambda xp, a, b: a * b, tol=1e-15), F("ndarray.__truediv__", lambda xp, a, b: a / b, tol=1e-15),
    F("ndarray.__lt__", lambda xp, a, b: a < b), F("ndarray.__le__", lambda xp, a, b: a <= b),
    F("ndarray.__gt__", lambda xp, a, b: a > b), F("ndarray.__ge__", lambda xp, a, b: a >= b),
    F("ndarray.__eq__", lambda xp, a, b: a == b), F("ndarray.__ne__", lambda xp, a, b: a != b),
]
COMPLEX_BINARY = {"add", "subtract", "multiply", "divide", "ndarray.__add__", "ndarray.__sub__",
                  "ndarray.__mul__", "ndarray.__truediv__", "equal", "not_equal", "ndarray.__eq__", "ndarray.__ne__"}
INTEGER_BINARY = [binfunc(n, integer=True) for n in ("gcd", "lcm", "bitwise_and", "bitwise_or", "bitwise_xor")]

# One array and a Python number, on either side
SCALAR = [
    F("ndarray.__radd__", lambda xp, a, s: s + a), F("ndarray.__rsub__", lambda xp, a, s: s - a),
    F("ndarray.__rmul__", lambda xp, a, s: s * a, tol=1e-15), F("ndarray.__rtruediv__", lambda xp, a, s: s / a, tol=1e-15),
    F("ndarray.__add__/number", lambda xp, a, s: a + s), F("ndarray.__mul__/number", lambda xp, a, s: a * s, tol=1e-15),
    F("ndarray.__lt__/number", lambda xp, a, s: a < s), F("ndarray.__eq__/number", lambda xp, a, s: a == s),
    F("clip", lambda xp, a, s: xp.clip(a, -abs(s), abs(s))),
    F("full_like", lambda xp, a, s: xp.full_like(a, s)),
    F("ndarray.fill", lambda xp, a, s: (a.fill(s), a)[1]),
]


def reducer(name, npf=None, tol=0.0):
    npf = npf or getattr(np, name)
    return F(name, lambda xp, a, axis, keepdims: getattr(bt, name)(a, axis, keepdims=keepdims),
             lambda xp, a, axis, keepdims: npf(a, axis, keepdims=keepdims), tol)


# Reductions with an axis (None, negative, out of range) and keepdims
REDUCTIONS = [
    reducer("sum"), reducer("prod", tol=1e-14), reducer("max"), reducer("min"), reducer("mean", tol=1e-12),
    reducer("var", tol=1e-12), reducer("std", tol=1e-12), reducer("nansum"), reducer("nanprod", tol=1e-14),
    reducer("nanmax"), reducer("nanmin"), reducer("nanmean", tol=1e-12), reducer("nanvar", tol=1e-12),
    reducer("nanstd", tol=1e-12),
    F("ndarray.sum", lambda xp, a, axis, keepdims: a.sum(axis, keepdims=keepdims)),
    F("ndarray.max", lambda xp, a, axis, keepdims: a.max(axis, keepdims=keepdims)),
    F("ptp", lambda xp, a, axis, keepdims: xp.ptp(a, axis)),
    F("argmax_axis", lambda xp, a, axis, keepdims: xp.argmax_axis(a, axis),
      lambda xp, a, axis, keepdims: np.argmax(a, axis)),
    F("argmin_axis", lambda xp, a, axis, keepdims: xp.argmin_axis(a, axis),
      lambda xp, a, axis, keepdims: np.argmin(a, axis)),
    F("median", lambda xp, a, axis, keepdims: xp.median(a, axis)),
    F("percentile", lambda xp, a, axis, keepdims: xp.percentile(a, 30.0, axis, keepdims=keepdims),
      lambda xp, a, axis, keepdims: np.percentile(a, 30.0, axis, keepdims=keepdims), tol=1e-15),
    F("ndarray.cumsum", lambda xp, a, axis, keepdims: a.cumsum(axis)),
    F("ndarray.cumprod", lambda xp, a, axis, keepdims: a.cumprod(axis)),
    F("nancumsum", lambda xp, a, axis, keepdims: xp.nancumsum(a, axis)),
    F("sort", lambda xp, a, axis, keepdims: xp.sort(a, axis)),
    F("argsort", lambda xp, a, axis, keepdims: xp.argsort(a, axis),
      lambda xp, a, axis, keepdims: np.argsort(a, axis, kind="stable")),
    F("flip", lambda xp, a, axis, keepdims: xp.flip(a, axis)),
    F("average", lambda xp, a, axis, keepdims: xp.average(a, axis), tol=1e-12),
    F("all", lambda xp, a, axis, keepdims: xp.all(a)), F("any", lambda xp, a, axis, keepdims: xp.any(a)),
    F("count_nonzero", lambda xp, a, axis, keepdims: xp.count_nonzero(a)),
    F("argmax", lambda xp, a, axis, keepdims: xp.argmax(a)),
    F("ndarray.argmin", lambda xp, a, axis, keepdims: a.argmin()),
]

# Shape functions (the values do not matter; layouts and empties do)
SHAPE = [
    F("reshape", lambda xp, a, k, axis: xp.reshape(a, [-1]), lambda xp, a, k, axis: np.reshape(a, [-1])),
    F("ndarray.reshape", lambda xp, a, k, axis: a.reshape((a.size, 1) if a.size else (0,)),
      lambda xp, a, k, axis: a.reshape((a.size, 1) if a.size else (0,))),
    F("flatten", lambda xp, a, k, axis: xp.flatten(a), lambda xp, a, k, axis: a.flatten()),
    F("ndarray.ravel", lambda xp, a, k, axis: a.ravel()),
    F("squeeze", lambda xp, a, k, axis: xp.squeeze(a)),
    F("expand_dims", lambda xp, a, k, axis: xp.expand_dims(a, axis)),
    F("atleast_1d", lambda xp, a, k, axis: xp.atleast_1d(a)), F("atleast_2d", lambda xp, a, k, axis: xp.atleast_2d(a)),
    F("atleast_3d", lambda xp, a, k, axis: xp.atleast_3d(a)),
    F("transpose", lambda xp, a, k, axis: xp.transpose(a)), F("ndarray.T", lambda xp, a, k, axis: a.T),
    F("swapaxes", lambda xp, a, k, axis: xp.swapaxes(a, 0, axis)),
    F("moveaxis", lambda xp, a, k, axis: xp.moveaxis(a, [axis], [0])),
    F("roll", lambda xp, a, k, axis: xp.roll(a, k, axis)),
    F("concatenate", lambda xp, a, k, axis: xp.concatenate([a, a], axis)),
    F("stack", lambda xp, a, k, axis: xp.stack([a, a], axis)),
    F("hstack", lambda xp, a, k, axis: xp.hstack([a, a])), F("vstack", lambda xp, a, k, axis: xp.vstack([a, a])),
    F("tile", lambda xp, a, k, axis: xp.tile(a, [abs(k)])),
    F("ndarray.repeat", lambda xp, a, k, axis: a.repeat(abs(k))),
    F("broadcast_to", lambda xp, a, k, axis: xp.broadcast_to(a, (2,) + a.shape)),
    F("diagonal_ext", lambda xp, a, k, axis: xp.diagonal_ext(a, k), lambda xp, a, k, axis: np.diagonal(a, k)),
    F("ndarray.diagonal", lambda xp, a, k, axis: a.diagonal(k)),
    F("resize_rs", lambda xp, a, k, axis: xp.resize_rs(a, [abs(k)]), lambda xp, a, k, axis: np.resize(a, [abs(k)])),
    F("flatten_full", lambda xp, a, k, axis: xp.flatten_full(a, "F"), lambda xp, a, k, axis: a.flatten("F")),
    F("zeros_like", lambda xp, a, k, axis: xp.zeros_like(a)), F("ones_like", lambda xp, a, k, axis: xp.ones_like(a)),
    F("nonzero", lambda xp, a, k, axis: xp.nonzero(a)),
    F("flatnonzero", lambda xp, a, k, axis: xp.flatnonzero(a)), F("argwhere", lambda xp, a, k, axis: xp.argwhere(a)),
    F("ndarray.take", lambda xp, a, k, axis: a.take(xp.array([float(k)]) if xp is bt else np.array([k]), axis)),
    F("ndarray.item", lambda xp, a, k, axis: a.item()),
    F("ndarray.__getitem__", lambda xp, a, k, axis: a[k]),
    F("ndarray.__len__", lambda xp, a, k, axis: len(a)),
    F("delete_rs", lambda xp, a, k, axis: xp.delete_rs(a, [k], axis), lambda xp, a, k, axis: np.delete(a, [k], axis)),
    F("insert_rs", lambda xp, a, k, axis: xp.insert_rs(a, [k], [9.0], axis),
      lambda xp, a, k, axis: np.insert(a, [k], [9.0], axis)),
    F("split_rs", lambda xp, a, k, axis: xp.split_rs(a, 2, axis if axis is not None else 0),
      lambda xp, a, k, axis: np.split(a, 2, axis if axis is not None else 0)),
    F("diff", lambda xp, a, k, axis: xp.diff(a, abs(k), -1 if axis is None else axis)),
    F("gradient", lambda xp, a, k, axis: xp.gradient(a)),
    F("trim_zeros", lambda xp, a, k, axis: xp.trim_zeros(a)),
    F("unique", lambda xp, a, k, axis: xp.unique(a)),
    F("sort_complex", lambda xp, a, k, axis: xp.sort_complex(a)),
    F("ediff1d", lambda xp, a, k, axis: xp.ediff1d(a)),
]

# Two arrays of (mostly) small integral values: set operations and searching
SETS = [
    F("intersect1d", lambda xp, a, b: xp.intersect1d(a, b)), F("union1d", lambda xp, a, b: xp.union1d(a, b)),
    F("setdiff1d", lambda xp, a, b: xp.setdiff1d(a, b)), F("setxor1d", lambda xp, a, b: xp.setxor1d(a, b)),
    F("isin", lambda xp, a, b: xp.isin(a, b)),
    F("searchsorted_axis", lambda xp, a, b: xp.searchsorted_axis(xp.sort(xp.flatten(a)), b),
      lambda xp, a, b: np.searchsorted(np.sort(a.ravel()), b)),
    F("digitize", lambda xp, a, b: xp.digitize(b, xp.unique(a)), lambda xp, a, b: np.digitize(b, np.unique(a))),
    F("array_equal", lambda xp, a, b: xp.array_equal(a, b)),
    F("isclose", lambda xp, a, b: xp.isclose(a, b)),
    F("allclose", lambda xp, a, b: xp.allclose(a, b, 1e-5, 1e-8)),
    F("convolve", lambda xp, a, b: xp.convolve(xp.flatten(a), xp.flatten(b)),
      lambda xp, a, b: np.convolve(a.ravel(), b.ravel())),
    F("polyadd", lambda xp, a, b: xp.polyadd(a, b)), F("polymul", lambda xp, a, b: xp.polymul(a, b)),
    F("where", lambda xp, a, b: xp.where(a, b, b * 2.0)),
]

def np_pinv(a):
    """NumPy's pinv; its SVD may never return for a matrix with an infinity (OpenBLAS), so such a
    matrix stands for the LinAlgError NumPy gives for most of them."""
    if not np.isfinite(a).all():
        raise np.linalg.LinAlgError("SVD did not converge")
    return np.linalg.pinv(a)


# Small matrices
LINALG = [
    F("linalg.det", lambda xp, a: xp.linalg.det(a), tol=1e-9),
    F("linalg.inv", lambda xp, a: xp.linalg.inv(a), tol=1e-9),
    F("linalg.matmul", lambda xp, a: xp.linalg.matmul(a, a.T), lambda xp, a: a @ a.T, tol=1e-14),
    F("linalg.trace", lambda xp, a: xp.linalg.trace(a), lambda xp, a: np.trace(a)),
    F("linalg.norm", lambda xp, a: xp.linalg.norm(a), tol=1e-14),
    F("linalg.svdvals", lambda xp, a: xp.linalg.svdvals(a), tol=1e-9),
    # Eigenvalues are good to a few units of eps times the matrix's size, not of their own: the
    # largest entry joins them on both sides, so the tolerance is relative to it too.
    F("linalg.eigvals", lambda xp, a: with_size(a, np.asarray(xp.linalg.eigvals(a).tolist(), complex)),
      lambda xp, a: with_size(a, np.linalg.eigvals(a).astype(complex)), tol=1e-9),
    F("linalg.pinv", lambda xp, a: xp.linalg.pinv(a), lambda xp, a: np_pinv(a), tol=1e-9),
    F("linalg.matrix_power", lambda xp, a: xp.linalg.matrix_power(a, 2), tol=1e-14),
]


# ---------------------------------------------------------------------------------------------
# The strategies of the families

KINDS = st.sampled_from(["any", "any", "exact", "moderate"])


@st.composite
def unary_case(draw, fn):
    kind = draw(KINDS)
    return Case((draw(arrays(kind=kind, complex_=st.booleans())),))


@st.composite
def binary_case(draw, fn):
    kind = draw(KINDS)
    shape_a, shape_b = draw(hnp.mutually_broadcastable_shapes(num_shapes=2, max_dims=3, max_side=3)).input_shapes
    if draw(st.integers(0, 9)) == 0:  # shapes that do not broadcast
        shape_b = draw(shapes(max_side=3))
    cplx = st.booleans() if fn.name in COMPLEX_BINARY else st.just(False)
    return Case((draw(arrays(shape_a, kind, cplx)), draw(arrays(shape_b, kind, cplx))))


@st.composite
def integer_case(draw, fn):
    shape_a, shape_b = draw(hnp.mutually_broadcastable_shapes(num_shapes=2, max_dims=3, max_side=3)).input_shapes
    return Case((draw(arrays(shape_a, "int")), draw(arrays(shape_b, "int"))))


@st.composite
def scalar_case(draw, fn):
    kind = draw(KINDS)
    cplx = not fn.name.startswith(("clip", "ndarray.__lt__")) and draw(st.booleans())
    number = draw(elements(kind))
    if cplx and draw(st.booleans()):
        number = complex(number, draw(elements(kind)))
    return Case((draw(arrays(kind=kind, complex_=cplx)),), {"s": number})


@st.composite
def reduction_case(draw, fn):
    a = draw(arrays(kind=draw(st.sampled_from(["exact", "exact", "any", "moderate"]))))
    return Case((a,), {"axis": draw(axis_of(a.value.ndim)), "keepdims": draw(st.booleans())})


@st.composite
def shape_case(draw, fn):
    a = draw(arrays(kind="exact", complex_=draw(st.integers(0, 5)) == 0))
    return Case((a,), {"k": draw(st.integers(-3, 3)), "axis": draw(axis_of(a.value.ndim))})


@st.composite
def set_case(draw, fn):
    kind = st.sampled_from([0.0, -0.0, 1.0, 2.0, -1.0, 3.0, 0.5, 1e-20, 1e300, -1e300, float("nan"),
                            float("inf"), -float("inf")]) if draw(st.booleans()) else None
    def one():
        shape = draw(shapes(min_dims=1, max_dims=1, max_side=6))
        count = int(np.prod(shape, dtype=np.int64))
        elems = elements("int") if kind is None else kind
        data = np.array(draw(st.lists(elems, min_size=count, max_size=count)), dtype=float).reshape(shape)
        return Arr(data)
    return Case((one(), one()))


@st.composite
def matrix_case(draw, fn):
    n = draw(st.integers(0, 3))
    m = n if draw(st.integers(0, 4)) else draw(st.integers(1, 3))
    kind = draw(st.sampled_from(["moderate", "moderate", "int", "any"]))
    return Case((draw(arrays((n, m), kind)),))


FAMILIES = {
    "unary": (UNARY, unary_case),
    "binary": (BINARY, binary_case),
    "integer": (INTEGER_BINARY, integer_case),
    "scalar": (SCALAR, scalar_case),
    "reduction": (REDUCTIONS, reduction_case),
    "shape": (SHAPE, shape_case),
    "sets": (SETS, set_case),
    "linalg": (LINALG, matrix_case),
}


# ---------------------------------------------------------------------------------------------
# The declared differences


@dataclass
class Declared:
    """A difference allowed where `when(name, case)` holds, explained by the porting.md section `doc`
    (or a PENDING fault, with a reproducer)."""
    what: str
    names: frozenset
    when: object
    doc: str
    model: object = None


def D(what, names, when, doc, model=None):
    """`model(case)`, where given, is what brontel gives there (generative_cases.raises and the like)."""
    return Declared(what, frozenset(names.split()), when, doc, model)


REAL_ONLY = " ".join(sorted({f.name for f in UNARY} - COMPLEX_MAPS - {
    "ndarray.__neg__", "ndarray.__abs__", "ndarray.conj", "ndarray.real", "ndarray.imag", "ndarray.copy",
    "ndarray.tolist", "ndarray.astype"} | {f.name for f in SHAPE} | {"full_like", "ndarray.fill"}))
SHAPE_NAMES = " ".join(f.name for f in SHAPE)
EQUALITY = "equal not_equal ndarray.__eq__ ndarray.__ne__ ndarray.__eq__/number"
OPERATORS = ("ndarray.__radd__ ndarray.__rsub__ ndarray.__rmul__ ndarray.__rtruediv__ ndarray.__add__/number "
             "ndarray.__mul__/number")
SMALL_MATRICES = "linalg.det linalg.inv linalg.svdvals linalg.eigvals linalg.pinv linalg.matrix_power linalg.trace"


def ties(case):
    v = values(case)[0]
    finite = v[~np.isnan(v)]
    return finite.size != np.unique(finite).size


def near_pairs(case):
    a, b = values(case)[:2]
    with np.errstate(all="ignore"):
        d = np.abs(np.subtract(a, b)) if np.broadcast_shapes(a.shape, b.shape) is not None else None
    return d is not None and bool(((d != 0) & (d <= 1e-12)).any())


def broadcastable_near(case):
    try:
        return near_pairs(case)
    except ValueError:
        return False


def near_number(case):
    s = case.params.get("s")
    v = values(case)[0]
    with np.errstate(all="ignore"):
        return isinstance(s, float) and bool(((np.abs(v - s) != 0) & (np.abs(v - s) <= 1e-12)).any())


def not_pinv_shape(case):
    rows, cols = values(case)[0].shape
    return not (cols in (2, 3) and rows >= cols)


def not_small(case):
    return values(case)[0].shape not in ((2, 2), (3, 3))


def complex_eigenvalues(case):
    v = values(case)[0]
    try:
        return bool((np.linalg.eigvals(v).imag != 0).any())
    except (np.linalg.LinAlgError, ValueError):
        return False


def ndim_of(case):
    return values(case)[0].ndim


def empty_reduced_axis(case):
    v, axis = values(case)[0], case.params.get("axis")
    if v.size == 0 and axis is None:
        return True
    return axis is not None and -v.ndim <= axis < v.ndim and v.shape[axis] == 0


def uneven_split(case):
    v, axis = values(case)[0], case.params["axis"]
    axis = 0 if axis is None else axis
    return v.ndim > 0 and -v.ndim <= axis < v.ndim and v.shape[axis] % 2 != 0


def short_diff(case):
    v, axis = values(case)[0], case.params["axis"]
    axis = -1 if axis is None else axis
    return v.ndim > 0 and -v.ndim <= axis < v.ndim and v.shape[axis] <= abs(case.params["k"])


def inexact(case):
    """Values whose sums may round: not all of them integers or halves below 2^40 (or not finite)."""
    v = values(case)[0]
    finite = v[np.isfinite(v)]
    return bool(((finite * 2 != np.round(finite * 2)) | (np.abs(finite) > 2.0**40)).any())


def both_zeros(case):
    v = values(case)[0]
    zeros = v[v == 0]
    return bool(np.signbit(zeros).any() and not np.signbit(zeros).all())


def ill_conditioned(case):
    v = values(case)[0]
    with np.errstate(all="ignore"):
        try:
            return not np.isfinite(v).all() or bool(np.linalg.cond(v) > 1e8)
        except (np.linalg.LinAlgError, ValueError):
            return True


def stretches(x, shape):
    """Whether NumPy broadcasts `x` to `shape` (and no further)."""
    try:
        np.broadcast_to(x, shape)
        return True
    except ValueError:
        return False


def where_by_position(case):
    """brontel's where(c, x, 2x): c's shape, x's elements read by position (row-major), refused
    when x has fewer elements than c."""
    c, x = values(case)
    if x.size < c.size:
        raise ValueError("")
    x = x.ravel()[:c.size].reshape(c.shape)
    return np.where(c, x, x * 2.0)


def negative_number(case):
    return any((np.signbit(v) & ~np.isnan(v)).any() for v in values(case))


DECLARED = [
    D("complex data where a function reads the real parts", REAL_ONLY, lambda n, c: any_complex(c), REAL_PARTS),
    D("complex data with an infinite or NaN part", " ".join(COMPLEX_MAPS | COMPLEX_BINARY) + " " + OPERATORS
      + " ndarray.__abs__", lambda n, c: complex_nonfinite(c), COMPLEX_EDGES),
    D("complex products and quotients beyond 1e150 (a part overflows)",
      "multiply divide ndarray.__mul__ ndarray.__truediv__ " + OPERATORS,
      lambda n, c: any_complex(c) and max_abs(c) > 1e150, "Complex products near overflow"),
    D("sign of NaN", "sign", lambda n, c: any_nan(c), NAN_SKIPPED,
      numpy_as(lambda xp, a: np.where(np.isnan(a), 0.0, np.sign(a)))),
    D("max, min, ptp, argmax and argmin of data with a NaN",
      "max min ptp ndarray.max argmax_axis argmin_axis ndarray.argmin argmax",
      lambda n, c: any_nan(c), NAN_SKIPPED),
    D("percentile beside an infinity or between values of opposite signs", "percentile",
      lambda n, c: any_nonfinite(c) or (negative_number(c) and bool((values(c)[0] > 0).any())),
      "`percentile` beside an infinity"),
    D("split_rs into pieces of unequal length", "split_rs", lambda n, c: uneven_split(c),
      SPLIT),
    D("diff along an axis of fewer than n + 1 elements", "diff", lambda n, c: short_diff(c), IDIOM("np.diff(a, n)"),
      raises(ValueError, "Cannot compute diff: axis has less than 2 elements")),
    D("gradient of more than one axis", "gradient", lambda n, c: ndim_of(c) > 1,
      "The Fourier transforms flatten their argument"),
    D("unique of negative numbers", "unique", lambda n, c: negative_number(c), "`unique` orders by bit pattern"),
    D("digitize of NaN", "digitize", lambda n, c: bool(np.isnan(values(c)[1]).any()), EDGES),
    D("digitize with a NaN edge", "digitize", lambda n, c: bool(np.isnan(values(c)[0]).any()),
      "`digitize` sorts its edges"),
    D("allclose of arrays of other shapes", "allclose", lambda n, c: values(c)[0].shape != values(c)[1].shape,
      "`allclose` pairs elements by position"),
    D("where of arrays of other shapes", "where", lambda n, c: not stretches(values(c)[1], values(c)[0].shape),
      "`where` does not broadcast", each(where_by_position)),
    D("polynomials with leading zeros or no terms", "polyadd polymul", lambda n, c: any(
        v.size == 0 or v.flat[0] == 0 for v in values(c)), "Polynomials keep leading zeros and count empty terms otherwise"),
    D("max, min and mean of an empty array or along an empty axis", "max min nanmax nanmin ptp ndarray.max mean",
      lambda n, c: empty_reduced_axis(c), NAN_SKIPPED),
    D("spacing of a negative number", "spacing", lambda n, c: negative_number(c),
      "`spacing` of a negative number is positive",
      numpy_as(lambda xp, a: np.where(np.isneginf(a), np.inf, np.nextafter(a, np.inf) - a))),
    D("argmax of tied maxima", "argmax argmax_axis", lambda n, c: ties(c), "`argmax` takes the last of equal maxima"),
    D("a negative axis where axes count from 0", "argmax_axis argmin_axis", lambda n, c: negative_axis(c),
      IDIOM("np.argmax(a, axis=-1)")),
    D("a negative axis where axes count from 0", "concatenate stack swapaxes moveaxis",
      lambda n, c: negative_axis(c), NEGATIVE_AXES),
    D("a transposed array where the shape functions need a row-major one",
      "reshape ndarray.reshape squeeze expand_dims stack atleast_3d", lambda n, c: any_transposed(c), TRANSPOSED,
      raises(ValueError, "")),
    D("sort along axis None", "sort argsort", lambda n, c: c.params["axis"] is None, IDIOM("np.sort(a, axis=None)"),
      raises(TypeError, "")),
    D("median and percentile of an empty array", "median percentile", lambda n, c: any_empty(c),
      IDIOM("np.median(a)"), each(empty_median)),
    D("median and percentile along an axis of other than a matrix", "median percentile",
      lambda n, c: c.params["axis"] is not None and ndim_of(c) != 2, IDIOM("np.median(a, axis=k)")),
    D("roll without an axis, tile of fewer reps than axes", "roll tile",
      lambda n, c: (n == "roll" and c.params["axis"] is None) or (n == "tile" and ndim_of(c) > 1),
      "`rot90`, `tile` and `roll` count differently"),
    D("a.diagonal of three axes", "ndarray.diagonal", lambda n, c: ndim_of(c) > 2, SHAPES),
    *(D("argmax_axis of a 1-D array has shape (1,)", name, lambda n, c: ndim_of(c) == 1, SHAPES,
        numpy_as(lambda xp, a, axis, keepdims, f=f: np.atleast_1d(f(a, axis)).astype(float)))
      for name, f in (("argmax_axis", np.argmax), ("argmin_axis", np.argmin))),
    D("matrices other than 2x2 and 3x3", SMALL_MATRICES.replace("linalg.pinv ", ""), lambda n, c: not_small(c), SMALL,
      raises(ValueError, "")),
    D("eigvals of a matrix with complex eigenvalues", "linalg.eigvals",
      lambda n, c: complex_eigenvalues(c) and not any_nonfinite(c), SMALL,
      raises(ValueError, "complex eigenvalues")),
    D("elements within 1e-12 of each other", EQUALITY,
      lambda n, c: broadcastable_near(c) if len(c.arrays) == 2 else near_number(c),
      "`==` and `!=` allow a difference of 1e-12"),
    D("clip with a NaN bound", "clip", lambda n, c: c.params["s"] != c.params["s"],
      "`clip` with a NaN bound leaves that side open",
      numpy_as(lambda xp, a, s: a.copy())),
    D("comparisons with complex data compare real parts", EQUALITY,
      lambda n, c: any_complex(c) or isinstance(c.params.get("s"), complex), IDIOM("a == z")),
    D("squeeze and reshape of empty arrays raise", "squeeze ndarray.reshape reshape", lambda n, c: any_empty(c),
      IDIOM("np.squeeze(e)"),
      raises(ValueError, "")),
    D("resize_rs of an empty array raises", "resize_rs", lambda n, c: any_empty(c), IDIOM("np.resize(e, shape)"),
      raises(ValueError, "ShapeError/IncompatibleShape")),
    D("split_rs of an empty array makes no empty piece", "split_rs", lambda n, c: any_empty(c), SPLIT),
    D("split_rs of a 0-d array or along an axis outside it raises ValueError", "split_rs",
      lambda n, c: ndim_of(c) == 0 or not -ndim_of(c) <= (c.params["axis"] or 0) < ndim_of(c), ERRORS,
      raises(ValueError, "")),
    D("delete_rs from an empty axis raises ValueError", "delete_rs", lambda n, c: any_empty(c), ERRORS,
      raises(ValueError, "")),
    D("i0 of -inf and beyond 709.78", "i0", lambda n, c: bool((np.abs(values(c)[0]) > 709.78).any()),
      "`i0` stays finite up to 713.98"),
    D("sqrt of a complex number with imaginary part -0.0", "sqrt", lambda n, c: any_complex(c) and bool(
        (np.signbit(values(c)[0].imag) & (values(c)[0].imag == 0)).any()),
      "The complex square root of a number with imaginary part -0.0"),
    *(D("maximum, minimum, fmax and fmin of 0.0 and -0.0 give the second", names,
        lambda n, c: all((v == 0).any() for v in values(c)), SIGNED_ZEROS,
        numpy_as(lambda xp, a, b, f=f: np.where((a == 0) & (b == 0), b, f(a, b))))
      for names, f in (("maximum", np.fmax), ("minimum", np.fmin))),
    D("fmax and fmin of 0.0 and -0.0", "fmax fmin", lambda n, c: all((v == 0).any() for v in values(c)), SIGNED_ZEROS),
    D("clip to a bound of -0.0 or 0.0", "clip", lambda n, c: c.params["s"] == 0, SIGNED_ZEROS,
      numpy_as(lambda xp, a, s: np.clip(a, -0.0, 0.0) + 0.0)),
    *(D("cumsum of a leading -0.0", name, lambda n, c: bool((np.signbit(values(c)[0]) & (values(c)[0] == 0)).any())
        and (ndim_of(c) > 0 or c.params["axis"] is None),
        SIGNED_ZEROS, numpy_as(lambda xp, a, axis, keepdims, f=f: f(a, axis) + 0.0))
      for name, f in (("ndarray.cumsum", np.cumsum), ("nancumsum", np.nancumsum))),
    D("median of zeros of one sign", "median", lambda n, c: negative_number(c), SIGNED_ZEROS),
    D("max, min and sort_complex of 0.0 beside -0.0", "max min ndarray.max nanmax nanmin sort_complex",
      lambda n, c: both_zeros(c), SIGNED_ZEROS),
    D("polyadd of -0.0 coefficients", "polyadd", lambda n, c: negative_number(c), SIGNED_ZEROS,
      numpy_as(lambda xp, a, b: np.polyadd(a.ravel(), b.ravel()) + 0.0)),
    D("set operations of NaN", "intersect1d setdiff1d setxor1d", lambda n, c: any_nan(c), SET_NAN),
    D("singular and ill-conditioned small matrices", SMALL_MATRICES, lambda n, c: ill_conditioned(c), SMALL),
    *(D("set operations of data with -0.0", name, lambda n, c: negative_number(c), SIGNED_ZEROS,
        numpy_as(lambda xp, a, b, f=getattr(np, name): f(a, b) + 0.0))
      for name in ("intersect1d", "union1d", "setxor1d", "setdiff1d")),
    D("sums of values that are not exact in binary", "sum nansum ndarray.sum mean nanmean", lambda n, c: inexact(c),
      SUM_ORDER),
    D("sums and products whose terms overflow or cancel beyond 1e150", "prod nanprod convolve polymul",
      lambda n, c: max_abs(c) > 1e150, SUM_ORDER),
    D("an axis of a 0-d array", "sum prod max min nansum nanprod nanmax nanmin nanmean nanvar nanstd ndarray.sum "
      "ndarray.max ptp argmax_axis argmin_axis ndarray.cumsum ndarray.cumprod nancumsum argsort flip roll ndarray.take "
      "mean var std sort median percentile", lambda n, c: ndim_of(c) == 0 and c.params.get("axis") is not None, ZERO_D),
    D("a 0-d argument", "ndarray.__getitem__ nonzero hstack vstack sort_complex gradient diff", lambda n, c: ndim_of(c) == 0,
      ZERO_D),
    D("flip along an axis outside the array, diff with n = 0 along one", "flip diff",
      lambda n, c: c.params["axis"] is not None and not -ndim_of(c) <= c.params["axis"] < ndim_of(c), ZERO_D),
    D("tile with a count of 0", "tile", lambda n, c: c.params["k"] == 0 or ndim_of(c) == 0, TILE,
      each(lambda c: tile_leading(values(c)[0], [abs(c.params["k"])]))),
    D("take from an empty result", "ndarray.take", lambda n, c: any_empty(c), EMPTY_ARGS),
    D("average along an axis into an empty result", "average", lambda n, c: any_empty(c), EMPTY_ARGS),
    D("convolve of an empty array", "convolve", lambda n, c: any_empty(c), EMPTY_ARGS),
    D("trim_zeros of other than one axis", "trim_zeros", lambda n, c: ndim_of(c) != 1, TRIM_ZEROS,
      numpy_as(lambda xp, a, k, axis: np.trim_zeros(a.ravel()))),
    D("pinv of a wide matrix or one of more than 3 columns raises", "linalg.pinv", lambda n, c: not_pinv_shape(c), SMALL,
      raises(ValueError, "")),
    D("small matrices with an infinity or NaN", SMALL_MATRICES, lambda n, c: any_nonfinite(c), SMALL),
    D("concatenate with axis None", "concatenate", lambda n, c: c.params["axis"] is None,
      IDIOM("np.concatenate(arrays, axis=None)"),
      raises(TypeError, "")),
    D("digitize with the edges -0.0 and 0.0 (unique keeps both)", "digitize",
      lambda n, c: bool((values(c)[0] == 0).any()), "`unique` orders by bit pattern"),
]

# Known faults being mended; each allows a difference without requiring one. Remove an entry once
# its fix has landed (the long run shows whether it still matches anything).
PENDING = [
    D("eigvals of widely spread eigenvalues", "linalg.eigvals", lambda n, c: max_abs(c) > 1e100 or any_subnormal(c),
      PENDING_("eigvals of widely spread eigenvalues")),
]


def declaration(name, case):
    for d in DECLARED + PENDING:
        if name in d.names and d.when(name, case):
            return d
    return None


# ---------------------------------------------------------------------------------------------
# The tests


def run_case(fn, case):
    got = outcome(lambda: fn.fn(bt, *(a.to_bt() for a in case.arrays), **case.params))
    want = outcome(lambda: (fn.np or fn.fn)(np, *(a.to_np() for a in case.arrays), **case.params))
    return compare(got, want, fn.tol)


PARAMS = [pytest.param(fn, strategy, id=f"{family}-{fn.name}")
          for family, (fns, strategy) in FAMILIES.items() for fn in fns]


@pytest.mark.parametrize("fn, strategy", PARAMS)
def test_drawn_inputs_match_numpy(fn, strategy):
    @PROFILE
    @seed(SEED)
    @given(st.data())
    def check(data):
        case = data.draw(strategy(fn), label="case")
        diff = run_case(fn, case)
        if diff is None:
            return
        d = declaration(fn.name, case)
        if d is None:
            pytest.fail(f"{fn.name} of {case!r}: {diff}\n"
                        "Mend it, or declare it with the docs/porting.md section that explains it.")
        if d.model is not None:
            got = outcome(lambda: fn.fn(bt, *(a.to_bt() for a in case.arrays), **case.params))
            wrong = matches_model(got, d.model(case), fn.tol)
            assert wrong is None, f"{fn.name} of {case!r}: declared '{d.what}', but {wrong}"
    check()


def test_declarations_name_their_sections():
    faults = [(d.what, f) for d in DECLARED if (f := link_fault(d.doc)) is not None]
    assert faults == []
    assert all(d.doc.startswith("PENDING:") for d in PENDING)


def test_declarations_name_drawn_functions():
    drawn = {fn.name for fns, _ in FAMILIES.values() for fn in fns}
    assert sorted({(d.what, n) for d in DECLARED + PENDING for n in d.names if n not in drawn}) == []
