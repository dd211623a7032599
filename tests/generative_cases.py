"""Hypothesis strategies for tests/test_generative.py: the inputs a NumPy user hands a function.

A drawn input is a `Case`: arrays (each a row-major NumPy array and the order in which its axes
are read: brontel makes such a non-row-major array with `transpose_axes`, NumPy with
`np.transpose`, a view on both sides) and keyword values. Each side gets its own fresh arrays, so
a function that writes into its argument changes only its own copy.
"""

import math
from dataclasses import dataclass, field

import numpy as np
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import brontel as bt

nan, inf = math.nan, math.inf

SUBNORMALS = (5e-324, -5e-324, 1e-310, -2.2250738585072e-308)
HUGE = (1.7976931348623157e308, -1.7976931348623157e308, 1e300, -1e300, 1e200)
TINY = (2.2250738585072014e-308, 1e-300, -1e-200)
SPECIAL = (0.0, -0.0, inf, -inf, nan, *SUBNORMALS, *HUGE, *TINY)


@dataclass
class Arr:
    """An array as the function sees it: `base` (row-major) read in the axis order `perm`."""
    base: np.ndarray
    perm: tuple | None = None

    @property
    def value(self):
        return self.base if self.perm is None else np.transpose(self.base, self.perm)

    def to_np(self):
        return self.base.copy() if self.perm is None else np.transpose(self.base.copy(), self.perm)

    def to_bt(self):
        base = self.base
        if base.size == 0:
            arr = bt.zeros(base.shape)
            if base.dtype.kind == "c":
                arr = arr.astype("complex128")
        else:
            arr = bt.array(base)
        return arr if self.perm is None else bt.transpose_axes(arr, list(self.perm))

    def __repr__(self):
        text = f"bt.array(np.array({self.base.tolist()!r}).reshape({self.base.shape}))"
        if self.base.size == 0:
            text = f"bt.zeros({self.base.shape})" + ('.astype("complex128")' if self.base.dtype.kind == "c" else "")
        return text if self.perm is None else f"bt.transpose_axes({text}, {list(self.perm)})"


@dataclass
class Case:
    arrays: tuple
    params: dict = field(default_factory=dict)

    @property
    def values(self):
        return [a.value for a in self.arrays]

    def __repr__(self):
        args = ", ".join(map(repr, self.arrays))
        return f"arrays ({args}) params {self.params}"


# ---------------------------------------------------------------------------------------------
# Elements


def elements(kind="any"):
    """Floats of a class: "any" (every class: NaN, infinities, signed zeros, subnormals, huge and
    tiny), "exact" (small integers and halves with the special values that keep sums exact in any
    order), "moderate" (finite, well scaled), "int" (integral values) or "flag" (0 and 1)."""
    if kind == "flag":
        return st.sampled_from([0.0, 1.0])
    if kind == "int":
        return st.integers(-20, 20).map(float)
    small = st.integers(-8, 8).map(float) | st.integers(-16, 16).map(lambda k: k / 2)
    if kind == "exact":
        return small | st.sampled_from([0.0, -0.0, nan, inf, -inf])
    if kind == "moderate":
        return small | st.floats(-100.0, 100.0, allow_subnormal=False)
    return small | st.sampled_from(SPECIAL) | st.floats(allow_nan=True, allow_infinity=True)


def shapes(min_dims=0, max_dims=3, min_side=0, max_side=4):
    return hnp.array_shapes(min_dims=min_dims, max_dims=max_dims, min_side=min_side, max_side=max_side)


@st.composite
def arrays(draw, shape=None, kind="any", complex_=False, layouts=True, min_dims=0, max_dims=3,
           min_side=0, max_side=4):
    """An `Arr` of `shape` (or a drawn one), complex when `complex_` (a bool or a strategy), in a
    drawn axis order when `layouts`."""
    if shape is None:
        shape = draw(shapes(min_dims, max_dims, min_side, max_side))
    shape = tuple(shape)
    if not isinstance(complex_, bool):
        complex_ = draw(complex_)
    count = int(np.prod(shape, dtype=np.int64))
    real = draw(st.lists(elements(kind), min_size=count, max_size=count))
    if complex_:
        imag = draw(st.lists(elements(kind), min_size=count, max_size=count))
        data = np.array([complex(r, i) for r, i in zip(real, imag)], dtype=complex).reshape(shape)
    else:
        data = np.array(real, dtype=float).reshape(shape)
    perm = None
    if layouts and len(shape) >= 2 and draw(st.booleans()):
        perm = tuple(draw(st.permutations(range(len(shape)))))
        # `base` holds the data in the order the permutation reads it back as `data`
        data = np.ascontiguousarray(np.transpose(data, np.argsort(perm)))
        if perm == tuple(range(len(shape))):
            perm = None
    return Arr(data, perm)


