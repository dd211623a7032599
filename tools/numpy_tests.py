"""NumPy's own test modules, run against brontel as an outside check.

NumPy's installed test modules run unchanged under pytest, with the NumPy functions they test replaced
by wrappers that convert the arguments to brontel arrays, call brontel's counterpart and convert the
result back. A call brontel cannot take as NumPy means it (an integer, boolean, float32 or object
array, which NumPy computes in its own type; `out=`, `where=`, `dtype=` or another argument brontel
has no counterpart for; an array subclass or a file object) raises `NotApplicable`, and a test that
meets one is counted as not applicable rather than run: NumPy's files are never edited. Calls that
NumPy's own code makes (nanmedian calling nanmean, histogramdd calling diff) stay NumPy's: brontel
stands in for what the tests call. Results come back in NumPy's form where brontel's differs only
in representation: counts and indices as integers, linalg's named tuples.

    python tools/numpy_tests.py                 # every module, counts per module
    python tools/numpy_tests.py polynomial -v   # one module; extra arguments go to pytest
    python tools/numpy_tests.py --failures      # also list each failure with its explanation

A test counts as passed through brontel when it passed and at least one wrapped call reached
brontel. Every failure must be listed in KNOWN (tools/numpy_tests_known.py, by id or by a pattern
with `*`) with the porting.md heading that explains it, or as a reported fault; `--check` fails for
a failure not listed there and for a listed one that passes now (patterns only in a run of every
module).
"""

import argparse
import contextlib
import functools
import inspect
import io
import os
import pathlib
import re
import sys
import threading
import types

import numpy as np
import pytest

# The tree's own build (make dev links it at the top), not an installed one
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import brontel as bt  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from numpy_tests_known import KNOWN  # noqa: E402

ROOT = pathlib.Path(np.__file__).parent
MODULES = {
    "polynomial": "lib/tests/test_polynomial.py",
    "function_base": "lib/tests/test_function_base.py",
    "histograms": "lib/tests/test_histograms.py",
    "nanfunctions": "lib/tests/test_nanfunctions.py",
    "arraysetops": "lib/tests/test_arraysetops.py",
    "twodim_base": "lib/tests/test_twodim_base.py",
    "shape_base": "lib/tests/test_shape_base.py",
    "packbits": "lib/tests/test_packbits.py",
    "pocketfft": "fft/tests/test_pocketfft.py",
    "linalg": "linalg/tests/test_linalg.py",
    "format": "lib/tests/test_format.py",
}


class NotApplicable(Exception):
    """A call brontel cannot take as NumPy means it."""


_calls = threading.local()


def _count():
    _calls.n = getattr(_calls, "n", 0) + 1


# How a parameter is read: A an array of float64 or complex128 values (a Python number or a nested
# list of floats is one too; integer data is not: NumPy computes with it as integers); I an array
# of indices or counts (integer data taken as floats, which brontel reads as integers); V a plain
# value passed on (NumPy scalars as Python numbers); L a list of arrays.
A, I, V, L = "array", "index", "value", "list"


class Call:
    def __init__(self, target, params, rename=None, when=None, post=None, pre=None):
        self.target = target      # brontel function (or a name of bt / bt.linalg)
        self.params = params      # NumPy parameter -> kind; parameters not named must keep their default
        self.rename = rename or {}
        self.when = when          # extra condition on the bound NumPy arguments, else NotApplicable
        self.post = post          # turns brontel's result into NumPy's form
        self.pre = pre            # rewrites the bound arguments where NumPy's meaning needs it


def _ints(dtype=np.intp):
    """brontel gives indices and counts as float64 values; NumPy as integers of `dtype`."""
    def post(r):
        r = _to_np(r)
        if isinstance(r, tuple):
            return tuple(np.asarray(x).astype(dtype) for x in r)
        return np.asarray(r).astype(dtype)[()]
    return post


def _named(kind):
    """NumPy's linalg functions give named tuples (`res.U`, `res.eigenvalues`); brontel plain ones."""
    def post(r):
        import numpy.linalg._linalg as la
        return getattr(la, kind)(*_to_np(r))
    return post


