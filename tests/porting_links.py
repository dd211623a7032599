"""What docs/porting.md says, and how a result is compared with NumPy's.

Shared by the tests that compare brontel with NumPy (tests/test_parity.py's hand-picked calls and
tests/test_generative.py's drawn inputs) and by tests/test_docs.py, which runs the pages' examples:
a difference from NumPy is either mended or named by the docs/porting.md heading (or the idiom of
its first table) that explains it, and `link_fault` says whether such a name holds.
"""

import doctest
import functools
import os
import pathlib
import re
import tempfile
import warnings

import numpy as np

import brontel as bt

DOCS = pathlib.Path(__file__).resolve().parent.parent / "docs"
README = DOCS.parent / "README.md"


# ---------------------------------------------------------------------------------------------
# The pages' examples


def page_doctest(path):
    """The examples of a page as one doctest (their names carry from one example to the next)."""
    # Fence lines become blank lines, so an example's expected output ends where its block does.
    text = "".join("\n" if line.startswith("```") else line
                   for line in path.read_text(encoding="utf-8").splitlines(keepends=True))
    return doctest.DocTestParser().get_doctest(text, {}, path.name, str(path), 0)


class _Runner(doctest.DocTestRunner):
    """Keeps the examples that failed."""

    def __init__(self):
        super().__init__(optionflags=doctest.ELLIPSIS)
        self.failed = []

    def report_failure(self, out, test, example, got):
        self.failed.append(example)
        super().report_failure(out, test, example, got)

    def report_unexpected_exception(self, out, test, example, exc_info):
        self.failed.append(example)
        super().report_unexpected_exception(out, test, example, exc_info)


def failing_examples(test, folder, out=None):
    """Runs a page's doctest in `folder` (its files land there); returns the examples that failed."""
    runner = _Runner()
    here = os.getcwd()
    os.chdir(folder)
    try:
        runner.run(test, out=out or (lambda s: None))
    finally:
        os.chdir(here)
    return runner.failed


# ---------------------------------------------------------------------------------------------
# Names of docs/porting.md sections


def PENDING(what):
    """A difference known and not yet settled either way (mended, or written down)."""
    return f"PENDING: {what}"


def IDIOM(numpy_code):
    """A NumPy idiom of docs/porting.md's first table (things that raise here)."""
    return f"idiom: {numpy_code}"


def is_pending(doc):
    return doc is not None and doc.startswith("PENDING:")


# docs/porting.md headings (and idioms of its first table) that several comparisons name
DDOF = "`var` and `std` with `ddof` at or beyond the length give NaN"
EDGES = "`heaviside`, `digitize`, `bincount` and `nanargmax_axis` at the edges"
SHAPES = "Result shapes of `cov`, `corrcoef_rs`, `argmax_axis`, `searchsorted_axis`, `unique_full` and `a.diagonal`"
ERRORS = "Some errors have other classes"
SMALL = "The small-matrix functions"
SPLIT = "`split_rs` cuts sections at floor(i L / n) and makes no empty piece"
NAN_SKIPPED = "NaN is skipped by `max`, `min`, `argmax`, `argmin`, `maximum` and `minimum`"
REAL_PARTS = "Many functions read only the real parts of a complex array"
COMPLEX_EDGES = "Complex functions of infinite or NaN parts"
NEGATIVE_AXES = IDIOM("np.concatenate(arrays, axis=-1)")
TRANSPOSED = IDIOM("a.T.reshape(-1)")
SIGNED_ZEROS = "Signed zeros of running sums, `clip`, `median`, the set operations and `maximum`"
SUM_ORDER = "Sums add in their own order"
ZERO_D = "Axes of a 0-d array and axes out of range"
EMPTY_ARGS = "Empty arguments of `convolve`, `average` and `take`"
TRIM_ZEROS = "`trim_zeros` flattens its argument"
SET_NAN = "`intersect1d`, `setdiff1d` and `setxor1d` match a NaN with the same NaN"
TILE = "`rot90`, `tile` and `roll` count differently"


@functools.lru_cache(maxsize=None)
def porting():
    """The headings of docs/porting.md (with their number of examples), the idioms of its first
    table, and the headings of the sections whose examples fail (its doctest, run once as
    tests/test_docs.py runs it)."""
    page = DOCS / "porting.md"
    lines = page.read_text(encoding="utf-8").splitlines()
    headings = {i: line[4:] for i, line in enumerate(lines) if line.startswith("### ")}
    idioms = set()
    for line in lines:
        if line.startswith("| `"):
            idioms.update(re.findall(r"`([^`]+)`", line.split("|")[1]))
    test = page_doctest(page)
    counted = {h: 0 for h in headings.values()}
    failing = set()
    with tempfile.TemporaryDirectory(prefix="porting-") as folder:
        failures = {ex.lineno for ex in failing_examples(test, folder)}
    for ex in test.examples:
        owner = [h for i, h in headings.items() if i < ex.lineno]
        if owner:
            counted[owner[-1]] += 1
            if ex.lineno in failures:
                failing.add(owner[-1])
    return counted, idioms, failing


