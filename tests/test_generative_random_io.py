"""Drawn random-number calls and file round trips, run through brontel and NumPy side by side.

brontel's streams are its own, so a random call is compared by what both packages must share: the
shape of the result, that every value lies in the distribution's support, that the sample mean of
a large draw lies within 6 standard errors of the distribution's mean, that one seed repeats its
stream, and the refusal of parameters outside the distribution's domain. Files go through
brontel's writers into NumPy's readers and back (np.save, np.load, np.savez, np.savetxt,
np.loadtxt), row-major and column-major.
"""

import math
import os
import tempfile

import numpy as np
from hypothesis import strategies as st

import brontel as bt
from generative_cases import Arr, C, D, Draw, any_empty, arrays, drawn_test, each, one, raises, values
from porting_links import ERRORS, IDIOM, outcome

nan, inf = math.nan, math.inf
SEED = st.integers(0, 2**32 - 1)
SIZE = st.sampled_from([None, 0, 1, 5, (2, 3), (0, 2), 4000, (40, 100), -1])
PARAM = st.sampled_from([0.5, 1.0, 2.0, 3.5, 0.0, -1.0, 10.0, nan, inf])


def expect_shape(size):
    return () if size is None else ((size,) if isinstance(size, int) else tuple(size))


def summary(values_, size, support, moments):
    """(shape, every value in the support, the mean within 6 standard errors of the expected one)."""
    v = np.asarray(values_.tolist() if isinstance(values_, bt.ndarray) else values_, dtype=float).reshape(
        values_.shape if hasattr(values_, "shape") else ())
    inside = bool(support(v).all()) if v.size else True
    mean_ok = True
    if moments is not None and v.size >= 1000:
        mu, var = moments
        if math.isfinite(mu) and math.isfinite(var):
            mean_ok = bool(abs(v.mean() - mu) <= 6 * math.sqrt(var / v.size) + 1e-12 * abs(mu))
    return v.shape, inside, mean_ok


def dist(name, draw_params, bt_call, np_call, support, moments=None):
    """A random call drawn with `draw_params` (a dict of strategies, `seed` and `size` included)."""
    def side(xp, seed, size, **p):
        out = bt_call(bt, seed, size, **p) if xp is bt else np_call(seed, size, **p)
        return summary(out, size, lambda v: support(v, **p), moments(**p) if moments else None)
    return Draw(name, one(seed=SEED, size=SIZE, **draw_params), side)


def real(v, **p):
    return ~np.isnan(v)


def unit(v, **p):
    return (v >= 0) & (v < 1)


def between(v, low=0.0, high=1.0, **p):
    return (v >= min(low, high)) & (v <= max(low, high))


def nonneg(v, **p):
    return v >= 0


def integral(low, high, endpoint=False):
    return lambda v, **p: (v == np.floor(v)) & (v >= low) & ((v <= high) if endpoint else (v < high))


def g(seed):
    return bt.random.Generator(seed)


def rng(seed):
    return np.random.default_rng(seed)


def rs(seed):
    return np.random.RandomState(seed)


def legacy(seed):
    np.random.seed(seed)
    return np.random


def bt_legacy(seed):
    bt.random.seed(seed)
    return bt.random


def bt_rs(seed):
    return bt.random.RandomState(seed)


def rand_args(size):
    return () if size is None else ((size,) if isinstance(size, int) else tuple(size))


LOC = st.sampled_from([0.0, -3.0, 5.0, nan, inf])
LOW = st.sampled_from([0.0, -2.0, 1.0, 5.0, nan])
HIGH = st.sampled_from([1.0, 3.0, 0.0, -2.0, inf])
ILOW = st.integers(-5, 5)
IHIGH = st.integers(-5, 10)

UNIFORM = dict(low=LOW, high=HIGH)
NORMAL = dict(loc=LOC, scale=PARAM)


def uniform_moments(low, high):
    return ((low + high) / 2, (high - low) ** 2 / 12)