def _counts_post(r):
    """histogram's counts as NumPy's integers, its edges as they are."""
    r = _to_np(r)
    return (np.asarray(r[0]).astype(np.intp),) + tuple(r[1:])


def _unique_all_post(r):
    r = _to_np(r)
    return np.lib._arraysetops_impl.UniqueAllResult(
        r[0], *(np.asarray(x).astype(np.intp) for x in r[1:]))


def _rot90_axes(b):
    axes = b.pop("axes", (0, 1))
    if len(axes) == 2:
        b["axis1"], b["axis2"] = axes
    else:
        b["axes"] = axes  # left for NotApplicable: brontel takes two axes


def _unique_post(r):
    r = _to_np(r)
    if isinstance(r, tuple):
        return (r[0],) + tuple(np.asarray(x).astype(np.intp) for x in r[1:])
    return r


MAP = {
    # polynomials
    "polyval": Call("polyval_rs", {"p": A, "x": A}, {"p": "coef"}),
    "roots": Call("polyroots_rs", {"p": A}, {"p": "coef"}),
    "polyfit": Call("polyfit_rs", {"x": A, "y": A, "deg": V}),
    "polyder": Call("polyder_rs", {"p": A, "m": V}, {"p": "coef"}),
    "polyint": Call("polyint_rs", {"p": A, "m": V, "k": V}, {"p": "coef"}),
    "polyadd": Call("polyadd", {"a1": A, "a2": A}, {"a1": "a", "a2": "b"}),
    "polysub": Call("polysub", {"a1": A, "a2": A}, {"a1": "a", "a2": "b"}),
    "polymul": Call("polymul", {"a1": A, "a2": A}, {"a1": "a", "a2": "b"}),
    "polydiv": Call("polydiv", {"u": A, "v": A}),
    "poly": Call("poly_from_roots", {"seq_of_zeros": A}, {"seq_of_zeros": "roots"}),
    # function_base
    "diff": Call("diff", {"a": A, "n": V, "axis": V}),
    "gradient": Call("gradient", {"f": A}, when=lambda b: len(b.get("varargs", ())) == 0),
    "interp": Call("interp", {"x": A, "xp": A, "fp": A, "left": V, "right": V}),
    "average": Call("average", {"a": A, "axis": V, "weights": A, "returned": V}),
    "cov": Call("cov", {"m": A, "rowvar": V}, {"m": "a"}, when=lambda b: b.get("y") is None),
    "corrcoef": Call("corrcoef_rs", {"x": A}, {"x": "a"},
                     when=lambda b: b.get("y") is None and b.get("rowvar", True)),
    "median": Call("median", {"a": A, "axis": V}, {"a": "x"}),
    "percentile": Call("percentile", {"a": A, "q": V, "axis": V, "keepdims": V}, {"a": "x"},
                       when=lambda b: b.get("method", "linear") == "linear"),
    "ptp": Call("ptp", {"a": A, "axis": V}, {"a": "x"}),
    "trapz": Call("trapz", {"y": A, "dx": V}),
    "trapezoid": Call("trapz", {"y": A, "dx": V}),
    "i0": Call("i0", {"x": A}),
    "sinc": Call("sinc", {"x": A}),
    "unwrap": Call("unwrap", {"p": A, "discont": V, "axis": V, "period": V}),
    "sort_complex": Call("sort_complex", {"a": A}),
    "trim_zeros": Call("trim_zeros", {"filt": A, "trim": V}),
    "extract": Call("extract", {"condition": A, "arr": A}, {"arr": "a"}),
    "place": Call("place", {"arr": A, "mask": A, "vals": A}),
    "digitize": Call("digitize", {"x": A, "bins": A}, when=lambda b: not b.get("right", False), post=_ints()),
    "select": Call("select_rs", {"condlist": L, "choicelist": L, "default": V}),
    "meshgrid": None,  # *xi: not mapped
    "delete": Call("delete_rs", {"arr": A, "obj": V, "axis": V}, {"arr": "a", "obj": "indices"}),
    "insert": Call("insert_rs", {"arr": A, "obj": V, "values": V, "axis": V},
                   {"arr": "a", "obj": "indices"}),
    "flip": Call("flip", {"m": A, "axis": V}, {"m": "a"}),
    "bincount": Call("bincount", {"x": I, "minlength": V},
                     when=lambda b: b.get("weights") is None, post=_ints()),
    "nan_to_num": Call("nan_to_num", {"x": A, "nan": V, "posinf": V, "neginf": V},
                       when=lambda b: b.get("copy", True)),
    "ediff1d": Call("ediff1d", {"ary": A, "to_end": A, "to_begin": A}),
    "cross": Call("cross", {"a": A, "b": A}),
    "convolve": Call("convolve", {"a": A, "v": A, "mode": V}),
    "correlate": Call("correlate", {"a": A, "v": A, "mode": V}),
    # histograms
    "histogram": Call("histogram", {"a": A, "bins": V, "range": V},
                      when=lambda b: not isinstance(b.get("bins", 10), (str, np.ndarray, list, tuple)),
                      post=_counts_post),
    # nanfunctions
    "nansum": Call("nansum", {"a": A, "axis": V, "keepdims": V}, {"a": "x"}),
    "nanprod": Call("nanprod", {"a": A, "axis": V, "keepdims": V}, {"a": "x"}),
    "nanmax": Call("nanmax", {"a": A, "axis": V, "keepdims": V}, {"a": "x"}),
    "nanmin": Call("nanmin", {"a": A, "axis": V, "keepdims": V}, {"a": "x"}),
    "nanmean": Call("nanmean", {"a": A, "axis": V, "keepdims": V}, {"a": "x"}),
    "nanvar": Call("nanvar", {"a": A, "axis": V, "ddof": V, "keepdims": V}, {"a": "x"}),
    "nanstd": Call("nanstd", {"a": A, "axis": V, "ddof": V, "keepdims": V}, {"a": "x"}),
    "nancumsum": Call("nancumsum", {"a": A, "axis": V}, {"a": "x"}),
    "nancumprod": Call("nancumprod", {"a": A, "axis": V}, {"a": "x"}),
    "nanargmax": Call("nanargmax_axis", {"a": A, "axis": V},
                      when=lambda b: not b.get("keepdims", False), post=_ints()),
    "nanargmin": Call("nanargmin_axis", {"a": A, "axis": V},
                      when=lambda b: not b.get("keepdims", False), post=_ints()),
    # arraysetops
    "intersect1d": Call("intersect1d", {"ar1": A, "ar2": A},
                        when=lambda b: not b.get("assume_unique") and not b.get("return_indices")),
    "union1d": Call("union1d", {"ar1": A, "ar2": A}),
    "setdiff1d": Call("setdiff1d", {"ar1": A, "ar2": A}, when=lambda b: not b.get("assume_unique")),
    "setxor1d": Call("setxor1d", {"ar1": A, "ar2": A}, when=lambda b: not b.get("assume_unique")),
    "isin": Call("isin", {"element": A, "test_elements": A, "invert": V}, {"test_elements": "test"},
                 when=lambda b: b.get("kind") is None and not b.get("assume_unique"), post=_ints(bool)),
    "unique_all": Call("unique_all_rs", {"x": A}, post=_unique_all_post),
    "unique": Call("unique_full", {"ar": A, "return_index": V, "return_inverse": V,
                                   "return_counts": V}, {"ar": "a"},
                   when=lambda b: b.get("axis") is None and b.get("equal_nan", True), post=_unique_post),
    # twodim_base
    "eye": Call("eye", {"N": V, "M": V, "k": V}, {"N": "n", "M": "m"}),
    "diag": Call("diag", {"v": A, "k": V}),
    "tril_indices": Call("tril_indices", {"n": V, "k": V, "m": V}, post=_ints()),
    "triu_indices": Call("triu_indices", {"n": V, "k": V, "m": V}, post=_ints()),
    "histogram2d": Call("histogram2d_rs", {"x": A, "y": A, "bins": V},
                        when=lambda b: isinstance(b.get("bins", 10), int), post=_counts_post),
    # shape_base
    "tile": Call("tile", {"A": A, "reps": V}, {"A": "a"}),
    "expand_dims": Call("expand_dims", {"a": A, "axis": V}),
    "column_stack": Call("column_stack", {"tup": L}, {"tup": "arrays"}),
    "take_along_axis": Call("take_along_axis", {"arr": A, "indices": I, "axis": V}),
    "put_along_axis": Call("put_along_axis", {"arr": A, "indices": I, "values": A, "axis": V}),
    "split": Call("split_rs", {"ary": A, "indices_or_sections": V, "axis": V}, {"ary": "a"}),
    "array_split": Call("split_rs", {"ary": A, "indices_or_sections": V, "axis": V}, {"ary": "a"}),
    "rot90": Call("rot90", {"m": A, "k": V, "axis1": V, "axis2": V}, {"m": "a"}, pre=_rot90_axes),
    # packbits
    "packbits": Call("packbits", {"a": I, "bitorder": V}, when=lambda b: b.get("axis") is None,
                     post=_ints(np.uint8)),
    "unpackbits": Call("unpackbits", {"a": I, "count": V, "bitorder": V},
                       when=lambda b: b.get("axis") is None, post=_ints(np.uint8)),
}

