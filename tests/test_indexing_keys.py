"""Every key form through every reader of a key, each outcome (result, or exception class and
message) checked against NumPy's for the same key on the same array: plainly, or under the rules by
which brontel departs from NumPy on purpose (docs/porting.md states each: float positions, a bool
key as 0 or 1, masks, flat takes, real parts, ...; `MODEL_CALLERS` applies them to NumPy). Two
refusals of one exception class agree: their texts are brontel's own, which the readers' own tests
check. tests/data/indexing_keys.jsonl holds one row per reader and target listing the keys that
agree, and records brontel's outcome only where it departs from NumPy beyond those rules, each row
with its reason (`why`: a heading of docs/porting.md). A change in how any reader takes any key
fails here, as a changed row or as a case that no longer agrees.

    python tests/test_indexing_keys.py --record    # rewrites the table from the current build
"""
import json
import math
import pathlib
import re
import sys
import warnings

import numpy as np
import pytest

import brontel as bt

TABLE = pathlib.Path(__file__).resolve().parent / "data" / "indexing_keys.jsonl"
BIG = 10**30


class Idx:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class BadIdx:
    def __index__(self):
        raise ValueError("no index here")


def _arr(values):
    return bt.array(np.array(values, dtype=float))


# name -> maker of the key (made afresh for every call: a reader may hold or change it).
KEYS = {
    # integers
    "0": lambda: 0, "2": lambda: 2, "-1": lambda: -1, "-3": lambda: -3, "-6": lambda: -6, "5": lambda: 5,
    "6": lambda: 6, "-7": lambda: -7, "True": lambda: True, "False": lambda: False, "2**63-1": lambda: 2**63 - 1,
    "-2**63": lambda: -2**63, "2**63": lambda: 2**63, "10**30": lambda: BIG, "-10**30": lambda: -BIG,
    "np.int64(2)": lambda: np.int64(2), "np.float64(1)": lambda: np.float64(1.0), "1.0": lambda: 1.0,
    "Idx(2)": lambda: Idx(2), "Idx(-1)": lambda: Idx(-1), "BadIdx": lambda: BadIdx(), "None": lambda: None,
    "Ellipsis": lambda: Ellipsis, "'a'": lambda: "a",
    # slices
    "[:]": lambda: slice(None), "[1:4]": lambda: slice(1, 4), "[::-1]": lambda: slice(None, None, -1),
    "[-2:]": lambda: slice(-2, None), "[-100:100]": lambda: slice(-100, 100), "[0:10**30]": lambda: slice(0, BIG),
    "[-10**30:10**30]": lambda: slice(-BIG, BIG), "[10**30::-1]": lambda: slice(BIG, None, -1),
    "[:-10**30:-1]": lambda: slice(None, -BIG, -1), "[::0]": lambda: slice(None, None, 0),
    "[1:5:2]": lambda: slice(1, 5, 2), "[4:1:-2]": lambda: slice(4, 1, -2), "[::10**30]": lambda: slice(None, None, BIG),
    "[::-10**30]": lambda: slice(None, None, -BIG), "[2**63:]": lambda: slice(2**63, None),
    "[:-2**63-1]": lambda: slice(None, -2**63 - 1), "[::2**63-1]": lambda: slice(None, None, 2**63 - 1),
    "[::-2**63]": lambda: slice(None, None, -2**63), "[1.0:3]": lambda: slice(1.0, 3),
    "[Idx(1):Idx(-1)]": lambda: slice(Idx(1), Idx(-1)), "[BadIdx:]": lambda: slice(BadIdx(), None),
    "[np.int64(1):3]": lambda: slice(np.int64(1), 3), "[5:1]": lambda: slice(5, 1), "[True:]": lambda: slice(True, None),
    "[1.0::0]": lambda: slice(1.0, None, 0), "[BadIdx::10**30]": lambda: slice(BadIdx(), None, BIG),
    # lists
    "[0,2]": lambda: [0, 2], "[-1,0]": lambda: [-1, 0], "[6]": lambda: [6], "[-7]": lambda: [-7], "[]": lambda: [],
    "[T,F,T,F,T,F]": lambda: [True, False, True, False, True, False], "[T,F]": lambda: [True, False],
    "[[0,1],[1,0]]": lambda: [[0, 1], [1, 0]], "[1.5,2.0]": lambda: [1.5, 2.0], "[10**30]": lambda: [BIG],
    "[Idx(1)]": lambda: [Idx(1)], "[np.int64(1)]": lambda: [np.int64(1)],
    # index arrays
    "A[0,2]": lambda: _arr([0, 2]), "A[-1,0]": lambda: _arr([-1, 0]), "A[6]": lambda: _arr([6]),
    "A[-7]": lambda: _arr([-7]), "A[]": lambda: _arr([]), "A[[0,1],[2,0]]": lambda: _arr([[0, 1], [2, 0]]),
    "A[0.7,-0.5]": lambda: _arr([0.7, -0.5]), "A[nan]": lambda: _arr([math.nan]), "A[1e300]": lambda: _arr([1e300]),
    "A[-1e300]": lambda: _arr([-1e300]), "A(2)": lambda: _arr(2.0), "A[1,0,1,0,1,0]": lambda: _arr([1, 0, 1, 0, 1, 0]),
    "A[[1,0,1,0],[0,1,1,0],[1,1,1,1]]": lambda: _arr([[1, 0, 1, 0], [0, 1, 1, 0], [1, 1, 1, 1]]),
    "A[[1,0,1],[0,1,1],[1,1,1],[0,0,0]]": lambda: _arr([[1, 0, 1], [0, 1, 1], [1, 1, 1], [0, 0, 0]]),
    "A[[1,0,2,0],[0,1,1,0],[1,1,1,1]]": lambda: _arr([[1, 0, 2, 0], [0, 1, 1, 0], [1, 1, 1, 1]]),
    "A[0,1,0,1,0,2]": lambda: _arr([0, 1, 0, 1, 0, 2]),
    # tuples
    "()": lambda: (), "(1,)": lambda: (1,), "(1,2)": lambda: (1, 2), "(-1,-1)": lambda: (-1, -1),
    "(3,0)": lambda: (3, 0), "(0,10**30)": lambda: (0, BIG), "(:,[0,2])": lambda: (slice(None), [0, 2]),
    "([0,1],[1,2])": lambda: ([0, 1], [1, 2]), "([0,2],:)": lambda: ([0, 2], slice(None)),
    "(0:10**30,[0])": lambda: (slice(0, BIG), [0]), "([0],0:10**30)": lambda: ([0], slice(0, BIG)),
    "(:,::-1)": lambda: (slice(None), slice(None, None, -1)), "(0,::-2)": lambda: (0, slice(None, None, -2)),
    "(1:,A[0,2])": lambda: (slice(1, None), _arr([0, 2])), "(A[[0],[2]],A[1,0])": lambda: (_arr([[0], [2]]), _arr([1, 0])),
    "([0,1],[0,1,2])": lambda: ([0, 1], [0, 1, 2]), "(:,:,0)": lambda: (slice(None), slice(None), 0),
    "(Ellipsis,0)": lambda: (Ellipsis, 0), "(None,0)": lambda: (None, 0), "(0,::0)": lambda: (0, slice(None, None, 0)),
    "(-10**30:2,1)": lambda: (slice(-BIG, 2), 1), "(::-10**30,::10**30)": lambda: (slice(None, None, -BIG), slice(None, None, BIG)),
    "(Idx(1),Idx(-1))": lambda: (Idx(1), Idx(-1)), "(1,[T,F,T,F])": lambda: (1, [True, False, True, False]),
    "(2**63,0)": lambda: (2**63, 0), "(1.0,0)": lambda: (1.0, 0), "([],[])": lambda: ([], []),
}

