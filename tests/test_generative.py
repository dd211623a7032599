"""Drawn inputs, run through brontel and NumPy side by side.

tests/test_parity.py compares calls someone thought of; this file draws them. Functions are grouped
in families that share a strategy (tests/generative_cases.py: NaN, infinities, signed zeros,
subnormals, huge and tiny values; empty, 0-d and one-element arrays of up to three axes in every
axis order; negative and out-of-range axes; complex data where NumPy takes it) and one
comparison: the same shape and bits (or `tol`), or both raising exceptions of related classes.

Every difference the draws may meet is declared in DECLARED, one a line: a predicate on the inputs,
the docs/porting.md section (or idiom) that explains it, and a model of what brontel gives there (a
value computed the way brontel computes it, such as a sum in its own order; an error class and
text; or a property such as a backward error within a small factor of NumPy's, made by
generative_models.holds). A difference passes only where a declaration holds and brontel gives
what its model states; an undeclared one fails with the input that shows it. PENDING lists the
departures whose pages are still being written, each with its model.

CI runs the draws under one seed with a bounded number of examples per function;
BRONTEL_GENERATIVE_EXAMPLES=N draws N per function (a long run) and BRONTEL_GENERATIVE_SEED=S seeds
the draws (here and in tests/test_generative_*.py, which draw the other families).
"""

import cmath
import math
import os
from dataclasses import dataclass

import numpy as np
import pytest
from hypothesis import HealthCheck, given, seed, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import brontel as bt
from generative_cases import (SEED, Arr, C, Case, any_complex, any_empty, any_nan, any_nonfinite, any_transposed, arrays, lapack_safe, axis_of,
                              complex_nonfinite, each, elements, empty_median, last_nanargmax, matches_model, max_abs,
                              negative_axis, numpy_as, raises, shapes, tile_leading, values)
from generative_models import (EPS, as_np, pow_each, cond, convolve_in_order, holds, lanes, nan_mean, nan_prod, nan_sum, ordered_mean,
                               ordered_prod, ordered_sum, singular_to_rounding, solves_as_well)
from porting_links import (COMPLEX_EDGES, EDGES, EMPTY_ARGS, ERRORS, IDIOM, NAN_SKIPPED, NEGATIVE_AXES, REAL_PARTS, SHAPES,
                           SIGNED_ZEROS, SMALL, SPLIT, SUM_ORDER, TILE, TRANSPOSED, TRIM_ZEROS, ZERO_D, SET_NAN, canon, compare,
                           link_fault, outcome)
from porting_links import PENDING as PENDING_

nan, inf = math.nan, math.inf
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