LINALG = {
    "det": Call(bt.linalg.det, {"a": A}),
    "inv": Call(bt.linalg.inv, {"a": A}),
    "solve": Call(bt.linalg.solve, {"a": A, "b": A}),
    "eigvals": Call(bt.linalg.eigvals, {"a": A}),
    "eig": Call(bt.linalg.eig, {"a": A}, post=_named("EigResult")),
    "eigh": Call(bt.linalg.eigh, {"a": A}, when=lambda b: b.get("UPLO", "L") == "L",
                 post=_named("EighResult")),
    "qr": Call(bt.linalg.qr, {"a": A}, when=lambda b: b.get("mode", "reduced") == "reduced",
               post=_named("QRResult")),
    "svd": Call(bt.linalg.svd, {"a": A}, when=lambda b: b.get("full_matrices", True)
                and b.get("compute_uv", True), post=_named("SVDResult")),
    "svdvals": Call(bt.linalg.svdvals, {"x": A}, {"x": "a"}),
    "pinv": Call(bt.linalg.pinv, {"a": A}, when=lambda b: "rcond" not in b and "rtol" not in b),
    "cholesky": Call(bt.linalg.cholesky, {"a": A}, when=lambda b: not b.get("upper", False)),
    "matrix_power": Call(bt.linalg.matrix_power, {"a": A, "n": V}),
    # "fro" is the default ord of a matrix: brontel's norm without ord (porting.md's idiom)
    "norm": Call(bt.linalg.norm, {"x": A, "ord": V}, when=lambda b: b.get("axis") is None
                 and not b.get("keepdims", False)
                 and (not isinstance(b.get("ord"), str) or b["ord"] == "fro"),
                 pre=lambda b: b.pop("ord") if b.get("ord") == "fro" else None),
    "matmul": Call(bt.linalg.matmul, {"x1": A, "x2": A}),
    "trace": Call(bt.linalg.trace, {"x": A}, {"x": "a"}),
    "diagonal": Call(bt.linalg.diagonal, {"x": A}, {"x": "a"}),
}