# name -> maker of the target array
TARGETS = {
    "1d": lambda: bt.array(np.arange(6.0)),
    "2d": lambda: bt.array(np.arange(12.0).reshape(3, 4)),
    "2d.T": lambda: bt.transpose(bt.array(np.arange(12.0).reshape(4, 3))),
    "c1d": lambda: bt.array(np.arange(6.0) + 1j * np.arange(10.0, 16.0)),
}


def _value(r):
    if isinstance(r, bt.ndarray):
        return ["array", list(r.shape), repr(r.tolist())]
    if isinstance(r, tuple):
        return ["tuple", [_value(x) for x in r]]
    return [type(r).__name__, repr(r)]


def _outcome(fn):
    try:
        return _value(fn())
    except Exception as e:  # the table records every failure
        return ["raises", type(e).__name__, str(e)]


def _tuple(key):
    return key if isinstance(key, tuple) else (key,)


def _index_array(key):
    if isinstance(key, bt.ndarray):
        return key
    return bt.array(np.array(key, dtype=float))


def _assigned(make, write):
    a = make()

    def run():
        write(a)
        return a

    return run


def _ranges(key):
    return [(s.start, s.stop, s.step) if isinstance(s, slice) else s for s in _tuple(key)]


# name -> (target, key maker) -> callable
CALLERS = {
    "__getitem__": lambda a, k: lambda: a()[k()],
    "__setitem__": lambda a, k: _assigned(a, lambda x: x.__setitem__(k(), 9.0)),
    "__setitem__ row": lambda a, k: _assigned(a, lambda x: x.__setitem__(k(), [7.0, 8.0, 9.0, 10.0])),
    "getitem_multi": lambda a, k: lambda: (lambda x: bt.getitem_multi(x, _tuple(k()), x.shape))(a()),
    "setitem_multi": lambda a, k: _assigned(a, lambda x: bt.setitem_multi(x, _tuple(k()), x.shape, 9.0)),
    "setitem_multi 1j": lambda a, k: _assigned(a, lambda x: bt.setitem_multi(x, _tuple(k()), x.shape, 2j)),
    "tuple_getitem": lambda a, k: lambda: bt.tuple_getitem(a(), _ranges(k())),
    "__getitem_slice__": lambda a, k: lambda: a().__getitem_slice__(k()),
    "__setitem_slice__": lambda a, k: _assigned(a, lambda x: x.__setitem_slice__(k(), 9.0)),
    "take None": lambda a, k: lambda: a().take(_index_array(k()), None),
    "take 0": lambda a, k: lambda: a().take(_index_array(k()), 0),
    "take -1": lambda a, k: lambda: a().take(_index_array(k()), -1),
    "take_along_axis 0": lambda a, k: lambda: (lambda x, i: bt.take_along_axis(
        x, bt.reshape(i, [-1] + [1] * (x.ndim - 1)) if i.ndim == 1 else i, 0))(a(), _index_array(k())),
    "put": lambda a, k: _assigned(a, lambda x: x.put(_index_array(k()), bt.array([9.0, 8.0]))),
    "item": lambda a, k: lambda: a().item(*_tuple(k())),
    "getitem_scalar": lambda a, k: lambda: bt.getitem_scalar(a(), list(_tuple(k()))),
}


