"""Drawn inputs for the array object, its protocols, construction, indexing and the writers, run
through brontel and NumPy side by side (tests/generative_cases.py has the machinery, and
tests/test_generative.py the element-wise and shape families).

Parameters are drawn across their ranges: counts and lengths from negative to beyond the array,
axes in and out of range, NaN where a number is taken; the writers are also given transposed
targets. Every difference is declared in DECLARED with what brontel gives there.
"""

import copy
import math
import pickle

import numpy as np
from hypothesis import strategies as st

import brontel as bt
from generative_cases import (Arr, C, Case, D, Draw, any_complex, any_empty, any_nan, any_transposed, arrays, max_abs,
                              drawn_test, each, elements, has_halves, last_nanargmax, numpy_as, one, raises,
                              round_away, tile_leading, value, values, var_nan_ddof)
from generative_models import c_pow, clip_zero_bound, geomspace_model, holds, ordered_prod, pow_each
from porting_links import PENDING, SUM_ORDER, ERRORS, IDIOM, NAN_SKIPPED, SPLIT, TILE, ZERO_D, canon

nan, inf = math.nan, math.inf
KIND = st.sampled_from(["any", "exact", "moderate"])


def arr(**kw):
    return KIND.flatmap(lambda k: arrays(kind=k, **kw))


ANY = arr(complex_=st.integers(0, 4).map(lambda k: k == 0))
REAL = arr()
NUMBER = elements("any") | st.integers(-3, 3).map(float)


def nd(case):
    return values(case)[0].ndim


def shape0(case):
    return values(case)[0].shape


def nested(a):
    """The Python data of an `Arr` (tolist), as a user writes it."""
    return a.value.tolist()


# ---------------------------------------------------------------------------------------------
# The array object and its protocols

def flag(name):
    return Draw(f"ArrayFlags.{name}", one(REAL), lambda xp, a: getattr(a.flags, name),
                lambda xp, a: a.flags[name])


def rebuilt(reduced):
    """The object a `__reduce__` value describes, rebuilt as pickle does."""
    fn, args, *rest = reduced
    obj = fn(*args)
    if rest and rest[0] is not None:
        obj.__setstate__(rest[0])
    return obj


def pickled(xp, b):
    """What a round trip must keep: the type, shape, dtype, the bits of each part in logical order
    and whether the storage is row-major or column-major."""
    re = np.asarray(b) if xp is bt else b.real
    im = (np.asarray(b.imag) if b.is_complex else None) if xp is bt else (b.imag if b.dtype.kind == "c" else None)
    layout = np.asarray(b).flags if xp is bt else b.flags
    return (type(b) is xp.ndarray, b.shape, str(b.dtype), layout.c_contiguous, layout.f_contiguous,
            np.ascontiguousarray(re).view(np.uint64).tolist(),
            None if im is None else np.ascontiguousarray(im).view(np.uint64).tolist())


def pow_int(xp, a, e):
    return a ** e


OBJECT = [
    Draw("ndarray", one(data=ANY.map(nested)), lambda xp, data: xp.ndarray(data), lambda xp, data: np.array(data)),
    Draw("ndarray.shape", one(ANY), lambda xp, a: a.shape),
    Draw("ndarray.ndim", one(ANY), lambda xp, a: a.ndim),
    Draw("ndarray.size", one(ANY), lambda xp, a: a.size),
    Draw("ndarray.dtype", one(ANY), lambda xp, a: str(a.dtype)),
    Draw("ndarray.is_complex", one(ANY), lambda xp, a: a.is_complex, lambda xp, a: np.iscomplexobj(a)),
    Draw("ndarray.flags", one(REAL), lambda xp, a: a.flags.WRITEABLE, lambda xp, a: a.flags.writeable),
    *(flag(n) for n in ("C_CONTIGUOUS", "F_CONTIGUOUS", "OWNDATA", "WRITEABLE", "ALIGNED", "WRITEBACKIFCOPY")),
    Draw("ndarray.__buffer__", one(REAL), lambda xp, a: np.asarray(memoryview(a)),
         lambda xp, a: np.asarray(memoryview(a.copy(order="C")))),
    Draw("ndarray.__array_interface__", one(ANY),
         lambda xp, a: (lambda d: np.frombuffer(d["data"], d["typestr"]).reshape(d["shape"]))(a.__array_interface__),
         lambda xp, a: a.real),
    Draw("ndarray.__reduce_ex__", one(ANY, protocol=st.integers(0, pickle.HIGHEST_PROTOCOL)),
         lambda xp, a, protocol: pickled(xp, pickle.loads(pickle.dumps(a, protocol)))),
    Draw("ndarray.__reduce__", one(ANY), lambda xp, a: pickled(xp, rebuilt(a.__reduce__()))),
    Draw("ndarray.__copy__", one(ANY), lambda xp, a: copy.copy(a)),
    Draw("ndarray.__deepcopy__", one(ANY), lambda xp, a: copy.deepcopy(a)),
    Draw("ndarray.flatten", one(ANY), lambda xp, a: a.flatten()),
    Draw("ndarray.squeeze", one(ANY), lambda xp, a: a.squeeze()),
    Draw("ndarray.resize", one(REAL, n=st.integers(0, 9)), lambda xp, a, n: (a.resize([n]), a)[1],
         lambda xp, a, n: np.resize(a, [n])),
    Draw("ndarray.trace", one(arr(min_dims=2, max_dims=2), k=st.integers(-3, 3)), lambda xp, a, k: a.trace(k)),
    Draw("ndarray.put", one(REAL, i=st.lists(st.integers(-6, 6), max_size=4), v=st.lists(NUMBER, min_size=1, max_size=3)),
         lambda xp, a, i, v: (a.put(xp.array([float(e) for e in i]) if xp is bt else i, xp.array(v)), a)[1]),
    Draw("ndarray.nonzero", one(REAL), lambda xp, a: a.nonzero(), lambda xp, a: [x.tolist() for x in a.nonzero()]),
    Draw("ndarray.all", one(REAL), lambda xp, a: a.all()),
    Draw("ndarray.any", one(REAL), lambda xp, a: a.any()),
    *(Draw(f"ndarray.{m}", one(REAL, axis=st.none() | st.integers(-1, 2), keepdims=st.booleans()),
           (lambda m: lambda xp, a, axis, keepdims: getattr(a, m)(axis, keepdims=keepdims))(m), tol=1e-12)
      for m in ("mean", "prod", "min")),
    *(Draw(f"ndarray.{m}", one(REAL, axis=st.none() | st.integers(-1, 2), ddof=st.integers(0, 3), keepdims=st.booleans()),
           (lambda m: lambda xp, a, axis, ddof, keepdims: getattr(a, m)(axis, ddof=ddof, keepdims=keepdims))(m), tol=1e-12)
      for m in ("std", "var")),
    Draw("ndarray.argmax", one(REAL), lambda xp, a: a.argmax(), lambda xp, a: np.nanargmax(a)),
    Draw("ndarray.sort", one(REAL, axis=st.integers(-3, 2)), lambda xp, a, axis: a.sort(axis),
         lambda xp, a, axis: np.sort(a, axis)),
    Draw("ndarray.argsort", one(REAL, axis=st.integers(-3, 2)), lambda xp, a, axis: a.argsort(axis),
         lambda xp, a, axis: a.argsort(axis, kind="stable")),
    Draw("ndarray.clip", one(REAL, lo=NUMBER, hi=NUMBER), lambda xp, a, lo, hi: a.clip(lo, hi)),
    Draw("ndarray.conjugate", one(ANY), lambda xp, a: a.conjugate()),
    Draw("ndarray.__getitem_slice__", one(ANY, s=st.builds(slice, st.none() | st.integers(-5, 5), st.none() | st.integers(-5, 5),
                                                             st.none() | st.integers(-3, 3).filter(bool))),
         lambda xp, a, s: a.__getitem_slice__(s), lambda xp, a, s: a[s]),
    Draw("ndarray.__setitem_slice__", one(REAL, s=st.builds(slice, st.none() | st.integers(-5, 5), st.none() | st.integers(-5, 5)),
                                          v=NUMBER),
         lambda xp, a, s, v: (a.__setitem_slice__(s, v), a)[1], lambda xp, a, s, v: (a.__setitem__(s, v), a)[1]),
    Draw("ndarray.__setitem__", one(REAL, i=st.integers(-4, 4), v=NUMBER),
         lambda xp, a, i, v: (a.__setitem__(i, v), a)[1]),
    Draw("ndarray.__float__", one(arr(max_dims=1, max_side=2)), lambda xp, a: float(a)),
    Draw("ndarray.__int__", one(arrays(max_dims=1, max_side=2, kind="moderate")), lambda xp, a: int(a)),
    Draw("ndarray.__complex__", one(arr(max_dims=1, max_side=2)), lambda xp, a: complex(a)),
    Draw("ndarray.__iter__", one(ANY), lambda xp, a: [canon(e if xp is bt else np.asarray(e)) for e in a]),
    Draw("ndarray.__bool__", one(REAL), lambda xp, a: bool(a)),
    Draw("ndarray.__contains__", one(REAL, v=NUMBER), lambda xp, a, v: v in a),
    Draw("ndarray.__hash__", one(REAL), lambda xp, a: hash(a)),
    Draw("ndarray.__pow__", one(REAL, e=st.sampled_from([2, 3, 0.5, -1, 0, 2.5, nan, inf, -2])), pow_int, tol=1e-15),
    Draw("ndarray.__pow__/array", one(REAL, REAL), lambda xp, a, b: a ** b, tol=1e-15),
    Draw("ndarray.__rpow__", one(REAL, REAL), lambda xp, a, b: b.__rpow__(a), lambda xp, a, b: a ** b, tol=1e-15),
    Draw("ndarray.__round__", one(REAL, n=st.integers(-3, 3)), lambda xp, a, n: round(a, n),
         lambda xp, a, n: np.round(a, n)),
    Draw("ndarray.__len__", one(ANY), lambda xp, a: len(a)),
]