def int_moments(low, high, endpoint=False):
    top = high + 1 if endpoint else high
    return ((low + top - 1) / 2, ((top - low) ** 2 - 1) / 12)


def weibull_moments(a, scale):
    if scale <= 0 or a <= 0 or not (math.isfinite(a) and math.isfinite(scale)):
        return (nan, nan)
    m1 = a * math.gamma(1 + 1 / scale)
    return (m1, a * a * math.gamma(1 + 2 / scale) - m1 * m1)


def beta_moments(a, b):
    s = a + b
    return (a / s, a * b / (s * s * (s + 1))) if s > 0 and math.isfinite(s) else (nan, nan)


APIS = {"Generator": (g, rng), "random": (bt_legacy, legacy), "RandomState": (bt_rs, rs)}


def method(name, apis, params, support, moments=None, np_call=None, bt_call=None):
    """The distribution `name` of each of `apis`, its parameters (a dict of strategies) passed in
    order before `size`; `np_call(seed, size, **params)` where NumPy spells it otherwise."""
    def entry(api):
        bt_make, np_make = APIS[api]
        return dist(f"{api}.{name}", params, bt_call or (lambda xp, s, size, **p: getattr(bt_make(s), name)(*(p[k] for k in params), size)),
                    np_call or (lambda s, size, **p: getattr(np_make(s), name)(*(p[k] for k in params), size)), support, moments)
    return [entry(api) for api in apis.split()]


def shaped(name, apis, support, moments):
    """`rand` and `randn`, which take the shape as separate arguments."""
    return [dist(f"{api}.{name}", {}, lambda xp, s, size, api=api: getattr(APIS[api][0](s), name)(*rand_args(size)),
                 lambda s, size, api=api: getattr(APIS[api][1](s), name)(*rand_args(size)), support, moments)
            for api in apis.split()]


def normal_moments(loc, scale):
    return (loc, scale * scale)


def located(v, loc, scale, **p):
    """loc + scale x: every real number; loc itself where loc is infinite, with NaN (inf - inf) where
    the scale is too; an infinity where only the scale is; NaN for a NaN loc."""
    if loc != loc:
        return np.isnan(v)
    if math.isinf(loc):
        return (v == loc) | (np.isnan(v) if math.isinf(scale) else False)
    return np.isinf(v) if math.isinf(scale) else ~np.isnan(v)


RANDOM = [
    *method("random", "Generator RandomState", {}, unit, lambda: (0.5, 1 / 12)),
    *method("uniform", "Generator random RandomState", UNIFORM, between, uniform_moments),
    *method("integers", "Generator", dict(low=ILOW, high=IHIGH, endpoint=st.booleans()),
            lambda v, low, high, endpoint: integral(low, high, endpoint)(v), int_moments,
            lambda s, size, low, high, endpoint: rng(s).integers(low, high, size, endpoint=endpoint),
            lambda xp, s, size, low, high, endpoint: g(s).integers(low, high, size, endpoint)),
    *method("randint", "random RandomState", dict(low=ILOW, high=IHIGH), lambda v, low, high: integral(low, high)(v),
            int_moments),
    *method("standard_normal", "Generator", {}, real, lambda: (0.0, 1.0)),
    *method("normal", "Generator random RandomState", NORMAL, real, normal_moments),
    *method("exponential", "Generator random", dict(scale=PARAM), nonneg, lambda scale: (scale, scale * scale)),
    *method("gamma", "Generator random", dict(k=PARAM, scale=PARAM), nonneg, lambda k, scale: (k * scale, k * scale * scale)),
    *method("beta", "Generator random", dict(a=PARAM, b=PARAM), between, beta_moments),
    *method("binomial", "Generator", dict(n=st.integers(-1, 30), p=st.sampled_from([0.0, 0.3, 1.0, 1.5, nan])),
            lambda v, n, p: integral(0, n, True)(v), lambda n, p: (n * p, n * p * (1 - p))),
    *method("poisson", "Generator", dict(lam=PARAM), lambda v, lam: integral(0, inf)(v), lambda lam: (lam, lam)),
    *method("cauchy", "Generator", NORMAL, located, None, lambda s, size, loc, scale: cauchy(s, size, loc, scale)),
    *method("laplace", "Generator", NORMAL, located, lambda loc, scale: (loc, 2 * scale * scale)),
    *method("logistic", "Generator", NORMAL, located, lambda loc, scale: (loc, scale * scale * math.pi**2 / 3)),
    # brontel's weibull(a, scale) draws a x W(scale): NumPy's a * weibull(scale)
    *method("weibull", "Generator", dict(a=PARAM, scale=PARAM), nonneg, weibull_moments,
            lambda s, size, a, scale: weibull(s, size, a, scale)),
    *shaped("rand", "random RandomState", unit, lambda: (0.5, 1 / 12)),
    *shaped("randn", "random RandomState", real, lambda: (0.0, 1.0)),
]