# The same targets and calls in NumPy (what docs/reference.md names as each reader's NumPy form).
NP_TARGETS = {
    "1d": lambda: np.arange(6.0),
    "2d": lambda: np.arange(12.0).reshape(3, 4),
    "2d.T": lambda: np.arange(12.0).reshape(4, 3).T,
    "c1d": lambda: np.arange(6.0) + 1j * np.arange(10.0, 16.0),
}


def _np_index(v):
    """An index array as NumPy takes it: brontel's float positions as integers where they are whole."""
    v = np.asarray(v, dtype=float)
    if np.all(np.isfinite(v)) and np.all(v == np.trunc(v)) and np.all(np.abs(v) < 2.0**63):
        return v.astype(np.int64)
    return v


def _np_key(key):
    if isinstance(key, bt.ndarray):
        return _np_index(key.tolist())
    if isinstance(key, tuple):
        return tuple(_np_key(k) for k in key)
    return key


def _np_slices(ranges):
    return tuple(slice(*r) if isinstance(r, tuple) else r for r in ranges)


NP_CALLERS = {
    "__getitem__": lambda a, k: lambda: a()[_np_key(k())],
    "__setitem__": lambda a, k: _assigned(a, lambda x: x.__setitem__(_np_key(k()), 9.0)),
    "__setitem__ row": lambda a, k: _assigned(a, lambda x: x.__setitem__(_np_key(k()), [7.0, 8.0, 9.0, 10.0])),
    "getitem_multi": lambda a, k: lambda: a()[_np_key(_tuple(k()))],
    "setitem_multi": lambda a, k: _assigned(a, lambda x: x.__setitem__(_np_key(_tuple(k())), 9.0)),
    "setitem_multi 1j": lambda a, k: _assigned(a, lambda x: x.__setitem__(_np_key(_tuple(k())), 2j)),
    "tuple_getitem": lambda a, k: lambda: a()[_np_slices(_ranges(k()))],
    "__getitem_slice__": lambda a, k: lambda: a()[_np_key(k())],
    "__setitem_slice__": lambda a, k: _assigned(a, lambda x: x.__setitem__(_np_key(k()), 9.0)),
    "take None": lambda a, k: lambda: np.take(a(), _np_index(k()), None),
    "take 0": lambda a, k: lambda: np.take(a(), _np_index(k()), 0),
    "take -1": lambda a, k: lambda: np.take(a(), _np_index(k()), -1),
    "take_along_axis 0": lambda a, k: lambda: (lambda x, i: np.take_along_axis(
        x, i.reshape([-1] + [1] * (x.ndim - 1)) if i.ndim == 1 else i, 0))(a(), _np_index(k())),
    "put": lambda a, k: _assigned(a, lambda x: np.put(x, _np_index(k()), [9.0, 8.0])),
    "item": lambda a, k: lambda: a().item(*_tuple(k())),
    "getitem_scalar": lambda a, k: lambda: a()[_np_key(_tuple(k()))],
}