# ---------------------------------------------------------------------------------------------
# Construction

SHAPE_ARG = st.integers(-1, 4) | st.lists(st.integers(-1, 4), max_size=3) | st.tuples(st.integers(0, 3), st.integers(0, 3))
NUM = st.integers(-2, 60) | st.sampled_from([0, 1])
ENDS = elements("moderate") | st.sampled_from([nan, inf, -inf, 0.0, 1e300])

CONSTRUCTION = [
    Draw("array", one(data=ANY.map(nested) | st.lists(st.integers(-3, 3) | st.booleans(), max_size=4)
                      | st.lists(st.lists(st.integers(0, 3), max_size=3), max_size=3)),
         lambda xp, data: xp.array(data), lambda xp, data: np.array(data, dtype=float if not any_cplx(data) else complex)),
    *(Draw(n, one(shape=SHAPE_ARG), (lambda n: lambda xp, shape: getattr(xp, n)(shape))(n)) for n in ("zeros", "ones")),
    Draw("empty", one(shape=SHAPE_ARG), lambda xp, shape: xp.empty(shape), lambda xp, shape: np.zeros(shape)),
    Draw("full", one(shape=SHAPE_ARG, v=NUMBER), lambda xp, shape, v: xp.full(shape, v)),
    Draw("empty_like", one(ANY), lambda xp, a: xp.empty_like(a), lambda xp, a: np.zeros(a.shape)),
    Draw("arange", one(a=ENDS, b=ENDS, s=ENDS.filter(lambda s: s == s and 1e-3 < abs(s))), lambda xp, a, b, s: xp.arange(a, b, s)),
    Draw("linspace", one(a=ENDS, b=ENDS, n=NUM, e=st.booleans()), lambda xp, a, b, n, e: xp.linspace(a, b, n, e), tol=1e-14),
    Draw("logspace", one(a=elements("moderate").map(lambda x: x / 10), b=elements("moderate").map(lambda x: x / 10), n=NUM,
                         base=st.sampled_from([10.0, 2.0, math.e, 0.5])),
         lambda xp, a, b, n, base: xp.logspace(a, b, n, base) if xp is bt else np.logspace(a, b, n, base=base), tol=1e-13),
    Draw("geomspace", one(a=ENDS, b=ENDS, n=NUM), lambda xp, a, b, n: xp.geomspace(a, b, n), tol=1e-13),
    Draw("eye", one(n=st.integers(-1, 5), m=st.none() | st.integers(0, 5), k=st.integers(-6, 6) | st.sampled_from([2**31 - 1, 2**31, -2**40])),
         lambda xp, n, m, k: xp.eye(n, m, k)),
    Draw("diag", one(arr(min_dims=0, max_dims=3), k=st.integers(-4, 4)), lambda xp, a, k: xp.diag(a, k)),
    Draw("meshgrid", one(arr(min_dims=1, max_dims=1), arr(min_dims=1, max_dims=1), indexing=st.sampled_from(["xy", "ij"])),
         lambda xp, a, b, indexing: xp.meshgrid(a, b, indexing=indexing)),
    Draw("tril_indices", one(n=st.integers(0, 5), k=st.integers(-6, 6), m=st.none() | st.integers(0, 5)),
         lambda xp, n, k, m: xp.tril_indices(n, k, m)),
    Draw("triu_indices", one(n=st.integers(0, 5), k=st.integers(-6, 6), m=st.none() | st.integers(0, 5)),
         lambda xp, n, k, m: xp.triu_indices(n, k, m)),
]


