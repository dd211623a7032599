"""What brontel gives where the generative comparisons declare a difference from NumPy: sums in
brontel's own order, bounds on the backward error of the small-matrix solvers, and the checks a
declaration states as a property rather than a value (`holds`).

A model is a function of the drawn `Case` returning an outcome: ("value", result), ("raise",
exception) or ("check", predicate, what): a property brontel's result must have, `predicate(got)`
giving None when it holds (else what is wrong).
"""

import math

import numpy as np

from porting_links import outcome

nan, inf = math.nan, math.inf
EPS = 2.0**-52


def values(case):
    return [a.value for a in case.arrays]


def holds(predicate, what):
    """The model of a property: `predicate(case, got, want)` is None when brontel's outcome `got`
    has it (NumPy's being `want`), else what is wrong."""
    return lambda case: ("check", lambda got, want: predicate(case, got, want), what)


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
    def check(case, got, want=None):
        a = values(case)[0]
        b = values(case)[1] if kind == "solve" else None
        want = outcome(lambda: np_call(kind, a, b))
        if got[0] == "raise" or not np.isfinite(as_np(got[1])).all():
            # refused, or NaN and infinities, only where the matrix is singular to working precision
            return None if singular_to_rounding(a) else f"gives {got[1]!r} for a matrix of condition {cond(a):.3g}"
        if want[0] == "raise":
            return None if singular_to_rounding(a) else f"NumPy raises {want[1]!r}"
        e_got, e_np = backward_error(kind, a, b, as_np(got[1])), backward_error(kind, a, b, as_np(want[1]))
        if e_got <= factor * max(e_np, EPS):
            return None
        if not np.isfinite(e_np) and singular_to_rounding(a):
            return None  # NumPy's answer fails too: nothing to hold brontel's to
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
        # det(A + E) - det(A) is adj(A) . E to first order: the error over ||adj(A)|| ||A|| is the
        # smallest relative change of A that explains it
        scale = float(np.linalg.norm(adjugate(a)) * np.linalg.norm(a))
        if not scale > 0:
            return 0.0 if float(x) == exact else inf
        return float(abs(float(x) - exact) / scale)


def adjugate(a):
    n = a.shape[0]
    if n == 2:
        return np.array([[a[1, 1], -a[0, 1]], [-a[1, 0], a[0, 0]]])
    cof = np.empty((3, 3))
    for i in range(3):
        for j in range(3):
            m = np.delete(np.delete(a, i, 0), j, 1)
            cof[i, j] = (-1) ** (i + j) * (m[0, 0] * m[1, 1] - m[0, 1] * m[1, 0])
    return cof.T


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


# ---------------------------------------------------------------------------------------------
# Models shared by several files


def clip_zero_bound(case, low_first=True):
    """Each bound replaces a value that is not strictly inside it (a zero equal to a zero bound
    takes the bound's sign), the lower bound first, so the upper one wins where they cross; NaN
    stays."""
    lo, hi = (b if b is not None and b == b else None for b in (case.params["lo"], case.params["hi"]))
    r = values(case)[0].copy()
    with np.errstate(invalid="ignore"):
        for side in (("lo", "hi") if low_first else ("hi", "lo")):
            if side == "hi" and hi is not None:
                r = np.where(np.isnan(r) | (r < hi), r, hi)
            if side == "lo" and lo is not None:
                r = np.where(np.isnan(r) | (lo < r), r, lo)
    return r


def unwrap_model(case):
    """One period (2 pi) subtracted or added at each step beyond max(d, pi), the corrections
    running on; a step from or to NaN corrects nothing."""
    a, d = values(case)[0].ravel().tolist(), case.params["d"]
    thr = math.pi if d is None else max(d, math.pi)
    out, corr = [], 0.0
    for i, x in enumerate(a):
        if i:
            step = x - a[i - 1]
            corr += -2 * math.pi if step > thr else 2 * math.pi if step < -thr else 0.0
        out.append(x + corr)
    return np.array(out)


def geomspace_model(case):
    """The logarithms' magnitudes spaced as `linspace` spaces them, exponentiated, with the
    sign of the start."""
    a, b, n = case.params["a"], case.params["b"], case.params["n"]
    with np.errstate(all="ignore"):
        la, lb = np.log(abs(a)), np.log(abs(b))
        steps = np.arange(n) * ((lb - la) / (n - 1)) if n > 1 else np.zeros(n)
        return math.copysign(1.0, a) * np.exp(la + steps)


def poly_sub(case):
    """Coefficients aligned at the last, the first added into zeros and the second subtracted."""
    a, b = (np.ravel(v) for v in values(case)[:2])
    out = np.zeros(max(a.size, b.size))
    with np.errstate(all="ignore"):
        out[out.size - a.size:] += a
        out[out.size - b.size:] -= b
    return out