def axis_of(ndim, none=True, out_of_range=True):
    """An axis for an array of `ndim` axes: negative ones, out-of-range ones and None."""
    lo, hi = (-ndim - 1, ndim) if out_of_range else (-max(ndim, 1), max(ndim, 1) - 1)
    axis = st.integers(lo, hi)
    return (st.none() | axis) if none else axis


# ---------------------------------------------------------------------------------------------
# Predicates on a case, for the declarations


def values(case):
    return [a.value for a in case.arrays]


def any_complex(case):
    return any(v.dtype.kind == "c" for v in values(case))


def complex_nonfinite(case):
    return any(v.dtype.kind == "c" and not np.isfinite(v).all() for v in values(case))


def any_nan(case):
    return any(np.isnan(v).any() for v in values(case))


def any_nonfinite(case):
    return any(not np.isfinite(v).all() for v in values(case))


def any_empty(case):
    return any(v.size == 0 for v in values(case))


def any_transposed(case):
    return any(a.perm is not None for a in case.arrays)


def any_zero_d(case):
    return any(v.ndim == 0 for v in values(case))


def negative_axis(case, key="axis"):
    axis = case.params.get(key)
    if isinstance(axis, (list, tuple)):
        return any(a < 0 for a in axis)
    return axis is not None and axis < 0


def max_abs(case):
    finite = [np.abs(v[np.isfinite(v)]).max(initial=0.0) for v in values(case)]
    return max(finite, default=0.0)


def any_subnormal(case):
    for v in values(case):
        for part in (v.real, v.imag) if v.dtype.kind == "c" else (v,):
            a = np.abs(part)
            if ((a > 0) & (a < 2.2250738585072014e-308)).any():
                return True
    return False


# ---------------------------------------------------------------------------------------------
# Drawing and comparing a table of calls (tests/test_generative_*.py)

import os  # noqa: E402

import pytest  # noqa: E402
from hypothesis import HealthCheck, given, seed, settings  # noqa: E402

from porting_links import canon, compare, outcome  # noqa: E402

# BRONTEL_GENERATIVE_EXAMPLES=N draws N examples per function (a long run) and
# BRONTEL_GENERATIVE_SEED=S seeds it; without them CI draws a bounded number under one fixed seed
# (a derandomised run seeds from the test's digest, which can differ from one checkout to another).
EXAMPLES = int(os.environ.get("BRONTEL_GENERATIVE_EXAMPLES", "0"))
SEED = int(os.environ.get("BRONTEL_GENERATIVE_SEED", "20261214"))


def drawn_settings(ci_examples=25):
    """The settings and seed of one drawn test: `ci_examples` in CI, the long run's count otherwise."""
    profile = settings(max_examples=EXAMPLES or ci_examples, deadline=None, database=None,
                       print_blob=not EXAMPLES, suppress_health_check=list(HealthCheck))
    return lambda f: profile(seed(SEED)(f))


@dataclass
class Draw:
    """A call drawn from `case` (a strategy of `Case`): `fn(xp, *arrays, **params)` on both sides
    (`np=` NumPy's spelling where it differs), an `Arr` among the params (or in a list there)
    becoming each side's array. `tol` is a relative tolerance where the arithmetic may round apart."""
    name: str
    case: object
    fn: object
    np: object = None
    tol: float = 0.0

    def side(self, xp, case):
        def conv(v):
            if isinstance(v, Arr):
                return v.to_bt() if xp is bt else v.to_np()
            if isinstance(v, list) and v and all(isinstance(e, Arr) for e in v):
                return [conv(e) for e in v]
            return v
        fn = self.fn if xp is bt or self.np is None else self.np
        return fn(xp, *(conv(a) for a in case.arrays), **{k: conv(v) for k, v in case.params.items()})