def any_cplx(data):
    return isinstance(data, complex) or (isinstance(data, list) and any(any_cplx(e) for e in data))


# ---------------------------------------------------------------------------------------------
# Indexing and the writers (given transposed targets too)

IDX = st.lists(st.integers(-5, 5), max_size=4)


def Case_(arrays_, **params):
    return Case(tuple(arrays_), params)


@st.composite
def take_along_case(draw):
    a = draw(arr(min_dims=1, max_dims=3))
    shape = a.value.shape
    axis = draw(st.integers(0, len(shape) - 1))
    ishape = list(shape)
    ishape[axis] = draw(st.integers(0, 4))
    n = shape[axis]
    idx = np.array(draw(st.lists(st.integers(-n - 1, n) if n else st.just(0), min_size=int(np.prod(ishape)),
                                 max_size=int(np.prod(ishape)))), dtype=float).reshape(ishape)
    return Case_((a, Arr(idx)), axis=axis)


@st.composite
def key_case(draw):
    a = draw(arr(min_dims=1))
    key = []
    for n in a.value.shape[:draw(st.integers(1, a.value.ndim))]:
        kind = draw(st.integers(0, 3))
        if kind == 0:
            key.append(draw(st.integers(-n - 1, n)))
        elif kind == 1:
            key.append(slice(draw(st.none() | st.integers(-n - 1, n + 1)), draw(st.none() | st.integers(-n - 1, n + 1)),
                             draw(st.sampled_from([None, 1, 2, -1]))))
        else:
            key.append(Arr(np.array(draw(st.lists(st.integers(-n, max(n - 1, 0)), min_size=1, max_size=3)), dtype=float)))
    return Case_((a,), key=key, v=draw(NUMBER))


def conv_key(xp, key):
    return tuple((k.to_bt() if xp is bt else k.to_np().astype(int)) if isinstance(k, Arr) else
                 (k.astype(int) if isinstance(k, np.ndarray) else k) for k in key)


INDEXING = [
    Draw("getitem_scalar", arr(min_dims=1).flatmap(lambda a: one(a, i=st.tuples(*(st.integers(-n - 1, n) for n in a.value.shape)))),
         lambda xp, a, i: xp.getitem_scalar(a, i), lambda xp, a, i: a.real[i]),
    Draw("getitem_multi", key_case(), lambda xp, a, key, v: xp.getitem_multi(a, conv_key(xp, key), a.shape),
         lambda xp, a, key, v: a[conv_key(xp, key)]),
    Draw("setitem_multi", key_case(), lambda xp, a, key, v: (xp.setitem_multi(a, conv_key(xp, key), a.shape, v), a)[1],
         lambda xp, a, key, v: (a.__setitem__(conv_key(xp, key), v), a)[1]),
    Draw("tuple_getitem", one(arr(min_dims=1, max_dims=2), r=st.lists(st.tuples(st.integers(-4, 4), st.integers(-4, 4),
                                                                                 st.integers(-2, 3)), min_size=1, max_size=2)),
         lambda xp, a, r: xp.tuple_getitem(a, r), lambda xp, a, r: a[tuple(slice(s, e, k if k else None) for s, e, k in r)]),
    Draw("masked_select", one(arr(min_dims=1, max_dims=3)), lambda xp, a: xp.masked_select(a, flag_rows(xp, a), int(np.prod(a.shape[1:]))),
         lambda xp, a: a[flag_rows(xp, a).astype(bool)].ravel()),
    Draw("extract", one(REAL), lambda xp, a: xp.extract(a > 0.5, a), lambda xp, a: np.extract(a > 0.5, a)),
    Draw("compress", one(REAL, m=st.lists(st.sampled_from([0.0, 1.0]), max_size=5), axis=st.none() | st.integers(-1, 3)),
         lambda xp, a, m, axis: xp.compress(xp.array(m) if xp is bt or m else np.zeros(0, bool), a, axis),
         lambda xp, a, m, axis: np.compress(np.array(m, dtype=bool), a, axis)),
    Draw("choose", one(arrays(kind="flag"), REAL, REAL), lambda xp, i, a, b: xp.choose(i, [a, b]),
         lambda xp, i, a, b: np.choose(i.astype(int), [a, b])),
    Draw("select_rs", one(REAL, REAL, d=NUMBER), lambda xp, a, b, d: xp.select_rs([a > 0, b > 0], [a, b], d),
         lambda xp, a, b, d: np.select([b > 0, a > 0], [b, a], d)),
    Draw("place", one(REAL, v=st.lists(NUMBER, max_size=3)), lambda xp, a, v: (xp.place(a, a > 0, xp.array(v) if xp is bt or v else v), a)[1],
         lambda xp, a, v: (np.place(a, a > 0, v), a)[1]),
    Draw("putmask", one(REAL, v=st.lists(NUMBER, min_size=1, max_size=3)), lambda xp, a, v: (xp.putmask(a, a > 0, xp.array(v)), a)[1]),
    Draw("fill_diagonal", one(arr(min_dims=2, max_dims=3), v=st.lists(NUMBER, min_size=1, max_size=3), wrap=st.booleans()),
         lambda xp, a, v, wrap: (xp.fill_diagonal(a, xp.array(v), wrap), a)[1]),
    Draw("copyto", one(REAL, REAL), lambda xp, a, b: (xp.copyto(a, b), a)[1]),
    Draw("take_along_axis", take_along_case(), lambda xp, a, i, axis: xp.take_along_axis(a, i, axis),
         lambda xp, a, i, axis: np.take_along_axis(a, i.astype(int), axis)),
    Draw("put_along_axis", take_along_case(), lambda xp, a, i, axis: (xp.put_along_axis(a, i, i * 10.0, axis), a)[1],
         lambda xp, a, i, axis: (np.put_along_axis(a, i.astype(int), i * 10.0, axis), a)[1]),
    Draw("nonzero_arrs", one(REAL), lambda xp, a: xp.nonzero_arrs(a) if xp is bt else list(np.nonzero(a))),
    Draw("ix_rs", one(arrays(min_dims=1, max_dims=1, kind="int"), arrays(min_dims=1, max_dims=1, kind="int")),
         lambda xp, a, b: xp.ix_rs((a, b)), lambda xp, a, b: np.ix_(a.astype(int), b.astype(int))),
    Draw("ravel_multi_index", one(arrays(min_dims=1, max_dims=2, kind="int"), d=st.lists(st.integers(1, 21), min_size=2, max_size=2)),
         lambda xp, a, d: xp.ravel_multi_index([xp.abs(a), xp.abs(a)], d) if xp is bt else np.ravel_multi_index(
             [np.abs(a).astype(int)] * 2, d)),
    Draw("unravel_index", one(arrays(min_dims=0, max_dims=2, kind="int"), d=st.lists(st.integers(1, 7), min_size=1, max_size=3)),
         lambda xp, a, d: xp.unravel_index(a, d),
         lambda xp, a, d: [np.asarray(x) for x in np.unravel_index(a.astype(int), d)]),
    Draw("ndarray.take/indices", one(REAL, i=IDX, axis=st.none() | st.integers(-1, 2)),
         lambda xp, a, i, axis: a.take(xp.array([float(e) for e in i]) if xp is bt else np.array(i, int), axis)),
]


