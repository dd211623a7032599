"""Every key form through every reader of a key, each outcome (result, or exception class and
message) checked: against NumPy's for the same key on the same array where the two agree, and
against the row recorded in tests/data/indexing_keys.jsonl where brontel differs from NumPy (float
index arrays, a mask of 0s and 1s, a complex value written into a real array, ...). The table has
one row per line: the keys of each reader and target that must give NumPy's outcome, one row per
refusal that is not NumPy's (the readers, targets and keys it covers), and one per other result.
A change in how any reader takes any key fails here as a changed row.

    python tests/test_indexing_keys.py --record    # rewrites the table from the current build
"""
import json
import math
import pathlib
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


def record():
    """The table's rows, one per line of the file."""
    same, refusals, values = {}, {}, []
    for c, call in CALLERS.items():
        for t, k in _cases():
            got = _outcome(call(TARGETS[t], KEYS[k]))
            if got == _np_outcome(NP_CALLERS[c](NP_TARGETS[t], KEYS[k])):
                same.setdefault(f"{c} | {t}", []).append(k)
            elif got[0] == "raises":
                refusals.setdefault((got[1], got[2]), {}).setdefault(f"{c} | {t}", []).append(k)
            else:
                values.append({"case": _name(c, t, k), "value": got})
    rows = [{"as numpy": ct, "keys": ks} for ct, ks in same.items()]
    rows += [{"raises": list(r), "cases": cases} for r, cases in sorted(refusals.items())]
    return rows + values


def _expected(table):
    """Case name -> the recorded outcome, or None where the case must give NumPy's."""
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


@pytest.fixture(scope="module")
def expected():
    return _expected([json.loads(line) for line in TABLE.read_text().splitlines()])


def test_the_table_covers_every_case_once(expected):
    rows = [json.loads(line) for line in TABLE.read_text().splitlines()]
    count = sum(len(r["keys"]) if "as numpy" in r else sum(map(len, r["cases"].values())) if "raises" in r else 1
                for r in rows)
    names = {_name(c, t, k) for c in CALLERS for t, k in _cases()}
    assert count == len(expected) and set(expected) == names


@pytest.mark.parametrize("caller", list(CALLERS))
def test_every_key(caller, expected):
    changed = {}
    for t, k in _cases():
        name = _name(caller, t, k)
        got = _outcome(CALLERS[caller](TARGETS[t], KEYS[k]))
        want = expected.get(name, "not in the table")
        if want is None:
            want = ["numpy", *_np_outcome(NP_CALLERS[caller](NP_TARGETS[t], KEYS[k]))]
            got = ["numpy", *got]
        if got != want:
            changed[name] = (want, got)
    assert not changed, "\n".join(f"{n}: expected {w}, now {g}" for n, (w, g) in list(changed.items())[:20])


if __name__ == "__main__" and "--record" in sys.argv:
    TABLE.parent.mkdir(exist_ok=True)
    partial = TABLE.with_suffix(".partial")
    partial.write_text("".join(json.dumps(row) + "\n" for row in record()))
    partial.replace(TABLE)