@dataclass
class Declared:
    """Where `when(name, case)` holds for a function of `names`, brontel differs from NumPy as the
    porting.md section (or idiom) `doc` explains, and gives what `model(case)` gives: an outcome
    ("value", result) or ("raise", exception) made by `value_of`, `raises` or `numpy_as`. The
    declared case is still compared with the model."""
    what: str
    names: frozenset
    when: object
    doc: str
    model: object
    tol: float = 0.0


def D(what, names, when, doc, model, tol=0.0):
    return Declared(what, frozenset(names.split()), when, doc, model, tol)


def C(what, names, pred, doc, model, tol=0.0):
    """A declaration whose predicate `pred(case)` reads the case alone."""
    return Declared(what, frozenset(names.split()), lambda name, case: pred(case), doc, model, tol)


def raises(cls, text):
    """The model of a refusal: an exception of class `cls` whose message holds `text`."""
    return lambda case: ("raise", cls(text))


def numpy_as(fn):
    """The model `fn(np, *arrays, **params)` computed on NumPy's arrays."""
    return lambda case: outcome(lambda: Draw("", None, fn).side(np, case))


def matches_model(got, model, tol, want=None):
    """None when brontel's outcome `got` is the model's (any outcome for the model None), else what
    differs."""
    if model is None:
        return None
    if model[0] == "check":
        return model[1](got, want)
    if model[0] == "raise":
        want = model[1]
        if got[0] != "raise":
            return f"gives {got[1]!r}; declared to raise {type(want).__name__}: {want}"
        if not isinstance(got[1], type(want)) or str(want) not in str(got[1]):
            return f"raises {type(got[1]).__name__}: {got[1]}; declared {type(want).__name__}: {want}"
        return None
    return compare(got, model, tol)


def check_draw(d, case, declared):
    """Runs `d` on both sides; fails with the input unless the outcomes agree or a declaration
    holds and brontel gives what it states."""
    got = outcome(lambda: d.side(bt, case))
    want = outcome(lambda: d.side(np, case))
    diff = compare(got, want, d.tol)
    if diff is None:
        return
    base = d.name.split("/")[0]
    wrongs = []
    for decl in declared:
        if (d.name in decl.names or base in decl.names) and decl.when(d.name, case):
            model = decl.model(d.name, case) if getattr(decl.model, "by_name", False) else decl.model(case)
            wrong = matches_model(got, model, decl.tol or d.tol, want)
            if wrong is None:
                return
            wrongs.append(f"declared '{decl.what}', but {wrong}")
    if wrongs:
        pytest.fail(f"{d.name} of {case!r}: " + "; ".join(wrongs))
    pytest.fail(f"{d.name} of {case!r}: {diff}\n"
                "Mend it, or declare it with the docs/porting.md section that explains it.")


def drawn_test(table, declared, ci_examples=25):
    """A test drawing each entry of `table` (a list of `Draw`) and checking it against NumPy."""
    @pytest.mark.parametrize("d", table, ids=[d.name for d in table])
    def test(d):
        @drawn_settings(ci_examples)
        @given(st.data())
        def check(data):
            check_draw(d, data.draw(d.case, label="case"), declared)
        check()
    return test


def one(*arrays, **params):
    """A strategy of the Case whose arrays and params are strategies (or fixed values)."""
    def strat(v):
        return v if isinstance(v, st.SearchStrategy) else st.just(v)
    return st.builds(lambda arrs, ps: Case(tuple(arrs), ps),
                     st.tuples(*(strat(a) for a in arrays)), st.fixed_dictionaries({k: strat(v) for k, v in params.items()}))


