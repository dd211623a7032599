"""Ordinary NumPy calls, run through brontel and NumPy side by side.

Each row of the table is a call a NumPy user writes, given once as `fn(xp, *arrays)`: `xp` is the
module (`bt` or `np`) and `arrays` are built from the same nested lists by each module's `array`
(`np=` gives NumPy's spelling where the names differ). A row either matches NumPy (the same shape
and bits, NaN equal to NaN; `tol` for a relative difference where the arithmetic differs; both
raising exceptions of related classes) or names in `doc` the docs/porting.md heading (or the
idiom of its first table) that explains the difference, and the test checks that the page says so
and that its examples run. A new difference fails here until it is mended or written down.
A row's name starts with the reference.md name of the function it calls. `doc=PENDING(...)` marks
a difference known and not yet settled either way: such a row is an expected failure until then.
"""

import atexit
import copy
import functools
import math
import os
import pickle
import re
import shutil
import tempfile
from dataclasses import dataclass

import numpy as np
import pytest

import brontel as bt
from porting_links import (DDOF, DOCS, EDGES, EMPTY_ARGS, ERRORS, IDIOM, NEGATIVE_AXES, PENDING, SHAPES,
                           SIGNED_ZEROS, SMALL, SPLIT, SUM_ORDER, TILE, TRIM_ZEROS, ZERO_D, compare, is_pending,
                           link_fault, outcome)

nan, inf = math.nan, math.inf


@dataclass
class Row:
    name: str
    fn: object
    arrays: tuple = ()
    np: object = None
    doc: str | None = None
    tol: float = 0.0


def R(name, fn, *arrays, np=None, doc=None, tol=0.0):
    return Row(name, fn, arrays, np, doc, tol)


# ---------------------------------------------------------------------------------------------
# Data, as nested lists (one converter makes both sides' arrays)

V = [3.0, -1.5, 0.0, 2.25, 7.0, -4.0, 0.5]
P = [0.5, 1.0, 2.0, 3.5, 10.0]
U = [-0.9, -0.5, 0.0, 0.3, 0.99]
M = [[1.0, -2.0, 3.0], [4.0, 0.5, -6.0]]
S = [[4.0, 1.0, 2.0], [1.0, 5.0, 3.0], [2.0, 3.0, 6.0]]
S2 = [[2.0, 1.0], [1.0, 3.0]]
W = [[1.0, 2.0, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0], [9.0, 10.0, 11.0, 12.0]]
T = (((np.arange(24) * 7) % 11) - 5.0).reshape(2, 3, 4).tolist()
N = [1.0, nan, -2.0, 3.0]
SPECIAL = [0.0, -0.0, 1.0, -1.0, inf, -inf, nan, 1e-310, 2.5, -3.5]
C = [1 + 2j, -3 + 0.5j, -1j, 2.0 + 0j]
ROWS_ = [[1.0, 2.0], [3.0, 4.0], [1.0, 2.0]]  # repeated rows
INTS = [0.0, 3.0, 1.0, 3.0, 5.0, 1.0]
BITS = [0.0, 1.0, 5.0, 12.0, 255.0, 1023.0]
CONST = [2.0, 2.0, 2.0, 2.0]
STACK = np.arange(1.0, 13.0).reshape(3, 2, 2).tolist()


class I(list):
    """Positions: float64 for brontel, int64 for NumPy (which refuses float positions)."""


def to_bt(x):
    return bt.array(x)


def to_np(x):
    arr = np.array(x)
    if isinstance(x, I):
        return arr.astype(np.int64)
    return arr.astype(complex if arr.dtype.kind == "c" else float)


# ---------------------------------------------------------------------------------------------
# Helpers for rows whose call needs a file, a generator or a NumPy-only spelling

FILES = tempfile.mkdtemp(prefix="parity-")
atexit.register(shutil.rmtree, FILES, True)


def path(name):
    return os.path.join(FILES, name)


def save_then_numpy_loads(xp, a):
    p = path(f"s-{xp.__name__}.npy")
    if xp is bt:
        bt.save_npy(p, a)
    else:
        np.save(p, a)
    return np.load(p)


def numpy_saves_then_load(xp, a):
    p = path("from-numpy.npy")
    np.save(p, np.asarray(a))
    return bt.load_npy(p) if xp is bt else np.load(p)


def sorted_rows(x):
    return sorted(np.asarray(x).tolist())


def gen(xp, seed=5):
    return bt.random.Generator(seed) if xp is bt else np.random.default_rng(seed)


# ---------------------------------------------------------------------------------------------
# The table

ROWS = [
    # -- the array object --------------------------------------------------------------------
    R("ndarray constructor nested", lambda xp: bt.ndarray(M), np=lambda xp: np.array(M)),
    R("ndarray.shape 3-D", lambda xp, a: a.shape, T),
    R("ndarray.ndim 3-D", lambda xp, a: a.ndim, T),
    R("ndarray.size 3-D", lambda xp, a: a.size, T),
    R("ndarray.dtype real", lambda xp, a: str(a.dtype), V),
    R("ndarray.dtype complex", lambda xp, a: str(a.dtype), C),
    R("ndarray.is_complex", lambda xp, a: a.is_complex, C, np=lambda xp, a: np.iscomplexobj(a)),
    R("ndarray.real complex", lambda xp, a: a.real, C),
    R("ndarray.imag complex", lambda xp, a: a.imag, C),
    R("ndarray.imag real", lambda xp, a: a.imag, V),
    R("ndarray.T matrix", lambda xp, a: a.T, M),
    R("ndarray.T 3-D", lambda xp, a: a.T, T),
    R("ndarray.flags contiguous", lambda xp, a: a.flags.C_CONTIGUOUS, M,
      np=lambda xp, a: a.flags.c_contiguous),
    R("ndarray.__array_interface__ shape", lambda xp, a: (a.__array_interface__["shape"], a.__array_interface__["typestr"]), M),
    R("ndarray.astype float64", lambda xp, a: a.astype("float64"), V),
    R("ndarray.astype complex128", lambda xp, a: a.astype("complex128"), V),
    R("ndarray.astype int64", lambda xp, a: a.astype("int64"), V),
    R("ndarray.astype int8 wraps", lambda xp, a: a.astype("int8"), [300.7, -1.5],
      doc="Types, iteration and truth"),
    R("ndarray.copy complex", lambda xp, a: a.copy(), C),
    R("ndarray.tolist 3-D", lambda xp, a: a.tolist(), T),
    R("ndarray.item one element", lambda xp, a: a.item(), [2.5]),
    R("ndarray.item two indices", lambda xp, a: a.item(1, 2), M),
    R("ndarray.item flat index", lambda xp, a: a.item(4), M, doc="`item(k)` indexes the first axis"),
    R("ndarray.fill", lambda xp, a: (a.fill(7.0), a)[1], M),
    R("ndarray.fill complex", lambda xp, a: (a.fill(3.0), a)[1], C),
    R("ndarray.reshape -1", lambda xp, a: a.reshape((3, -1)), M),
    R("ndarray.reshape 3-D", lambda xp, a: a.reshape((4, 6)), T),
    R("ndarray.reshape bad size", lambda xp, a: a.reshape((4, 2)), M),
    R("ndarray.flatten 3-D", lambda xp, a: a.flatten(), T),
    R("ndarray.ravel", lambda xp, a: a.ravel(), M),
    R("ndarray.squeeze", lambda xp, a: a.squeeze(), [[[1.0], [2.0]]]),
    R("ndarray.resize larger", lambda xp, a: (a.resize([7]), a)[1], [1.0, 2.0, 3.0],
      np=lambda xp, a: np.resize(a, [7])),
    R("ndarray.resize larger zero-fills in NumPy", lambda xp, a: (a.resize([5]), a)[1], [1.0, 2.0, 3.0],
      np=lambda xp, a: (a.resize([5], refcheck=False), a)[1], doc="`a.sort()` returns a sorted copy"),
    R("ndarray.repeat flat", lambda xp, a: a.repeat(2), M),
    R("ndarray.repeat axis 0", lambda xp, a: a.repeat(2, 0), M, doc="`repeat` along an axis repeats the whole run of slices"),
    R("ndarray.repeat axis 1", lambda xp, a: a.repeat(2, 1), M, doc="`repeat` along an axis repeats the whole run of slices"),
    R("ndarray.repeat axis -1", lambda xp, a: a.repeat(3, -1), M, doc="`repeat` along an axis repeats the whole run of slices"),
    R("ndarray.repeat 3-D axis 1", lambda xp, a: a.repeat(2, 1), T, doc="`repeat` along an axis repeats the whole run of slices"),
    R("ndarray.repeat 3-D axis 2", lambda xp, a: a.repeat(2, 2), T, doc="`repeat` along an axis repeats the whole run of slices"),
    R("ndarray.repeat zero", lambda xp, a: a.repeat(0), V),
    R("ndarray.diagonal square", lambda xp, a: a.diagonal(), S),
    R("ndarray.diagonal square offset 1", lambda xp, a: a.diagonal(1), S),
    R("ndarray.diagonal square offset -1", lambda xp, a: a.diagonal(-1), S),
    R("ndarray.diagonal non-square", lambda xp, a: a.diagonal(), W),
    R("ndarray.diagonal non-square offset 1", lambda xp, a: a.diagonal(1), W),
    R("ndarray.diagonal non-square offset -1", lambda xp, a: a.diagonal(-1), W),
    R("ndarray.diagonal wide offset 2", lambda xp, a: a.diagonal(2), M),
    R("ndarray.diagonal offset past the end", lambda xp, a: a.diagonal(5), S),
    R("ndarray.diagonal 3-D axes 1 2", lambda xp, a: a.diagonal(0, 1, 2), T, doc=SHAPES),
    R("ndarray.trace square", lambda xp, a: a.trace(), S),
    R("ndarray.trace square offset -1", lambda xp, a: a.trace(-1), S),
    R("ndarray.trace non-square offset 1", lambda xp, a: a.trace(1), W),
    R("ndarray.trace non-square offset -2", lambda xp, a: a.trace(-2), W),
    R("ndarray.take flat", lambda xp, a, i: a.take(i, None), M, I([0, 5, 2])),
    R("ndarray.take axis 1", lambda xp, a, i: a.take(i, 1), M, I([2, 0])),
    R("ndarray.take axis -1 3-D", lambda xp, a, i: a.take(i, -1), T, I([3, 1])),
    R("ndarray.take flat negative index", lambda xp, a, i: a.take(i, None), V, I([-1, -7])),
    R("ndarray.take negative index", lambda xp, a, i: a.take(i, 0), V, I([-1, -7])),
    R("ndarray.take out of range", lambda xp, a, i: a.take(i, 0), V, I([7])),
    R("ndarray.take 2-D indices", lambda xp, a, i: a.take(i, 0), V, I([[0, 1], [2, 3]]),
      doc="`take` reads its index array flat"),
    R("ndarray.take 2-D indices axis 1", lambda xp, a, i: a.take(i, 1), M, I([[0, 1], [2, 2]]),
      doc="`take` reads its index array flat"),
    R("ndarray.put", lambda xp, a, i, v: (a.put(i, v), a)[1], M, I([0, 4]), [9.0, 8.0]),
    R("ndarray.put negative", lambda xp, a, i, v: (a.put(i, v), a)[1], M, I([-1]), [9.0]),
    R("ndarray.put transposed", lambda xp, a, i, v: (t := a.T, t.put(i, v), t)[2], M, I([0, 4]), [9.0, 8.0]),
    R("ndarray.nonzero", lambda xp, a: a.nonzero(), M),
    R("ndarray.nonzero 3-D", lambda xp, a: a.nonzero(), T),
    R("ndarray.all", lambda xp, a: a.all(), V),
    R("ndarray.any", lambda xp, a: a.any(), [0.0, -0.0]),
    *[R(f"ndarray.{f} axis {ax}", (lambda f, ax: lambda xp, a: getattr(a, f)(ax))(f, ax), T, tol=tol)
      for f, tol in (("sum", 0), ("mean", 1e-12), ("prod", 0), ("std", 1e-12), ("var", 1e-12),
                     ("max", 0), ("min", 0))
      for ax in (None, 0, 1, 2, -1)],
    R("ndarray.sum keepdims", lambda xp, a: a.sum(1, keepdims=True), M),
    R("ndarray.std ddof 1", lambda xp, a: a.std(None, ddof=1), V, tol=1e-12),
    R("ndarray.var ddof at length", lambda xp, a: a.var(None, ddof=7), V, doc=DDOF),
    R("ndarray.var ddof beyond length", lambda xp, a: a.var(None, ddof=9), V, doc=DDOF),
    R("ndarray.max NaN", lambda xp, a: a.max(), N, np=lambda xp, a: np.nanmax(a)),
    R("ndarray.min NaN propagates in NumPy", lambda xp, a: a.min(), N,
      doc="NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"),
    R("ndarray.argmax", lambda xp, a: a.argmax(), V),
    R("ndarray.argmax ties", lambda xp, a: a.argmax(), [1.0, 3.0, 3.0],
      doc="`argmax` takes the last of equal maxima"),
    R("ndarray.argmin 2-D", lambda xp, a: a.argmin(), M),
    R("ndarray.argmin ties", lambda xp, a: a.argmin(), [1.0, 0.0, 0.0]),
    R("ndarray.cumsum flat", lambda xp, a: a.cumsum(), M),
    R("ndarray.cumsum axis 1", lambda xp, a: a.cumsum(1), M),
    R("ndarray.cumsum 3-D axis -1", lambda xp, a: a.cumsum(-1), T),
    R("ndarray.cumsum complex", lambda xp, a: a.cumsum(), C),
    R("ndarray.cumprod axis 0", lambda xp, a: a.cumprod(0), M),
    R("ndarray.sort returns a copy", lambda xp, a: (a.sort(), a)[1], V,
      doc="`a.sort()` returns a sorted copy"),
    R("ndarray.sort result", lambda xp, a: a.sort(), V, np=lambda xp, a: np.sort(a)),
    R("ndarray.sort axis 0", lambda xp, a: a.sort(0), M, np=lambda xp, a: np.sort(a, 0)),
    R("ndarray.argsort", lambda xp, a: a.argsort(), V, np=lambda xp, a: a.argsort(kind="stable")),
    R("ndarray.argsort axis 1 3-D", lambda xp, a: a.argsort(1), T, np=lambda xp, a: a.argsort(1, kind="stable")),
    R("ndarray.clip", lambda xp, a: a.clip(-1.0, 2.0), V),
    R("ndarray.clip NaN", lambda xp, a: a.clip(-1.0, 2.0), N),
    R("ndarray.conj", lambda xp, a: a.conj(), C),
    R("ndarray.conjugate real", lambda xp, a: a.conjugate(), V),
    R("ndarray.__getitem_slice__ step", lambda xp, a: a.__getitem_slice__(slice(1, None, 2)), V,
      np=lambda xp, a: a[1::2]),
    R("ndarray.__getitem_slice__ negative step", lambda xp, a: a.__getitem_slice__(slice(None, None, -1)), M,
      np=lambda xp, a: a[::-1]),
    R("ndarray.__setitem_slice__", lambda xp, a: (a.__setitem_slice__(slice(1, 3), 9.0), a)[1], V,
      np=lambda xp, a: (a.__setitem__(slice(1, 3), 9.0), a)[1]),
    R("ndarray.__getitem__ int", lambda xp, a: a[1], M),
    R("ndarray.__getitem__ negative int", lambda xp, a: a[-1], V),
    R("ndarray.__getitem__ out of range", lambda xp, a: a[7], V),
    R("ndarray.__getitem__ mask", lambda xp, a, m: a[m], V, [1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0],
      np=lambda xp, a, m: a[m.astype(bool)]),
    R("ndarray.__getitem__ index array", lambda xp, a, i: a[i], [30.0, 10.0, 20.0, 0.0], [3.0, 1.0, 2.0, 0.0],
      np=lambda xp, a, i: a[i.astype(int)], doc="An index array is read as a mask"),
    R("ndarray.__setitem__ 1-D", lambda xp, a: (a.__setitem__(2, 5.0), a)[1], V),
    R("ndarray.__setitem__ row number", lambda xp, a: (a.__setitem__(0, 5.0), a)[1], M,
      doc="`a[i] = number` on a matrix sets one element"),
    R("ndarray.__setitem__ row of one element", lambda xp, a: (a.__setitem__(0, [5.0]), a)[1], M,
      doc="`a[i] = number` on a matrix sets one element"),
    R("ndarray.__setitem__ row", lambda xp, a: (a.__setitem__(1, [7.0, 8.0, 9.0]), a)[1], M),
    R("ndarray.__setitem__ row too long", lambda xp, a: (a.__setitem__(0, [5.0, 6.0, 7.0, 8.0]), a)[1], M),
    R("ndarray.__setitem__ row too short", lambda xp, a: (a.__setitem__(0, [5.0, 6.0]), a)[1], M),
    R("ndarray.__setitem__ array too long", lambda xp, a, b: (a.__setitem__(0, b), a)[1], S2, [5.0, 6.0, 7.0]),
    R("ndarray.__setitem__ sequence into an element", lambda xp, a: (a.__setitem__(0, [5.0, 6.0]), a)[1], V),
    R("ndarray.__setitem__ bool key", lambda xp, a: (a.__setitem__(True, 0.0), a)[1], V,
      doc="A bool key is the index 0 or 1"),
    R("ndarray.__getitem__ bool key", lambda xp, a: a[True], V, doc="A bool key is the index 0 or 1"),
    R("ndarray.__getitem__ None", lambda xp, a: a[None], V, doc=IDIOM("a[None]")),
    R("ndarray.__getitem__ Ellipsis", lambda xp, a: a[...], M, doc=IDIOM("a[...]")),
    R("ndarray.__setitem__ Ellipsis", lambda xp, a: (a.__setitem__(Ellipsis, 0.0), a)[1], M,
      doc=IDIOM("a[...] = v")),
    R("ndarray.__getitem__ NumPy mask", lambda xp, a: a[np.array([True, False, True, False, False, True, True])], V,
      doc=IDIOM("a[np_mask]")),
    R("ndarray.__getitem__ two slices", lambda xp, a: a[1:, 1:], M, doc=IDIOM("a[:, j]")),
    R("ndarray.__setitem__ mask", lambda xp, a: (a.__setitem__(a > 0.5, 0.0), a)[1], V, doc=IDIOM("a[mask] = v")),
    R("ndarray.__len__", lambda xp, a: len(a), M),
    R("ndarray.__iter__ matrix", lambda xp, a: list(a), M),
    R("ndarray.__iter__ 1-D", lambda xp, a: list(a), V, doc="Types, iteration and truth"),
    R("ndarray.__iter__ max and min", lambda xp, a: (max(a), min(a)), V),
    R("ndarray.__iter__ sorted", lambda xp, a: [x.item() for x in sorted(a)], V),
    R("ndarray.__iter__ sum", lambda xp, a: sum(a), V),
    R("ndarray.__bool__ 0-d", lambda xp, a: [bool(x) for x in a], SPECIAL),
    R("ndarray.__bool__ 0-d complex", lambda xp, a: [bool(x) for x in a], [0j, 1j, -0.0 + 0j, 2.0 + 0j]),
    R("ndarray.__bool__ one element", lambda xp, a: bool(a), [0.0], doc="Types, iteration and truth"),
    R("ndarray.__bool__ two elements", lambda xp, a: bool(a), V, doc="Types, iteration and truth"),
    R("ndarray.__contains__", lambda xp, a: [v in a for v in (5.0, 99.0, 0.5, 4, True, nan)], M),
    R("ndarray.__contains__ exact", lambda xp, a: (0.0 in a, 0.3 in a + 0.1), [1e-13, 0.2]),
    R("ndarray.__contains__ complex", lambda xp, a: [v in a for v in (-1j, 2.0, 2 + 0j, -3.0, 1 + 2j)], C),
    R("ndarray.__contains__ row", lambda xp, a, b: (b in a, xp.flip(b, 0) in a, b + 10.0 in a), M, [4.0, 0.5, -6.0]),
    R("ndarray.__contains__ None", lambda xp, a: None in a, V, doc=IDIOM("None in a")),
    R("ndarray.__copy__", lambda xp, a: copy.copy(a), C),
    R("ndarray.__deepcopy__", lambda xp, a: copy.deepcopy(a), M),
    R("ndarray.__reduce_ex__", lambda xp, a: pickle.loads(pickle.dumps(a, protocol=5)), C),
    R("ndarray.__reduce__", lambda xp, a: pickle.loads(pickle.dumps(a.T, protocol=2)), M),
    R("ndarray.__repr__", lambda xp, a: repr(a), [1e-9, 1.0], doc="Printed arrays show 8 decimals"),
    R("ndarray.__str__", lambda xp, a: str(a), [1e-9, 1.0], doc="Printed arrays show 8 decimals"),
    # operators: broadcasting, numbers on either side, complex
    R("ndarray.__add__ broadcast row", lambda xp, a, b: a + b, M, [10.0, 20.0, 30.0]),
    R("ndarray.__add__ broadcast column", lambda xp, a, b: a + b, M, [[10.0], [20.0]]),
    R("ndarray.__add__ 3-D with matrix", lambda xp, a, b: a + b, T, W),
    R("ndarray.__add__ shapes that do not broadcast", lambda xp, a, b: a + b, M, [1.0, 2.0]),
    R("ndarray.__add__ complex", lambda xp, a, b: a + b, C, [1.0, 2.0, 3.0, 4.0]),
    R("ndarray.__add__ empty", lambda xp, a, b: a + b, [[]], [1.0]),
    R("ndarray.__add__ empty complex broadcast", lambda xp, b: xp.zeros((0, 3)) + b, [1j, 2.0, 3.0]),
    R("ndarray.__add__ empty broadcast", lambda xp, b: xp.zeros((0, 3)) + b, [1.0, 2.0, 3.0]),
    R("ndarray.__add__ empty complex", lambda xp, a, b: a + b, [[]], [1j]),
    R("ndarray.__mul__ empty complex by a number", lambda xp, a: a.__getitem_slice__(slice(0, 0)) * 2.0, C,
      np=lambda xp, a: a[:0] * 2.0),
    R("ndarray.__radd__", lambda xp, a: 2.5 + a, V),
    R("ndarray.__sub__", lambda xp, a: a - 1.5, M),
    R("ndarray.__rsub__", lambda xp, a: 1.5 - a, C),
    R("ndarray.__mul__ complex", lambda xp, a, b: a * b, C, C),
    R("ndarray.__rmul__", lambda xp, a: 3 * a, V),
    R("ndarray.__truediv__ zeros", lambda xp, a, b: a / b, [1.0, -1.0, 0.0, 0.0], [0.0, 0.0, 0.0, -0.0]),
    R("ndarray.__truediv__ complex", lambda xp, a, b: a / b, C, [1 + 1j, 2 - 1j, 0.5j, -3.0 + 0j],
      tol=1e-15),
    R("ndarray.__truediv__ complex by real", lambda xp, a, b: a / b, C, [2.0, -4.0, 0.5, 3.0]),
    R("ndarray.__rtruediv__", lambda xp, a: 1.0 / a, P),
    R("ndarray.__pow__ square", lambda xp, a: a ** 2, V, tol=1e-15),
    R("ndarray.__pow__ half", lambda xp, a: a ** 0.5, P),
    R("ndarray.__pow__ with a modulus", lambda xp, a: pow(a, 2, 5), V),
    R("ndarray.__pow__ complex", lambda xp, a: a ** 2, C,
      doc="Many functions read only the real parts of a complex array"),
    R("ndarray.__rpow__", lambda xp, a: 2.0 ** a, V, doc=IDIOM("2 ** a")),
    R("ndarray.__neg__", lambda xp, a: -a, SPECIAL),
    R("ndarray.__abs__ complex", lambda xp, a: abs(a), C, tol=1e-15),
    R("ndarray.__abs__ complex large and special", lambda xp, a: abs(a),
      [1e-300 + 1e300j, 3e200 + 4e200j, 1e-200 + 0j, complex(inf, nan), complex(nan, -inf)]),
    R("ndarray.__pow__ half special", lambda xp, a: a ** 0.5, [-inf, -0.0, 4.0], doc="`x ** 2` calls `pow` for each element"),
    R("ndarray.__round__ halves", lambda xp, a: round(a), [0.5, 1.5, 2.5, -0.5],
),
    R("ndarray.__eq__", lambda xp, a, b: a == b, [1.0, 2.0, nan], [1.0, 3.0, nan]),
    R("ndarray.__eq__ within 1e-12", lambda xp, a, b: a == b, [1e-13], [0.0],
      doc="`==` and `!=` allow a difference of 1e-12"),
    R("ndarray.__eq__ complex number", lambda xp, a: a == 1j, C, doc=IDIOM("a == z")),
    R("ndarray.__eq__ None", lambda xp, a: a == None, V, doc=IDIOM("a == None")),  # noqa: E711
    R("ndarray.__add__ NumPy array", lambda xp, a: a + np.array([1.0, 2.0, 3.0]), M, doc=IDIOM("a + x")),
    R("ndarray.mean called by np.mean", lambda xp, a: np.mean(a), V, doc=IDIOM("np.mean(a)")),
    R("ndarray.sum called by np.sum", lambda xp, a: np.sum(a), V, doc=IDIOM("np.sum(a)")),
    R("ndarray.std called by np.std", lambda xp, a: np.std(a), V, doc=IDIOM("np.std(a)")),
    R("ndarray.__ne__", lambda xp, a, b: a != b, [1.0, 2.0], [1.0, 3.0]),
    R("ndarray.__ne__ NaN", lambda xp, a, b: a != b, [nan, 1.0, inf], [nan, nan, inf]),
    R("ndarray.__lt__ broadcast", lambda xp, a, b: a < b, M, [[0.0], [1.0]]),
    R("ndarray.__le__ number", lambda xp, a: a <= 0.0, SPECIAL),
    R("ndarray.__gt__ NaN", lambda xp, a: a > 0.0, N),
    R("ndarray.__ge__", lambda xp, a, b: a >= b, V, V),
    R("ArrayFlags.C_CONTIGUOUS", lambda xp, a: a.flags.C_CONTIGUOUS, M, np=lambda xp, a: a.flags.c_contiguous),
    R("ArrayFlags.F_CONTIGUOUS", lambda xp, a: a.flags.F_CONTIGUOUS, M, np=lambda xp, a: a.flags.f_contiguous,
      doc="`flags` are the same for every array"),
    R("ArrayFlags.OWNDATA", lambda xp, a: a.flags.OWNDATA, M, np=lambda xp, a: a.flags.owndata),
    R("ArrayFlags.WRITEABLE", lambda xp, a: a.flags.WRITEABLE, M, np=lambda xp, a: a.flags.writeable),
    R("ArrayFlags.ALIGNED", lambda xp, a: a.flags.ALIGNED, M, np=lambda xp, a: a.flags.aligned),
    R("ArrayFlags.WRITEBACKIFCOPY", lambda xp, a: a.flags.WRITEBACKIFCOPY, M,
      np=lambda xp, a: a.flags.writebackifcopy),
]