def flag_rows(xp, a):
    rows = a.shape[0] if a.ndim else 0
    m = [float(k % 2) for k in range(rows)]
    return xp.array(m) if xp is bt and m else (bt.zeros([0]) if xp is bt else np.array(m, dtype=float))


# ---------------------------------------------------------------------------------------------
# Shape functions with drawn parameters

SECTIONS = st.integers(-1, 5) | st.lists(st.integers(-6, 6), max_size=4)
REPS = st.lists(st.integers(0, 3), min_size=1, max_size=3)

MANIPULATION = [
    Draw("split_rs/sections", one(REAL, n=SECTIONS, axis=st.integers(-1, 2)),
         lambda xp, a, n, axis: xp.split_rs(a, n, axis), lambda xp, a, n, axis: np.array_split(a, n, axis)),
    Draw("tile/reps", one(REAL, r=REPS), lambda xp, a, r: xp.tile(a, r)),
    Draw("ndarray.repeat/counts", one(REAL, k=st.integers(-1, 4), axis=st.none() | st.integers(-1, 2)),
         lambda xp, a, k, axis: a.repeat(k, axis)),
    Draw("resize_rs/shape", one(REAL, s=st.lists(st.integers(0, 4), max_size=3)), lambda xp, a, s: xp.resize_rs(a, s),
         lambda xp, a, s: np.resize(a, s)),
    Draw("roll/shift", one(REAL, k=st.integers(-9, 9) | st.sampled_from([2**40, -2**62]), axis=st.integers(0, 2)),
         lambda xp, a, k, axis: xp.roll(a, k, axis)),
    Draw("rot90", one(arr(min_dims=2), k=st.integers(-5, 5)), lambda xp, a, k: xp.rot90(a, k),
         lambda xp, a, k: np.rot90(a, -k)),
    Draw("transpose_axes", one(ANY, p=st.permutations(range(3))), lambda xp, a, p: xp.transpose_axes(a, p[:a.ndim] if
                                                                                                      sorted(p[:a.ndim]) == list(range(a.ndim)) else p),
         lambda xp, a, p: np.transpose(a, p[:a.ndim] if sorted(p[:a.ndim]) == list(range(a.ndim)) else p)),
    Draw("column_stack", one(arr(min_dims=1, max_dims=2), arr(min_dims=1, max_dims=2)), lambda xp, a, b: xp.column_stack([a, b])),
    Draw("insert_rs/indices", one(REAL, i=IDX, axis=st.none() | st.integers(0, 2)),
         lambda xp, a, i, axis: xp.insert_rs(a, i, [7.0], axis), lambda xp, a, i, axis: np.insert(a, i, 7.0, axis)),
    Draw("delete_rs/indices", one(REAL, i=IDX, axis=st.none() | st.integers(0, 2)),
         lambda xp, a, i, axis: xp.delete_rs(a, i, axis), lambda xp, a, i, axis: np.delete(a, i, axis)),
    Draw("flatten_full/order", one(ANY, o=st.sampled_from(["C", "F"])), lambda xp, a, o: xp.flatten_full(a, o),
         lambda xp, a, o: a.flatten(o)),
]

# ---------------------------------------------------------------------------------------------
# The declared differences


def flags_differ(name, case):
    v = values(case)[0]
    return any_transposed(case) or (name.endswith("F_CONTIGUOUS") and sum(n > 1 for n in v.shape) > 1)


def sized(case, *lengths):
    return values(case)[0].size in lengths


def zero_d_axis(case, key="axis"):
    return nd(case) == 0 and case.params.get(key) is not None


def trace_model(case):
    total = -0.0
    for x in np.diagonal(values(case)[0], case.params["k"]).real:
        total += x
    return total


def empty_reduction(fill):
    def model(case):
        v, keep = values(case)[0], case.params["keepdims"]
        return np.full((1,) * v.ndim, fill) if keep else fill
    return model


def ranges_model(case):
    """brontel's `tuple_getitem`: positions from the front within each axis (a stop beyond the axis
    ends at its length), a step below 1 counting as 1, a negative stop an empty range, a negative
    start refused where no range is empty."""
    v, r = values(case)[0], case.params["r"]
    if len(r) != v.ndim:
        raise ValueError("tuple length must match ndim")
    counts = [len(range(s, min(e, n), max(k, 1))) for (s, e, k), n in zip(r, v.shape)]
    if 0 in counts:
        return np.zeros(counts)
    if any(s < 0 for s, _, _ in r):
        raise ValueError("ShapeError/IncompatibleShape: incompatible shapes")
    return v[tuple(slice(s, e, max(k, 1)) for s, e, k in r)]


def unsigned_index(x):
    """An element read as a position: truncated toward zero, NaN and negatives 0, saturated."""
    return 0 if not x > 0 else min(int(x), 2**64 - 1) if x < 2.0**64 else 2**64 - 1


def choose_model(case):
    """brontel's `choose`: the shape of `a`; each choice read aligned from the last axis, a length-1
    or short axis repeating its last element, the leading axes it has beyond `a` at 0."""
    a, *choices = values(case)
    out = np.zeros(a.shape)
    for c in np.ndindex(a.shape):
        k = unsigned_index(a[c])
        if k >= len(choices):
            raise ValueError(f"choose: index {k} out of range [0, {len(choices)})")
        ch = choices[k]
        if ch.size == 0:
            continue
        lead = max(ch.ndim - a.ndim, 0)
        at = (0,) * lead + tuple(min(c[a.ndim - ch.ndim + j], ch.shape[j] - 1)
                                 for j in range(lead, ch.ndim))
        out[c] = ch.real[at]
    return out


