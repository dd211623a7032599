"""What brontel gives where the generative comparisons declare a difference from NumPy: sums in
brontel's own order, bounds on the backward error of the small-matrix solvers, and the checks a
declaration states as a property rather than a value (`holds`).

A model is a function of the drawn `Case` returning an outcome: ("value", result), ("raise",
exception) or ("check", predicate, what): a property brontel's result must have, `predicate(got)`
giving None when it holds (else what is wrong).
"""

import math

import numpy as np

import brontel as bt
from porting_links import canon, outcome

nan, inf = math.nan, math.inf
EPS = 2.0**-52


def values(case):
    return [a.value for a in case.arrays]


def holds(predicate, what):
    """The model of a property: `predicate(case, got)` is None when brontel's result `got` (its
    outcome) has it, else what is wrong."""
    return lambda case: ("check", lambda got: predicate(case, got), what)


# ---------------------------------------------------------------------------------------------
# Sums in brontel's order


def eight_way(xs):
    """A block of elements in storage order: eight partial sums over the first 8 floor(n / 8),
    combined pairwise (s0 + s4, s1 + s5, ...) onto 0.0, then the rest one at a time."""
    xs = [float(x) for x in xs]
    n = len(xs) // 8 * 8
    if n == 0:
        total = 0.0
        for x in xs:
            total += x
        return total
    s = [0.0] * 8
    for p in range(n):
        s[p % 8] += xs[p]
    total = 0.0
    for k in range(4):
        total += s[k] + s[k + 4]
    for x in xs[n:]:
        total += x
    return total


def one_at_a_time(xs, start=0.0, skip_nan=False):
    total = start
    for x in xs:
        x = float(x)
        if skip_nan and x != x:
            continue
        total += x
    return total


def storage_strides(arr):
    """The strides (in elements) of each axis of the array the function sees: the row-major
    strides of its storage, read in its axis order."""
    base = arr.base
    strides = [int(np.prod(base.shape[j + 1:], dtype=np.int64)) for j in range(base.ndim)]
    return strides if arr.perm is None else [strides[p] for p in arr.perm]


def ordered_sum(arr, axis=None, keepdims=False):
    """`sum` as brontel adds: the whole array in storage order through eight partial sums; along an
    axis, each lane that way when the axis has the smallest stride (the highest-numbered among
    equals), else slice after slice onto 0.0. The real parts only."""
    v = arr.value.real
    if axis is None:
        total = eight_way(arr.base.real.ravel())
        return np.full((1,) * v.ndim, total) if keepdims else np.asarray(total)
    a = axis + v.ndim if axis < 0 else axis
    strides = storage_strides(arr)
    smallest = min(range(v.ndim), key=lambda k: (abs(strides[k]), -k))
    moved = np.moveaxis(v, a, -1)
    out = np.zeros(moved.shape[:-1])
    for idx in np.ndindex(out.shape):
        lane = moved[idx]
        out[idx] = eight_way(lane) if smallest == a else one_at_a_time(lane)
    return np.expand_dims(out, a) if keepdims else out


def ordered_mean(arr, axis=None, keepdims=False):
    """`mean`: the ordered sum divided by the count (0.0 for an empty array)."""
    v = arr.value
    n = v.size if axis is None else v.shape[axis]
    total = ordered_sum(arr, axis, keepdims)
    if axis is None and n == 0:
        return np.zeros_like(total)
    if n == 0:
        raise ValueError("Invalid axis")
    return total / float(n)


def lanes(v, axis):
    """The lanes of `v` along `axis` (all of `v`, row-major, for None) and the result's shape."""
    if axis is None:
        return [v.ravel()], ()
    moved = np.moveaxis(v, axis, -1)
    return [moved[idx] for idx in np.ndindex(moved.shape[:-1])], moved.shape[:-1]


def lane_model(rule):
    """A NaN-skipping reduction lane by lane in logical row-major order (`rule(lane)` a float)."""
    def model(arr, axis=None, keepdims=False):
        v = arr.value.real
        if axis is not None and not -v.ndim <= axis < v.ndim:
            raise ValueError("Invalid axis")
        a = None if axis is None else axis % v.ndim
        ls, shape = lanes(v, a)
        out = np.array([rule(lane) for lane in ls], dtype=float).reshape(shape)
        if keepdims:
            out = out.reshape((1,) * v.ndim) if a is None else np.expand_dims(out, a)
        return out
    return model