UNARY = {  # brontel name: (NumPy name, data, tolerance)
    "sin": ("sin", V, 1e-15), "cos": ("cos", V, 1e-15), "tan": ("tan", V, 1e-15),
    "asin": ("arcsin", U, 1e-15), "acos": ("arccos", U, 1e-15), "atan": ("arctan", V, 1e-15),
    "sinh": ("sinh", V, 1e-15), "cosh": ("cosh", V, 1e-15), "tanh": ("tanh", V, 1e-15),
    "asinh": ("arcsinh", V, 1e-15), "acosh": ("arccosh", [1.0, 1.5, 10.0, 0.5], 0), "atanh": ("arctanh", U, 1e-15),
    "exp": ("exp", V, 1e-15), "expm1": ("expm1", V, 1e-15), "log": ("log", P, 1e-15), "log10": ("log10", P, 1e-15),
    "log2": ("log2", P, 1e-15), "log1p": ("log1p", U, 1e-15), "sqrt": ("sqrt", P, 0), "cbrt": ("cbrt", V, 1e-15),
    "abs": ("abs", SPECIAL, 0), "sign": ("sign", V, 0), "deg2rad": ("deg2rad", V, 0),
    "rad2deg": ("rad2deg", V, 0), "floor": ("floor", SPECIAL, 0), "ceil": ("ceil", SPECIAL, 0),
    "trunc": ("trunc", SPECIAL, 0), "fix": ("trunc", SPECIAL, 0), "rint": ("rint", [0.5, 1.5, 2.5, -0.5, -1.7], 0),
    "reciprocal": ("reciprocal", SPECIAL, 0), "square": ("square", SPECIAL, 0),
    "signbit": ("signbit", SPECIAL, 0), "spacing": ("spacing", [1.0, 1e300, 0.0, 3.5], 0),
    "sinc": ("sinc", V, 1e-15), "i0": ("i0", V, 1e-14), "isnan": ("isnan", SPECIAL, 0),
    "isinf": ("isinf", SPECIAL, 0), "isfinite": ("isfinite", SPECIAL, 0),
}
COMPLEX_MAPS = ("sin", "cos", "tan", "sinh", "cosh", "tanh", "exp", "log", "log10", "sqrt")
BINARY = {  # brontel name: (NumPy name, x1, x2); arctan2 and hypot within 1e-15 (libm's last bit)
    "add": ("add", M, [10.0, 20.0, 30.0]), "subtract": ("subtract", M, [[1.0], [2.0]]),
    "multiply": ("multiply", T, W), "divide": ("divide", V, [2.0, 0.0, 0.0, -4.0, 3.0, -0.0, 8.0]),
    "power": ("power", P, [2.0, 0.5, -1.0, 3.0, 0.0]), "mod_": ("fmod", V, [2.0, 1.0, 3.0, -1.5, 2.5, 3.0, 0.0]),
    "maximum": ("fmax", N, [0.0, 0.0, 0.0, 5.0]), "minimum": ("fmin", N, [0.0, 0.0, 0.0, 5.0]),
    "fmax": ("fmax", N, [0.0, nan, 0.0, 5.0]), "fmin": ("fmin", N, [0.0, nan, 0.0, 5.0]),
    "copysign": ("copysign", V, [-1.0, 1.0, -0.0, 1.0, -1.0, 1.0, -1.0]),
    "ldexp": ("ldexp", V, I([1, 2, 3, -1, 0, 5, -2])),
    "arctan2": ("arctan2", V, [1.0, -1.0, -0.0, 0.0, -2.0, 0.0, 1.0]),
    "hypot": ("hypot", V, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]),
    "nextafter": ("nextafter", V, [inf, -inf, 1.0, 0.0, 7.0, 0.0, -1.0]),
    "gcd": ("gcd", [12.0, 18.0, 0.0, -8.0], [8.0, 27.0, 5.0, 12.0]),
    "lcm": ("lcm", [4.0, 6.0, 0.0, -3.0], [6.0, 8.0, 5.0, 7.0]),
    "bitwise_and": ("bitwise_and", BITS, [3.0, 3.0, 6.0, 10.0, 15.0, 512.0]),
    "bitwise_or": ("bitwise_or", BITS, [3.0, 3.0, 6.0, 10.0, 15.0, 512.0]),
    "bitwise_xor": ("bitwise_xor", BITS, [3.0, 3.0, 6.0, 10.0, 15.0, 512.0]),
    "left_shift": ("left_shift", BITS, [1.0, 2.0, 3.0, 0.0, 4.0, 1.0]),
    "right_shift": ("right_shift", BITS, [1.0, 2.0, 3.0, 0.0, 4.0, 1.0]),
    "equal": ("equal", [1.0, 2.0, nan], [1.0, 3.0, nan]),
    "not_equal": ("not_equal", [1.0, 2.0, 0.0], [1.0, 3.0, -0.0]),
    "less": ("less", M, [[0.0], [1.0]]), "less_equal": ("less_equal", V, [0.0]),
    "greater": ("greater", N, [0.0]), "greater_equal": ("greater_equal", V, V),
    "logical_and": ("logical_and", [0.0, 1.0, 2.0, nan], [1.0, 1.0, 0.0, 1.0]),
    "logical_or": ("logical_or", [0.0, 1.0, 0.0, nan], [0.0, 0.0, -0.0, 0.0]),
    "logical_xor": ("logical_xor", [0.0, 1.0, 2.0, 0.0], [1.0, 1.0, 0.0, 0.0]),
}
INTEGER_ARGS = {"gcd", "lcm", "bitwise_and", "bitwise_or", "bitwise_xor", "left_shift", "right_shift"}