def cauchy(seed, size, loc, scale):
    return loc + scale * rng(seed).standard_cauchy(size)


def weibull(seed, size, a, scale):
    if a <= 0 or a != a:
        raise ValueError("a <= 0")
    return a * rng(seed).weibull(scale, size)


def repeats(xp, seed, make, draw):
    """Whether one seed gives one stream."""
    return draw(make(xp, seed)).tolist() == draw(make(xp, seed)).tolist()


STREAMS = [
    Draw("random.seed", one(seed=SEED), lambda xp, seed: repeats(xp, seed, lambda xp, s: (xp.random.seed(s), xp.random)[1],
                                                                    lambda r: r.rand(4) if r is bt.random else np.asarray(r.rand(4)))),
    Draw("random.Generator", one(seed=SEED | st.just(-1)), lambda xp, seed: repeats(
        xp, seed, lambda xp, s: bt.random.Generator(s) if xp is bt else np.random.default_rng(s), lambda r: np.asarray(
            r.random(4).tolist()))),
    Draw("random.RandomState", one(seed=SEED), lambda xp, seed: repeats(
        xp, seed, lambda xp, s: bt.random.RandomState(s) if xp is bt else np.random.RandomState(s), lambda r: np.asarray(
            r.random(4).tolist()))),
    Draw("RandomState.seed", one(seed=SEED), lambda xp, seed: repeats(
        xp, seed, lambda xp, s: (lambda r: (r.seed(s), r)[1])(bt.random.RandomState(0) if xp is bt else np.random.RandomState(0)),
        lambda r: np.asarray(r.random(4).tolist()))),
    Draw("Generator.choice", one(arrays(min_dims=1, max_dims=1, kind="int"), seed=SEED, size=st.sampled_from([None, 0, 3, (2, 2)]),
                                 replace=st.booleans()),
         lambda xp, a, seed, size, replace: choice_summary(xp, a, seed, size, replace)),
    Draw("Generator.permutation", one(arrays(kind="int", min_dims=1, max_dims=1), seed=SEED),
         lambda xp, a, seed: np.sort(np.asarray((g(seed) if xp is bt else rng(seed)).permutation(a).tolist()), axis=None)),
    Draw("Generator.shuffle", one(arrays(kind="int", min_dims=1, max_dims=1), seed=SEED),
         lambda xp, a, seed: ((g(seed) if xp is bt else rng(seed)).shuffle(a), np.sort(np.asarray(a.tolist())))[1]),
]


def choice_summary(xp, a, seed, size, replace):
    out = (g(seed) if xp is bt else rng(seed)).choice(a, size, replace)
    v = np.asarray(out.tolist() if isinstance(out, bt.ndarray) else out, dtype=float)
    pool = np.asarray(a.tolist(), dtype=float)
    return v.shape, bool(np.isin(v, pool).all())


# ---------------------------------------------------------------------------------------------
# Files: brontel's writers into NumPy's readers, NumPy's writers into brontel's readers


def in_tmp(fn):
    def call(xp, *args, **kw):
        with tempfile.TemporaryDirectory(prefix="generative-") as folder:
            return fn(xp, os.path.join(folder, "f"), *args, **kw)
    return call