def _fft_1d(b):
    """brontel's transforms flatten their argument: a 1-D one along its only axis is NumPy's call.
    NumPy's `n` cuts or pads the input (porting.md's idiom), done here on the NumPy side."""
    a = np.asarray(b["a"]) if isinstance(b["a"], (list, tuple)) else b["a"]
    if np.ndim(a) != 1 or b.get("axis", -1) not in (-1, 0) or b.get("norm") not in (None, "backward"):
        return False
    b.pop("axis", None)
    b.pop("norm", None)
    return True


def _cut_or_pad(b):
    n = b.pop("n", None)
    if n is not None and isinstance(b["a"], np.ndarray) and n >= 1:
        a = b["a"]
        b["a"] = a[:n] if n <= len(a) else np.concatenate([a, np.zeros(n - len(a), a.dtype)])
    elif n is not None:
        b["n"] = n  # left for brontel to refuse as it does


def _irfft_n(b):
    if b.get("n") is None:
        b["n"] = 2 * (len(b["a"]) - 1)  # NumPy's default, which brontel asks for explicitly


FFT = {
    "fft": Call("py_fft_ndarray", {"a": A}, when=_fft_1d, pre=_cut_or_pad),
    "ifft": Call("py_ifft_ndarray", {"a": A}, when=_fft_1d, pre=_cut_or_pad),
    "rfft": Call("py_rfft_ndarray", {"a": A}, when=_fft_1d, pre=_cut_or_pad),
    "irfft": Call("py_irfft_ndarray", {"a": A, "n": V}, when=_fft_1d, pre=_irfft_n),
}