def np_integer(f):
    return lambda xp, a, b: getattr(np, f)(a.astype(np.int64), b.astype(np.int64))


ROWS += [
    # -- creation ----------------------------------------------------------------------------
    R("array nested tuple", lambda xp: xp.array(((1.0, 2.0), (3.0, 4.0)))),
    R("array bools and ints", lambda xp: xp.array([True, 2, 3.5]), np=lambda xp: np.array([True, 2, 3.5])),
    R("array complex", lambda xp: xp.array([1, 2j])),
    R("array ragged", lambda xp: xp.array([[1.0], [2.0, 3.0]])),
    R("array scalar", lambda xp: xp.array(2.5)),
    R("array from NumPy", lambda xp: xp.array(np.arange(6.0).reshape(2, 3))),
    R("array from empty NumPy", lambda xp: xp.array(np.zeros((0, 3)))),
    R("array from empty NumPy complex", lambda xp: xp.array(np.zeros((2, 0), complex))),
    R("zeros tuple", lambda xp: xp.zeros((2, 3))),
    R("zeros int", lambda xp: xp.zeros(4)),
    R("zeros negative", lambda xp: xp.zeros([-1]), doc=ERRORS),
    R("ones 3-D", lambda xp: xp.ones([2, 0, 3])),
    R("empty shape", lambda xp: xp.empty([2, 2]).shape),
    R("full", lambda xp: xp.full([2, 3], 1.5)),
    R("zeros_like", lambda xp, a: xp.zeros_like(a), M),
    R("ones_like", lambda xp, a: xp.ones_like(a), T),
    R("empty_like shape", lambda xp, a: xp.empty_like(a).shape, T),
    R("full_like", lambda xp, a: xp.full_like(a, -2.0), M),
    R("full complex", lambda xp: xp.full([3], 1j), doc=IDIOM("np.full(shape, 1j)")),
    R("arange whole", lambda xp: xp.arange(0, 5)),
    R("arange negative step", lambda xp: xp.arange(5.0, 0.0, -1.5)),
    R("arange float step", lambda xp: xp.arange(0.0, 1.0, 0.1)),
    R("arange float step 0.3", lambda xp: xp.arange(1.0, 2.2, 0.3), doc="`arange` keeps only the values below `stop`"),
    R("arange empty", lambda xp: xp.arange(3.0, 1.0, 1.0)),
    R("arange zero step", lambda xp: xp.arange(0.0, 1.0, 0.0), doc=ERRORS),
    R("linspace default", lambda xp: xp.linspace(0.0, 1.0), doc="`linspace` computes its last value"),
    R("linspace exact steps", lambda xp: xp.linspace(0.0, 2.0, 5)),
    R("linspace no endpoint", lambda xp: xp.linspace(-1.0, 2.0, 7, False)),
    R("linspace one", lambda xp: xp.linspace(3.0, 5.0, 1)),
    R("logspace", lambda xp: xp.logspace(0.0, 3.0, 4, 10.0), np=lambda xp: np.logspace(0.0, 3.0, 4, base=10.0), tol=1e-15),
    R("logspace base 2", lambda xp: xp.logspace(0.0, 4.0, 9, 2.0), np=lambda xp: np.logspace(0.0, 4.0, 9, base=2.0), tol=1e-15),
    R("geomspace", lambda xp: xp.geomspace(1.0, 1000.0, 4), tol=1e-15),
    R("geomspace negative", lambda xp: xp.geomspace(-1.0, -1000.0, 4), tol=1e-15),
    R("geomspace through zero", lambda xp: xp.geomspace(0.0, 10.0, 3)),
    R("eye", lambda xp: xp.eye(3)),
    R("eye non-square offset", lambda xp: xp.eye(3, 4, 1)),
    R("eye negative offset", lambda xp: xp.eye(4, 3, -2)),
    R("diag from vector offset", lambda xp, v: xp.diag(v, -1), [1.0, 2.0, 3.0]),
    R("diag of matrix offset", lambda xp, m: xp.diag(m, 1), W),
    R("diag of matrix offset -2", lambda xp, m: xp.diag(m, -2), W),
    R("meshgrid xy", lambda xp, a, b: xp.meshgrid(a, b), [1.0, 2.0, 3.0], [4.0, 5.0]),
    R("meshgrid ij", lambda xp, a, b: xp.meshgrid(a, b, indexing="ij"), [1.0, 2.0, 3.0], [4.0, 5.0]),
    # -- arithmetic, unary maps and two-operand families --------------------------------------
    *[R(f"{f}", (lambda f, g: lambda xp, a, b: getattr(bt, f)(a, b))(f, g), x, y,
        np=(np_integer(g) if f in INTEGER_ARGS else (lambda g: lambda xp, a, b: getattr(np, g)(a, b))(g)),
        tol=1e-15 if f in ("arctan2", "hypot", "power") else 0.0)
      for f, (g, x, y) in BINARY.items()],
    *[R(f"{f}", (lambda f: lambda xp, a: getattr(bt, f)(a))(f), x, tol=tol,
        np=(lambda g: lambda xp, a: getattr(np, g)(a))(g))
      for f, (g, x, tol) in UNARY.items()],
    *[R(f"{f} complex", (lambda f: lambda xp, a: getattr(bt, f)(a))(f), C,
        np=(lambda f: lambda xp, a: getattr(np, f)(a))(f), tol=1e-15)
      for f in COMPLEX_MAPS],
    R("add 0-d", lambda xp, a, b: xp.add(a, b), V, 2.0),
    R("add shapes that do not broadcast", lambda xp, a, b: xp.add(a, b), M, W),
    R("divide complex", lambda xp, a, b: xp.divide(a, b), C, [1 + 1j, 2 - 1j, 0.5j, 1e300 + 1e300j]),
    R("divide complex by zero", lambda xp, a, b: xp.divide(a, b), C, [0j, complex(-0.0, 0.0), 0j, 0j]),
    R("sqrt complex negative zero imag", lambda xp, a: xp.sqrt(a), [-4 + 0j, -4 - 0j, -1e-300 + 1j]),
    R("sqrt complex imag -0.0", lambda xp, a: xp.sqrt(a), [complex(-4.0, -0.0), complex(4.0, -0.0)],
      doc="The complex square root of a number with imaginary part -0.0"),
    R("sqrt complex special", lambda xp, a: xp.sqrt(a), [complex(-inf, 1.0), complex(nan, inf), complex(0.5, -1e-3),
                                                         complex(1e308, 1e308), complex(5e-324, -5e-324)]),
    R("log complex large and small", lambda xp, a: xp.log(a), [1e200 + 0j, complex(-1e-200, 1e-200), 5e-324 + 0j],
      tol=1e-15),
    R("log complex beyond the largest double", lambda xp, a: xp.log(a), [1e308 + 1.5e308j, complex(-1.7e308, -1.7e308)]),
    R("log complex infinite and NaN parts", lambda xp, a: xp.log(a),
      [complex(inf, nan), complex(-inf, nan), complex(nan, inf), complex(nan, -inf), complex(nan, 1.0)]),
    R("log10 complex infinite and NaN parts", lambda xp, a: xp.log10(a),
      [complex(inf, nan), complex(nan, -inf), 1e308 + 1.5e308j], tol=1e-15),
    R("sqrt negative", lambda xp, a: xp.sqrt(a), [-1.0, -0.0]),
    R("log negative and zero", lambda xp, a: xp.log(a), [-1.0, 0.0, -0.0, inf]),
    R("power negative base", lambda xp, a, b: xp.power(a, b), [-8.0, -2.0, 0.0], [1 / 3, 2.0, -1.0]),
    R("exp special", lambda xp, a: xp.exp(a), SPECIAL),
    R("exp complex overflow", lambda xp, a: xp.exp(a), [1000 + 0j, -1000 + 2j, complex(-inf, -0.0)]),
    R("exp complex infinite parts", lambda xp, a: xp.exp(a), [complex(inf, inf)],
      doc="Complex functions of infinite or NaN parts"),
    R("sinh complex overflow", lambda xp, a: xp.sinh(a), [-1000 + 0j, 800 - 0.5j]),
    R("cosh complex overflow", lambda xp, a: xp.cosh(a), [-1000 + 0j, 800 + 0.5j]),
    R("sin complex overflow", lambda xp, a: xp.sin(a), [800j, complex(-0.0, -800), 1 + 800j]),
    R("tanh complex beyond cosh", lambda xp, a: xp.tanh(a), [1000 + 0j, -1000 + 2j, 711 - 3j]),
    R("tan complex beyond cosh", lambda xp, a: xp.tan(a), [1000j, 2 - 711j, -1 + 900j]),
    R("sin special", lambda xp, a: xp.sin(a), SPECIAL),
    R("sign special", lambda xp, a: xp.sign(a), [0.0, -0.0, inf, -inf, nan],
      doc="NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"),
    R("round two decimals", lambda xp, a: xp.round(a, 2), [1.234, -5.678, 2.0049], np=lambda xp, a: np.round(a, 2)),
    R("round negative decimals", lambda xp, a: xp.round(a, -1), [123.0, -47.0, 1234.5]),
    R("round halves", lambda xp, a: xp.round(a, 0), [0.5, 1.5, 2.5, -0.5],
      doc="Rounding and remainders follow C"),
    R("mod_ is fmod, not mod", lambda xp, a, b: xp.mod_(a, b), [-7.0], [3.0], np=lambda xp, a, b: np.mod(a, b),
      doc="Rounding and remainders follow C"),
    R("clip", lambda xp, a: xp.clip(a, -1.0, 2.0), M),
    R("clip NaN", lambda xp, a: xp.clip(a, -1.0, 2.0), N),
    R("clip NaN bound", lambda xp, a: xp.clip(a, nan, 2.0), V, doc="`clip` with a NaN bound leaves that side open"),
    R("clip min above max", lambda xp, a: xp.clip(a, 2.0, -1.0), V),
    R("clip open lower side", lambda xp, a: xp.clip(a, None, 0.1), N),
    R("clip open upper side", lambda xp, a: xp.clip(a, 0.0, None), V),
    R("clip 0-d bounds", lambda xp, a: xp.clip(a, xp.array(-1.0), xp.array(2.0)), M),
    R("nan_to_num", lambda xp, a: xp.nan_to_num(a), SPECIAL),
    R("nan_to_num given", lambda xp, a: xp.nan_to_num(a, nan=-1.0, posinf=9.0, neginf=-9.0), SPECIAL),
    R("spacing negative", lambda xp, a: xp.spacing(a), [-1.0, -0.0, -1e300], doc="`spacing` of a negative number is positive"),
    R("spacing special", lambda xp, a: xp.spacing(a), [inf, nan, 5e-324]),
    R("i0 large", lambda xp, a: xp.i0(a), [0.0, 30.0, -50.0, 700.0], tol=1e-14),
    R("i0 beyond exp's range", lambda xp, a: xp.i0(a), [712.0], doc="`i0` stays finite up to 713.98"),
    R("i0 infinite", lambda xp, a: xp.i0(a), [inf, -inf], doc="`i0` stays finite up to 713.98"),
    R("lcm of -2^63", lambda xp, a, b: xp.lcm(a, b), [-(2.0**63), -4.0], [1.0, 6.0], np=np_integer("lcm"),
      doc="`lcm` of -2^63 is 2^63"),
    R("heaviside", lambda xp, a: xp.heaviside(a, 0.5), [-1.0, 0.0, -0.0, 2.0, nan],
      np=lambda xp, a: np.heaviside(a, 0.5), doc=EDGES),
    R("frexp", lambda xp, a: xp.frexp(a), SPECIAL),
    R("interp", lambda xp, x, a, b: xp.interp(x, a, b), [-1.0, 0.5, 1.5, 3.0, nan], [0.0, 1.0, 2.0], [10.0, 20.0, 0.0]),
    R("interp left right", lambda xp, x, a, b: xp.interp(x, a, b, -1.0, -2.0), [-1.0, 0.5, 3.0], [0.0, 1.0, 2.0],
      [10.0, 20.0, 0.0]),
    R("unwrap small steps", lambda xp, a: xp.unwrap(a), [0.0, 3.0, 6.5, 2.0, -3.5], tol=1e-15),
    R("unwrap two periods", lambda xp, a: xp.unwrap(a), [0.0, 14.0],
      doc="`unwrap` corrects a jump by at most one period"),
    R("unwrap 2-D last axis", lambda xp, a: xp.unwrap(a), [[0.0, 4.0, 8.0], [1.0, -3.0, 1.0]], tol=1e-15),
    R("unwrap period", lambda xp, a: xp.unwrap(a, period=4.0), [0.0, 3.0, 6.5, 2.0], tol=1e-15),
    R("unwrap small discont", lambda xp, a: xp.unwrap(a, discont=1.0), [0.0, 2.0, 4.0, 6.0, 4.0, 2.0], tol=1e-15),
    *[R(f"convolve {mode}", (lambda mode: lambda xp, a, b: xp.convolve(a, b, mode))(mode), V, [1.0, -2.0, 0.5])
      for mode in ("full", "same", "valid")],
    R("convolve same longer v", lambda xp, a, b: xp.convolve(a, b, "same"), [1.0, 2.0, 3.0], [1.0, 0.5, -1.0, 2.0, 4.0],
      doc="`convolve` and `correlate` in mode \"same\" keep the length of `a`"),
    R("correlate same longer v", lambda xp, a, b: xp.correlate(a, b, "same"), [1.0, 2.0], [1.0, 2.0, 3.0],
      doc="`convolve` and `correlate` in mode \"same\" keep the length of `a`"),
    R("correlate full longer v", lambda xp, a, b: xp.correlate(a, b, "full"), [1.0, 2.0], [1.0, 2.0, 3.0]),
    R("convolve valid longer v", lambda xp, a, b: xp.convolve(a, b, "valid"), [1.0, 2.0, 3.0], [1.0, 0.5, -1.0, 2.0]),
    *[R(f"correlate {mode}", (lambda mode: lambda xp, a, b: xp.correlate(a, b, mode))(mode), V, [1.0, -2.0, 0.5])
      for mode in ("full", "same", "valid")],
    R("correlate default", lambda xp, a, b: xp.correlate(a, b), [1.0, 2.0, 3.0, 4.0], [0.5, 1.0]),
    R("cross", lambda xp, a, b: xp.cross(a, b), [1.0, 2.0, 3.0], [-1.0, 0.5, 4.0]),
    # NumPy's cross of 2-element vectors (deprecated there) is the z component of the 3-D product.
    R("cross 2-element", lambda xp, a, b: xp.cross(a, b), [1.0, 2.0], [3.0, 4.0],
      np=lambda xp, a, b: np.float64(a[0] * b[1] - a[1] * b[0]), doc=IDIOM("np.cross(u, w)")),
    R("base_repr", lambda xp: [xp.base_repr(n, b, p) for n, b, p in ((10, 2, 0), (255, 16, 2), (-35, 36, 1), (0, 5, 0))]),
    R("binary_repr", lambda xp: [xp.binary_repr(n, w) for n, w in ((10, None), (-5, 8), (5, 8), (0, None))]),
    R("binary_repr negative without width", lambda xp: xp.binary_repr(-3, None)),
    R("binary_repr too narrow", lambda xp: xp.binary_repr(7, 2)),
    R("binary_repr too narrow for the sign", lambda xp: xp.binary_repr(-5, 3)),
    # -- comparison, logic and truth tests ---------------------------------------------------
    R("isclose", lambda xp, a, b: xp.isclose(a, b), [1.0, 1e-9, nan, 1.0], [1.0 + 1e-6, 0.0, nan, 1.1]),
    R("isclose inf", lambda xp, a, b: xp.isclose(a, b), [inf, -inf, 1.0], [inf, inf, inf]),
    R("isclose tolerances", lambda xp, a, b: xp.isclose(a, b, 0.1, 0.0), [1.0, 2.0], [1.05, 2.5]),
    R("isclose infinite tolerance", lambda xp, a, b: xp.isclose(a, b, 1e-5, inf), [inf, 1.0, -inf, nan], [1.0, inf, 5.0, 1.0]),
    R("isclose tolerance overflows", lambda xp, a, b: xp.isclose(a, b, 10.0, 0.0), [inf, -inf, inf], [1e308, -1e308, 1e307]),
    R("isclose negative tolerance", lambda xp, a, b: xp.isclose(a, b, -1.0, -1.0), [1.0, 2.0], [1.0, 2.5]),
    R("all", lambda xp, a: xp.all(a), [1.0, nan, -1.0]),
    R("all empty", lambda xp, a: xp.all(a), []),
    R("any", lambda xp, a: xp.any(a), [0.0, 0.0, -0.0]),
    R("allclose", lambda xp, a, b: xp.allclose(a, b, 1e-5, 1e-8), M, M),
    R("allclose NaN", lambda xp, a, b: xp.allclose(a, b, 1e-5, 1e-8), N, N),
    R("allclose inf", lambda xp, a, b: xp.allclose(a, b, 1e-5, 1e-8), [inf, 1.0], [inf, 1.0]),
    R("allclose inf opposite", lambda xp, a, b: xp.allclose(a, b, 1e-5, 1e-8), [inf], [-inf]),
    R("allclose infinite tolerance", lambda xp, a, b: xp.allclose(a, b, 1e-5, inf), [inf, 2.0], [1.0, 3.0]),
    R("allclose broadcast", lambda xp, a, b: xp.allclose(a, b, 1e-5, 1e-8), [1.0], [1.0, 1.0, 1.0],
      doc="`allclose` pairs elements by position"),
    R("array_equal", lambda xp, a, b: xp.array_equal(a, b), M, M),
    R("array_equal shapes", lambda xp, a, b: xp.array_equal(a, b), [1.0, 2.0], [[1.0, 2.0]]),
    R("array_equal NaN", lambda xp, a, b: xp.array_equal(a, b), N, N),
    R("iscomplex_cpx", lambda xp: xp.iscomplex_cpx([1, 2j, 3 + 0j, 1 + 1e-3j]),
      np=lambda xp: np.iscomplex([1, 2j, 3 + 0j, 1 + 1e-3j])),
    R("invert", lambda xp, a: xp.invert(a), [0.0, 1.0, 2.0, -0.0], np=lambda xp, a: np.logical_not(a)),
    R("bitwise_not", lambda xp, a: xp.bitwise_not(a), [0.0, 1.0, 5.0, -3.0],
      np=lambda xp, a: np.bitwise_not(a.astype(np.int64))),
    R("bitwise_count", lambda xp, a: xp.bitwise_count(a), [0.0, 1.0, 255.0, -7.0],
      np=lambda xp, a: np.bitwise_count(a.astype(np.int64))),
    R("packbits", lambda xp, a: xp.packbits(a), [1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0],
      np=lambda xp, a: np.packbits(a.astype(np.uint8))),
    R("packbits little", lambda xp, a: xp.packbits(a, "little"), [1.0, 0.0, 1.0, 1.0, 0.0],
      np=lambda xp, a: np.packbits(a.astype(np.uint8), bitorder="little")),
    R("packbits 2-D", lambda xp, a: xp.packbits(a), [[1.0, 0.0, 1.0], [0.0, 1.0, 1.0]],
      np=lambda xp, a: np.packbits(a.astype(np.uint8), axis=None)),
    R("unpackbits", lambda xp, a: xp.unpackbits(a), [5.0, 255.0], np=lambda xp, a: np.unpackbits(a.astype(np.uint8))),
    R("unpackbits count little", lambda xp, a: xp.unpackbits(a, 5, "little"), [5.0, 255.0],
      np=lambda xp, a: np.unpackbits(a.astype(np.uint8), count=5, bitorder="little")),
]