def select_model(case):
    """brontel's `select_rs` where NumPy would broadcast otherwise: arrays of the first condition's
    element count, or shapes that do not broadcast together, pair by flat row-major position up to
    the shortest of the pair and the result, which has the first condition's shape; the last true
    condition wins."""
    a, b = values(case)
    d = case.params["d"]
    for x in (a, b):
        if not x.flags.c_contiguous:
            raise ValueError("Non-contiguous")
    if a.size != b.size:
        try:
            np.broadcast_shapes(a.shape, b.shape)
            return np.select([b > 0, a > 0], [b, a], d)
        except ValueError:
            pass
    out = np.full(a.shape, float(d)).ravel()
    for x in (a, b):
        m = min(x.size, out.size)
        flat = x.ravel()[:m]
        out[:m] = np.where(flat > 0, flat, out[:m])
    return out.reshape(a.shape)


def compress_model(case):
    """brontel's `compress`: truths past the end of the axis (or of the flattened array) ignored, a
    short condition selecting nothing beyond its end."""
    v, m, axis = values(case)[0], case.params["m"], case.params["axis"]
    n = v.size if axis is None else v.shape[axis]
    keep = np.zeros(n, bool)
    keep[:min(len(m), n)] = np.array(m[:n], bool)
    return v.ravel()[keep] if axis is None else np.compress(keep, v, axis)


def copyto_model(case):
    """brontel's `copyto`: one value everywhere, a source of as many elements read in row-major
    order whatever its shape, else a broadcast that adds no axes."""
    dst, src = values(case)
    if src.size == 1:
        return np.full(dst.shape, src.item())
    if src.size == dst.size:
        if not src.flags.c_contiguous:
            raise ValueError("copyto requires contiguous src")
        return src.reshape(dst.shape).copy()
    if src.ndim > dst.ndim or not broadcasts_to(case):
        raise ValueError("copyto: cannot broadcast src to dst shape")
    return np.broadcast_to(src, dst.shape).copy()