# Small matrices
LINALG = [
    F("linalg.det", lapack_safe(lambda xp, a: xp.linalg.det(a)), tol=1e-9),
    F("linalg.inv", lapack_safe(lambda xp, a: xp.linalg.inv(a)), tol=1e-9),
    F("linalg.matmul", lambda xp, a: xp.linalg.matmul(a, a.T), lambda xp, a: a @ a.T, tol=1e-14),
    F("linalg.trace", lambda xp, a: xp.linalg.trace(a), lambda xp, a: np.trace(a)),
    F("linalg.norm", lambda xp, a: xp.linalg.norm(a), tol=1e-14),
    F("linalg.svdvals", lapack_safe(lambda xp, a: xp.linalg.svdvals(a)), tol=1e-9),
    # Eigenvalues are good to a few units of eps times the matrix's size, not of their own: the
    # largest entry joins them on both sides, so the tolerance is relative to it too.
    F("linalg.eigvals", lambda xp, a: with_size(a, np.asarray(xp.linalg.eigvals(a).tolist(), complex)),
      lapack_safe(lambda xp, a: with_size(a, np.linalg.eigvals(a).astype(complex))), tol=1e-9),
    F("linalg.pinv", lambda xp, a: xp.linalg.pinv(a), lapack_safe(lambda xp, a: np.linalg.pinv(a)), tol=1e-9),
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
# The declared differences: predicates on a case


FUNCS = {f.name: f for fns, _ in FAMILIES.values() for f in fns}
REAL_ONLY = " ".join(sorted({f.name for f in UNARY} - COMPLEX_MAPS - {
    "ndarray.__neg__", "ndarray.__abs__", "ndarray.conj", "ndarray.real", "ndarray.imag", "ndarray.copy",
    "ndarray.tolist", "ndarray.astype"} | {f.name for f in SHAPE} - {"gradient", "sort_complex"} | {"full_like", "ndarray.fill"}))
EQUALITY = "equal not_equal ndarray.__eq__ ndarray.__ne__ ndarray.__eq__/number"
ORDERING = "less less_equal greater greater_equal ndarray.__lt__ ndarray.__le__ ndarray.__gt__ ndarray.__ge__ ndarray.__lt__/number"
OPERATORS = ("ndarray.__radd__ ndarray.__rsub__ ndarray.__rmul__ ndarray.__rtruediv__ ndarray.__add__/number "
             "ndarray.__mul__/number")
PRODUCTS = "multiply divide ndarray.__mul__ ndarray.__truediv__ " + OPERATORS
COMPLEX_NAMES = " ".join(COMPLEX_MAPS | COMPLEX_BINARY) + " " + OPERATORS + " ndarray.__abs__ gradient"
SMALL_MATRICES = "linalg.det linalg.inv linalg.svdvals linalg.eigvals linalg.pinv linalg.matrix_power linalg.trace"
EXTREMES = "max min ptp ndarray.max argmax_axis argmin_axis ndarray.argmin argmax"
ZERO_D_AXES = ("sum prod max min nansum nanprod nanmax nanmin nanmean nanvar nanstd ndarray.sum ndarray.max ptp argmax_axis "
               "argmin_axis ndarray.cumsum ndarray.cumprod nancumsum argsort ndarray.take mean var std sort median "
               "percentile")


def ndim_of(case):
    return values(case)[0].ndim


def v0(case):
    return values(case)[0]


def axis_in(case):
    axis, nd = case.params.get("axis"), ndim_of(case)
    return axis is not None and -nd <= axis < nd


def ties(case):
    finite = v0(case)[~np.isnan(v0(case))]
    return finite.size != np.unique(finite).size


def near_pairs(a, b):
    try:
        shape = np.broadcast_shapes(a.shape, b.shape)
    except ValueError:
        return False
    with np.errstate(all="ignore"):
        d = np.abs(np.subtract(np.broadcast_to(a, shape).real, np.broadcast_to(b, shape).real))
    return bool(((d != 0) & (d <= 1e-12)).any())


def near(case):
    if len(case.arrays) == 2:
        return near_pairs(*values(case))
    s = case.params.get("s")
    return isinstance(s, (float, complex)) and near_pairs(v0(case), np.asarray(s))


def not_pinv_shape(case):
    rows, cols = v0(case).shape
    return not (cols in (2, 3) and rows >= cols)


def not_small(case):
    return v0(case).shape not in ((2, 2), (3, 3))


def complex_eigenvalues(case):
    try:
        return bool((np.linalg.eigvals(v0(case)).imag != 0).any())
    except (np.linalg.LinAlgError, ValueError):
        return False


def empty_reduced_axis(case):
    v, axis = v0(case), case.params.get("axis")
    return (v.size == 0 and axis is None) or (axis_in(case) and v.shape[axis] == 0)


def uneven_split(case):
    v, axis = v0(case), case.params["axis"]
    axis = 0 if axis is None else axis
    return v.ndim > 0 and -v.ndim <= axis < v.ndim and v.shape[axis] % 2 != 0


def short_diff(case):
    v, axis = v0(case), case.params["axis"]
    axis = -1 if axis is None else axis
    return v.ndim > 0 and -v.ndim <= axis < v.ndim and v.shape[axis] <= abs(case.params["k"])


def inexact(case):
    """Values whose sums may round: not all of them integers or halves below 2^40 (or not finite)."""
    finite = v0(case)[np.isfinite(v0(case))]
    return bool(((finite * 2 != np.round(finite * 2)) | (np.abs(finite) > 2.0**40)).any())


def both_zeros(case):
    zeros = v0(case)[v0(case) == 0]
    return bool(np.signbit(zeros).any() and not np.signbit(zeros).all())


def ill_conditioned(case):
    v = v0(case)
    with np.errstate(all="ignore"):
        try:
            return not np.isfinite(v).all() or bool(np.linalg.cond(v) > 1e8)
        except (np.linalg.LinAlgError, ValueError):
            return True


def stretches(x, shape):
    try:
        np.broadcast_to(x, shape)
        return True
    except ValueError:
        return False


def negative_number(case):
    return any((np.signbit(v.real) & ~np.isnan(v.real)).any() for v in values(case))


def zeros_in_both(case):
    return all((v == 0).any() for v in values(case))


def leading_negative_zero(case):
    v = v0(case)
    return bool((np.signbit(v) & (v == 0)).any()) and (v.ndim > 0 or case.params["axis"] is None)


def imag_negative_zero(case):
    v = v0(case)
    return any_complex(case) and bool((np.signbit(v.imag) & (v.imag == 0)).any())


def leading_zero_or_empty(case):
    return any(v.size == 0 or v.flat[0] == 0 for v in values(case))


def roll_without_axis(case):
    return case.params["axis"] is None


def axis_outside(case):
    return case.params["axis"] is not None and not axis_in(case)


def complex_number(case):
    return any_complex(case) or isinstance(case.params.get("s"), complex)


# ---------------------------------------------------------------------------------------------
# The declared differences: what brontel gives there


def by_name(model):
    """A model that also reads the function's name (`model(name, case)`)."""
    model.by_name = True
    return model


def brontel_on(transform):
    """brontel's own outcome on the case `transform(case)`: a declaration that a part of the input
    is not read (its other declarations and NumPy judge that case where it is drawn itself)."""
    @by_name
    def model(name, case):
        c = transform(case)
        fn = FUNCS[name]
        return outcome(lambda: fn.fn(bt, *(a.to_bt() for a in c.arrays), **c.params))
    return model


def real_parts(case):
    params = {k: (v.real if isinstance(v, complex) else v) for k, v in case.params.items()}
    return Case(tuple(Arr(a.base.real.copy(), a.perm) for a in case.arrays), params)


def np_side(name, case, c=None):
    c = c or case
    fn = FUNCS[name]
    return outcome(lambda: (fn.np or fn.fn)(np, *(a.to_np() for a in c.arrays), **c.params))


def nonfinite_mask(case, shape):
    masks = [~np.isfinite(v) for v in values(case)]
    s = case.params.get("s")
    if isinstance(s, (float, complex)) and not cmath.isfinite(s):
        return np.ones(shape, bool)
    try:
        return np.logical_or.reduce([np.broadcast_to(m, shape) for m in masks])
    except ValueError:
        return np.ones(shape, bool)


@by_name
def numpy_or_nan(name, case):
    """Where an input part is infinite or NaN, each part of brontel's element is NumPy's or NaN (the
    formula's NaN where NumPy finds the limit); elsewhere NumPy's value."""
    want = np_side(name, case)
    tol = FUNCS[name].tol

    def check(got, want_=None):
        if got[0] != "value" or want[0] != "value":
            return compare(got, want)
        g, w = np.asarray(got[1]), np.asarray(want[1])
        if g.shape != w.shape:
            return f"shape {g.shape}, NumPy's {w.shape}"
        free = nonfinite_mask(case, g.shape)
        for part in ("real", "imag"):
            gp, wp = getattr(g.astype(complex), part), getattr(w.astype(complex), part)
            with np.errstate(all="ignore"):
                ok = (gp == wp) | (np.isnan(gp) & np.isnan(wp)) | (np.abs(gp - wp) <= tol * np.abs(wp)) | (free & np.isnan(gp))
            if not ok.all():
                return f"{g.tolist()} is neither NumPy's {w.tolist()} nor NaN where a part is not finite"
        return None
    return "check", check, "NumPy's parts, or NaN beside an infinity or NaN"


@by_name
def textbook_products(name, case):
    """Complex products by (ac - bd) + (ad + bc)i, each part rounded apart; quotients as NumPy's."""
    if "mul" not in name:
        return np_side(name, case)
    arrays_ = values(case)
    x = arrays_[0]
    y = arrays_[1] if len(arrays_) > 1 else np.asarray(case.params["s"])
    with np.errstate(all="ignore"):
        x, y = np.broadcast_arrays(np.asarray(x, complex), np.asarray(y, complex))
        a, b, c, d = x.real, x.imag, y.real, y.imag
        re_, im_ = a * c - b * d, a * d + b * c
        return "value", canon(textbook(re_, im_))


def textbook(re_, im_):
    out = np.empty(re_.shape, complex)
    out.real, out.imag = re_, im_
    return out


def where_by_position(case):
    """where(c, x, 2x): c's shape, x's elements read by position (row-major), refused when x has
    fewer elements than c."""
    c, x = values(case)
    if x.size < c.size:
        raise ValueError("")
    x = x.ravel()[:c.size].reshape(c.shape)
    return np.where(c, x, x * 2.0)


def gradient_of_parts(case):
    """The gradient of a complex array: each part's (a real division by the spacing keeps -0.0, which
    NumPy's complex division loses); flattened as for real data."""
    v = v0(case).ravel() if ndim_of(case) > 1 else v0(case)
    if v.ndim == 0:
        return 0.0
    return textbook(np.gradient(v.real), np.gradient(v.imag))


def split_sections(case):
    v, axis = v0(case), case.params["axis"]
    axis = 0 if axis is None else axis
    length = v.shape[axis]
    cuts = sorted({i * length // 2 for i in range(1, 2)} - {0})
    return [p for p in np.split(v, cuts, axis) if p.shape[axis]]


def nan_as(fill):
    return lambda v: np.where(np.isnan(v), fill, v)


@by_name
def nan_skipped(name, case):
    """max and min without the NaN (-inf and inf where nothing is left), ptp their difference;
    argmax_axis and argmin_axis the first extreme, argmax the last, a.argmin the first of the rest."""
    v, axis, keep = v0(case), case.params.get("axis"), case.params.get("keepdims", False)
    with np.errstate(all="ignore"):
        hi, lo = nan_as(-inf)(v), nan_as(inf)(v)
        if name in ("max", "ndarray.max"):
            return outcome(lambda: np.max(hi, axis, keepdims=keep, initial=-inf))
        if name == "min":
            return outcome(lambda: np.min(lo, axis, keepdims=keep, initial=inf))
        if name == "ptp":
            return outcome(lambda: np.max(hi, axis, initial=-inf) - np.min(lo, axis, initial=inf))
        if name in ("argmax_axis", "argmin_axis"):
            return outcome(lambda: arg_extreme(name, v, axis))
        if name == "argmax":
            return "value", canon(last_nanargmax(v))
        return "value", canon(int(np.argmin(lo)) if v.size else 0)


def arg_extreme(name, v, axis):
    """argmax_axis and argmin_axis skip NaN (0 for a lane of NaN only): along an axis the first
    extreme of each lane, a 1-D array giving shape (1,); over the whole array the last maximum or
    the first minimum, 0-d."""
    biggest = name == "argmax_axis"
    if axis is None:
        f = v.ravel()
        keep = np.flatnonzero(~np.isnan(f))
        if f.size == 0:
            raise ValueError("empty")
        if not keep.size:
            return np.asarray(0.0)
        best = f[keep].max() if biggest else f[keep].min()
        hits = keep[f[keep] == best]
        return np.asarray(float(hits[-1] if biggest else hits[0]))
    filled = np.where(np.isnan(v), -inf if biggest else inf, v)
    r = (np.argmax if biggest else np.argmin)(filled, axis).astype(float)
    return np.atleast_1d(r) if v.ndim == 1 else r


def sort_complex_model(case):
    """Each lane of the last axis by real part, then imaginary part, a NaN part after the numbers
    (stable among equals)."""
    v = v0(case).astype(complex)

    def key(z):
        return (z.real != z.real, 0.0 if z.real != z.real else z.real, z.imag != z.imag, 0.0 if z.imag != z.imag else z.imag)
    if v.ndim == 0:
        return v
    moved = v.reshape(-1, v.shape[-1]) if v.size else v
    return np.array([sorted(row.tolist(), key=key) for row in moved], dtype=complex).reshape(v.shape)


def percentile_by_rank(case):
    """The rank q (n - 1) / 100 of the sorted values: the value at a whole rank, (1 - f) lower + f
    upper between two."""
    v = np.sort(v0(case).ravel())
    if v.size == 0:
        raise ValueError("empty")
    rank = 30.0 / 100.0 * (v.size - 1)
    lo = int(math.floor(rank))
    f = rank - lo
    if f == 0:
        return v[lo]
    with np.errstate(all="ignore"):
        return (1 - f) * v[lo] + f * v[min(lo + 1, v.size - 1)]


def percentile_model(case):
    if case.params["axis"] is not None:
        v, axis = v0(case), case.params["axis"]
        moved = np.moveaxis(v, axis, -1)
        out = np.array([percentile_by_rank(Case((Arr(moved[i].copy()),), {"axis": None})) for i in np.ndindex(moved.shape[:-1])])
        out = out.reshape(moved.shape[:-1])
        return np.expand_dims(out, axis) if case.params.get("keepdims") else out
    r = percentile_by_rank(case)
    return np.full((1,) * ndim_of(case), r) if case.params.get("keepdims") else r


def unique_by_bits(v):
    bits = np.unique(np.ascontiguousarray(v.ravel(), dtype=float).view(np.uint64))
    return bits.view(np.float64)


def digitize_model(case):
    """Edges as brontel's unique gives them (by bits), sorted; NaN elements in bin 0."""
    a, b = values(case)
    edges = np.sort(unique_by_bits(a))
    return np.where(np.isnan(b.ravel()), 0.0, np.digitize(np.where(np.isnan(b), 0.0, b).ravel(), edges))


def digitize_nan_edges(case, got, want=None):
    edges = unique_by_bits(values(case)[0])
    g = np.asarray(got[1]) if got[0] == "value" else None
    if g is None or g.shape != (values(case)[1].size,) or not ((g >= 0) & (g <= edges.size) & (g == np.round(g))).all():
        return f"{got!r} is not a bin number from 0 to {edges.size} per element"
    return None


def pairs_by_position(case):
    a, b = values(case)
    return a.size == b.size and bool(np.allclose(a.ravel(), b.ravel(), 1e-5, 1e-8))


def poly_add(case):
    """Coefficients added into zeros, aligned at the last; leading zeros kept."""
    a, b = (np.ravel(v) for v in values(case))
    out = np.zeros(max(a.size, b.size))
    with np.errstate(all="ignore"):
        out[out.size - a.size:] += a
        out[out.size - b.size:] += b
    return out


def poly_mul(case):
    a, b = (np.ravel(v) for v in values(case))
    if a.size == 0 or b.size == 0:
        return np.zeros(max(a.size + b.size - 1, 0))
    return convolve_in_order(a, b)


@by_name
def empty_extreme(name, case):
    """An empty array or axis: max -inf, min inf, nanmax and nanmin NaN, ptp -inf - inf; mean 0.0 of
    an empty array, refused along an empty axis."""
    v, axis, keep = v0(case), case.params.get("axis"), case.params.get("keepdims", False)
    if name == "mean":
        return outcome(lambda: ordered_mean(case.arrays[0], axis, keep))
    fill = {"max": -inf, "ndarray.max": -inf, "min": inf, "nanmax": nan, "nanmin": nan, "ptp": -inf}[name]
    shape = np.sum(np.zeros(v.shape), axis, keepdims=keep and name != "ptp").shape
    return "value", canon(np.full(shape, fill))


@by_name
def tied_maxima(name, case):
    v, axis = v0(case), case.params.get("axis")
    if name == "argmax":
        return "value", canon(last_nanargmax(v))
    return outcome(lambda: arg_extreme(name, v, axis))


@by_name
def negative_axis_refused(name, case):
    if name == "argmax_axis" or name == "argmin_axis":
        return "raise", ValueError("axis out of bounds")
    if name == "moveaxis":
        return np_side(name, case)
    return "raise", OverflowError("negative")


def median_lane(lane):
    s = np.sort(lane)
    if s.size == 0:
        raise ValueError("empty")
    if np.isnan(s).any():
        return nan
    m = s.size // 2
    return s[m] if s.size % 2 else (s[m - 1] + s[m]) / 2


def median_model(case):
    v, axis = v0(case), case.params["axis"]
    if axis is None:
        return median_lane(v.ravel())
    moved = np.moveaxis(v, axis, -1)
    return np.array([median_lane(moved[i]) for i in np.ndindex(moved.shape[:-1])]).reshape(moved.shape[:-1])


def median_check(case, got, want):
    """The middle value (the mean of the two middle ones), its sign kept where the zeros among the
    values have one sign; 0.0 and -0.0 both where they have both."""
    w = outcome(lambda: median_model(case))
    if got[0] != w[0] or got[0] == "raise":
        return None if got[0] == w[0] else f"{got!r} against {w!r}"
    g, m = np.asarray(got[1], float), np.asarray(w[1], float)
    if g.shape != m.shape:
        return f"shape {g.shape}, {m.shape} expected"
    zeros = v0(case)[v0(case) == 0]
    one_sign = not (np.signbit(zeros).any() and not np.signbit(zeros).all())
    ok = (g == m) | (np.isnan(g) & np.isnan(m))
    if one_sign:
        ok &= np.signbit(g) == np.signbit(m)
    return None if ok.all() else f"{g.tolist()} against {m.tolist()}"


def diagonal_of_first_section(case):
    v = v0(case)
    if 0 in v.shape[2:]:
        return np.zeros(0)
    return np.diagonal(v[(slice(None), slice(None)) + (0,) * (v.ndim - 2)], case.params["k"])


@by_name
def tolerant_comparison(name, case):
    """==, != with a tolerance of 1e-12 on the real parts; orderings of the real parts."""
    c = real_parts(case)
    if name.split("/")[0] in EQUALITY.split():
        a = values(c)[0]
        b = values(c)[1] if len(c.arrays) == 2 else np.asarray(c.params["s"])
        with np.errstate(all="ignore"):
            eq = (a == b) | (np.abs(np.subtract(a, b)) <= 1e-12)
        return outcome(lambda: ~eq if name in ("not_equal", "ndarray.__ne__") else eq)
    return np_side(name, case, c)


def i0_large(case):
    """Finite up to 713.98 (e^(x/2) squared times the asymptotic series), inf beyond and at -inf."""
    v = v0(case)

    def one(x):
        x = abs(x)
        if x != x or x < 709.78:
            return float(np.i0(x)) if x == x else nan
        if x > 713.98:
            return inf
        series = sum(math.prod((2 * j - 1) ** 2 for j in range(1, k + 1)) / (math.factorial(k) * (8 * x) ** k) for k in range(12))
        return math.exp(x / 2) * (math.exp(x / 2) / math.sqrt(2 * math.pi * x) * series)
    return np.vectorize(one, otypes=[float])(v) if v.size else v.copy()


def sqrt_of_positive_zero(case):
    v = v0(case)
    return np.sqrt(v.real + 1j * (v.imag + 0.0))


def first_of_zeros(f):
    return numpy_as(lambda xp, a, b: np.where((a == 0) & (b == 0), np.broadcast_arrays(a, b)[0], f(a, b)))


@by_name
def zero_signs(name, case):
    """max and nanmax keep the first of equal values met (row-major), min likewise; sort_complex keeps
    the order of equal values."""
    v, axis, keep = v0(case), case.params.get("axis"), case.params.get("keepdims", False)
    if name == "sort_complex":
        return outcome(lambda: sort_complex_model(case))
    bigger = name in ("max", "ndarray.max", "nanmax")

    def lane(xs):
        m = None
        for x in xs:
            if x != x:
                continue
            if m is None or (x > m if bigger else x < m):
                m = x
        return (nan if name.startswith("nan") else (-inf if bigger else inf)) if m is None else m
    ls, shape = lanes(v, None if axis is None else axis % max(v.ndim, 1))
    out = np.array([lane(x) for x in ls]).reshape(shape)
    if keep:
        out = out.reshape((1,) * v.ndim) if axis is None else np.expand_dims(out, axis)
    return "value", canon(out)


SENTINEL = 7.25e-77  # a value the set draws never hold


def nan_matching(f):
    def model(case):
        a, b = (np.where(np.isnan(v), SENTINEL, v) for v in values(case))
        r = f(a, b) + 0.0
        r = np.where(r == SENTINEL, nan, r)
        return np.sort(r)
    return each(model)


@by_name
def small_matrix_bound(name, case):
    """Singular and ill-conditioned matrices: det, inv and pinv within a small factor of NumPy's own
    backward error, eigenvalues and singular values of a matrix within a few eps of this one, a
    square of a matrix summed in order."""
    a = v0(case)
    if not np.isfinite(a).all():
        return non_finite_matrix(name, case)
    if name in ("linalg.det", "linalg.inv"):
        return holds(solves_as_well(name.split(".")[1]), "as small a backward error as NumPy's")(case)
    if name == "linalg.pinv":
        return holds(pseudo_inverse, "an inverse (a singular square refused), or a least-squares inverse")(case)
    if name == "linalg.svdvals":
        return holds(singular_values_near, "NumPy's singular values to a few eps of the largest")(case)
    if name == "linalg.eigvals":
        return holds(eigenvalues_of_nearby, "eigenvalues of a matrix within a few eps of this one")(case)
    if name == "linalg.matrix_power":
        return "value", canon(square_in_order(a))
    return np_side(name, case)


def square_in_order(a):
    n = a.shape[0]
    out = np.zeros((n, n))
    with np.errstate(all="ignore"):
        for i in range(n):
            for j in range(n):
                s = 0.0
                for t in range(n):
                    s = float(np.float64(s) + a[i, t] * a[t, j])
                out[i, j] = s
    return out


def pseudo_inverse(case, got, want=None):
    a = v0(case)
    if got[0] == "raise":
        return None if singular_to_rounding(a) and "ingular" in str(got[1]) else f"raises {got[1]!r}"
    x = as_np(got[1])
    if a.shape[0] == a.shape[1]:
        return solves_as_well("inv")(case, got)
    with np.errstate(all="ignore"):
        r = np.linalg.norm(a @ x @ a - a) / max(np.linalg.norm(a) ** 2 * np.linalg.norm(x), 1e-300)
    bound = 64 * EPS * cond(a) ** 2
    return None if r <= max(bound, 1e-13) else f"||A X A - A|| is {r:.3g} of ||A||^2 ||X||"


def power_of_two_scale(a):
    """e such that a * 2^-e has its largest magnitude near 1 (exact, and kept from overflow)."""
    m = np.abs(a).max(initial=0.0)
    return int(np.frexp(m)[1]) if m > 0 else 0


def singular_values_near(case, got, want=None):
    """NumPy's singular values of the matrix scaled by a power of two (so that neither side's
    overflow decides), to 64 eps of the largest; an infinity where the true value overflows."""
    if got[0] != "value":
        return f"raises {got[1]!r}"
    a = v0(case)
    e = power_of_two_scale(a)
    s, w = np.sort(np.ldexp(as_np(got[1]).ravel(), -e)), np.sort(np.linalg.svd(np.ldexp(a, -e), compute_uv=False))
    if s.shape != w.shape:
        return f"{s.size} singular values, NumPy {w.size}"
    with np.errstate(over="ignore"):
        overflow = ~np.isfinite(np.ldexp(w, e))
    ok = (np.abs(s - w) <= 64 * EPS * w.max(initial=0.0)) | (overflow & np.isinf(s))
    return None if ok.all() else f"{np.ldexp(s, e).tolist()} against NumPy's {np.ldexp(w, e).tolist()} (scaled)"


def eigenvalues_of_nearby(case, got, want=None):
    """Each eigenvalue makes A - lambda I singular to within 64 eps ||A|| (its smallest singular
    value); a refusal only where NumPy finds a complex pair or the spectrum is too close to one."""
    e = power_of_two_scale(v0(case))
    a = np.ldexp(v0(case), -e)
    w = np.linalg.eigvals(a)
    scale = max(np.abs(a).max(initial=0.0), 1e-300)
    if got[0] == "raise":
        close = any(abs(x - y) <= 1e-6 * scale for i, x in enumerate(w) for y in w[i + 1:])
        return None if (w.imag != 0).any() or close else f"raises {got[1]!r}; NumPy's eigenvalues {w.tolist()}"
    lam = np.ldexp(np.asarray(got[1])[:-1].real, -e)
    if lam.size != a.shape[0]:
        return f"{lam.size} eigenvalues"
    for x in lam:
        sigma = np.linalg.svd(a - x * np.eye(a.shape[0]), compute_uv=False)[-1]
        if not sigma <= 64 * EPS * np.linalg.norm(a, 2) * a.shape[0]:
            return f"{x!r} is not an eigenvalue of a matrix near A (sigma_min {sigma:.3g})"
    return None


@by_name
def non_finite_matrix(name, case):
    """A matrix with an infinity or NaN is not refused for its values: the result holds an infinity
    or NaN (or the matrix is refused as singular or of complex eigenvalues); trace sums the diagonal."""
    if name == "linalg.trace":
        return np_side(name, case)

    def check(got, want_=None):
        if got[0] == "raise":
            return None if isinstance(got[1], ValueError) else f"raises {got[1]!r}"
        r = np.asarray(got[1])
        return None if r.size == 0 or not np.isfinite(r).all() else f"finite {r.tolist()} from a non-finite matrix"
    return "check", check, "an infinity or NaN in the result"


@by_name
def ordered_sums(name, case):
    arr, axis, keep = case.arrays[0], case.params["axis"], case.params["keepdims"]
    model = {"sum": ordered_sum, "ndarray.sum": ordered_sum, "mean": ordered_mean, "nansum": nan_sum,
             "nanmean": nan_mean, "prod": ordered_prod, "nanprod": nan_prod}[name]
    return outcome(lambda: model(arr, axis, keep))


@by_name
def products_in_order(name, case):
    if name in ("convolve", "polymul"):
        return outcome(lambda: poly_mul(case))
    return ordered_sums(name, case)


@by_name
def zero_d_argument(name, case):
    v = v0(case)
    if name in ("hstack", "vstack"):
        return "raise", ValueError("ShapeError/OutOfBounds")
    if name == "diff":
        return "raise", ValueError("Axis out of bounds")
    if name == "nonzero":
        return "value", canon([np.array([0.0])] if v.item() != 0 else [np.zeros(0)])
    if name == "gradient":
        return "value", canon(0.0)
    if name == "ndarray.__getitem__":
        return "value", canon(v.item())
    return "value", canon(v.copy())


@by_name
def axis_outside_model(name, case):
    if name in ("flip", "roll"):
        return "value", canon(v0(case).copy())
    return "raise", ValueError("Axis out of bounds")


def minus_inf_base(case):
    return bool(np.isneginf(v0(case).real).any())


def not_integral(case):
    return any(((v.real != np.round(v.real)) | (np.abs(v.real) > 2.0**26)).any() for v in values(case))


def close_eigenvalues(case):
    """A multiple eigenvalue moves by the square root of a perturbation: NumPy's and brontel's can part
    by far more than eps."""
    if not_small(case) or any_nonfinite(case):
        return False
    w = np.linalg.eigvals(v0(case))
    scale = max(np.abs(v0(case)).max(), 1e-300)
    return any(abs(x - y) <= 1e-4 * scale for i, x in enumerate(w) for y in w[i + 1:])


def complex_scalar(case):
    return isinstance(case.params.get("s"), complex)


def large_complex(case):
    return any_complex(case) and max_abs(case) > 1e150


def beside_infinity_or_signs(case):
    return any_nonfinite(case) or (negative_number(case) and bool((v0(case) > 0).any()))


def several_axes(case):
    return ndim_of(case) > 1


def three_axes(case):
    return ndim_of(case) > 2


def other_shapes(case):
    return v0(case).shape != values(case)[1].shape


def no_stretch(case):
    return not stretches(values(case)[1], v0(case).shape)


def nan_among_values(case):
    return bool(np.isnan(values(case)[1]).any())


def nan_among_edges(case):
    return bool(np.isnan(v0(case)).any())


def zero_among_edges(case):
    return bool((v0(case) == 0).any())


def axis_none(case):
    return case.params["axis"] is None


def axis_of_non_matrix(case):
    return case.params["axis"] is not None and ndim_of(case) != 2


def one_d_along_axis(case):
    return ndim_of(case) == 1 and case.params["axis"] is not None


def finite_complex_spectrum(case):
    return not any_nonfinite(case) and complex_eigenvalues(case)


def nan_bound(case):
    return case.params["s"] != case.params["s"]


def zero_bound(case):
    return case.params["s"] == 0


def zero_d_or_axis_outside(case):
    return ndim_of(case) == 0 or not -ndim_of(case) <= (case.params["axis"] or 0) < ndim_of(case)


def beyond_709(case):
    return bool((np.abs(v0(case)) > 709.78).any())


def beyond_1e150(case):
    return max_abs(case) > 1e150


def zero_d_with_axis(case):
    return ndim_of(case) == 0 and case.params.get("axis") is not None


def zero_d(case):
    return ndim_of(case) == 0


def zero_count(case):
    return case.params["k"] == 0 or ndim_of(case) == 0


def not_one_axis(case):
    return ndim_of(case) != 1


# Models written as NumPy's call on changed inputs
sign_of_nan_0 = numpy_as(lambda xp, a: np.where(np.isnan(a), 0.0, np.sign(a)))
flat_gradient = numpy_as(lambda xp, a, k, axis: np.gradient(a.ravel()))
spacing_up = numpy_as(lambda xp, a: np.where(np.isneginf(a), np.inf, np.nextafter(a, np.inf) - a))
roll_first_axis = numpy_as(lambda xp, a, k, axis: np.roll(a, k, 0) if a.ndim else a.copy())
unclipped = numpy_as(lambda xp, a, s: a.copy())
clipped_to_zero = numpy_as(lambda xp, a, s: np.clip(a, -0.0, 0.0) + 0.0)
cumsum_from_zero = numpy_as(lambda xp, a, axis, keepdims: np.cumsum(a, axis) + 0.0)
nancumsum_from_zero = numpy_as(lambda xp, a, axis, keepdims: np.nancumsum(a, axis) + 0.0)
mean_of_empty = numpy_as(lambda xp, a, axis, keepdims: np.mean(a, axis))
flat_trim = numpy_as(lambda xp, a, k, axis: np.trim_zeros(a.ravel()))
unique_bits = each(lambda c: unique_by_bits(v0(c)))
tile_leading_axes = each(lambda c: tile_leading(v0(c), [abs(c.params["k"])]))
no_pieces = each(lambda c: [])
nothing = each(lambda c: np.zeros(0))
convolved_in_order = each(lambda c: convolve_in_order(*values(c)))
pow_of_c = each(lambda c: pow_each(*values(c)))


def second_of_zeros(f):
    return numpy_as(lambda xp, a, b: np.where((a == 0) & (b == 0), b, f(a, b)))


def without_negative_zero(name):
    return numpy_as(lambda xp, a, b, f=getattr(np, name): f(a, b) + 0.0)


def first_along(f):
    return numpy_as(lambda xp, a, axis, keepdims: np.atleast_1d(f(a, axis)).astype(float))


EMPTY_RESULT_NAMES = "max min nanmax nanmin ptp ndarray.max mean"
ROW_MAJOR_ONLY = "reshape ndarray.reshape squeeze expand_dims stack atleast_3d"
ZERO_D_ARGUMENT = "ndarray.__getitem__ nonzero hstack vstack sort_complex gradient diff"
SQUARE_ONLY = SMALL_MATRICES.replace("linalg.pinv ", "")
POLYS = "Polynomials keep leading zeros and count empty terms otherwise"
DIFF_SHORT = "Cannot compute diff: axis has less than 2 elements"

DECLARED = [
    C("complex data where a function reads the real parts", REAL_ONLY, any_complex, REAL_PARTS, brontel_on(real_parts)),
    C("a complex number where a real one is taken", "full_like ndarray.fill ndarray.__eq__/number ndarray.__lt__/number",
      complex_scalar, REAL_PARTS, raises(TypeError, "")),
    C("complex data with an infinite or NaN part", COMPLEX_NAMES, complex_nonfinite, COMPLEX_EDGES, numpy_or_nan),
    C("complex products beyond 1e150 (a part overflows)", PRODUCTS, large_complex, "Complex products near overflow", textbook_products),
    C("sign of NaN", "sign", any_nan, NAN_SKIPPED, sign_of_nan_0),
    C("max, min, ptp, argmax and argmin of data with a NaN", EXTREMES, any_nan, NAN_SKIPPED, nan_skipped),
    C("percentile beside an infinity or between values of opposite signs", "percentile", beside_infinity_or_signs,
      "`percentile` beside an infinity", each(percentile_model)),
    C("split_rs into pieces of unequal length", "split_rs", uneven_split, SPLIT, each(split_sections)),
    C("diff along an axis of fewer than n + 1 elements", "diff", short_diff, IDIOM("np.diff(a, n)"), raises(ValueError, DIFF_SHORT)),
    C("gradient of more than one axis", "gradient", several_axes, "The Fourier transforms flatten their argument", flat_gradient),
    C("unique of negative numbers", "unique", negative_number, "`unique` orders by bit pattern", unique_bits),
    C("digitize of NaN", "digitize", nan_among_values, EDGES, each(digitize_model)),
    C("sort_complex with a NaN part", "sort_complex", any_nan, "`sort_complex` with a NaN part", each(sort_complex_model)),
    C("digitize with a NaN edge", "digitize", nan_among_edges, "`digitize` sorts its edges", holds(digitize_nan_edges, "a bin number")),
    C("allclose of arrays of other shapes", "allclose", other_shapes, "`allclose` pairs elements by position", each(pairs_by_position)),
    C("where of arrays of other shapes", "where", no_stretch, "`where` does not broadcast", each(where_by_position)),
    C("polyadd with leading zeros or no terms", "polyadd", leading_zero_or_empty, POLYS, each(poly_add)),
    C("polymul with leading zeros or no terms", "polymul", leading_zero_or_empty, POLYS, each(poly_mul)),
    C("max, min and mean of an empty array or along an empty axis", EMPTY_RESULT_NAMES, empty_reduced_axis, NAN_SKIPPED, empty_extreme),
    C("spacing of a negative number", "spacing", negative_number, "`spacing` of a negative number is positive", spacing_up),
    C("argmax of tied maxima", "argmax argmax_axis", ties, "`argmax` takes the last of equal maxima", tied_maxima),
    C("a negative axis where axes count from 0", "argmax_axis argmin_axis", negative_axis, IDIOM("np.argmax(a, axis=-1)"),
      negative_axis_refused),
    C("a negative axis where axes count from 0", "concatenate stack swapaxes moveaxis", negative_axis, NEGATIVE_AXES,
      negative_axis_refused),
    C("a transposed array where the shape functions need a row-major one", ROW_MAJOR_ONLY, any_transposed, TRANSPOSED,
      raises(ValueError, "")),
    C("sort along axis None", "sort argsort", axis_none, IDIOM("np.sort(a, axis=None)"), raises(TypeError, "")),
    C("median and percentile of an empty array", "median percentile", any_empty, IDIOM("np.median(a)"), each(empty_median)),
    C("median and percentile along an axis of other than a matrix", "median percentile", axis_of_non_matrix,
      IDIOM("np.median(a, axis=k)"), raises(ValueError, "axis out of bounds")),
    C("roll without an axis rolls the first", "roll", roll_without_axis, TILE, roll_first_axis),
    C("tile of fewer reps than axes", "tile", several_axes, TILE, tile_leading_axes),
    C("a.diagonal of three axes reads one section", "ndarray.diagonal", three_axes, SHAPES, each(diagonal_of_first_section)),
    C("argmax_axis of a 1-D array has shape (1,)", "argmax_axis", one_d_along_axis, SHAPES, first_along(np.argmax)),
    C("argmin_axis of a 1-D array has shape (1,)", "argmin_axis", one_d_along_axis, SHAPES, first_along(np.argmin)),
    C("matrices other than 2x2 and 3x3", SQUARE_ONLY, not_small, SMALL, raises(ValueError, "")),
    C("eigvals of complex eigenvalues (or a double root NumPy rounds to a pair)", "linalg.eigvals", finite_complex_spectrum, SMALL,
      holds(eigenvalues_of_nearby, "refused, or near eigenvalues")),
    C("eigvals of a multiple eigenvalue, good to its sensitivity", "linalg.eigvals", close_eigenvalues, SMALL,
      holds(eigenvalues_of_nearby, "eigenvalues of a matrix within a few eps of this one")),
    C("elements within 1e-12 of each other", EQUALITY, near, "`==` and `!=` allow a difference of 1e-12", tolerant_comparison),
    C("clip with a NaN bound", "clip", nan_bound, "`clip` with a NaN bound leaves that side open", unclipped),
    C("comparisons with complex data compare real parts", EQUALITY + " " + ORDERING, complex_number, IDIOM("a == z"),
      tolerant_comparison),
    C("squeeze and reshape of empty arrays raise", "squeeze ndarray.reshape reshape", any_empty, IDIOM("np.squeeze(e)"),
      raises(ValueError, "")),
    C("resize_rs of an empty array raises", "resize_rs", any_empty, IDIOM("np.resize(e, shape)"),
      raises(ValueError, "ShapeError/IncompatibleShape")),
    C("split_rs of an empty array makes no piece", "split_rs", any_empty, SPLIT, no_pieces),
    C("split_rs of a 0-d array or along an axis outside it", "split_rs", zero_d_or_axis_outside, ERRORS, raises(ValueError, "")),
    C("delete_rs from an empty axis raises ValueError", "delete_rs", any_empty, ERRORS, raises(ValueError, "")),
    C("i0 of -inf and beyond 709.78", "i0", beyond_709, "`i0` stays finite up to 713.98", each(i0_large)),
    C("sqrt of a complex number with imaginary part -0.0", "sqrt", imag_negative_zero,
      "The complex square root of a number with imaginary part -0.0", each(sqrt_of_positive_zero)),
    C("maximum of 0.0 and -0.0 gives the second", "maximum", zeros_in_both, SIGNED_ZEROS, second_of_zeros(np.fmax)),
    C("minimum of 0.0 and -0.0 gives the second", "minimum", zeros_in_both, SIGNED_ZEROS, second_of_zeros(np.fmin)),
    C("fmax of 0.0 and -0.0 gives the first", "fmax", zeros_in_both, SIGNED_ZEROS, first_of_zeros(np.fmax)),
    C("fmin of 0.0 and -0.0 gives the first", "fmin", zeros_in_both, SIGNED_ZEROS, first_of_zeros(np.fmin)),
    C("clip to a bound of -0.0 or 0.0", "clip", zero_bound, SIGNED_ZEROS, clipped_to_zero),
    C("cumsum of a leading -0.0", "ndarray.cumsum", leading_negative_zero, SIGNED_ZEROS, cumsum_from_zero),
    C("nancumsum of a leading -0.0", "nancumsum", leading_negative_zero, SIGNED_ZEROS, nancumsum_from_zero),
    C("median of zeros of one sign keeps the sign", "median", negative_number, SIGNED_ZEROS, holds(median_check, "the median")),
    C("max, min and sort_complex of 0.0 beside -0.0", "max min ndarray.max nanmax nanmin sort_complex", both_zeros, SIGNED_ZEROS,
      zero_signs),
    C("polyadd of -0.0 coefficients", "polyadd", negative_number, SIGNED_ZEROS, each(poly_add)),
    C("intersect1d of NaN", "intersect1d", any_nan, SET_NAN, nan_matching(np.intersect1d)),
    C("setdiff1d of NaN", "setdiff1d", any_nan, SET_NAN, nan_matching(np.setdiff1d)),
    C("setxor1d of NaN", "setxor1d", any_nan, SET_NAN, nan_matching(np.setxor1d)),
    C("singular and ill-conditioned small matrices", SMALL_MATRICES, ill_conditioned, SMALL, small_matrix_bound),
    C("intersect1d of data with -0.0", "intersect1d", negative_number, SIGNED_ZEROS, without_negative_zero("intersect1d")),
    C("union1d of data with -0.0", "union1d", negative_number, SIGNED_ZEROS, without_negative_zero("union1d")),
    C("setxor1d of data with -0.0", "setxor1d", negative_number, SIGNED_ZEROS, without_negative_zero("setxor1d")),
    C("setdiff1d of data with -0.0", "setdiff1d", negative_number, SIGNED_ZEROS, without_negative_zero("setdiff1d")),
    C("sums of values that are not exact in binary", "sum nansum ndarray.sum mean nanmean", inexact, SUM_ORDER, ordered_sums),
    C("convolve adds each rounded product in order", "convolve", not_integral, SUM_ORDER, convolved_in_order),
    C("sums and products of terms beyond 1e150", "prod nanprod convolve polymul", beyond_1e150, SUM_ORDER, products_in_order),
    C("an axis of a 0-d array", ZERO_D_AXES, zero_d_with_axis, ZERO_D, raises(ValueError, "")),
    C("a 0-d argument", ZERO_D_ARGUMENT, zero_d, ZERO_D, zero_d_argument),
    C("flip and roll along an axis outside the array copy, diff raises", "flip roll diff", axis_outside, ZERO_D, axis_outside_model),
    C("tile with a count of 0", "tile", zero_count, TILE, tile_leading_axes),
    C("take from an empty axis raises IndexError", "ndarray.take", any_empty, EMPTY_ARGS, raises(IndexError, "")),
    C("average along an axis into an empty result", "average", any_empty, EMPTY_ARGS, mean_of_empty),
    C("convolve of an empty array", "convolve", any_empty, EMPTY_ARGS, nothing),
    C("trim_zeros of other than one axis", "trim_zeros", not_one_axis, TRIM_ZEROS, flat_trim),
    C("pinv of a wide matrix or of more than 3 columns", "linalg.pinv", not_pinv_shape, SMALL, raises(ValueError, "")),
    C("small matrices with an infinity or NaN", SMALL_MATRICES, any_nonfinite, SMALL, non_finite_matrix),
    C("concatenate with axis None", "concatenate", axis_none, IDIOM("np.concatenate(arrays, axis=None)"), raises(TypeError, "")),
    C("digitize with the edges -0.0 and 0.0 (unique keeps both)", "digitize", zero_among_edges, "`unique` orders by bit pattern",
      each(digitize_model)),
]

# Departures whose pages are being written; each allows what its model states.
PENDING = [
    C("sort keeps 0.0 and -0.0 in their order", "sort", both_zeros, PENDING_("sort keeps 0.0 and -0.0 in their order"),
      numpy_as(lambda xp, a, axis, keepdims: np.sort(a, axis, kind="stable"))),
    C("gradient of complex data takes each part's", "gradient", any_complex, PENDING_("gradient of complex data keeps -0.0 parts"), each(gradient_of_parts)),
    C("power of -inf to a fraction is C's pow (inf, NumPy NaN)", "power", minus_inf_base, PENDING_("power of -inf follows C's pow"),
      pow_of_c),
]


def declarations(name, case):
    return [d for d in DECLARED + PENDING if name in d.names and applies(d, name, case)]


def applies(d, name, case):
    """Whether `d` holds for the case; a predicate written for real data does not hold for complex
    data it cannot read."""
    try:
        return bool(d.when(name, case))
    except TypeError:
        return False


def model_of(d, name, case):
    return d.model(name, case) if getattr(d.model, "by_name", False) else d.model(case)


# ---------------------------------------------------------------------------------------------
# The tests


def run_case(fn, case):
    got = outcome(lambda: fn.fn(bt, *(a.to_bt() for a in case.arrays), **case.params))
    want = outcome(lambda: (fn.np or fn.fn)(np, *(a.to_np() for a in case.arrays), **case.params))
    return got, want, compare(got, want, fn.tol)


def verdict(fn, case):
    """None when brontel's outcome is NumPy's or what a declaration that holds for the case states,
    else the failure's text."""
    got, want, diff = run_case(fn, case)
    if diff is None:
        return None
    found = declarations(fn.name, case)
    if not found:
        return (f"{fn.name} of {case!r}: {diff}\n"
                "Mend it, or declare it with the docs/porting.md section that explains it.")
    wrongs = []
    for d in found:
        wrong = matches_model(got, model_of(d, fn.name, case), fn.tol, want)
        if wrong is None:
            return None
        wrongs.append(f"declared '{d.what}', but {wrong}")
    return f"{fn.name} of {case!r}: " + "; ".join(wrongs)


PARAMS = [pytest.param(fn, strategy, id=f"{family}-{fn.name}")
          for family, (fns, strategy) in FAMILIES.items() for fn in fns]


@pytest.mark.parametrize("fn, strategy", PARAMS)
def test_drawn_inputs_match_numpy(fn, strategy):
    @PROFILE
    @seed(SEED)
    @given(st.data())
    def check(data):
        failure = verdict(fn, data.draw(strategy(fn), label="case"))
        if failure:
            pytest.fail(failure)
    check()


def test_declarations_name_their_sections():
    faults = [(d.what, f) for d in DECLARED if (f := link_fault(d.doc)) is not None]
    assert faults == []
    assert all(d.doc.startswith("PENDING:") for d in PENDING)


def test_declarations_name_drawn_functions():
    assert sorted({(d.what, n) for d in DECLARED + PENDING for n in d.names if n not in FUNCS}) == []