AXES_3D = (None, 0, 1, 2, -1, -3)
REDUCTIONS = {  # brontel name: (NumPy function, tolerance)
    "sum": (np.sum, 0), "mean": (np.mean, 1e-12), "prod": (np.prod, 0), "var": (np.var, 1e-12),
    "std": (np.std, 1e-12), "max": (np.max, 0), "min": (np.min, 0), "nansum": (np.nansum, 0),
    "nanprod": (np.nanprod, 0), "nanmax": (np.nanmax, 0), "nanmin": (np.nanmin, 0),
    "nanmean": (np.nanmean, 1e-12), "nanvar": (np.nanvar, 1e-12), "nanstd": (np.nanstd, 1e-12),
}


def reduction(f, ax, keep=False):
    return lambda xp, a: getattr(bt, f)(a, ax, keepdims=keep)


def np_reduction(g, ax, keep=False):
    return lambda xp, a: g(a, ax, keepdims=keep)


ROWS += [
    # -- reductions and statistics -------------------------------------------------------------
    *[R(f"{f} axis {ax}", reduction(f, ax), T, np=np_reduction(g, ax), tol=tol)
      for f, (g, tol) in REDUCTIONS.items() for ax in AXES_3D],
    *[R(f"{f} NaN axis 1", reduction(f, 1), [[1.0, nan, 3.0], [nan, nan, 2.0]], np=np_reduction(g, 1), tol=tol)
      for f, (g, tol) in REDUCTIONS.items() if f.startswith("nan")],
    *[R(f"{f} keepdims", reduction(f, -1, True), M, np=np_reduction(g, -1, True), tol=tol)
      for f, (g, tol) in REDUCTIONS.items()],
    R("sum axis out of range", lambda xp, a: xp.sum(a, 3), T),
    R("sum empty", lambda xp, a: xp.sum(a), []),
    R("sum complex", lambda xp, a: xp.sum(a), C, doc="Many functions read only the real parts of a complex array"),
    R("prod empty axis", lambda xp, a: xp.prod(a, 1), np.zeros((2, 0)).tolist()),
    R("mean empty", lambda xp, a: xp.mean(a), [],
      doc="NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"),
    R("mean empty axis", lambda xp: xp.mean(xp.zeros((0, 3)), 0)),
    R("var empty axis", lambda xp: xp.var(xp.zeros((0, 3)), 0)),
    R("max NaN", lambda xp, a: xp.max(a), N, doc="NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"),
    R("maximum NaN", lambda xp, a, b: xp.maximum(a, b), N, [0.0],
      doc="NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"),
    R("max empty", lambda xp, a: xp.max(a), [],
      doc="NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"),
    *[R(f"{f} ddof {d}", (lambda f, d: lambda xp, a: getattr(xp, f)(a, None, ddof=d))(f, d), V, tol=1e-12,
        doc=DDOF if d >= 7 and not f.startswith("nan") else None)
      for f in ("var", "std", "nanvar", "nanstd") for d in (1, 6, 7, 8)],
    R("var ddof beyond length axis", lambda xp, a: xp.var(a, 1, ddof=4), M, doc=DDOF),
    R("var complex", lambda xp, a: xp.var(a), C, doc="Many functions read only the real parts of a complex array"),
    R("nancumsum", lambda xp, a: xp.nancumsum(a), N),
    R("nancumsum axis 1", lambda xp, a: xp.nancumsum(a, 1), [[1.0, nan, 3.0], [nan, nan, 2.0]]),
    R("nancumprod axis 0", lambda xp, a: xp.nancumprod(a, 0), [[1.0, nan, 3.0], [nan, nan, 2.0]]),
    R("ptp", lambda xp, a: xp.ptp(a), V),
    *[R(f"ptp axis {ax}", (lambda ax: lambda xp, a: xp.ptp(a, ax))(ax), T) for ax in (0, 2, -1)],
    R("argmax", lambda xp, a: xp.argmax(a), V),
    R("argmax NaN", lambda xp, a: xp.argmax(a), N, np=lambda xp, a: np.nanargmax(a)),
    R("argmax ties", lambda xp, a: xp.argmax(a), [1.0, 3.0, 3.0], np=lambda xp, a: np.nanargmax(a),
      doc="`argmax` takes the last of equal maxima"),
    R("argmax empty", lambda xp, a: xp.argmax(a), []),
    R("argmin NaN", lambda xp, a: xp.argmin(a), N, np=lambda xp, a: np.nanargmin(a)),
    R("argmin ties", lambda xp, a: xp.argmin(a), [2.0, 0.0, 0.0]),
    *[R(f"{f}_axis axis {ax}", (lambda f, ax: lambda xp, a: getattr(bt, f + "_axis")(a, ax))(f, ax), T,
        np=(lambda f, ax: lambda xp, a: getattr(np, f)(a, ax))(f, ax), doc=IDIOM("np.argmax(a, axis=-1)") if ax < 0 else None)
      for f in ("argmax", "argmin") for ax in (0, 1, 2, -1)],
    R("argmax_axis ties", lambda xp, a: xp.argmax_axis(a, 1), [[1.0, 3.0, 3.0]],
      np=lambda xp, a: np.argmax(a, 1)),
    R("argmin_axis None", lambda xp, a: xp.argmin_axis(a), M, np=lambda xp, a: np.argmin(a)),
    R("argmax_axis 1-D", lambda xp, a: xp.argmax_axis(a, 0), V, np=lambda xp, a: np.argmax(a, 0), doc=SHAPES),
    R("argmax_axis empty axis", lambda xp: xp.argmax_axis(xp.zeros((0, 3)), 0), np=lambda xp: np.argmax(np.zeros((0, 3)), 0)),
    R("argmin_axis empty axis", lambda xp: xp.argmin_axis(xp.zeros((3, 0)), 1), np=lambda xp: np.argmin(np.zeros((3, 0)), 1)),
    R("nanargmax_axis axis 1", lambda xp, a: xp.nanargmax_axis(a, 1), [[1.0, nan, 3.0], [nan, 5.0, 2.0]],
      np=lambda xp, a: np.nanargmax(a, 1)),
    R("nanargmin_axis axis 0", lambda xp, a: xp.nanargmin_axis(a, 0), [[1.0, nan, 3.0], [nan, 5.0, 2.0]],
      np=lambda xp, a: np.nanargmin(a, 0)),
    R("nanargmax_axis empty axis", lambda xp: xp.nanargmax_axis(xp.zeros((2, 0)), 1),
      np=lambda xp: np.nanargmax(np.zeros((2, 0)), 1)),
    R("nanargmax_axis all NaN", lambda xp, a: xp.nanargmax_axis(a, 1), [[nan, nan]], np=lambda xp, a: np.nanargmax(a, 1),
      doc=EDGES),
    R("median odd", lambda xp, a: xp.median(a), V),
    R("median even", lambda xp, a: xp.median(a), [4.0, 1.0, 3.0, 2.0]),
    *[R(f"median 3-D axis {ax}", (lambda ax: lambda xp, a: xp.median(a, ax))(ax), T,
        doc=None if ax is None else IDIOM("np.median(a, axis=k)"))
      for ax in AXES_3D],
    R("median NaN", lambda xp, a: xp.median(a), N),
    R("median NaN sorted first", lambda xp, a: xp.median(a), [nan, 1.0, 2.0]),
    R("median NaN axis 1", lambda xp, a: xp.median(a, 1), [[nan, 1.0, 2.0], [4.0, 5.0, 2.0]]),
    R("median NaN axis 0", lambda xp, a: xp.median(a, 0), [[nan, 1.0, 2.0], [4.0, 5.0, 2.0]]),
    R("median empty", lambda xp, a: xp.median(a), [], doc=IDIOM("np.median(a)")),
    *[R(f"percentile {q}", (lambda q: lambda xp, a: xp.percentile(a, q))(q), V, tol=1e-15) for q in (0.0, 25.0, 50.0, 90.0, 100.0)],
    R("percentile out of range", lambda xp, a: xp.percentile(a, 101.0), V),
    R("percentile NaN", lambda xp, a: xp.percentile(a, 50.0), [nan, 1.0, 2.0]),
    R("percentile NaN q 0", lambda xp, a: xp.percentile(a, 0.0), [1.0, 2.0, nan]),
    R("percentile NaN q 75", lambda xp, a: xp.percentile(a, 75.0), [3.0, 1.0, nan, 2.0, 5.0]),
    R("percentile beside an infinity", lambda xp, a: xp.percentile(a, 50.0), [1.0, 3.0, inf],
      doc="`percentile` beside an infinity"),
    *[R(f"percentile 3-D axis {ax}", (lambda ax: lambda xp, a: xp.percentile(a, 30.0, ax))(ax), T, tol=1e-15,
        doc=None if ax is None else IDIOM("np.percentile(a, q, axis=k)"))
      for ax in AXES_3D],
    R("percentile keepdims", lambda xp, a: xp.percentile(a, 50.0, 1, keepdims=True), M),
    R("percentile keepdims without axis", lambda xp, a: xp.percentile(a, 30.0, None, True), M,
      np=lambda xp, a: np.percentile(a, 30.0, keepdims=True)),
    R("average", lambda xp, a: xp.average(a), M),
    R("average weights", lambda xp, a, w: xp.average(a, None, w), V, [1.0, 2.0, 3.0, 0.0, 1.0, 1.0, 2.0], tol=1e-15),
    R("average weights axis 1", lambda xp, a, w: xp.average(a, 1, w), M, [1.0, 2.0, 3.0], tol=1e-15),
    R("average axis 0", lambda xp, a: xp.average(a, 0), T, tol=1e-15),
    R("average returned", lambda xp, a, w: xp.average(a, None, w, True), V, [1.0, 2.0, 3.0, 0.0, 1.0, 1.0, 2.0],
      tol=1e-15, doc="`average` with `returned` gives one array"),
    R("average zero weights", lambda xp, a, w: xp.average(a, None, w), [1.0, 2.0], [0.0, 0.0], doc=ERRORS),
    R("cov", lambda xp, a: xp.cov(a), W, tol=1e-12),
    R("cov columns", lambda xp, a: xp.cov(a, rowvar=False), W, tol=1e-12),
    R("cov one row", lambda xp, a: xp.cov(a), V, tol=1e-12, doc=SHAPES),
    R("cov no observations", lambda xp, a: xp.cov(a), [[], []],
      doc="`cov` without observations and `corrcoef_rs` of a constant row"),
    R("cov 3-D", lambda xp, a: xp.cov(a), T),
    R("corrcoef_rs", lambda xp, a: xp.corrcoef_rs(a), [[1.0, 2.0, 4.0], [2.0, 1.0, 0.5], [0.0, 3.0, 1.0]],
      np=lambda xp, a: np.corrcoef(a), tol=1e-12),
    R("corrcoef_rs constant row", lambda xp, a: xp.corrcoef_rs(a), [[1.0, 2.0, 3.0], [5.0, 5.0, 5.0]],
      np=lambda xp, a: np.corrcoef(a), doc="`cov` without observations and `corrcoef_rs` of a constant row"),
    R("corrcoef_rs one row", lambda xp, a: xp.corrcoef_rs(a), [[1.0, 2.0, 4.0]], np=lambda xp, a: np.corrcoef(a),
      doc=SHAPES),
    R("corrcoef_rs 3-D", lambda xp, a: xp.corrcoef_rs(a), T, np=lambda xp, a: np.corrcoef(a)),
    R("histogram", lambda xp, a: xp.histogram(a, 4), V, tol=1e-15),
    R("histogram range", lambda xp, a: xp.histogram(a, 3, (0.0, 6.0)), V, tol=1e-15),
    R("histogram near the edges", lambda xp, a: xp.histogram(a, 4, (-1.0, 1.0)), [-1e-17, 0.2, 0.5, -0.5, 1.0, -1.0, 1e-17]),
    R("histogram last edge", lambda xp, a: xp.histogram(a, 3, (0.1, 0.7)), [0.1, 0.3, 0.5, 0.7, 0.30000000000000004]),
    R("histogram constant", lambda xp, a: xp.histogram(a, 4), CONST, doc="`histogram` of constant data gives one bin"),
    R("histogram NaN", lambda xp, a: xp.histogram(a, 2), [nan, 1.0, 2.0],
      np=lambda xp, a: np.histogram(a[~np.isnan(a)], 2), doc="`histogram` takes a bin count and counts NaN in the first bin"),
    R("histogram edges", lambda xp, a, e: xp.histogram(a, e), V, [0.0, 1.0, 5.0],
      doc=IDIOM("np.histogram(a, bins=edges)")),
    R("histogram2d_rs", lambda xp, a, b: xp.histogram2d_rs(a, b, 3), [0.0, 1.0, 2.0, 3.0, 1.5], [1.0, 0.0, 2.0, 2.0, 0.5],
      np=lambda xp, a, b: (lambda h, ex, ey: (h, (ex, ey)))(*np.histogram2d(a, b, 3)), tol=1e-15),
    R("bincount", lambda xp, a: xp.bincount(a), INTS, np=lambda xp, a: np.bincount(a.astype(int))),
    R("bincount minlength", lambda xp, a: xp.bincount(a, 9), INTS, np=lambda xp, a: np.bincount(a.astype(int), minlength=9)),
    R("bincount negative", lambda xp, a: xp.bincount(a), [1.0, -1.0], np=lambda xp, a: np.bincount(a.astype(int)),
      doc=EDGES),
    R("bincount NaN", lambda xp, a: xp.bincount(a), [0.0, nan, 1.0]),
    R("bincount_weighted", lambda xp, a, w: xp.bincount_weighted(a, w), INTS, [0.5, 1.0, 2.0, -1.0, 3.0, 0.25],
      np=lambda xp, a, w: np.bincount(a.astype(int), w)),
    R("digitize", lambda xp, a, b: xp.digitize(a, b), [-1.0, 0.0, 0.5, 1.0, 2.5, 9.0], [0.0, 1.0, 2.0]),
    R("digitize decreasing bins", lambda xp, a, b: xp.digitize(a, b), [-1.0, 0.0, 0.5, 1.0, 2.5, 9.0], [2.0, 1.0, 0.0],
      doc="`digitize` sorts its edges"),
    R("digitize NaN", lambda xp, a, b: xp.digitize(a, b), [nan], [0.0, 1.0], doc=EDGES),
    R("digitize NaN edge", lambda xp, a, b: xp.digitize(a, b), [0.5, 1.5], [0.0, nan, 2.0],
      doc="`digitize` sorts its edges"),
    R("histogram infinite data", lambda xp, a: xp.histogram(a, 2), [1.0, 2.0, inf],
      doc="`histogram` takes a bin count and counts NaN in the first bin"),
    R("count_nonzero", lambda xp, a: xp.count_nonzero(a), [[0.0, nan, -0.0], [1.0, 0.0, 2.0]]),
    R("gradient", lambda xp, a: xp.gradient(a), [1.0, 2.0, 4.0, 7.0, 11.0]),
    R("gradient 2-D", lambda xp, a: xp.gradient(a), M, doc="The Fourier transforms flatten their argument"),
    R("gradient one element", lambda xp, a: xp.gradient(a), [5.0]),
    R("diff", lambda xp, a: xp.diff(a), V),
    R("diff n 2 axis 0", lambda xp, a: xp.diff(a, 2, 0), T, doc=IDIOM("np.diff(a, n)")),
    R("diff n 2 axis 1", lambda xp, a: xp.diff(a, 2, 1), T),
    R("diff axis 1", lambda xp, a: xp.diff(a, 1, 1), T),
    R("diff n beyond length", lambda xp, a: xp.diff(a, 9), V, doc=IDIOM("np.diff(a, n)")),
    R("ediff1d", lambda xp, a: xp.ediff1d(a), M),
    R("ediff1d ends", lambda xp, a: xp.ediff1d(a, [9.0, 8.0], [-1.0]), V,
      np=lambda xp, a: np.ediff1d(a, [9.0, 8.0], [-1.0])),
    R("trapz", lambda xp, a: xp.trapz(a), V, np=lambda xp, a: np.trapezoid(a)),
    R("trapz dx", lambda xp, a: xp.trapz(a, 0.5), V, np=lambda xp, a: np.trapezoid(a, dx=0.5)),
    R("trapz sample points", lambda xp, y, x: xp.trapz(y, x), V, U + [1.0, 2.0], np=lambda xp, y, x: np.trapezoid(y, x),
      doc=IDIOM("np.trapezoid(y, x)")),
    R("trapz 2-D", lambda xp, a: xp.trapz(a), M, np=lambda xp, a: np.trapezoid(a),
      doc="The Fourier transforms flatten their argument"),
    R("trim_zeros", lambda xp, a: xp.trim_zeros(a), [0.0, 0.0, 1.0, 0.0, 2.0, 0.0]),
    R("trim_zeros front", lambda xp, a: xp.trim_zeros(a, "f"), [0.0, 0.0, 1.0, 0.0, 2.0, 0.0]),
    R("trim_zeros back", lambda xp, a: xp.trim_zeros(a, "b"), [0.0, -0.0, 0.0]),
    R("trim_zeros upper case", lambda xp, a: xp.trim_zeros(a, "F"), [0.0, 0.0, 1.0, 0.0, 2.0, 0.0]),
    R("trim_zeros unknown flag", lambda xp, a: xp.trim_zeros(a, "x"), [0.0, 1.0, 0.0]),
]