FILEDATA = st.sampled_from(["any", "exact", "moderate"]).flatmap(lambda k: arrays(kind=k, complex_=st.booleans())).map(
    lambda a: a.value.copy())
TEXTDATA = arrays(min_dims=1, max_dims=2, min_side=1, kind="moderate").map(lambda a: a.value.copy())


def tb(a):
    """brontel's copy of the NumPy array `a`."""
    return Arr(a).to_bt()
TYPES = st.sampled_from(["<f8", "<f4", "<i4", "<i8", "<u1", "<i2", "|b1"])


def typed(a, t):
    with np.errstate(all="ignore"):
        return np.nan_to_num(a, nan=0.0, posinf=0.0, neginf=0.0).clip(-100, 100).astype(t)


FILES = [
    Draw("save_npy", one(a=FILEDATA), in_tmp(lambda xp, f, a: (bt.save_npy(f, tb(a)), np.load(f))[1] if xp is bt else a)),
    Draw("load_npy", one(a=FILEDATA, fortran=st.booleans()), in_tmp(
        lambda xp, f, a, fortran: (np.save(f + ".npy", np.asfortranarray(a) if fortran and a.ndim > 1 else a),
                                   bt.load_npy(f + ".npy"))[1] if xp is bt else a)),
    Draw("savez_npz", one(a=FILEDATA, b=FILEDATA), in_tmp(
        lambda xp, f, a, b: (lambda z: [z["x"], z["y"]])(np.load((bt.savez_npz(f, [tb(a), tb(b)], ["x", "y"]), f)[1]))
        if xp is bt else [a, b])),
    Draw("load_npz", one(a=FILEDATA, b=FILEDATA, compressed=st.booleans()), in_tmp(
        lambda xp, f, a, b, compressed: [v for _, v in ((np.savez_compressed if compressed else np.savez)(f + ".npz", x=a, y=b),
                                                        bt.load_npz(f + ".npz"))[1]] if xp is bt else [a, b])),
    Draw("save_text", one(a=TEXTDATA), in_tmp(lambda xp, f, a: (bt.save_text(f, tb(a)) if xp is bt else np.savetxt(f, a),
                                                                np.loadtxt(f))[1])),
    Draw("load_text", one(a=TEXTDATA, delimiter=st.sampled_from([None, ","])), in_tmp(
        lambda xp, f, a, delimiter: (np.savetxt(f, a, delimiter=delimiter or " "),
                                     (bt.load_text if xp is bt else np.loadtxt)(f, delimiter=delimiter))[1])),
    Draw("bytes_to_floats", one(arrays(max_dims=1)), lambda xp, a: bt.bytes_to_floats(np.asarray(a.tolist()).tobytes())
         if xp is bt else np.frombuffer(a.tobytes(), "<f8")),
    Draw("from_buffer_typed", one(arrays(min_dims=1, max_dims=2, kind="int"), t=TYPES), lambda xp, a, t: bt.from_buffer_typed(
        typed(np.asarray(a.tolist()), t).tobytes(), t, list(a.shape)) if xp is bt else typed(a, t).reshape(a.shape)),
    Draw("array_interface", one(arrays(min_dims=0, max_dims=2, kind="int"), t=TYPES), lambda xp, a, t: (lambda d: np.frombuffer(
        d["data"], d["typestr"]).reshape(d["shape"]))(bt.array_interface(a, t)) if xp is bt else typed(a, t)),
]

# ---------------------------------------------------------------------------------------------
# The declared differences




def saturated(a, t):
    info = np.iinfo(t) if np.dtype(t).kind in "iu" else None
    with np.errstate(all="ignore"):
        v = np.nan_to_num(a, nan=0.0)
        return np.trunc(np.clip(v, info.min, info.max)).astype(t) if info else v.astype(t)


def mirrored(d):
    """The model of `d` with a negative scale: NumPy's outcome for the scale's magnitude."""
    return lambda case: outcome(lambda: d.side(np, type(case)(case.arrays, dict(case.params, scale=abs(case.params["scale"])))))