def link_fault(doc):
    """None when `doc` names a docs/porting.md section with examples that run (or an idiom of its
    first table), else what is wrong with it."""
    counted, idioms, failing = porting()
    if doc.startswith("idiom: "):
        return None if doc[7:] in idioms else f"docs/porting.md's table has no idiom `{doc[7:]}`"
    if doc not in counted:
        return f"docs/porting.md has no section ### {doc}"
    if counted[doc] == 0:
        return f"the section ### {doc} shows no example"
    if doc in failing:
        return f"the examples of ### {doc} fail (tests/test_docs.py shows how)"
    return None


# ---------------------------------------------------------------------------------------------
# Comparing a result with NumPy's


def canon(x):
    """A result as NumPy arrays (float64 or complex128), tuples of them, or plain Python values."""
    if isinstance(x, bt.ndarray):
        return np.array(x.tolist(), dtype=complex if x.is_complex else float).reshape(x.shape)
    if isinstance(x, (np.ndarray, np.generic)):
        x = np.asarray(x)
        return x.astype(complex if x.dtype.kind == "c" else float) if x.dtype.kind in "biufc" else x
    if isinstance(x, list) and all(isinstance(e, (bool, int, float, complex, np.generic)) for e in x):
        return canon(np.asarray(x, dtype=float) if not x else np.asarray(x))  # brontel's lists of numbers stand for arrays
    if isinstance(x, (list, tuple)):
        return tuple(canon(e) for e in x)
    if isinstance(x, (bool, int, float, np.bool_)) and not isinstance(x, complex):
        return np.asarray(float(x))
    if isinstance(x, complex):
        return np.asarray(x)
    return x


def same(got, want, tol):
    """None when `got` matches `want` (the same shape and bits, NaN equal to NaN; `tol` for a
    relative difference), else what differs."""
    if isinstance(want, tuple) or isinstance(got, tuple):
        if not (isinstance(want, tuple) and isinstance(got, tuple)) or len(got) != len(want):
            return f"{got!r} != {want!r}"
        for g, w in zip(got, want):
            if (d := same(g, w, tol)) is not None:
                return d
        return None
    if not isinstance(want, np.ndarray) or not isinstance(got, np.ndarray):
        return None if got == want else f"{got!r} != {want!r}"
    if got.shape != want.shape:
        return f"shape {got.shape} != {want.shape}: {got.tolist()} vs {want.tolist()}"
    if (got.dtype.kind == "c") != (want.dtype.kind == "c"):
        return f"dtype {got.dtype} != {want.dtype}: {got.tolist()} vs {want.tolist()}"
    g, w = got.astype(complex).ravel(), want.astype(complex).ravel()
    for component in ("real", "imag"):
        gp, wp = getattr(g, component), getattr(w, component)
        both_nan = np.isnan(gp) & np.isnan(wp)
        if tol:  # relative to the largest finite magnitude (of the complex values, for complex results)
            scale = np.max(np.abs(w[np.isfinite(w)]), initial=0.0)
            ok = both_nan | (gp == wp) | (np.abs(gp - wp) <= tol * np.maximum(np.abs(wp), scale))
        else:
            ok = both_nan | (gp.view(np.uint64) == wp.view(np.uint64))
        if not ok.all():
            return f"{got.tolist()} != {want.tolist()}"
    return None


def outcome(call):
    """("value", the canonical result) or ("raise", the exception) of `call()`, warnings silenced."""
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        try:
            return "value", canon(call())
        except Exception as e:  # the class is compared
            return "raise", e


def compare(got, want, tol=0.0):
    """None when brontel's outcome matches NumPy's, else a description of the difference. Both
    raising agree when one exception class derives from the other."""
    if got[0] == "raise" and want[0] == "raise":
        g, w = type(got[1]), type(want[1])
        return None if issubclass(g, w) or issubclass(w, g) else f"raises {g.__name__}, NumPy {w.__name__}"
    if got[0] == "raise":
        return f"raises {type(got[1]).__name__}: {got[1]}; NumPy gives {want[1]!r}"
    if want[0] == "raise":
        return f"gives {got[1]!r}; NumPy raises {type(want[1]).__name__}: {want[1]}"
    with np.errstate(all="ignore"):
        return same(got[1], want[1], tol)