def transposed(f):
    """The call `f` made on the transpose of its first array (whose layout is not row-major)."""
    return lambda xp, a, *rest: f(xp, a.T, *rest)


ROWS += [
    # -- shape manipulation --------------------------------------------------------------------
    R("reshape", lambda xp, a: xp.reshape(a, (3, 8)), T),
    R("reshape -1", lambda xp, a: xp.reshape(a, [-1, 2]), T),
    R("reshape two -1", lambda xp, a: xp.reshape(a, [-1, -1]), T),
    R("reshape transposed", transposed(lambda xp, a: xp.reshape(a, [6])), M, doc=IDIOM("a.T.reshape(-1)")),
    R("reshape transposed 3-D", transposed(lambda xp, a: xp.reshape(a, [4, 6])), T,
      doc=IDIOM("a.T.reshape(-1)")),
    R("flatten transposed", transposed(lambda xp, a: xp.flatten(a)), M, np=transposed(lambda xp, a: a.flatten())),
    R("flatten_full F", lambda xp, a: xp.flatten_full(a, "F"), T, np=lambda xp, a: a.flatten("F")),
    R("flatten_full C", lambda xp, a: xp.flatten_full(a, "C"), M, np=lambda xp, a: a.flatten("C")),
    R("squeeze", lambda xp, a: xp.squeeze(a), [[[1.0, 2.0]], [[3.0, 4.0]]]),
    R("squeeze transposed", transposed(lambda xp, a: xp.squeeze(a)), np.ones((1, 3, 1, 2)).tolist(),
      doc=IDIOM("np.squeeze(a.T)")),
    R("squeeze empty", lambda xp: xp.squeeze(xp.zeros((0, 1))), doc=IDIOM("np.squeeze(e)")),
    R("reshape empty to a length 0", lambda xp: xp.reshape(xp.zeros((0,)), (0, 1)), doc=IDIOM("e.reshape((0, 1))")),
    *[R(f"expand_dims axis {ax}", (lambda ax: lambda xp, a: xp.expand_dims(a, ax))(ax), M) for ax in (0, 1, 2, -1, -3)],
    R("expand_dims out of range", lambda xp, a: xp.expand_dims(a, 3), M),
    R("expand_dims transposed", transposed(lambda xp, a: xp.expand_dims(a, 1)), M,
      doc=IDIOM("np.expand_dims(a.T, 0)")),
    *[R(f"{f} {name}", (lambda f: lambda xp, a: getattr(xp, f)(a))(f), data)
      for f in ("atleast_1d", "atleast_2d", "atleast_3d") for name, data in (("0-d", 2.0), ("1-D", V), ("2-D", M))],
    R("transpose", lambda xp, a: xp.transpose(a), T),
    R("transpose_axes", lambda xp, a: xp.transpose_axes(a, [1, 0, 2]), T, np=lambda xp, a: np.transpose(a, [1, 0, 2])),
    R("transpose_axes negative", lambda xp, a: xp.transpose_axes(a, [-1, 0, 1]), T, np=lambda xp, a: np.transpose(a, [-1, 0, 1])),
    R("transpose_axes repeated", lambda xp, a: xp.transpose_axes(a, [0, 0, 1]), T, np=lambda xp, a: np.transpose(a, [0, 0, 1])),
    R("swapaxes", lambda xp, a: xp.swapaxes(a, 0, 2), T),
    R("swapaxes negative", lambda xp, a: xp.swapaxes(a, -1, 1), T, doc=NEGATIVE_AXES),
    R("moveaxis", lambda xp, a: xp.moveaxis(a, [0], [-1]), T),
    R("moveaxis two", lambda xp, a: xp.moveaxis(a, [0, 1], [2, 0]), T),
    R("broadcast_to", lambda xp, a: xp.broadcast_to(a, [2, 3, 3]), [1.0, 2.0, 3.0]),
    R("broadcast_to column", lambda xp, a: xp.broadcast_to(a, [2, 4]), [[1.0], [2.0]]),
    R("broadcast_to bad", lambda xp, a: xp.broadcast_to(a, [2, 4]), [1.0, 2.0]),
    *[R(f"concatenate axis {ax}", (lambda ax: lambda xp, a: xp.concatenate([a, a], ax))(ax), T,
        doc=NEGATIVE_AXES if ax < 0 else None) for ax in (0, 1, 2, -1)],
    R("concatenate mismatched", lambda xp, a, b: xp.concatenate([a, b], 0), M, W),
    R("concatenate complex", lambda xp, a, b: xp.concatenate([a, b], 0), C, V),
    *[R(f"stack axis {ax}", (lambda ax: lambda xp, a: xp.stack([a, a * 2.0], ax))(ax), M,
        doc=NEGATIVE_AXES if ax < 0 else None) for ax in (0, 1, 2, -1, -3)],
    R("stack transposed", transposed(lambda xp, a: xp.stack([a, a], 0)), M, doc=IDIOM("np.stack([a.T, b])")),
    R("stack transposed axis 2", transposed(lambda xp, a: xp.stack([a, a], 2)), M, doc=IDIOM("np.stack([a.T, b])")),
    R("hstack 1-D", lambda xp, a: xp.hstack([a, a]), V),
    R("hstack 2-D", lambda xp, a: xp.hstack([a, a]), M),
    R("vstack 1-D", lambda xp, a: xp.vstack([a, a]), V),
    R("vstack 3-D", lambda xp, a: xp.vstack([a, a]), T),
    R("column_stack", lambda xp, a, b: xp.column_stack([a, b]), [1.0, 2.0], [3.0, 4.0]),
    R("column_stack with matrix", lambda xp, a, b: xp.column_stack([a, b]), [1.0, 2.0], [[3.0, 4.0], [5.0, 6.0]]),
    R("split_rs sections", lambda xp, a: xp.split_rs(a, 2), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],
      np=lambda xp, a: np.split(a, 2)),
    R("split_rs uneven sections", lambda xp, a: xp.split_rs(a, 3), V, np=lambda xp, a: np.array_split(a, 3),
      doc=SPLIT),
    R("split_rs uneven sections 8 in 3", lambda xp, a: xp.split_rs(a, 3), np.arange(8.0).tolist(),
      np=lambda xp, a: np.array_split(a, 3), doc=SPLIT),
    R("split_rs indices", lambda xp, a: xp.split_rs(a, [2, 5]), V, np=lambda xp, a: np.split(a, [2, 5])),
    R("split_rs indices past the end", lambda xp, a: xp.split_rs(a, [2, 9]), V, np=lambda xp, a: np.split(a, [2, 9]),
      doc=SPLIT),
    R("split_rs uneven sections 10 in 4", lambda xp, a: xp.split_rs(a, 4), np.arange(10.0).tolist(),
      np=lambda xp, a: np.array_split(a, 4), doc=SPLIT),
    R("split_rs cut at 0", lambda xp, a: xp.split_rs(a, [0]), V, np=lambda xp, a: np.split(a, [0]), doc=SPLIT),
    R("split_rs more sections than elements", lambda xp, a: xp.split_rs(a, 4), [1.0, 2.0],
      np=lambda xp, a: np.array_split(a, 4), doc=SPLIT),
    R("split_rs axis 1", lambda xp, a: xp.split_rs(a, 3, 1), M, np=lambda xp, a: np.split(a, 3, 1)),
    R("tile 1-D", lambda xp, a: xp.tile(a, [3]), [1.0, 2.0]),
    R("tile 2-D both", lambda xp, a: xp.tile(a, [2, 3]), M),
    R("tile leading axes", lambda xp, a: xp.tile(a, [2]), [[1.0, 2.0]], doc="`rot90`, `tile` and `roll` count differently"),
    R("resize_rs larger", lambda xp, a: xp.resize_rs(a, [3, 4]), M, np=lambda xp, a: np.resize(a, [3, 4])),
    R("resize_rs smaller", lambda xp, a: xp.resize_rs(a, [4]), M, np=lambda xp, a: np.resize(a, [4])),
    R("resize_rs empty", lambda xp: xp.resize_rs(xp.zeros((0,)), [3]), np=lambda xp: np.resize(np.zeros(0), [3]),
      doc=IDIOM("np.resize(e, shape)")),
    *[R(f"flip axis {ax}", (lambda ax: lambda xp, a: xp.flip(a, ax))(ax), T) for ax in (None, 0, 1, 2, -1)],
    *[R(f"roll axis {ax}", (lambda ax: lambda xp, a: xp.roll(a, 2, ax))(ax), T) for ax in (0, 1, 2, -1)],
    R("roll negative shift", lambda xp, a: xp.roll(a, -3, 0), V),
    R("roll no axis", lambda xp, a: xp.roll(a, 1, None), M, doc="`rot90`, `tile` and `roll` count differently"),
    R("rot90", lambda xp, a: xp.rot90(a, -1), M, np=lambda xp, a: np.rot90(a, 1)),
    R("rot90 k 2", lambda xp, a: xp.rot90(a, 2), M),
    R("rot90 3-D axes 1 2", lambda xp, a: xp.rot90(a, 1, 1, 2), T, np=lambda xp, a: np.rot90(a, -1, (1, 2))),
    R("rot90 default", lambda xp, a: xp.rot90(a), M, doc="`rot90`, `tile` and `roll` count differently"),
    R("diagonal_ext", lambda xp, a: xp.diagonal_ext(a), S, np=lambda xp, a: np.diagonal(a)),
    R("diagonal_ext offset non-square", lambda xp, a: xp.diagonal_ext(a, 1), W, np=lambda xp, a: np.diagonal(a, 1)),
    R("diagonal_ext offset wide", lambda xp, a: xp.diagonal_ext(a, -1), M, np=lambda xp, a: np.diagonal(a, -1)),
    R("diagonal_ext offset -1", lambda xp, a: xp.diagonal_ext(a, -1), S, np=lambda xp, a: np.diagonal(a, -1)),
    R("diagonal_ext 3-D axes 0 2", lambda xp, a: xp.diagonal_ext(a, 0, 0, 2), T, np=lambda xp, a: np.diagonal(a, 0, 0, 2)),
    R("diagonal_ext transposed", lambda xp, a: xp.diagonal_ext(a.T, 1), W, np=lambda xp, a: np.diagonal(a.T, 1)),
    R("tril_indices", lambda xp: xp.tril_indices(3)),
    R("tril_indices offset non-square", lambda xp: xp.tril_indices(3, 1, 4)),
    R("triu_indices negative offset", lambda xp: xp.triu_indices(4, -1)),
    R("triu_indices non-square", lambda xp: xp.triu_indices(3, 0, 5)),
    # -- indexing ------------------------------------------------------------------------------
    R("ravel_multi_index", lambda xp, i, j: xp.ravel_multi_index([i, j], [3, 4]), [0.0, 2.0, 1.0], [3.0, 0.0, 2.0],
      np=lambda xp, i, j: np.ravel_multi_index([i.astype(int), j.astype(int)], [3, 4])),
    R("ravel_multi_index F", lambda xp, i, j: xp.ravel_multi_index([i, j], [3, 4], order="F"), [0.0, 2.0], [3.0, 0.0],
      np=lambda xp, i, j: np.ravel_multi_index([i.astype(int), j.astype(int)], [3, 4], order="F")),
    R("ravel_multi_index wrap", lambda xp, i, j: xp.ravel_multi_index([i, j], [3, 4], "wrap"), [4.0, -1.0], [5.0, 0.0],
      np=lambda xp, i, j: np.ravel_multi_index([i.astype(int), j.astype(int)], [3, 4], "wrap")),
    R("ravel_multi_index clip", lambda xp, i, j: xp.ravel_multi_index([i, j], [3, 4], "clip"), [4.0, -1.0], [5.0, 0.0],
      np=lambda xp, i, j: np.ravel_multi_index([i.astype(int), j.astype(int)], [3, 4], "clip")),
    R("ravel_multi_index out of range", lambda xp, i, j: xp.ravel_multi_index([i, j], [3, 4]), [4.0], [0.0],
      np=lambda xp, i, j: np.ravel_multi_index([i.astype(int), j.astype(int)], [3, 4])),
    R("unravel_index", lambda xp, i: xp.unravel_index(i, [3, 4]), [0.0, 5.0, 11.0],
      np=lambda xp, i: np.unravel_index(i.astype(int), [3, 4])),
    R("unravel_index F", lambda xp, i: xp.unravel_index(i, [3, 4], "F"), [0.0, 5.0, 11.0],
      np=lambda xp, i: np.unravel_index(i.astype(int), [3, 4], "F")),
    R("unravel_index out of range", lambda xp, i: xp.unravel_index(i, [3, 4]), [12.0],
      np=lambda xp, i: np.unravel_index(i.astype(int), [3, 4])),
    R("insert_rs one position", lambda xp, a: xp.insert_rs(a, [2], [9.0]), V, np=lambda xp, a: np.insert(a, [2], [9.0])),
    R("insert_rs several positions", lambda xp, a: xp.insert_rs(a, [1, 3], [8.0, 9.0]), V,
      np=lambda xp, a: np.insert(a, [1, 3], [8.0, 9.0]), doc="`insert_rs` inserts all the values at every index"),
    R("insert_rs several positions unsorted", lambda xp, a: xp.insert_rs(a, [4, 0, 4], [7.0, 8.0, 9.0]), V,
      np=lambda xp, a: np.insert(a, [4, 0, 4], [7.0, 8.0, 9.0]), doc="`insert_rs` inserts all the values at every index"),
    R("insert_rs at the end", lambda xp, a: xp.insert_rs(a, [7], [9.0]), V, np=lambda xp, a: np.insert(a, [7], [9.0])),
    R("insert_rs negative", lambda xp, a: xp.insert_rs(a, [-1], [9.0]), V, np=lambda xp, a: np.insert(a, [-1], [9.0])),
    R("insert_rs axis 0", lambda xp, a: xp.insert_rs(a, [1], [9.0], 0), M, np=lambda xp, a: np.insert(a, [1], [9.0], 0)),
    R("insert_rs axis 1 several", lambda xp, a: xp.insert_rs(a, [0, 2], [8.0, 9.0], 1), M,
      np=lambda xp, a: np.insert(a, [0, 2], [8.0, 9.0], 1), doc="`insert_rs` inserts all the values at every index"),
    R("delete_rs", lambda xp, a: xp.delete_rs(a, [0, 3]), V, np=lambda xp, a: np.delete(a, [0, 3])),
    R("delete_rs negative", lambda xp, a: xp.delete_rs(a, [-1]), V, np=lambda xp, a: np.delete(a, [-1])),
    R("delete_rs axis 1", lambda xp, a: xp.delete_rs(a, [1], 1), M, np=lambda xp, a: np.delete(a, [1], 1)),
    R("delete_rs flattened", lambda xp, a: xp.delete_rs(a, [1, 4]), M, np=lambda xp, a: np.delete(a, [1, 4])),
    R("delete_rs out of range", lambda xp, a: xp.delete_rs(a, [9]), V, np=lambda xp, a: np.delete(a, [9])),
    R("copyto broadcast", lambda xp, a, b: (xp.copyto(a, b), a)[1], M, [7.0, 8.0, 9.0]),
    R("copyto bad shape", lambda xp, a, b: (xp.copyto(a, b), a)[1], M, [7.0, 8.0]),
    R("copyto transposed src", lambda xp, a, b: (xp.copyto(a, b.T), a)[1], M, [[7.0, 8.0], [9.0, 1.0], [2.0, 3.0]]),
    R("place", lambda xp, a, m, v: (xp.place(a, m, v), a)[1], V, [1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0], [8.0, 9.0]),
    R("putmask same size", lambda xp, a, m, v: (xp.putmask(a, m, v), a)[1], [1.0, 2.0, 3.0], [1.0, 0.0, 1.0],
      [7.0, 8.0, 9.0]),
    R("putmask one value", lambda xp, a, m, v: (xp.putmask(a, m, v), a)[1], [1.0, 2.0, 3.0], [1.0, 0.0, 1.0], [7.0]),
    R("fill_diagonal", lambda xp, a, v: (xp.fill_diagonal(a, v), a)[1], S, [9.0]),
    R("fill_diagonal tall wrap", lambda xp, a, v: (xp.fill_diagonal(a, v, True), a)[1], np.zeros((7, 3)).tolist(), [1.0, 2.0]),
    R("fill_diagonal wide", lambda xp, a, v: (xp.fill_diagonal(a, v), a)[1], M, [9.0, 8.0]),
    R("put_along_axis", lambda xp, a, i, v: (xp.put_along_axis(a, i, v, 1), a)[1], M, [[0.0], [2.0]], [[9.0], [8.0]],
      np=lambda xp, a, i, v: (np.put_along_axis(a, i.astype(int), v, 1), a)[1]),
    R("take_along_axis", lambda xp, a, i: xp.take_along_axis(a, i, 1), M, [[2.0, 0.0], [1.0, 1.0]],
      np=lambda xp, a, i: np.take_along_axis(a, i.astype(int), 1)),
    R("take_along_axis 3-D axis 0", lambda xp, a, i: xp.take_along_axis(a, i, 0), T, [[[1.0, 0.0, 1.0, 0.0]] * 3],
      np=lambda xp, a, i: np.take_along_axis(a, i.astype(int), 0)),
    R("take_along_axis negative", lambda xp, a, i: xp.take_along_axis(a, i, 1), M, [[-1.0], [-3.0]],
      np=lambda xp, a, i: np.take_along_axis(a, i.astype(int), 1)),
    R("take_along_axis out of range", lambda xp, a, i: xp.take_along_axis(a, i, 1), M, [[3.0], [0.0]],
      np=lambda xp, a, i: np.take_along_axis(a, i.astype(int), 1), doc=ERRORS),
    R("take_along_axis transposed", lambda xp, a, i: xp.take_along_axis(a.T, i, 0), M, [[1.0, 0.0]],
      np=lambda xp, a, i: np.take_along_axis(a.T, i.astype(int), 0), doc=IDIOM("np.take_along_axis(a.T, i, 0)")),
    R("take_along_axis axis None", lambda xp, a, i: xp.take_along_axis(a, i, None), M, I([5, 0, -1])),
    R("choose", lambda xp, a, c0, c1: xp.choose(a, [c0, c1]), [0.0, 1.0, 1.0], [1.0, 2.0, 3.0], [10.0, 20.0, 30.0],
      np=lambda xp, a, c0, c1: np.choose(a.astype(int), [c0, c1])),
    R("choose broadcast", lambda xp, a, c0, c1: xp.choose(a, [c0, c1]), [[0.0, 1.0], [1.0, 0.0]], [1.0, 2.0], [[10.0], [20.0]],
      np=lambda xp, a, c0, c1: np.choose(a.astype(int), [c0, c1])),
    R("choose out of range", lambda xp, a, c0, c1: xp.choose(a, [c0, c1]), [0.0, 2.0], [1.0, 2.0], [3.0, 4.0],
      np=lambda xp, a, c0, c1: np.choose(a.astype(int), [c0, c1])),
    R("compress", lambda xp, c, a: xp.compress(c, a), [1.0, 0.0, 1.0], M),
    R("compress axis 0", lambda xp, c, a: xp.compress(c, a, 0), [0.0, 1.0], M),
    R("compress axis 1 short", lambda xp, c, a: xp.compress(c, a, 1), [0.0, 1.0], M),
    R("getitem_scalar", lambda xp, a: xp.getitem_scalar(a, (1, -1)), M, np=lambda xp, a: a[1, -1]),
    R("getitem_scalar 3-D", lambda xp, a: xp.getitem_scalar(a, (1, 2, 3)), T, np=lambda xp, a: a[1, 2, 3]),
    R("getitem_scalar out of range", lambda xp, a: xp.getitem_scalar(a, (2, 0)), M, np=lambda xp, a: a[2, 0]),
    R("getitem_multi column", lambda xp, a: xp.getitem_multi(a, (slice(None), 1), a.shape), M, np=lambda xp, a: a[:, 1]),
    R("getitem_multi slices", lambda xp, a: xp.getitem_multi(a, (slice(None, None, -1), slice(1, 3), 0), a.shape), T,
      np=lambda xp, a: a[::-1, 1:3, 0]),
    R("getitem_multi index array", lambda xp, a, i: xp.getitem_multi(a, (slice(None), i), a.shape), M, [2.0, 0.0, 2.0],
      np=lambda xp, a, i: a[:, i.astype(int)]),
    R("getitem_multi negative index array", lambda xp, a, i: xp.getitem_multi(a, (i,), a.shape), V, [-1.0, 2.0],
      np=lambda xp, a, i: a[i.astype(int)]),
    R("getitem_multi two index arrays", lambda xp, a, i, j: xp.getitem_multi(a, (i, j), a.shape), W, [0.0, 2.0], [3.0, 1.0],
      np=lambda xp, a, i, j: a[i.astype(int), j.astype(int)]),
    R("getitem_multi mask", lambda xp, a, m: xp.getitem_multi(a, (m,), a.shape), [5.0, 6.0, 7.0], [1.0, 0.0, 1.0],
      np=lambda xp, a, m: a[m.astype(int)], doc="`getitem_multi` and masks"),
    R("setitem_multi row", lambda xp, a: (xp.setitem_multi(a, (1, slice(None)), a.shape, 5.0), a)[1], M,
      np=lambda xp, a: (a.__setitem__((1, slice(None)), 5.0), a)[1]),
    R("setitem_multi array value", lambda xp, a, v: (xp.setitem_multi(a, (slice(None), 0), a.shape, v), a)[1], M, [8.0, 9.0],
      np=lambda xp, a, v: (a.__setitem__((slice(None), 0), v), a)[1]),
    R("tuple_getitem", lambda xp, a: xp.tuple_getitem(a, [(0, 2, 1), (2, 0, -1), (0, 4, 2)]), T,
      np=lambda xp, a: a[0:2:1, 2:0:-1, 0:4:2], doc="`tuple_getitem` steps forward only"),
    R("tuple_getitem forward", lambda xp, a: xp.tuple_getitem(a, [(0, 2, 1), (1, 3, 1), (0, 4, 2)]), T,
      np=lambda xp, a: a[0:2:1, 1:3:1, 0:4:2]),
    R("masked_select rows", lambda xp, a, m: xp.masked_select(a, m, 3), M, [0.0, 1.0],
      np=lambda xp, a, m: a[m.astype(bool)].ravel()),
    R("extract", lambda xp, c, a: xp.extract(c, a), [[1.0, 0.0, 1.0], [0.0, 0.0, 2.0]], M),
    R("where three", lambda xp, c, a, b: xp.where(c, a, b), [1.0, 0.0, nan], [1.0, 2.0, 3.0], [-1.0, -2.0, -3.0]),
    R("where one", lambda xp, c: xp.where(c), M),
    R("where broadcast", lambda xp, c, a, b: xp.where(c, a, b), [0.0, 1.0], [[1.0, 2.0], [3.0, 4.0]], [[0.0, 0.0], [0.0, 0.0]],
      doc="`where` does not broadcast"),
    R("where complex choices", lambda xp, c, a, b: xp.where(c, a, b), [1.0, 0.0], [1 + 2j, 3j], [5j, 1.0],
      doc="Many functions read only the real parts of a complex array"),
    R("select_rs", lambda xp, c1, c2, a, b: xp.select_rs([c1, c2], [a, b], 0.0), [1.0, 0.0, 0.0], [1.0, 1.0, 0.0],
      [1.0, 2.0, 3.0], [4.0, 5.0, 6.0], np=lambda xp, c1, c2, a, b: np.select([c1 > 0, c2 > 0], [a, b], 0.0),
      doc="`select_rs` takes the last condition that holds"),
    R("select_rs default", lambda xp, c1, a: xp.select_rs([c1], [a], -1.0), [0.0, 1.0], [1.0, 2.0],
      np=lambda xp, c1, a: np.select([c1 > 0], [a], -1.0)),
    R("select_rs 0-d choice", lambda xp, c1, a: xp.select_rs([c1], [a], 0.0), [0.0, 1.0], 7.0,
      np=lambda xp, c1, a: np.select([c1 > 0], [a], 0.0)),
    R("select_rs broadcast", lambda xp, c1, a: xp.select_rs([c1], [a], -1.0), [[0.0], [1.0]], [1.0, 2.0, 3.0],
      np=lambda xp, c1, a: np.select([c1 > 0], [a], -1.0)),
    R("nonzero", lambda xp, a: xp.nonzero(a), T),
    R("nonzero_arrs", lambda xp, a: xp.nonzero_arrs(a), M, np=lambda xp, a: np.nonzero(a)),
    R("flatnonzero", lambda xp, a: xp.flatnonzero(a), [[0.0, nan], [-0.0, 1.0]]),
    R("argwhere", lambda xp, a: xp.argwhere(a), T),
    R("argwhere 1-D", lambda xp, a: xp.argwhere(a), V),
    R("ix_rs", lambda xp: xp.ix_rs(([0, 1], [2, 3, 4])), np=lambda xp: np.ix_([0, 1], [2, 3, 4])),
    # -- sorting, searching and sets -----------------------------------------------------------
    *[R(f"sort axis {ax}", (lambda ax: lambda xp, a: xp.sort(a, ax))(ax), T) for ax in (0, 1, 2, -1)],
    R("sort NaN and infinities", lambda xp, a: xp.sort(a), [nan, 1.0, -inf, 3.0, inf, -1.0, 5e-324, nan]),
    R("sort None", lambda xp, a: xp.sort(a, None), M, doc=IDIOM("np.sort(a, axis=None)")),
    *[R(f"argsort axis {ax}", (lambda ax: lambda xp, a: xp.argsort(a, ax))(ax), T,
        np=(lambda ax: lambda xp, a: np.argsort(a, ax, kind="stable"))(ax)) for ax in (0, 1, 2, -1)],
    R("argsort NaN", lambda xp, a: xp.argsort(a), SPECIAL, np=lambda xp, a: np.argsort(a, kind="stable")),
    R("lexsort", lambda xp, a, b: xp.lexsort([a, b]), [3.0, 1.0, 2.0, 1.0], [1.0, 1.0, 0.0, 0.0],
      np=lambda xp, a, b: np.lexsort([a, b])),
    R("sort_complex", lambda xp, a: xp.sort_complex(a), [1 + 2j, 1 - 1j, -3 + 0j, 1 + 0j]),
    R("sort_complex real", lambda xp, a: xp.sort_complex(a), V),
    R("partition one kth", lambda xp, a: xp.partition(a, [3])[3], V, np=lambda xp, a: np.partition(a, 3)[3]),
    R("partition sides", lambda xp, a: sorted_rows(xp.partition(a, [2]).tolist()[:2]), V,
      np=lambda xp, a: sorted_rows(np.partition(a, 2)[:2])),
    R("partition several kth", lambda xp, a: xp.partition(a, [2, 5]), [6.0, 7.0, 9.0, 4.0, 0.0, 7.0],
      np=lambda xp, a: np.partition(a, [2, 5]), doc="Partition with several kth positions"),
    R("argpartition one kth", lambda xp, a: a.take(xp.argpartition(a, [3]), 0)[3], V,
      np=lambda xp, a: a[np.argpartition(a, 3)][3]),
    R("searchsorted", lambda xp, a: [xp.searchsorted(a, v, s) for v in (-1.0, 2.0, 2.5, 9.0) for s in ("left", "right")],
      [1.0, 2.0, 2.0, 3.0]),
    R("searchsorted_axis", lambda xp, a, v: xp.searchsorted_axis(a, v, "right"), [1.0, 2.0, 2.0, 3.0], [2.0, 0.0, 5.0, nan],
      np=lambda xp, a, v: np.searchsorted(a, v, "right")),
    R("searchsorted_axis left", lambda xp, a, v: xp.searchsorted_axis(a, v), [1.0, 2.0, 2.0, 3.0], [[2.0], [3.5]],
      np=lambda xp, a, v: np.searchsorted(a, v), doc=SHAPES),
    R("searchsorted NaN", lambda xp, a: [xp.searchsorted(a, v, s) for v in (nan, 5.0) for s in ("left", "right")],
      [1.0, 2.0, nan]),
    R("searchsorted_axis NaN", lambda xp, a, v: [xp.searchsorted_axis(a, v, s) for s in ("left", "right")], [1.0, 2.0, nan],
      [nan, 3.0, 0.0], np=lambda xp, a, v: [np.searchsorted(a, v, s) for s in ("left", "right")]),
    R("unique", lambda xp, a: xp.unique(a), [2.0, 1.0, 2.0, 3.0, 1.0]),
    R("unique negatives", lambda xp, a: xp.unique(a), [1.0, -1.0, 0.0, -2.0], doc="`unique` orders by bit pattern"),
    R("unique_full all", lambda xp, a: xp.unique_full(a, True, True, True), [2.0, -1.0, 2.0, 3.0, -1.0, nan],
      np=lambda xp, a: np.unique(a, True, True, True)),
    R("unique_full counts", lambda xp, a: xp.unique_full(a, True, True, True), [2.0, -1.0, 2.0, 3.0, -1.0],
      np=lambda xp, a: np.unique(a, True, True, True)),
    R("unique_full two NaN", lambda xp, a: xp.unique_full(a, True, True, True), [nan, 1.0, inf, nan, inf],
      np=lambda xp, a: np.unique(a, True, True, True),
      doc="`unique_full` merges values within 1e-15 and keeps NaNs and infinities apart"),
    R("unique_full 2-D inverse", lambda xp, a: xp.unique_full(a, return_inverse=True), M,
      np=lambda xp, a: np.unique(a, return_inverse=True), doc=SHAPES),
    R("unique_all_rs", lambda xp, a: xp.unique_all_rs(a), [2.0, -1.0, 2.0, 3.0, -1.0],
      np=lambda xp, a: tuple(np.unique_all(a))),
    R("unique_all_rs NaN", lambda xp, a: xp.unique_all_rs(a), [nan, 1.0, nan],
      np=lambda xp, a: tuple(np.unique_all(a)), doc="`unique_all_rs` makes one value of every NaN"),
    R("unique_axis rows", lambda xp, a: xp.unique_axis(a, 0, True, True, True), ROWS_,
      np=lambda xp, a: np.unique(a, True, True, True, axis=0)),
    R("unique_axis columns", lambda xp, a: xp.unique_axis(a, 1), [[1.0, 0.0, 1.0], [2.0, 5.0, 2.0]],
      np=lambda xp, a: (np.unique(a, axis=1),)),
    R("intersect1d", lambda xp, a, b: xp.intersect1d(a, b), [3.0, 1.0, 2.0, 1.0], [2.0, 5.0, 1.0]),
    R("union1d", lambda xp, a, b: xp.union1d(a, b), [3.0, 1.0, 2.0, 1.0], [2.0, 5.0, -1.0]),
    R("setdiff1d", lambda xp, a, b: xp.setdiff1d(a, b), [3.0, 1.0, 2.0, 1.0], [2.0, 5.0]),
    R("setxor1d", lambda xp, a, b: xp.setxor1d(a, b), [3.0, 1.0, 2.0, 1.0], [2.0, 5.0]),
    R("isin", lambda xp, a, b: xp.isin(a, b), M, [1.0, 4.0, -6.0]),
    R("isin invert", lambda xp, a, b: xp.isin(a, b, invert=True), V, [0.0, 7.0]),
]