def _np_value(r):
    if isinstance(r, np.ndarray):
        return ["array", list(r.shape), repr(r.tolist())]
    if isinstance(r, np.generic):
        return _value(r.item())
    return _value(r)


def _np_outcome(fn):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return _np_value(fn())
    except Exception as e:  # NumPy's refusals are outcomes too
        return ["raises", type(e).__name__, str(e)]


def _name(c, t, k):
    return f"{c} | {t} | {k}"


def _cases():
    return [(t, k) for t in TARGETS for k in KEYS]


# ---- brontel's documented rules, applied to NumPy ----------------------------------------------
# Where brontel departs from NumPy by a rule docs/porting.md states, the case is compared with NumPy
# under that rule rather than recorded: index arrays and number lists hold float positions
# (truncated toward zero, NaN as 0, saturated at the ends of int64), a bool key is the integer 0 or
# 1, getitem_multi gives a 0-d array for one element, take reads its index array flat (a 0-d one
# as one position), put and take_along_axis read and write real parts, and a complex value written
# by setitem_multi makes a real array complex.
INT64_MAX, INT64_MIN = 2**63 - 1, -2**63


def _position(x):
    if hasattr(x, "__index__") and not isinstance(x, float):
        v = x.__index__()
    elif x != x:
        v = 0
    else:
        v = int(max(min(x, 2.0**63), -2.0**63))
    return max(min(v, INT64_MAX), INT64_MIN)


def _positions(v):
    """Float positions as brontel reads them, as NumPy's integer index array."""
    def walk(x):
        return [walk(i) for i in x] if isinstance(x, (list, tuple)) else _position(x)
    return np.array(walk(v), dtype=np.int64)


def _model_item(item, target_shape, whole):
    if isinstance(item, bool):
        return int(item)
    if isinstance(item, bt.ndarray):
        v = item.tolist() if item.ndim else [item.tolist()]  # a 0-d index array is one position of one axis
        flat = np.asarray(v, dtype=float).ravel()
        # getitem_multi: 0s and 1s of the whole target's shape are a mask
        if whole and item.shape == tuple(target_shape) and flat.size and np.all((flat == 0) | (flat == 1)):
            return np.asarray(v, dtype=float) != 0
        return _positions(v)
    if isinstance(item, list) and item and not all(isinstance(i, bool) for i in item):
        return _positions(item)
    return item


def _model_key(key, target_shape, whole=False):
    if isinstance(key, tuple):
        return tuple(_model_item(k, target_shape, whole and len(key) == 1) for k in key)
    return _model_item(key, target_shape, whole)