def _npy_path(b, key):
    f = b.get(key)
    return isinstance(f, (str, os.PathLike))


def _npy_load_when(b):
    if not _npy_path(b, "file") or b.get("mmap_mode") is not None:
        return False
    try:
        with open(b["file"], "rb") as fh:
            version = np.lib.format.read_magic(fh)
            shape, fortran, dtype = np.lib.format._read_array_header(fh, version)
    except Exception:
        return False
    b.pop("allow_pickle", None)
    return dtype in (np.dtype("<f8"), np.dtype("<c16"))


def _npy_save_when(b):
    if not _npy_path(b, "file"):
        return False
    b.pop("allow_pickle", None)
    b["file"] = os.fspath(b["file"])
    if not b["file"].endswith(".npy"):
        b["file"] += ".npy"  # np.save adds the suffix; save_npy writes the name given
    return True


FILES = {
    "save": Call("save_npy", {"file": V, "arr": A}, {"file": "filename", "arr": "a"}, when=_npy_save_when),
    "load": Call("load_npy", {"file": V}, {"file": "filename"}, when=_npy_load_when),
}


def _plain_number(v):
    return isinstance(v, (float, int, complex, np.floating, np.integer, np.complexfloating)) and not isinstance(v, bool)


def _to_bt(value, kind):
    """A brontel array of `value`, or NotApplicable."""
    if isinstance(value, np.ndarray):
        if type(value) is not np.ndarray:
            raise NotApplicable("array subclass")
        arr = value
    elif isinstance(value, (list, tuple)) or _plain_number(value):
        arr = np.asarray(value)
    elif isinstance(value, bt.ndarray):
        return value
    else:
        raise NotApplicable(f"argument of type {type(value).__name__}")
    ch = arr.dtype.char
    if ch in "dD":
        pass
    elif kind == I and arr.dtype.kind in "iub":
        arr = arr.astype(np.float64)
    elif kind == A and arr.dtype.kind == "f" and arr.dtype.itemsize == 8:
        pass
    else:
        raise NotApplicable(f"{arr.dtype} data")
    if arr.dtype.kind == "c":
        return bt.array(arr.tolist()) if arr.ndim else bt.array(complex(arr))
    return bt.array(np.ascontiguousarray(arr))


def _plain(v):
    if isinstance(v, np.integer):
        return int(v)
    if isinstance(v, np.floating):
        return float(v)
    if isinstance(v, (list, tuple)):
        return type(v)(_plain(x) for x in v)
    if isinstance(v, np.ndarray):
        raise NotApplicable("an array where brontel takes a value")
    return v