def banded(xp, ab, b):
    """solve_banded's system (one band above and one below) solved through a full matrix on NumPy's side."""
    if xp is bt:
        return bt.linalg.solve_banded(1, 1, ab, b)
    full = np.diag(ab[1]) + np.diag(ab[0, 1:], 1) + np.diag(ab[2, :-1], -1)
    return np.linalg.solve(full, b)


def abs_columns(m):
    """Eigenvector columns up to their sign."""
    return np.abs(np.asarray(m.tolist() if hasattr(m, "tolist") else m))


ROWS += [
    # -- linear algebra ------------------------------------------------------------------------
    R("linalg.matmul", lambda xp, a, b: xp.linalg.matmul(a, b), M, W, np=lambda xp, a, b: a @ b, tol=1e-15),
    R("linalg.matmul vector", lambda xp, a, b: xp.linalg.matmul(a, b), M, [1.0, 2.0, 3.0], np=lambda xp, a, b: a @ b),
    R("linalg.matmul vector left", lambda xp, a, b: xp.linalg.matmul(a, b), [1.0, 2.0], M, np=lambda xp, a, b: a @ b),
    R("linalg.matmul complex", lambda xp, a, b: xp.linalg.matmul(a, b), [[1 + 2j, 0.5j]], [[1.0], [2 - 1j]],
      np=lambda xp, a, b: a @ b, tol=1e-15),
    R("linalg.matmul stacks", lambda xp, a, b: xp.linalg.matmul(a, b), STACK, S2, np=lambda xp, a, b: a @ b),
    R("linalg.matmul stacks both", lambda xp, a, b: xp.linalg.matmul(a, b), STACK, STACK, np=lambda xp, a, b: a @ b,
      doc=IDIOM("A @ B")),
    R("linalg.matmul stack broadcast", lambda xp, a, b: xp.linalg.matmul(a, b), np.arange(8.0).reshape(2, 1, 2, 2).tolist(), STACK,
      np=lambda xp, a, b: a @ b, doc=IDIOM("A @ B")),
    R("linalg.matmul mismatched", lambda xp, a, b: xp.linalg.matmul(a, b), M, M, np=lambda xp, a, b: a @ b),
    R("linalg.dot", lambda xp, a, b: xp.linalg.dot(a, b), M, [1.0, 2.0, 3.0], np=lambda xp, a, b: np.dot(a, b)),
    R("linalg.dot vectors", lambda xp, a, b: xp.linalg.dot(a, b), V, V, np=lambda xp, a, b: np.dot(a, b)),
    R("linalg.dot matrices", lambda xp, a, b: xp.linalg.dot(a, b), M, W, np=lambda xp, a, b: np.dot(a, b), tol=1e-15),
    R("linalg.inner", lambda xp, a, b: xp.linalg.inner(a, b), M, M, np=lambda xp, a, b: np.inner(a, b)),
    R("linalg.vdot", lambda xp, a, b: xp.linalg.vdot(a, b), M, M, np=lambda xp, a, b: np.vdot(a, b)),
    R("linalg.norm vector", lambda xp, a: xp.linalg.norm(a), V, tol=1e-15),
    *[R(f"linalg.norm vector ord {o}", (lambda o: lambda xp, a: xp.linalg.norm(a, o))(o), V, tol=1e-15) for o in (1, 2, inf)],
    *[R(f"linalg.norm matrix ord {o}", (lambda o: lambda xp, a: xp.linalg.norm(a, o))(o), M, tol=1e-15) for o in (None, 1, inf)],
    R("linalg.norm matrix ord 2", lambda xp, a: xp.linalg.norm(a, 2), S2,
      doc="`linalg.norm(m, 2)` of a matrix is the Frobenius norm"),
    R("linalg.norm axis 1", lambda xp, a: xp.linalg.norm(a, None, 1), M, tol=1e-15),
    R("linalg.trace", lambda xp, a: xp.linalg.trace(a), S, np=lambda xp, a: np.trace(a)),
    R("linalg.diagonal", lambda xp, a: xp.linalg.diagonal(a), W, np=lambda xp, a: np.diagonal(a)),
    *[R(f"linalg.det {n}", lambda xp, a: xp.linalg.det(a), m, tol=1e-12) for n, m in (("2x2", S2), ("3x3", S))],
    *[R(f"linalg.inv {n}", lambda xp, a: xp.linalg.inv(a), m, tol=1e-12) for n, m in (("2x2", S2), ("3x3", S))],
    R("linalg.inv singular", lambda xp, a: xp.linalg.inv(a), [[1.0, 2.0], [2.0, 4.0]]),
    R("linalg.inv 4x4", lambda xp, a: xp.linalg.inv(a), np.eye(4).tolist(), doc="The small-matrix functions"),
    R("linalg.solve", lambda xp, a, b: xp.linalg.solve(a, b), S, [1.0, 2.0, 3.0], tol=1e-12),
    R("linalg.solve matrix", lambda xp, a, b: xp.linalg.solve(a, b), S2, [[1.0, 0.0], [2.0, 1.0]], tol=1e-12),
    R("linalg.solve_banded", banded, [[0.0, 1.0, 2.0, 1.0], [4.0, 5.0, 6.0, 7.0], [1.0, 3.0, 1.0, 0.0]],
      [1.0, 2.0, 3.0, 4.0], tol=1e-12, doc=SMALL),
    *[R(f"linalg.matrix_power {n}", (lambda n: lambda xp, a: xp.linalg.matrix_power(a, n))(n), S2, tol=1e-12)
      for n in (0, 1, 3, -2)],
    R("linalg.pinv", lambda xp, a: xp.linalg.pinv(a), S, tol=1e-12),
    R("linalg.pinv singular", lambda xp, a: xp.linalg.pinv(a), [[1.0, 2.0], [2.0, 4.0]], doc="The small-matrix functions"),
    # Real eigenvalues, sorted (NumPy from 2.5 gives them as complex numbers with zero imaginary parts).
    R("linalg.eig values", lambda xp, a: sorted(complex(v).real for v in xp.linalg.eig(a)[0].tolist()), S, tol=1e-12),
    R("linalg.eigvals", lambda xp, a: sorted(complex(v).real for v in xp.linalg.eigvals(a).tolist()),
      [[2.0, 1.0], [0.5, 3.0]], tol=1e-12),
    # NumPy gives complex values with zero imaginary parts from some LAPACK builds: read as real.
    R("linalg.eigvals far below the largest", lambda xp, a: xp.linalg.eigvals(a),
      [[1e8, 0.0, 0.0], [0.0, 3.0, 0.0], [0.0, 0.0, 1.0]], np=lambda xp, a: np.real_if_close(np.linalg.eigvals(a))),
    R("linalg.eigvals 2x2 far apart", lambda xp, a: xp.linalg.eigvals(a), [[1e8, 1.0], [1.0, 1.0]],
      np=lambda xp, a: np.real_if_close(np.linalg.eigvals(a)), tol=1e-15),
    R("linalg.eigvals order", lambda xp, a: xp.linalg.eigvals(a), [[1.0, 0.0], [0.0, 3.0]],
      doc="Eigenvalues come largest first"),
    R("linalg.eigh values", lambda xp, a: xp.linalg.eigh(a)[0], S, np=lambda xp, a: np.linalg.eigh(a)[0][::-1], tol=1e-12),
    R("linalg.eigh vectors", lambda xp, a: abs_columns(xp.linalg.eigh(a)[1]), S,
      np=lambda xp, a: np.abs(np.linalg.eigh(a)[1][:, ::-1]), tol=1e-12),
    R("linalg.eigh order", lambda xp, a: xp.linalg.eigh(a)[0], S2, tol=1e-12, doc="Eigenvalues come largest first"),
    R("linalg.svd", lambda xp, a: xp.linalg.svd(a)[1], S2, np=lambda xp, a: np.diag(np.linalg.svd(a)[1]), tol=1e-12),
    R("linalg.svd S", lambda xp, a: xp.linalg.svd(a)[1], S2, tol=1e-12, doc="The small-matrix functions"),
    R("linalg.svdvals", lambda xp, a: xp.linalg.svdvals(a), S, tol=1e-12),
    R("linalg.svdvals 2x2", lambda xp, a: xp.linalg.svdvals(a), [[1.0, 2.0], [3.0, 4.0]], tol=1e-12),
    R("linalg.svdvals non-square", lambda xp, a: xp.linalg.svdvals(a), [[1.0, 2.0, 0.0], [0.0, 1.0, 3.0]], tol=1e-12,
      doc=SMALL),
    R("linalg.svdvals singular", lambda xp, a: xp.linalg.svdvals(a), [[1.0, 2.0], [2.0, 4.0]], tol=1e-12),
    R("linalg.cholesky", lambda xp, a: xp.linalg.cholesky(a), S, tol=1e-12),
    R("linalg.cholesky not definite", lambda xp, a: xp.linalg.cholesky(a), [[1.0, 2.0], [2.0, 1.0]]),
    R("linalg.qr", lambda xp, a: [abs_columns(f) for f in xp.linalg.qr(a)], S, tol=1e-12),
    # -- Fourier transforms --------------------------------------------------------------------
    R("py_fft_ndarray", lambda xp, a: xp.py_fft_ndarray(a), V, np=lambda xp, a: np.fft.fft(a), tol=1e-14),
    R("py_fft_ndarray complex", lambda xp, a: xp.py_fft_ndarray(a), C, np=lambda xp, a: np.fft.fft(a), tol=1e-14),
    R("py_fft_ndarray 2-D", lambda xp, a: xp.py_fft_ndarray(a), M, np=lambda xp, a: np.fft.fft(a),
      doc="The Fourier transforms flatten their argument"),
    R("py_ifft_ndarray", lambda xp, a: xp.py_ifft_ndarray(a), C, np=lambda xp, a: np.fft.ifft(a), tol=1e-14),
    R("py_rfft_ndarray odd", lambda xp, a: xp.py_rfft_ndarray(a), V, np=lambda xp, a: np.fft.rfft(a), tol=1e-14),
    R("py_rfft_ndarray even", lambda xp, a: xp.py_rfft_ndarray(a), V[:6], np=lambda xp, a: np.fft.rfft(a), tol=1e-14),
    *[R(f"py_irfft_ndarray n {n}", (lambda n: lambda xp, a: xp.py_irfft_ndarray(a, n))(n), [4.0, 1 - 1j, 2j, 0.5],
        np=(lambda n: lambda xp, a: np.fft.irfft(a, n))(n), tol=1e-14)
      for n in (6, 7, 4, 10)],
    # -- polynomials ---------------------------------------------------------------------------
    R("polyval_rs", lambda xp, c, x: xp.polyval_rs(c, x), [2.0, -1.0, 0.5], V, np=lambda xp, c, x: np.polyval(c, x)),
    R("polyfit_rs columns", lambda xp, x, y: xp.polyfit_rs(x, y, 1), [0.0, 1.0, 2.0], [[1.0, 2.0], [3.0, 4.0], [5.0, 8.0]],
      np=lambda xp, x, y: np.polyfit(x, y, 1), tol=1e-12, doc="`polyfit_rs` fits one series"),
    R("polyfit_rs line", lambda xp, x, y: xp.polyfit_rs(x, y, 1), [0.0, 1.0, 2.0, 3.0], [1.0, 3.0, 4.0, 8.0],
      np=lambda xp, x, y: np.polyfit(x, y, 1), tol=1e-12),
    R("polyfit_rs cubic", lambda xp, x, y: xp.polyfit_rs(x, y, 3), V, [1.0, 3.0, 4.0, 8.0, -2.0, 0.5, 2.0],
      np=lambda xp, x, y: np.polyfit(x, y, 3), tol=1e-12),
    R("polyfit_rs degree 5 of 6 points", lambda xp, x, y: xp.polyfit_rs(x, y, 5), [0.0, 1.0, 2.0, 3.0, 4.0, 5.0],
      [1.0, 2.0, 0.0, 5.0, 3.0, 4.0], np=lambda xp, x, y: np.polyfit(x, y, 5), tol=1e-12),
    # Data far from 0 make the fit ill-conditioned (about 1e12 here): both packages solve it
    # stably, and their coefficients agree to what the conditioning leaves, not to the last bit.
    R("polyfit_rs far from 0", lambda xp, x, y: xp.polyfit_rs(x, y, 2), [1000.0, 1001.0, 1002.0, 1003.0, 1004.0],
      [1.0, 2.0, 0.0, 5.0, 3.0], np=lambda xp, x, y: np.polyfit(x, y, 2), tol=1e-8),
    R("polyfit_rs exact degree", lambda xp, x, y: xp.polyfit_rs(x, y, 2), [0.0, 1.0, 2.0], [1.0, 3.0, 7.0],
      np=lambda xp, x, y: np.polyfit(x, y, 2), tol=1e-12),
    R("polyadd", lambda xp, a, b: xp.polyadd(a, b), [1.0, 2.0, 3.0], [4.0, 5.0]),
    R("polysub", lambda xp, a, b: xp.polysub(a, b), [1.0, 2.0], [4.0, 5.0, 6.0]),
    R("polymul", lambda xp, a, b: xp.polymul(a, b), [1.0, 2.0, 3.0], [4.0, -5.0]),
    R("polydiv", lambda xp, a, b: xp.polydiv(a, b), [1.0, -3.0, 0.0, 2.0], [1.0, -1.0], tol=1e-15),
    R("polydiv by higher degree", lambda xp, a, b: xp.polydiv(a, b), [1.0, 2.0], [1.0, 0.0, 1.0]),
    R("polyder_rs", lambda xp, c: xp.polyder_rs(c), [1.0, 2.0, 3.0, 4.0], np=lambda xp, c: np.polyder(c)),
    R("polyder_rs m 2", lambda xp, c: xp.polyder_rs(c, 2), [1.0, 2.0, 3.0, 4.0], np=lambda xp, c: np.polyder(c, 2)),
    R("polyint_rs", lambda xp, c: xp.polyint_rs(c), [3.0, 2.0, 1.0], np=lambda xp, c: np.polyint(c)),
    R("polyint_rs m 2 k", lambda xp, c: xp.polyint_rs(c, 2, 1.5), [3.0, 2.0, 1.0], np=lambda xp, c: np.polyint(c, 2, 1.5)),
    R("polyroots_rs quadratic", lambda xp, c: sorted(xp.polyroots_rs(c).tolist()), [1.0, -3.0, 2.0],
      np=lambda xp, c: sorted(np.roots(c).tolist()), tol=1e-12),
    R("polyroots_rs cubic distinct", lambda xp, c: sorted(xp.polyroots_rs(c).tolist()), [1.0, -6.0, 11.0, -6.0],
      np=lambda xp, c: sorted(np.roots(c).tolist()), tol=1e-9),
    R("polyroots_rs complex pair", lambda xp, c: xp.polyroots_rs(c), [1.0, 2.0, 5.0], np=lambda xp, c: np.roots(c),
      doc="The small-matrix functions"),
    R("polyroots_rs equal magnitudes", lambda xp, c: xp.polyroots_rs(c), [1.0, 0.0, -1.0, 0.0], np=lambda xp, c: np.roots(c),
      doc="`polyroots_rs` orders its roots by magnitude"),
    R("polyroots_rs complex cubic", lambda xp, c: xp.polyroots_rs(c), [1.0, 2.0, 3.0, 4.0], np=lambda xp, c: np.roots(c),
      tol=1e-12),
    R("poly_from_roots", lambda xp, r: xp.poly_from_roots(r), [1.0, -2.0, 3.0], np=lambda xp, r: np.poly(r)),
    # -- random numbers: arrangements, not streams ---------------------------------------------
    R("random.Generator streams", lambda xp: gen(xp, 7).random(3), doc="Random numbers are brontel's own"),
    R("Generator.permutation", lambda xp, a: sorted(gen(xp).permutation(a).tolist()), V),
    R("Generator.shuffle 1-D", lambda xp, a: (gen(xp).shuffle(a), sorted(a.tolist()))[1], V),
    R("Generator.shuffle 2-D", lambda xp, a: (gen(xp).shuffle(a), sorted_rows(a.tolist()))[1], W,
      doc=IDIOM("rng.shuffle(m)")),
    R("Generator.permutation 2-D", lambda xp, a: sorted_rows(gen(xp).permutation(a).tolist()), W,
      doc="`Generator.permutation` of a matrix mixes every element"),
    R("Generator.choice without replacement", lambda xp, a: sorted(gen(xp).choice(a, 7, False).tolist()), V),
    R("Generator.integers dtype", lambda xp: gen(xp).integers(0, 5, 3).dtype, doc="Random numbers are brontel's own"),
    R("Generator.normal negative scale", lambda xp: gen(xp).normal(0.0, -1.0, 3).shape,
      doc="A negative scale is accepted by `normal`, `laplace` and `logistic`"),
    R("Generator.laplace negative scale", lambda xp: gen(xp).laplace(0.0, -1.0, 3).shape,
      doc="A negative scale is accepted by `normal`, `laplace` and `logistic`"),
    R("Generator.integers shape", lambda xp: gen(xp).integers(0, 5, (2, 3)).shape),
    # -- files and raw buffers -----------------------------------------------------------------
    R("save_npy", save_then_numpy_loads, T),
    R("load_npy", numpy_saves_then_load, M),
    R("load_npy of integers", lambda xp: (np.save(path("ints.npy"), np.arange(3)),
                                          (bt.load_npy if xp is bt else np.load)(path("ints.npy")))[1]),
    R("savez_npz", lambda xp, a: ((bt.savez_npz(path("z.npz"), [a], ["x"]) if xp is bt else np.savez(path("z.npz"), x=a)),
                                  np.load(path("z.npz"))["x"])[1], M),
    R("load_npz", lambda xp, a: (np.savez(path("y.npz"), x=np.asarray(a)),
                                 bt.load_npz(path("y.npz"))[0][1] if xp is bt else np.load(path("y.npz"))["x"])[1], M),
    R("save_text", lambda xp, a: ((bt.save_text if xp is bt else np.savetxt)(path("t.txt"), a), np.loadtxt(path("t.txt")))[1], M),
    R("load_text", lambda xp, a: (np.savetxt(path("u.txt"), np.asarray(a)),
                                  (bt.load_text if xp is bt else np.loadtxt)(path("u.txt")))[1], M),
    R("load_text 1-D", lambda xp, a: (np.savetxt(path("w.txt"), np.asarray(a)),
                                      (bt.load_text if xp is bt else np.loadtxt)(path("w.txt")))[1], V),
    R("save_text 1-D", lambda xp, a: ((bt.save_text if xp is bt else np.savetxt)(path("v.txt"), a),
                                      (bt.load_text if xp is bt else np.loadtxt)(path("v.txt")))[1], V, doc="Files"),
    R("bytes_to_floats", lambda xp: xp.bytes_to_floats(np.arange(4.0).tobytes()),
      np=lambda xp: np.frombuffer(np.arange(4.0).tobytes(), "<f8")),
    R("from_buffer_typed", lambda xp: xp.from_buffer_typed(np.arange(6, dtype="<i4").tobytes(), "<i4", (2, 3)),
      np=lambda xp: np.frombuffer(np.arange(6, dtype="<i4").tobytes(), "<i4").reshape(2, 3)),
    R("array_interface", lambda xp, a: (lambda d: (d["shape"], d["typestr"]))(xp.array_interface(a, "<i4")), M,
      np=lambda xp, a: (lambda d: (d["shape"], d["typestr"]))(a.astype("<i4").__array_interface__)),
    R("isum", lambda xp: xp.isum([1, 2, -5, 2 ** 40]), np=lambda xp: sum([1, 2, -5, 2 ** 40])),
    R("imax", lambda xp: xp.imax([1, 7, -5]), np=lambda xp: max([1, 7, -5])),
    R("imax empty", lambda xp: xp.imax([]), np=lambda xp: max([])),
]