def _flat_mask(x, key):
    """a[array] and a[list] as brontel reads them: a mask over the flattened array (non-zero selects,
    NaN too), its length unchecked: the elements past the shorter of the two are left out."""
    flat = x.ravel()
    m = np.asarray(key.tolist() if isinstance(key, bt.ndarray) else key, dtype=float).ravel() != 0
    n = min(len(flat), len(m))
    return flat[:n][m[:n]]


def _zero_d(r):
    return np.asarray(r) if isinstance(r, np.generic) else r


def _model_write(a, key, value, whole=False, complex_value=False):
    def run():
        x = a()
        if complex_value:
            x = x.astype(complex)
        x[_model_key(key(), x.shape, whole)] = value
        return x
    return run


MODEL_CALLERS = {
    "__getitem__": lambda a, k: lambda: _flat_mask(a(), k()) if isinstance(k(), (bt.ndarray, list)) else a()[_model_key(k(), ())],
    "__setitem__": lambda a, k: _model_write(a, lambda: k(), 9.0),
    "getitem_multi": lambda a, k: lambda: (lambda x: _zero_d(x[_model_key(_tuple(k()), x.shape, True)]))(a()),
    "setitem_multi": lambda a, k: _model_write(a, lambda: _tuple(k()), 9.0, True),
    "setitem_multi 1j": lambda a, k: _model_write(a, lambda: _tuple(k()), 2j, True, True),
    "take None": lambda a, k: lambda: np.take(a().real, _positions(_index_array(k()).tolist()).ravel(), None),
    "take 0": lambda a, k: lambda: np.take(a().real, _positions(_index_array(k()).tolist()).ravel(), 0),
    "take -1": lambda a, k: lambda: np.take(a().real, _positions(_index_array(k()).tolist()).ravel(), -1),
    "take_along_axis 0": lambda a, k: lambda: (lambda x, i: np.take_along_axis(
        x.real, i.reshape([-1] + [1] * (x.ndim - 1)) if i.ndim == 1 else i, 0))(a(), _positions(_index_array(k()).tolist())),
    "put": lambda a, k: _assigned(a, lambda x: np.put(x.real if np.iscomplexobj(x) else x,
                                                       _positions(_index_array(k()).tolist()), [9.0, 8.0])),
    "getitem_scalar": lambda a, k: lambda: (lambda x: x.real[_first_axes(k(), x.ndim)])(a()),
    "item": lambda a, k: lambda: (lambda x: x.item(*_first_axes(k(), x.ndim)))(a()),
}


def _first_axes(key, ndim):
    """The indices as item and getitem_scalar read them: index 0 on the axes not given, indices past
    the last axis ignored, a bool as 0 or 1."""
    ints = [int(i) if isinstance(i, bool) else i for i in _tuple(key)]
    return tuple((ints + [0] * ndim)[:ndim])


def _agrees(got, want):
    """Outcomes agree when they are equal, or when both refuse with one exception class (the texts
    are brontel's own, checked by the readers' own tests)."""
    return got == want or (got[0] == want[0] == "raises" and got[1] == want[1])


def _as_numpy(c, t, k):
    """Whether brontel's outcome agrees with NumPy's, plainly or under the documented rules."""
    got = _outcome(CALLERS[c](TARGETS[t], KEYS[k]))
    if _agrees(got, _np_outcome(NP_CALLERS[c](NP_TARGETS[t], KEYS[k]))):
        return got, True
    model = MODEL_CALLERS.get(c)
    return got, bool(model) and _agrees(got, _np_outcome(model(NP_TARGETS[t], KEYS[k])))


# ---- the recorded departures, each with its section of docs/porting.md -------------------------
PORTING = pathlib.Path(__file__).resolve().parent.parent / "docs" / "porting.md"
OWN_KEYS = "Each reader of a key takes its own forms"