def nan_mean_lane(lane):
    kept = [x for x in map(float, lane) if x == x]
    return one_at_a_time(kept) / float(len(kept)) if kept else nan


def product(xs, start=1.0, skip_nan=False):
    p = start
    for x in xs:
        x = float(x)
        if skip_nan and x != x:
            continue
        p *= x
    return p


nan_sum = lane_model(lambda lane: one_at_a_time(lane, skip_nan=True))
nan_mean = lane_model(nan_mean_lane)
nan_prod = lane_model(lambda lane: product(lane, skip_nan=True))
ordered_prod = lane_model(product)


def convolve_in_order(a, b):
    """Full convolution, each product rounded and added one at a time onto 0.0 in increasing index
    of `a`."""
    a, b = [float(x) for x in np.ravel(a).real], [float(x) for x in np.ravel(b).real]
    if not a or not b:
        raise ValueError("empty")
    out = []
    with np.errstate(all="ignore"):
        for k in range(len(a) + len(b) - 1):
            s = 0.0
            for i in range(max(0, k - len(b) + 1), min(k, len(a) - 1) + 1):
                s = float(np.float64(s) + np.float64(a[i]) * np.float64(b[k - i]))
            out.append(s)
    return np.array(out)


# ---------------------------------------------------------------------------------------------
# Results judged by a bound


def as_np(got):
    """brontel's value (an outcome's result) as a NumPy array of float or complex."""
    return np.asarray(got, dtype=complex if np.iscomplexobj(got) else float)


def solves_as_well(kind, factor=64.0):
    """det, inv or solve of a finite square matrix within `factor` times NumPy's own backward
    error (a refusal where NumPy's matrix is singular to working precision), so that rounding
    apart is allowed and a wrong answer is not."""
    def check(case, got):
        a = values(case)[0]
        b = values(case)[1] if kind == "solve" else None
        want = outcome(lambda: np_call(kind, a, b))
        if got[0] == "raise":
            return None if singular_to_rounding(a) else f"raises {got[1]!r} for a matrix of condition {cond(a):.3g}"
        if want[0] == "raise":
            return None if singular_to_rounding(a) else f"NumPy raises {want[1]!r}"
        e_got, e_np = backward_error(kind, a, b, as_np(got[1])), backward_error(kind, a, b, as_np(want[1]))
        if e_got <= factor * max(e_np, EPS):
            return None
        return f"backward error {e_got:.3g}, NumPy's {e_np:.3g} (within {factor:g} times allowed)"
    return check


def np_call(kind, a, b):
    if kind == "det":
        return np.linalg.det(a)
    if kind == "inv":
        return np.linalg.inv(a)
    return np.linalg.solve(a, b)


def cond(a):
    with np.errstate(all="ignore"):
        try:
            return float(np.linalg.cond(a))
        except np.linalg.LinAlgError:
            return inf


def singular_to_rounding(a):
    return not cond(a) < 1.0 / (64 * EPS)


def backward_error(kind, a, b, x):
    """The relative backward error of an answer: for solve ||A x - b|| / (||A|| ||x|| + ||b||); for
    inv ||A X - I|| / (||A|| ||X||) (the smaller of both sides); for det the relative distance
    to the exact determinant of A scaled by the condition (the error a backward-stable det makes)."""
    with np.errstate(all="ignore"):
        if not np.isfinite(x).all():
            return inf
        n = a.shape[0]
        na = np.linalg.norm(a, inf)
        if kind == "solve":
            r = np.linalg.norm(a @ x - b, inf)
            return float(r / (na * np.linalg.norm(x, inf) + np.linalg.norm(b, inf) + 1e-300))
        if kind == "inv":
            nx = np.linalg.norm(x, inf)
            right = np.linalg.norm(a @ x - np.eye(n), inf)
            left = np.linalg.norm(x @ a - np.eye(n), inf)
            return float(min(right, left) / (na * nx + 1e-300))
        exact = exact_det(a)
        scale = float(np.prod(np.linalg.norm(a, axis=1)))  # Hadamard's bound: the size of det's terms
        return float(abs(float(x) - exact) / (scale + 1e-300)) if scale else (0.0 if x == 0 else inf)


def exact_det(a):
    """The determinant of a 2x2 or 3x3 matrix of doubles, exactly, rounded once."""
    from fractions import Fraction
    m = [[Fraction(float(x)) for x in row] for row in a]
    if len(m) == 2:
        d = m[0][0] * m[1][1] - m[0][1] * m[1][0]
    else:
        d = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
             + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    return float(d)