ROWS += [
    # -- Python's conversions of an array --------------------------------------------------------
    R("ndarray.__float__ of a 0-d array", lambda xp, a: float(xp.sum(a)), V, doc=IDIOM("float(s)")),
    R("ndarray.__float__ of a one-element array", lambda xp, a: float(a), [2.5]),
    R("ndarray.__int__ of a 0-d array", lambda xp, a: int(xp.sum(a)), V, doc=IDIOM("int(a)")),
    R("ndarray.__complex__ of a 0-d array", lambda xp, a: complex(xp.sum(a)), V, doc=IDIOM("complex(a)")),
]

ROWS += [
    # -- signed zeros, 0-d arrays, empty and non-finite arguments -------------------------------
    R("ndarray.cumsum leading -0.0", lambda xp, a: a.cumsum(), [-0.0, -0.0], doc=SIGNED_ZEROS),
    R("nancumsum leading -0.0", lambda xp, a: xp.nancumsum(a), [-0.0, nan], doc=SIGNED_ZEROS),
    R("clip to a bound of 0.0", lambda xp, a: xp.clip(a, -0.0, 0.0), [-3.0, 2.0], doc=SIGNED_ZEROS),
    R("median of -0.0", lambda xp, a: xp.median(a), [-0.0], doc=SIGNED_ZEROS),
    R("union1d of -0.0", lambda xp, a, b: xp.union1d(a, b), [-0.0, 2.0], [1.0], doc=SIGNED_ZEROS),
    R("intersect1d of -0.0", lambda xp, a, b: xp.intersect1d(a, b), [-0.0, 2.0], [0.0], doc=SIGNED_ZEROS),
    R("sum of nine inexact values", lambda xp, a: xp.sum(a), [1.0 / k for k in range(1, 10)], doc=SUM_ORDER),
    R("sum of a 0-d array along axis 0", lambda xp, a: xp.sum(xp.sum(a), 0), V, doc=ZERO_D),
    R("ndarray.cumsum of a 0-d array along axis 0", lambda xp, a: xp.sum(a).cumsum(0), V, doc=ZERO_D),
    R("flip along an axis outside the array", lambda xp, a: xp.flip(a, 1), V, doc=ZERO_D),
    R("roll of a 0-d array", lambda xp, a: xp.roll(xp.sum(a), 1, 0), V, doc=ZERO_D),
    R("nonzero of a 0-d array", lambda xp, a: xp.nonzero(xp.sum(a)), V, doc=ZERO_D),
    R("nonzero of a 1-D array of zeros", lambda xp, a: xp.nonzero(a), [0.0, -0.0]),
    R("hstack of 0-d arrays", lambda xp, a: xp.hstack([xp.sum(a), xp.sum(a)]), V, doc=ZERO_D),
    R("tile with a count of 0", lambda xp, a: xp.tile(a, [0]), V, doc=TILE),
    R("trim_zeros of a matrix", lambda xp, a: xp.trim_zeros(a), [[0.0, 1.0], [2.0, 0.0]], doc=TRIM_ZEROS),
    R("convolve of an empty array", lambda xp, a: xp.convolve(xp.flatten(a), xp.array([1.0])),
      [[]], np=lambda xp, a: np.convolve(a.ravel(), [1.0]), doc=EMPTY_ARGS),
    R("average into an empty result", lambda xp: xp.average(xp.zeros((3, 1, 0)), 1), doc=EMPTY_ARGS),
    R("ndarray.take from an empty result", lambda xp: xp.zeros((0, 2)).take(xp.array([5.0]) if xp is bt else [5], 1),
      doc=EMPTY_ARGS),
    R("split_rs along an axis outside the array", lambda xp, a: xp.split_rs(a, 2, 1), [1.0, 2.0],
      np=lambda xp, a: np.split(a, 2, 1), doc=ERRORS),
    R("delete_rs from an empty axis", lambda xp: xp.delete_rs(xp.zeros((0,)), [0], 0),
      np=lambda xp: np.delete(np.zeros((0,)), [0], 0), doc=ERRORS),
    R("concatenate with axis None", lambda xp, a: xp.concatenate([a, a], None), M,
      doc=IDIOM("np.concatenate(arrays, axis=None)")),
    R("linalg.det of entries far apart", lambda xp, a: xp.linalg.det(a),
      [[1.0, 0.0, 2.0], [0.0, 1.7976931348623157e308, 0.0], [1.0, 0.0, 1.0]], tol=1e-13),
    R("linalg.inv of an infinite entry", lambda xp, a: xp.linalg.inv(a), [[0.0, 0.0], [0.0, inf]], doc=SMALL),
    R("linalg.pinv of an ill-conditioned matrix", lambda xp, a: xp.linalg.pinv(a), [[4.0, 1.8e16], [4.0, 0.0]],
      tol=1e-9, doc=SMALL),
]