def _why(c, t, k, got):
    """The heading of docs/porting.md that gives the reason brontel's outcome is not NumPy's."""
    key = KEYS[k]()
    items = _tuple(key)
    if got[0] == "raises" and ("contiguous" in got[2] or "Non-contiguous" in got[2]):
        return "Writers refuse a transposed array"
    if got[0] == "raises" and got[1] == "ValueError" and ("shape mismatch" in got[2] or "index out of bounds" in got[2]):
        return "Some errors have other classes"
    if any(isinstance(i, bool) for i in items) and got[0] != "raises" and not c.startswith(("take", "put")):
        return "A bool key is the index 0 or 1"
    if c == "item":
        return "`item(k)` indexes the first axis"
    if c in ("put", "take_along_axis 0", "tuple_getitem") and t == "c1d" and got[0] != "raises":
        return "Many functions read only the real parts of a complex array"
    if c == "tuple_getitem" and got[0] != "raises":
        return "`tuple_getitem` steps forward only"
    if c.startswith("__setitem__") and t != "1d" and t != "c1d" and got[0] != "raises":
        return "`a[i] = number` on a matrix sets one element"
    if got[0] == "raises":
        return OWN_KEYS
    if c == "__getitem__" and isinstance(key, (bt.ndarray, list)):
        return "An index array is read as a mask"
    if c.startswith(("getitem_multi", "setitem_multi")) and any(isinstance(i, bt.ndarray) for i in items):
        return "`getitem_multi` and masks"
    return "Arguments NumPy refuses and brontel reads"


def record():
    """The table's rows, one per line of the file: the cases that agree with NumPy (plainly or
    under the documented rules) by reader and target, then brontel's own outcomes, grouped by their
    reason and refusal, each value a row of its own."""
    same, refusals, values = {}, {}, []
    for c in CALLERS:
        for t, k in _cases():
            got, agrees = _as_numpy(c, t, k)
            if agrees:
                same.setdefault(f"{c} | {t}", []).append(k)
            elif got[0] == "raises":
                refusals.setdefault((_why(c, t, k, got), got[1], got[2]), {}).setdefault(f"{c} | {t}", []).append(k)
            else:
                values.append({"why": _why(c, t, k, got), "case": _name(c, t, k), "value": got})
    rows = [{"as numpy": ct, "keys": ks} for ct, ks in same.items()]
    rows += [{"why": w, "raises": [e, m], "cases": cases} for (w, e, m), cases in sorted(refusals.items())]
    return rows + sorted(values, key=lambda r: r["why"])


def _expected(table):
    """Case name -> the recorded outcome, or None where the case must agree with NumPy."""
    expected = {}
    for row in table:
        if "as numpy" in row:
            expected.update({f"{row['as numpy']} | {k}": None for k in row["keys"]})
        elif "raises" in row:
            for ct, ks in row["cases"].items():
                expected.update({f"{ct} | {k}": ["raises", *row["raises"]] for k in ks})
        else:
            expected[row["case"]] = row["value"]
    return expected


def _rows():
    return [json.loads(line) for line in TABLE.read_text().splitlines()]


@pytest.fixture(scope="module")
def expected():
    return _expected(_rows())


def test_the_table_covers_every_case_once(expected):
    rows = _rows()
    count = sum(len(r["keys"]) if "as numpy" in r else sum(map(len, r["cases"].values())) if "raises" in r else 1
                for r in rows)
    names = {_name(c, t, k) for c in CALLERS for t, k in _cases()}
    assert count == len(expected) and set(expected) == names


def test_every_recorded_departure_gives_its_reason():
    headings = set(re.findall(r"^###+ (.+)$", PORTING.read_text(encoding="utf-8"), re.M))
    reasons = {r["why"] for r in _rows() if "as numpy" not in r}
    assert reasons <= headings, reasons - headings


@pytest.mark.parametrize("caller", list(CALLERS))
def test_every_key(caller, expected):
    changed = {}
    for t, k in _cases():
        name = _name(caller, t, k)
        want = expected.get(name, "not in the table")
        if want is None:
            got, agrees = _as_numpy(caller, t, k)
            if not agrees:
                changed[name] = ("NumPy's outcome, plain or under the documented rules", got)
            continue
        got = _outcome(CALLERS[caller](TARGETS[t], KEYS[k]))
        if got != want:
            changed[name] = (want, got)
    assert not changed, "\n".join(f"{n}: expected {w}, now {g}" for n, (w, g) in list(changed.items())[:20])


if __name__ == "__main__" and "--record" in sys.argv:
    TABLE.parent.mkdir(exist_ok=True)
    partial = TABLE.with_suffix(".partial")
    partial.write_text("".join(json.dumps(row) + "\n" for row in record()))
    partial.replace(TABLE)