EDGE = {  # the parameters brontel refuses where NumPy draws degenerate or NaN samples
    "uniform": lambda low, high, **_: not (low < high and math.isfinite(high - low)),
    "integers": lambda low, high, endpoint, size, **_: no_values(size) and not (low <= high if endpoint else low < high),
    "randint": lambda low, high, size, **_: no_values(size) and not low < high,
    "normal": lambda loc, scale, **_: not math.isfinite(scale),
    "exponential": lambda scale, **_: not scale > 0,
    "gamma": lambda k, scale, **_: not (k > 0 and scale > 0),
    "beta": lambda a, b, **_: not (a > 0 and b > 0),
    "poisson": lambda lam, **_: not lam > 0,
    "cauchy": lambda scale, **_: not scale > 0,
    "weibull": lambda a, scale, **_: not (a > 0 and scale > 0),
    "binomial": lambda n, p, **_: p != p,
}


def out_of_type(a, t):
    info = np.iinfo(t) if np.dtype(t).kind in "iu" else None
    return info is not None and bool((~np.isfinite(a) | (a < info.min) | (a > info.max)).any())


def no_values(size):
    return size is not None and math.prod(expect_shape(size)) == 0


def refused_edge(name, case):
    rule = EDGE.get(name.split(".")[-1])
    return rule is not None and rule(**case.params)


RANDOM_EDGES = "Random parameters at the edges of their domain"

def negative_size_or_seed(name, case):
    p = case.params
    return (isinstance(p.get("size"), int) and p["size"] < 0 and not name.endswith("uniform")) or p.get("seed", 0) < 0 \
        or p.get("n", 0) < 0


def negative_scale(case):
    return case.params["scale"] < 0


def infinite_beta(case):
    a, b = case.params["a"], case.params["b"]
    return math.inf in (a, b) and a > 0 and b > 0 and a != b


def tuple_size(case):
    return isinstance(case.params["size"], tuple)


def one_line(case):
    return case.params["a"].shape[0] == 1


def saturates(case):
    return out_of_type(values(case)[0], case.params["t"])


def one_row_or_value(c):
    return c.params["a"].reshape(1) if c.params["a"].size == 1 else c.params["a"].reshape(1, -1)


limit_summary = each(lambda c: (expect_shape(c.params["size"]), True, True))
RANDOM_NAMES = " ".join(d.name for d in RANDOM)
MIRRORED = "A negative scale is accepted by `normal`, `laplace` and `logistic`"
MIRRORING = [d for d in RANDOM if d.name.split(".")[-1] in ("normal", "laplace", "logistic")]

DECLARED = [
    D("a negative size, count or seed raises OverflowError", RANDOM_NAMES + " random.Generator", negative_size_or_seed, ERRORS,
      raises(OverflowError, "negative")),
    *(C(f"a negative scale mirrors {d.name}", d.name, negative_scale, MIRRORED, mirrored(d)) for d in MIRRORING),
    C("beta with an infinite parameter gives its limit", "Generator.beta random.beta", infinite_beta, RANDOM_EDGES, limit_summary),
    C("choice takes an int size only", "Generator.choice", tuple_size, IDIOM("rng.choice(a, (k, m))"),
      raises(TypeError, "cannot be interpreted as an integer")),
    C("choice from an empty array is refused", "Generator.choice", any_empty, RANDOM_EDGES, raises(ValueError, "a must be non-empty")),
    D("parameters at the edges of the domain are refused", RANDOM_NAMES, refused_edge, RANDOM_EDGES, raises(ValueError, "")),
    C("a one-line text file loads as one row, a one-value file as shape (1,)", "load_text", one_line, "Files", each(one_row_or_value)),
    C("integer types saturate", "array_interface", saturates, "Files", each(lambda c: saturated(values(c)[0], c.params["t"]))),
]
TODAY = []
FAULTS = []

test_drawn_random_and_files_match_numpy = drawn_test(RANDOM + STREAMS + FILES, TODAY + FAULTS + DECLARED)