def quadratic_roots_leading_zero(case):
    """The quadratic's two roots q / a and c / q, q = -(b + sign(b) sqrt(b^2 - 4ac)) / 2, sorted;
    for b = 0 the roots +-sqrt(b^2 - 4ac) / 2a."""
    a, b, c = (float(x) for x in values(case)[0])
    with np.errstate(all="ignore"):
        if b == 0:
            r = np.sqrt(np.float64(b * b - 4 * a * c)) / np.float64(2 * a)
            return np.sort([-r, r])
        q = -(b + math.copysign(math.sqrt(b * b - 4 * a * c), b)) / 2
        return np.sort([np.float64(q) / np.float64(a), np.float64(c) / np.float64(q)])


def within_terms(scale_of, factor=64.0, scale_floor=1.0):
    """A forward-error bound for sums of large terms: each element within factor n eps times the
    size of its terms (`scale_of(case)` gives that size and n) of NumPy's, and of a few subnormal
    steps where the terms underflow (`scale_floor` their multiplier), or not finite where that size
    overflows."""
    def check(case, got, want):
        if got[0] != "value" or want[0] != "value":
            return None if got[0] == want[0] else f"{got!r} against NumPy's {want!r}"
        g, w = np.asarray(got[1], dtype=complex), np.asarray(want[1], dtype=complex)
        if g.shape != w.shape:
            return f"shape {g.shape}, NumPy's {w.shape}"
        size, n = scale_of(case)
        with np.errstate(all="ignore"):
            bound = factor * max(n, 1) * EPS * size + 8 * max(n, 1) * 2.0**-1074 * scale_floor
            err = np.abs(g - w)
            ok = (err <= bound) | (np.isnan(g) & np.isnan(w)) | (g == w) | ~np.isfinite(w) & ~np.isfinite(g)
            if not size * max(n, 1) < 1e300:  # terms near the largest float: a partial sum may overflow
                ok |= ~np.isfinite(g)
        return None if ok.all() else f"{g.tolist()} beyond {bound:.3g} of NumPy's {w.tolist()}"
    return check


def permutation_of_lane(case, got, want):
    """What a partition of a lane holding NaN keeps: the lane's values, each once."""
    if got[0] != "value" or want[0] != "value":
        return None if got[0] == want[0] else f"{got!r} against NumPy's {want!r}"
    gs, ws = got[1][0] if isinstance(got[1], tuple) else got[1], want[1][0] if isinstance(want[1], tuple) else want[1]
    g, w = np.asarray(gs), np.asarray(ws)
    if g.shape != w.shape or not np.array_equal(np.sort(g, -1), np.sort(w, -1), equal_nan=True):
        return f"{g.tolist()} does not hold the values of {w.tolist()}"
    return None


def interp_formula(case):
    """brontel's interp: fp[i] + (x - xp[i]) (fp[i+1] - fp[i]) / (xp[i+1] - xp[i]) left to right, i
    the last point at or below x; left and right at and beyond the end points where given, else
    the end values; NaN for NaN."""
    x, xp_, fp = values(case)[:3]
    lr = case.params.get("lr")
    out = []
    with np.errstate(all="ignore"):
        for v in np.ravel(x).tolist():
            if v != v:
                out.append(nan)
            elif lr is not None and v <= xp_[0]:
                out.append(lr[0])
            elif lr is not None and v >= xp_[-1]:
                out.append(lr[1])
            elif v < xp_[0]:
                out.append(fp[0])
            elif v >= xp_[-1]:
                out.append(fp[-1])
            else:
                i = max(j for j in range(len(xp_) - 1) if xp_[j] <= v)
                out.append(fp[i] + (v - xp_[i]) * (fp[i + 1] - fp[i]) / (xp_[i + 1] - xp_[i]))
    return np.array(out, dtype=float).reshape(np.shape(x))


def c_pow(x, y):
    """The C library's pow, through Python's (which raises where C gives NaN or an infinity)."""
    try:
        return math.pow(x, y)
    except ValueError:
        if x == 0:
            return math.copysign(inf, x) if y == int(y) and int(y) % 2 else inf
        return nan
    except OverflowError:
        return -inf if x < 0 and y == int(y) and int(y) % 2 else inf


def pow_each(a, b):
    a, b = np.broadcast_arrays(np.asarray(a, float), np.asarray(b, float))
    return np.vectorize(c_pow, otypes=[float])(a, b) if a.size else np.zeros(a.shape)


def first_extreme_lane(biggest):
    """max or min of a lane, NaN skipped (-inf or inf where nothing is left), the first of equal
    values met kept (0.0 before -0.0 stays 0.0)."""
    def lane(xs):
        m = None
        for x in map(float, xs):
            if x == x and (m is None or (x > m if biggest else x < m)):
                m = x
        return (-inf if biggest else inf) if m is None else m
    return lane


first_max = lane_model(first_extreme_lane(True))
first_min = lane_model(first_extreme_lane(False))