def _to_np(r):
    if isinstance(r, bt.ndarray):
        if r.is_complex:
            out = np.asarray(r.real) + 1j * np.asarray(r.imag)
        else:
            out = np.array(np.asarray(r), dtype=np.float64)
        return out[()] if out.ndim == 0 else out
    if isinstance(r, (tuple, list)):
        return type(r)(_to_np(x) for x in r)
    if isinstance(r, float):
        return np.float64(r)
    if isinstance(r, complex):
        return np.complex128(r)
    if r is None:
        return None
    return r


def _bt_params(fn):
    sig = getattr(fn, "__text_signature__", None) or ""
    names = []
    for part in sig.strip("()").split(","):
        part = part.strip().split("=")[0].strip().lstrip("*")
        if part and part not in ("/", "$self"):
            names.append(part)
    return names


def _wrap(np_fn, call):
    target = call.target if callable(call.target) else getattr(bt, call.target)
    sig = inspect.signature(np_fn)
    bt_names = _bt_params(target)

    def wrapper(*args, **kwargs):
        caller = sys._getframe(1).f_globals.get("__name__", "")
        if caller.startswith("numpy.") and not caller.startswith("numpy.testing") and ".tests." not in caller:
            # NumPy's own code calling its public functions (nanmedian calls nanmean, the testing
            # helpers call isnan, ...): brontel stands in for what the tests call, not for NumPy's parts
            return np_fn(*args, **kwargs)
        try:
            bound = sig.bind(*args, **kwargs)
        except TypeError:
            return np_fn(*args, **kwargs)  # let NumPy raise its own TypeError
        given = dict(bound.arguments)
        for name, p in sig.parameters.items():
            if p.kind is p.VAR_KEYWORD and name in given:
                given.update(given.pop(name))
            elif p.kind is p.VAR_POSITIONAL and name in given:
                given[name] = tuple(given[name])
        given = {k: v for k, v in given.items() if v is not np._NoValue}
        if call.when is not None and not call.when(given):
            raise NotApplicable("arguments brontel has no counterpart for")
        if call.pre is not None:
            call.pre(given)
        out = {}
        for name, value in given.items():
            kind = call.params.get(name)
            if kind is None:
                default = sig.parameters[name].default if name in sig.parameters else inspect._empty
                if value is default or (default is not inspect._empty and _same(value, default)):
                    continue
                raise NotApplicable(f"argument {name}")
            if kind in (A, I):
                value = None if value is None else _to_bt(value, kind)
            elif kind == L:
                value = [_to_bt(v, A) for v in value]
            else:
                value = _plain(value)
            out[call.rename.get(name, name)] = value
        positional = []
        for name in bt_names:
            if name in out:
                positional.append(out.pop(name))
            else:
                break
        if out:
            missing = [n for n in out if n not in bt_names]
            if missing:
                raise NotApplicable(f"brontel has no {missing}")
        _count()
        result = target(*positional, **out)
        return call.post(result) if call.post else _to_np(result)

    functools.update_wrapper(wrapper, np_fn)  # NumPy's signature tests read it
    wrapper.__wrapped_numpy__ = np_fn
    return wrapper


def _same(a, b):
    try:
        return bool(a == b)
    except Exception:
        return False


def install():
    """Replaces the mapped NumPy functions in numpy, numpy.linalg and numpy.fft."""
    import numpy.fft
    import numpy.linalg
    for space, table in ((np, MAP), (np.linalg, LINALG), (np.fft, FFT), (np, FILES)):
        for name, call in table.items():
            if call is None or not hasattr(space, name):
                continue
            setattr(space, name, _wrap(getattr(space, name), call))


