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