@st.composite
def big_arrays(draw, min_size=1000, max_size=70000, kind="any", max_dims=2, complex_=False):
    """An `Arr` of up to `max_size` elements (beyond the pool thresholds when they are lowered, or
    beyond the defaults for the cheaper functions), from a drawn seed with special values sprinkled in."""
    rng = np.random.default_rng(draw(st.integers(0, 2**32)))
    size = draw(st.integers(min_size, max_size))
    ndim = draw(st.integers(1, max_dims))
    shape = (size,) if ndim == 1 else (size // 7 + 1, 7)
    count = int(np.prod(shape))
    if kind == "int":
        data = rng.integers(-20, 21, count).astype(float)
    else:
        data = rng.standard_normal(count) * 10.0 ** rng.integers(-3, 4, count)
        if kind == "any":
            spots = rng.integers(0, count, draw(st.integers(0, 8)))
            data[spots] = rng.choice(np.array(SPECIAL), spots.size)
    if complex_:
        data = data + 1j * rng.standard_normal(count)
    data = data.reshape(shape)
    perm = (1, 0) if ndim == 2 and draw(st.booleans()) else None
    if perm:
        data = np.ascontiguousarray(data.T)
    return Arr(data, perm)


class lowered_thresholds:
    """`with lowered_thresholds():` runs the pool at every size (thresholds of 1), then restores them."""

    def __enter__(self):
        self.saved = bt.get_parallel_thresholds()
        bt.set_parallel_thresholds(cheap=1, medium=1, expensive=1)

    def __exit__(self, *exc):
        bt.set_parallel_thresholds(**self.saved)


def value(v):
    """The model of a fixed result."""
    return lambda case: ("value", canon(v))


def each(fn):
    """The model `fn(case)` of a result computed from the case itself."""
    return lambda case: outcome(lambda: fn(case))


def last_nanargmax(v):
    """The flat position of the last of the largest elements, NaN skipped (0 when all are NaN)."""
    f = np.asarray(v, dtype=float).ravel()
    if f.size == 0 or np.isnan(f).all():
        return 0 if f.size else None
    return int(np.nonzero(f == np.nanmax(f))[0][-1])


def tile_leading(a, reps):
    """brontel's `tile`: the counts apply to the leading axes and a count of 0 leaves its axis."""
    reps = [max(int(r), 1) for r in reps]
    a = np.asarray(a)
    if len(reps) < a.ndim:
        reps = reps + [1] * (a.ndim - len(reps))
    return np.tile(a, reps)


def cround(y):
    """C's round: halves away from zero."""
    t = np.trunc(y)
    with np.errstate(invalid="ignore"):
        return np.where(np.abs(y - t) == 0.5, t + np.sign(y), np.rint(y))


def round_away(a, n):
    """brontel's `round(a, n)`: the scaled value rounded half away from zero, scaled back."""
    n = n or 0
    with np.errstate(all="ignore"):
        if n >= 0:
            return cround(a * 10.0**n) / 10.0**n if n else cround(a)
        return cround(a / 10.0**-n) * 10.0**-n


def has_halves(a, n):
    n = n or 0
    with np.errstate(all="ignore"):
        y = a * 10.0**n if n >= 0 else a / 10.0**-n
        return bool((np.abs(y - np.trunc(y)) == 0.5).any())


def var_nan_ddof(a, axis, ddof, keepdims=False, std=False):
    """NumPy's variance (or deviation), NaN where `ddof` is at or beyond the count."""
    with np.errstate(all="ignore"):
        r = np.var(a, axis, ddof=ddof, keepdims=keepdims)
        r = np.where(np.asarray(a.size if axis is None else a.shape[axis]) <= ddof, np.nan, r)
        return np.sqrt(r) if std else r


def empty_median(case):
    """An empty lane raises ValueError (so does an axis of other than a matrix); an empty result
    along an axis of a matrix is that empty array."""
    v, axis = values(case)[0], case.params.get("axis")
    if axis is not None and v.ndim == 2 and -v.ndim <= axis < v.ndim:
        rest = list(v.shape)
        rest[axis] = 1
        if 0 in v.shape[:axis % v.ndim] + v.shape[axis % v.ndim + 1:]:
            return np.zeros(rest if case.params.get("keepdims") else rest[:axis % v.ndim] + rest[axis % v.ndim + 1:])
    raise ValueError("")  # any message


def lapack_safe(fn):
    """`fn(xp, a, ...)`, where NumPy's LAPACK routines are never handed a matrix with an infinity or
    NaN (some never return for one, e.g. the SVD of a 4x4 holding -inf): NumPy's side raises the
    LinAlgError it gives for most such matrices instead."""
    def call(xp, a, *rest, **kw):
        if xp is np and not np.isfinite(np.asarray(a)).all():
            raise np.linalg.LinAlgError("Array must not contain infs or NaNs")
        return fn(xp, a, *rest, **kw)
    return call