def split_model(case):
    """brontel's `split_rs`: n sections cut at floor(i L / n) without empty pieces (a count below 1
    gives the whole); a list of indices without those outside -L..L or equal to the cut before
    (the first compared with 0), and without an empty last piece."""
    v, n, axis = values(case)[0], case.params["n"], case.params["axis"]
    length = v.shape[axis]
    if length == 0:
        return []
    if isinstance(n, int):
        if n < 1:
            return [v]
        cuts = sorted({i * length // n for i in range(1, n)} - {0})
        return [p for p in np.split(v, cuts, axis) if p.shape[axis]]
    cuts, prev = [], 0
    for i in n:
        i = i + length if i < 0 else i
        if 0 <= i <= length and i != prev:
            cuts.append(i)
            prev = i
    pieces = np.split(v, cuts, axis)
    return pieces[:-1] if len(pieces) > 1 and pieces[-1].shape[axis] == 0 else pieces


def repeat_model(case):
    v, k, axis = values(case)[0], case.params["k"], case.params["axis"]
    return np.concatenate([v] * k, axis)


def outside(case, idx_pos=1, axis_key="axis"):
    v, i = values(case)[0], values(case)[idx_pos]
    n = v.shape[case.params[axis_key]]
    return bool(((i < -n) | (i >= n)).any())


def delete_outside(case):
    v, axis, idx = values(case)[0], case.params["axis"], case.params["i"]
    n = v.size if axis is None else (v.shape[axis] if axis < v.ndim else 0)
    return n == 0 or any(not -n <= i < n for i in idx)


def min_nan_skipped(case):
    a, axis, keep = values(case)[0], case.params["axis"], case.params["keepdims"]
    return np.min(np.where(np.isnan(a), inf, a), axis, keepdims=keep, initial=inf)


def arange_count(case):
    """(stop - start) / step: NaN or at most 0 for no values, beyond 2**40 (or inf) for too many."""
    a, b, step = case.params["a"], case.params["b"], case.params["s"]
    with np.errstate(all="ignore"):
        return float(np.divide(np.subtract(b, a), step))


def linspace_model(case):
    a, b, n, e = (case.params[k] for k in "abne")
    with np.errstate(all="ignore"):
        return a + np.arange(n) * ((b - a) / (n - 1 if e else n))


def mask_key(case):
    key, a = case.params["key"], values(case)[0]
    return (len(key) == 1 and isinstance(key[0], Arr) and key[0].value.shape == a.shape
            and bool(np.isin(key[0].value, (0.0, 1.0)).all()))


def masked_get(case):
    return values(case)[0][case.params["key"][0].value.astype(bool)]


def masked_set(case):
    a = values(case)[0].copy()
    a[case.params["key"][0].value.astype(bool)] = case.params["v"]
    return a


def insert_places(case):
    """brontel's `insert_rs` along an axis: the indices are places in the result, equal ones one place."""
    a, idx, axis = values(case)[0], case.params["i"], case.params["axis"]
    n = a.shape[axis]
    places = sorted({i + n if i < 0 else i for i in idx})
    out, src = [], 0
    for p in range(n + len(places)):
        if p in places:
            out.append(np.full(np.take(a, [0], axis).shape if n else a.shape[:axis] + (1,) + a.shape[axis + 1:], 7.0))
        else:
            out.append(np.take(a, [src], axis))
            src += 1
    return np.concatenate(out, axis)


def broadcasts_to(case):
    dst, src = values(case)[:2]
    try:
        return np.broadcast_shapes(dst.shape, src.shape) == dst.shape
    except ValueError:
        return False


def tied_or_nan(case):
    v = values(case)[0]
    return v.size > 0 and (bool(np.isnan(v).any()) or int((v == v.max()).sum()) > 1)


def mask_length_differs(case):
    v, m, axis = values(case)[0], case.params["m"], case.params["axis"]
    if axis is None:
        return len(m) != v.size
    return not -v.ndim <= axis < v.ndim or len(m) != v.shape[axis]


def pow_of_each(case):
    a, e = values(case)[0], float(case.params["e"])
    return np.vectorize(lambda x: c_pow(x, e), otypes=[float])(a) if a.size else a.copy()


def item_assignment(case):
    a = values(case)[0].copy()
    a[(case.params["i"],) + (0,) * (a.ndim - 1)] = case.params["v"]
    return a


def bool_by_length(case):
    v = values(case)[0]
    return bool(v.item()) if v.ndim == 0 else len(v) > 0


def nonzero_0d(case):
    return [np.array([0.0])] if values(case)[0].item() != 0 else [np.zeros(0)]


def tile_model(case):
    return tile_leading(values(case)[0], case.params["r"])


FLAGS = "`flags` are the same for every array"
TRUTH = "Types, iteration and truth"
POW = "`x ** 2` calls `pow` for each element"
SETITEM_ONE = "`a[i] = number` on a matrix sets one element"
ZERO_D_AXIS = ("ndarray.prod ndarray.min ndarray.mean ndarray.std ndarray.var ndarray.argsort ndarray.sort "
               "ndarray.take/indices ndarray.repeat/counts compress")

FLAT_INDICES = "`ravel_multi_index` and `unravel_index` flatten their index arrays"
CHOOSE = "`choose` gives the shape of `a`"
SELECT = "`select_rs` takes the last condition that holds"
REFUSED = "Arguments NumPy refuses and brontel reads"
COPYTO = "`copyto` fills by position and broadcasts without adding axes"
GEOMSPACE = "`geomspace` between ends of opposite signs gives NaN"

def v0(c):
    return values(c)[0]


def both_zeros(c):
    zeros = v0(c)[v0(c) == 0]
    return bool(np.signbit(zeros).any() and not np.signbit(zeros).all())


def row_major(c):
    return v0(c).flags.c_contiguous


def shapes_differ_row_major(c):
    return len({v.shape for v in values(c)}) > 1 and row_major(c)


def shapes_differ(c):
    return len({v.shape for v in values(c)}) > 1


def empty_row_major(c):
    return any_empty(c) and row_major(c)


def copyto_by_position(c):
    return row_major(c) and (values(c)[1].ndim > nd(c) or not broadcasts_to(c))


def not_one_or_two_axes(c):
    return nd(c) not in (1, 2)


def short_or_long_condition(c):
    axis = c.params["axis"]
    return mask_length_differs(c) and (axis is None or (-nd(c) <= axis < nd(c) and row_major(c)))


def no_values(c):
    return not c.params["v"]


def axis_in(c):
    return -nd(c) <= c.params["axis"] < nd(c)


def fewer_than_one_section(c):
    return isinstance(c.params["n"], int) and c.params["n"] < 1 and axis_in(c)


def sections(c):
    return axis_in(c) and not (isinstance(c.params["n"], int) and c.params["n"] < 1)


def neither_order(c):
    return not (row_major(c) or v0(c).flags.f_contiguous)


def one_value(c):
    return c.params["n"] == 1


def no_value(c):
    return c.params["n"] == 0


def negative_k(c):
    return c.params["k"] < 0


def transposed_for_shape(n, c):
    return not row_major(c) and (n != "tile/reps" or len(c.params["r"]) > nd(c))


def nan_or_empty_min(c):
    return (any_nan(c) or any_empty(c)) and not zero_d_axis(c)


def ddof_beyond(c):
    return c.params["ddof"] > 0 and not any_empty(c)


def halves(c):
    return has_halves(v0(c), c.params["n"])


def nan_bound(c):
    return any(b != b for b in (c.params["lo"], c.params["hi"]))


def zero_bound(c):
    return 0 in (c.params["lo"], c.params["hi"])


def too_many_values(c):
    return arange_count(c) > 2**40


def no_value_below_stop(c):
    return not arange_count(c) > 0


def non_finite_ends(c):
    return c.params["n"] > 1 and not (math.isfinite(c.params["a"]) and math.isfinite(c.params["b"]))


def infinite_or_nan_end(c):
    return not (math.isfinite(c.params["a"]) and math.isfinite(c.params["b"]))


def opposite_signs(c):
    return c.params["a"] * c.params["b"] < 0 and c.params["n"] > 0


def index_shapes_differ(c):
    return len({k.value.shape for k in c.params["key"] if isinstance(k, Arr)}) > 1


def take_outside_empty(c):
    axis = c.params["axis"]
    if not (any_empty(c) and axis is not None and -nd(c) <= axis < nd(c)):
        return False
    n = shape0(c)[axis]
    return any(not -n <= i < n for i in c.params["i"])


def insert_below_minus_n(c):
    axis = c.params["axis"]
    n = v0(c).size if axis is None else (shape0(c)[axis] if axis < nd(c) else 0)
    return any(i < -n for i in c.params["i"])


def complex_in_order_f(c):
    return c.params["o"] == "F" and any_complex(c)


def several_places(c):
    axis = c.params["axis"]
    return axis is not None and axis < nd(c) and len(c.params["i"]) > 1


def not_one_axis(c):
    return nd(c) != 1


def repeat_along_axis(c):
    return c.params["axis"] is not None and c.params["k"] >= 0 and nd(c) > 0


def empty_to_reshape(n, c):
    return any_empty(c) and (n != "ndarray.resize" or c.params["n"] > 0)


def zero_d_with_axis(c):
    return zero_d_axis(c)


def empty_whole(c):
    return any_empty(c) and c.params["axis"] is None


def matrix_or_more(c):
    return nd(c) >= 2


def one_element(c):
    return sized(c, 1)


def zero_d(c):
    return nd(c) == 0


def with_axes(c):
    return nd(c) > 0


def pow_exponents(c):
    return c.params.get("e") in (0.5, 2, -1)


def negative_int_shape(c):
    return isinstance(c.params["shape"], int) and c.params["shape"] < 0


def negative_length(c):
    return not isinstance(c.params["shape"], int) and min(c.params["shape"], default=0) < 0


def negative_count(c):
    return min(c.params.get("n", 0), c.params.get("m") or 0) < 0


def huge_k(c):
    return abs(c.params["k"]) >= 2**31


def zero_diagonal(c):
    return not (np.diagonal(v0(c), c.params["k"]) != 0).any()


def ranges_from_front(c):
    return len(c.params["r"]) != nd(c) or any(s < 0 or e < 0 or k < 1 for s, e, k in c.params["r"])


def reps_differ(c):
    return len(c.params["r"]) != nd(c) or 0 in c.params["r"]


def axis_outside(c):
    return not axis_in(c)


def not_one_or_all(c):
    return len(c.params["v"]) not in (1, v0(c).size)


def within_an_ulp(case, got, want):
    if got[0] != "value" or want[0] != "value":
        return None if got[0] == want[0] else f"{got!r} against {want!r}"
    g, w = np.asarray(got[1], float), np.asarray(want[1], float)
    if g.shape != w.shape:
        return f"shape {g.shape}, NumPy's {w.shape}"
    ok = (g == w) | (np.abs(g - w) <= 2 * np.spacing(np.abs(w)))
    return None if ok.all() else f"{g.tolist()} beyond a unit of {w.tolist()}"


def transposed_selecting_nothing(c):
    try:
        return not row_major(c) and compress_model(c).size == 0
    except (ValueError, IndexError):
        return False


def beyond_1e150(c):
    return max_abs(c) > 1e150


products_in_order = each(lambda c: ordered_prod(c.arrays[0], c.params["axis"], c.params["keepdims"]))
itself = each(lambda c: v0(c))
diag_of_flat = each(lambda c: np.diag(v0(c).ravel(), c.params["k"]))
pickled_np = each(lambda c: pickled(np, v0(c)))
start_only = each(lambda c: np.array([c.params["a"]]))
rounded_away = each(lambda c: round_away(v0(c), c.params["n"]))
nan_everywhere = each(lambda c: np.full(c.params["n"], nan))
flat_ravel = numpy_as(lambda xp, a, d: np.ravel_multi_index([np.abs(a).astype(int)] * 2, d).ravel())
flat_unravel = numpy_as(lambda xp, a, d: [np.ravel(x).astype(float) for x in np.unravel_index(a.astype(int), d)])
min_from_inf = numpy_as(lambda xp, a, axis, keepdims: np.min(a, axis, keepdims=keepdims, initial=inf))
real_f_order = each(lambda c: v0(c).real.flatten("F"))
last_max = each(lambda c: last_nanargmax(v0(c)))
as_list_of_itself = each(lambda c: [v0(c)])


def clip_open_side(c):
    lo, hi = c.params["lo"], c.params["hi"]
    if lo != lo and hi != hi:
        return v0(c)
    return np.clip(v0(c), lo if lo == lo else None, hi if hi == hi else None)


def ddof_nan(std):
    return each(lambda c: var_nan_ddof(v0(c), c.params["axis"], c.params["ddof"], c.params["keepdims"], std))


SIGNED = "Signed zeros of running sums, `clip`, `median`, the set operations and `maximum`"
DDOF = "`var` and `std` with `ddof` at or beyond the length give NaN"
NAN_BOUND = "`clip` with a NaN bound leaves that side open"
LINSPACE = "`linspace` computes its last value"
MASKS = "`getitem_multi` and masks"
TRANSPOSED = "Writers refuse a transposed array"
WRITERS = "ndarray.__setitem__ putmask place compress choose select_rs fill_diagonal copyto take_along_axis put_along_axis"
PICKLES = "ndarray.__reduce__ ndarray.__reduce_ex__"
NUMBERS = "ndarray.__float__ ndarray.__int__ ndarray.__complex__"
FLAG_NAMES = "ArrayFlags.C_CONTIGUOUS ArrayFlags.F_CONTIGUOUS ArrayFlags.OWNDATA"
RESHAPERS = "ndarray.squeeze ndarray.resize resize_rs/shape"
SPACES = "linspace logspace geomspace"
EMPTY_SHAPE = "ShapeError/IncompatibleShape"

DECLARED = [
    C("choose gives the shape of a, each choice aligned from the last axis", "choose", shapes_differ_row_major, CHOOSE,
      each(choose_model)),
    C("select_rs gives the first condition's shape, pairs read by flat position", "select_rs", shapes_differ, SELECT,
      each(select_model)),
    C("fill_diagonal of an empty array writes nothing", "fill_diagonal", empty_row_major, REFUSED, itself),
    C("copyto reads as many elements in order, broadcasts without adding axes", "copyto", copyto_by_position, COPYTO,
      each(copyto_model)),
    C("diag of a 0-d array or of 3 or more axes puts the flat values on the diagonal", "diag", not_one_or_two_axes, REFUSED,
      diag_of_flat),
    C("compress ignores truths past the end, selects nothing beyond a short condition", "compress", short_or_long_condition,
      REFUSED, each(compress_model)),
    C("place with no values writes nothing", "place", no_values, REFUSED, itself),
    C("split_rs into fewer than 1 sections gives one piece", "split_rs/sections", fewer_than_one_section, REFUSED, each(split_model)),
    C("a pickled array keeps any axis order", PICKLES, neither_order, "A pickled array keeps any axis order", pickled_np),
    C("geomspace of one value is start", "geomspace", one_value, GEOMSPACE, start_only),
    C("a negative count raises OverflowError", "ndarray.repeat/counts", negative_k, ERRORS, raises(OverflowError, "negative")),
    D("a transposed array where the shape functions need a row-major one", "ndarray.squeeze tile/reps", transposed_for_shape,
      TRANSPOSED, raises(ValueError, "IncompatibleLayout")),
    C("a.min skips NaN: inf where nothing else is left", "ndarray.min", nan_or_empty_min, NAN_SKIPPED, each(min_nan_skipped)),
    C("var with ddof at or beyond the count is NaN", "ndarray.var", ddof_beyond, DDOF, ddof_nan(False), tol=1e-12),
    C("std with ddof at or beyond the count is NaN", "ndarray.std", ddof_beyond, DDOF, ddof_nan(True), tol=1e-12),
    C("round takes halves away from zero", "ndarray.__round__", halves, IDIOM("np.round(a)"), rounded_away),
    C("clip with a NaN bound leaves that side open", "ndarray.clip", nan_bound, NAN_BOUND, each(clip_open_side)),
    C("clip to a bound of 0.0 or -0.0", "ndarray.clip", zero_bound, SIGNED, each(lambda c: clip_zero_bound(c, low_first=True))),
    C("arange of more values than memory holds raises MemoryError", "arange", too_many_values, ERRORS,
      raises(MemoryError, "Unable to allocate")),
    C("linspace of one value is start", "linspace", one_value, LINSPACE, start_only),
    C("linspace computes its last value, NaN from a NaN start", "linspace", non_finite_ends, LINSPACE, each(linspace_model)),
    C("geomspace with an infinite or NaN end", "geomspace", infinite_or_nan_end, GEOMSPACE, each(geomspace_model)),
    C("an index array of 0s and 1s with the target's shape is a mask", "getitem_multi", mask_key, MASKS, each(masked_get)),
    C("an index array of 0s and 1s with the target's shape is a mask", "setitem_multi", mask_key, MASKS, each(masked_set)),
    C("index arrays that do not broadcast raise ValueError", "getitem_multi setitem_multi", index_shapes_differ, ERRORS,
      raises(ValueError, "")),
    C("take outside the axis raises IndexError, also for an empty result", "ndarray.take/indices", take_outside_empty, ERRORS,
      raises(IndexError, "out of bounds")),
    C("insert_rs with an index below -n raises IndexError", "insert_rs/indices", insert_below_minus_n, ERRORS,
      raises(IndexError, "out of bounds")),
    C("flatten_full in order F reads the real parts", "flatten_full/order", complex_in_order_f,
      "`flatten_full` in order \"F\" reads the real parts", real_f_order),
    C("insert_rs along an axis places the indices in the result", "insert_rs/indices", several_places,
      "`insert_rs` inserts all the values at every index", each(insert_places)),
    C("arange with no value below stop is empty", "arange", no_value_below_stop, "`arange` keeps only the values below `stop`",
      value(np.zeros(0))),
    C("geomspace between ends of opposite signs is NaN", "geomspace", opposite_signs, GEOMSPACE, nan_everywhere),
    C("ravel_multi_index flattens its index arrays", "ravel_multi_index", not_one_axis, FLAT_INDICES, flat_ravel),
    C("unravel_index flattens its index array", "unravel_index", not_one_axis, FLAT_INDICES, flat_unravel),
    C("writers refuse a transposed target", WRITERS, lambda c: not row_major(c), TRANSPOSED, raises(ValueError, "ontiguous")),
    C("compress of a transposed array selecting nothing gives the empty result", "compress", transposed_selecting_nothing, TRANSPOSED,
      each(compress_model)),
    C("products of terms beyond 1e150 multiply in row-major order", "ndarray.prod", beyond_1e150, SUM_ORDER, products_in_order),
    C("min along an empty axis is inf", "ndarray.min", any_empty, NAN_SKIPPED, min_from_inf),
    C("split_rs cuts at floor(i L / n) and makes no empty piece", "split_rs/sections", sections, SPLIT, each(split_model)),
    C("repeat along an axis repeats the whole run", "ndarray.repeat/counts", repeat_along_axis,
      "`repeat` along an axis repeats the whole run of slices", each(repeat_model)),
    D("flags of a transposed array or a matrix", FLAG_NAMES, flags_differ, FLAGS, value(True)),
    D("squeeze and resize of an empty array raise", RESHAPERS, empty_to_reshape, IDIOM("np.squeeze(e)"),
      raises(ValueError, EMPTY_SHAPE)),
    C("the reductions and a.take of a 0-d array along an axis raise", ZERO_D_AXIS, zero_d_with_axis, ZERO_D, raises(ValueError, "xis")),
    C("a.mean of an empty array is 0.0", "ndarray.mean", empty_whole, NAN_SKIPPED, each(empty_reduction(0.0))),
    C("argmax takes the last of equal maxima, NaN skipped", "ndarray.argmax", tied_or_nan, "`argmax` takes the last of equal maxima",
      last_max),
    C("a[i] = number on a matrix sets one element", "ndarray.__setitem__", matrix_or_more, SETITEM_ONE, each(item_assignment)),
    C("float(), int() and complex() of an array raise", NUMBERS, one_element, IDIOM("float(s)"),
      raises(TypeError, "of an ndarray is not supported")),
    C("iterating a 0-d array gives the array", "ndarray.__iter__", zero_d, ZERO_D, as_list_of_itself),
    C("bool() of an array with axes is its length test", "ndarray.__bool__", with_axes, TRUTH, each(bool_by_length)),
    C("** with a number calls pow for each element", "ndarray.__pow__", pow_exponents, POW, each(pow_of_each)),
    C("a negative int as a shape raises TypeError", "zeros ones empty full", negative_int_shape, ERRORS,
      raises(TypeError, "Shape must be a tuple or integer")),
    C("a negative length in a shape raises OverflowError", "zeros ones empty full", negative_length, ERRORS,
      raises(OverflowError, "can't convert negative int to unsigned")),
    C("linspace, logspace and geomspace of no values raise", SPACES, no_value, IDIOM("np.linspace(a, b, 0)"),
      raises(ValueError, "Number of samples must be positive")),
    C("a negative count raises OverflowError", SPACES + " eye", negative_count, ERRORS, raises(OverflowError, "negative")),
    C("eye with abs(k) of 2**31 or more raises", "eye", huge_k, IDIOM("np.eye(n, m, k)"),
      raises(OverflowError, "out of range integral type conversion attempted")),
    C("a.trace of zeros starts from -0.0", "ndarray.trace", zero_diagonal, SIGNED, each(trace_model)),
    C("a.min of an empty array is inf", "ndarray.min", empty_whole, NAN_SKIPPED, each(empty_reduction(inf))),
    C("tuple_getitem counts from the front", "tuple_getitem", ranges_from_front, "`tuple_getitem` takes non-negative starts and stops",
      each(ranges_model)),
    C("nonzero of a 0-d array", "ndarray.nonzero nonzero_arrs", zero_d, ZERO_D, each(nonzero_0d)),
    C("tile's counts apply to the leading axes, 0 leaves an axis", "tile/reps", reps_differ, TILE, each(tile_model)),
    C("roll of a 0-d array is a copy", "roll/shift", zero_d, ZERO_D, itself),
    C("an index outside the axis in take_along_axis and put_along_axis", "take_along_axis put_along_axis", outside, ERRORS,
      raises(ValueError, "index out of bounds")),
    C("delete_rs from an empty axis or outside it raises ValueError", "delete_rs/indices", delete_outside, ERRORS,
      raises(ValueError, "delete_rs")),
    C("split_rs of a 0-d array or along an axis outside it raises", "split_rs/sections", axis_outside, ERRORS, raises(ValueError, "")),
    C("putmask takes one value or one per element", "putmask", not_one_or_all, "`putmask` takes one value or one per element",
      raises(ValueError, "putmask: cannot broadcast")),
]

# Departures whose pages are written
DECLARED += [
    C("arange's values round apart from NumPy's by a unit", "arange", lambda c: True, "`arange` keeps only the values below `stop`",
      holds(within_an_ulp, "NumPy's values to a unit in the last place")),
    C("sort keeps 0.0 and -0.0 in their order", "ndarray.sort", both_zeros, SIGNED,
      numpy_as(lambda xp, a, axis: np.sort(a, axis, kind="stable"))),
    D("** of -inf to a fraction is C's pow (inf, NumPy NaN)", "ndarray.__pow__/array ndarray.__rpow__",
      lambda n, c: bool(np.isneginf(values(c)[0]).any()), "`x ** 2` calls `pow` for each element",
      each(lambda c: pow_each(*values(c))), tol=1e-15),
]

TODAY = []  # departures whose pages are being written

test_drawn_arrays_match_numpy = drawn_test(OBJECT + CONSTRUCTION + INDEXING + MANIPULATION, TODAY + DECLARED)