# Functions whose results cannot be compared call by call, with the reason.
EXEMPT = {
    # Random streams: the generators are brontel's own, so no value matches NumPy's by design
    # ("Random numbers are brontel's own"); their arrangements are compared above.
    *(f"random.{f}" for f in ("seed", "rand", "randn", "randint", "uniform", "normal", "exponential", "gamma",
                              "beta", "RandomState")),
    *(f"Generator.{f}" for f in ("random", "uniform", "standard_normal", "normal", "exponential", "gamma",
                                 "beta", "binomial", "poisson", "cauchy", "laplace", "logistic", "weibull")),
    *(f"RandomState.{f}" for f in ("seed", "rand", "randn", "random", "randint", "uniform", "normal")),
    # The buffer protocol's methods exist from Python 3.12 on; np.asarray(a) reads them in every
    # row above (and tests/test_buffer.py tests the protocol itself).
    "ndarray.__buffer__", "ndarray.__release_buffer__",
    # The texts name kalvani.ndarray and lay elements out their own way ("Printed arrays show 8
    # decimals"); tests/test_formatting.py holds their cases.
    "_format_float_repr", "_format_float_str", "_format_int_repr", "_format_int_str", "_format_int_val_repr",
    "_format_complex_repr", "_format_complex_str", "ArrayFlags.__repr__", "ArrayFlags.__str__",
    # Identity hash, as every Python object without value equality has.
    "ndarray.__hash__",
}


# ---------------------------------------------------------------------------------------------
# Comparison


def run(row, xp, convert):
    fn = row.np if xp is np and row.np is not None else row.fn
    return outcome(lambda: fn(xp, *(convert(a) for a in row.arrays)))


def difference(row):
    """None when brontel's result matches NumPy's, else a description of the difference."""
    return compare(run(row, bt, to_bt), run(row, np, to_np), row.tol)


# ---------------------------------------------------------------------------------------------
# The tests


def marks(row):
    if is_pending(row.doc):
        return [pytest.mark.xfail(reason=row.doc, strict=False)]
    return []


@pytest.mark.parametrize("row", [pytest.param(r, id=r.name, marks=marks(r)) for r in ROWS])
def test_row(row):
    diff = difference(row)
    if row.doc is None or is_pending(row.doc):
        assert diff is None, f"{row.name}: {diff}\nMend it, or name the docs/porting.md section that explains it."
        return
    assert diff is not None, f"{row.name} now matches NumPy: drop its doc={row.doc!r}"
    assert (fault := link_fault(row.doc)) is None, fault


def test_rows_are_named_once():
    names = [r.name for r in ROWS]
    assert sorted({n for n in names if names.count(n) > 1}) == []


def reference_counterparts():
    """The reference.md names whose line gives a NumPy counterpart."""
    named = []
    for line in (DOCS / "reference.md").read_text(encoding="utf-8").splitlines():
        if line.startswith("| `"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[-1] and not cells[-1].startswith("none"):
                named.append(re.match(r"`([\w.]+)", cells[0]).group(1))
    return named


def test_every_counterpart_has_a_row():
    covered = {r.name.split()[0] for r in ROWS}
    named = reference_counterparts()
    assert len(named) > 300
    assert sorted(set(named) - covered - EXEMPT) == []
    assert sorted(EXEMPT - set(named)) == [], "exempt but not in reference.md"