class Plugin:
    """Counts each test's outcome: passed through brontel, passed without it, not applicable, failed."""

    def __init__(self):
        self.results = {}

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_call(self, item):
        _calls.n = 0
        yield
        item._brontel_calls = _calls.n

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_makereport(self, item, call):
        outcome = yield
        rep = outcome.get_result()
        if call.when != "call" and not (call.when == "setup" and rep.outcome != "passed"):
            return
        calls = getattr(item, "_brontel_calls", 0)
        if call.excinfo is not None and _is_not_applicable(call.excinfo.value):
            state = "not applicable"
            rep.outcome = "skipped"
            rep.longrepr = (str(item.path), 0, "not applicable")
        elif rep.outcome == "passed":
            state = "passed through brontel" if calls else "passed without brontel"
        elif rep.outcome == "skipped":
            state = "skipped by NumPy"
        else:
            state = "failed" if calls else "failed without brontel"
        why = []
        if rep.failed:
            crash = getattr(rep.longrepr, "reprcrash", None)
            why = [crash.message.splitlines()[0][:200] if crash and crash.message else rep.longreprtext.splitlines()[-1]]
        self.results[item.nodeid] = (state, why)


def _is_not_applicable(e):
    seen = set()
    while e is not None and id(e) not in seen:
        if isinstance(e, NotApplicable):
            return True
        seen.add(id(e))
        if isinstance(e, BaseExceptionGroup):
            if any(_is_not_applicable(x) for x in e.exceptions):
                return True
        e = e.__cause__ or e.__context__
    return False


def run(modules, extra, quiet=True):
    install()
    plugin = Plugin()
    paths = [str(ROOT / MODULES[m]) for m in modules]
    args = ["-p", "no:cacheprovider", "-q", "-o", "addopts=", "--rootdir", str(ROOT), *paths, *extra]
    sink = io.StringIO()
    with contextlib.redirect_stdout(sink) if quiet else contextlib.nullcontext():
        pytest.main(args, plugins=[plugin])
    return plugin.results


def explain(short_id):
    """KNOWN's entry for a test: its id, else the first pattern it matches (`*` any characters)."""
    if short_id in KNOWN:
        return KNOWN[short_id]
    for pattern, why in KNOWN.items():
        if "*" in pattern and _matches(short_id, pattern):
            return why
    return None


def _matches(short_id, pattern):
    return re.fullmatch(re.escape(pattern).replace(r"\*", ".*"), short_id) is not None


def module_of(nodeid):
    for name, path in MODULES.items():
        if path in nodeid.replace(os.sep, "/"):
            return name
    return "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("modules", nargs="*", default=list(MODULES))
    ap.add_argument("--failures", action="store_true", help="list each failure")
    ap.add_argument("--check", action="store_true", help="fail on a failure not in KNOWN")
    ns, extra = ap.parse_known_args()
    results = run(ns.modules, extra, quiet=True)
    print("brontel:", bt.__file__)
    states = ["passed through brontel", "failed", "not applicable", "passed without brontel",
              "failed without brontel", "skipped by NumPy"]
    print(f"{'module':<14}" + "".join(f"{s:>24}" for s in states))
    totals = dict.fromkeys(states, 0)
    for m in ns.modules:
        counts = dict.fromkeys(states, 0)
        for nodeid, (state, _) in results.items():
            if module_of(nodeid) == m:
                counts[state] += 1
        for s in states:
            totals[s] += counts[s]
        print(f"{m:<14}" + "".join(f"{counts[s]:>24}" for s in states))
    print(f"{'all':<14}" + "".join(f"{totals[s]:>24}" for s in states))
    failed = {n: why for n, (s, why) in results.items() if s == "failed"}
    short = {n.split("::", 1)[1]: n for n in failed}
    unknown = [short_id for short_id in short if explain(short_id) is None]
    ran = {n.split("::", 1)[1] for n in results if module_of(n) in ns.modules}
    stale = [k for k in KNOWN if "*" not in k and k in ran and k not in short]
    if set(ns.modules) == set(MODULES) and not extra:
        stale += [k for k in KNOWN if "*" in k and not any(_matches(s, k) for s in short)]
    if ns.failures:
        for short_id, nodeid in sorted(short.items()):
            print(f"{short_id}\n    {explain(short_id) or 'NOT EXPLAINED'}\n    {' '.join(failed[nodeid])[:300]}")
    if ns.check:
        for s in unknown:
            print("not explained:", s)
        for s in stale:
            print("explained but passing now:", s)
        return 1 if unknown or stale else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
