"""where, the non-zero searches, select_rs, ix_rs and _arange_arrays."""
import math

import numpy as np
import pytest

import brontel as bt
from memory_helpers import refused_before_growing
from conftest import DEFAULT_THRESHOLDS
from float_helpers import bits, other_thread_ran_during
from test_driver import raw, snapshot



def ours(x):
    """A brontel array of the NumPy array `x` (any shape, empty ones included)."""
    return bt.array(x.tolist()) if x.size else bt.zeros(x.shape)


def cases():
    """(name, brontel array, NumPy array of the same logical values), transposes included."""
    rng = np.random.default_rng(4)
    special = np.array([0.0, -0.0, math.nan, math.inf, 1e-300, -2.5, 5e-324, -math.inf])
    for name, x in [("special", special), ("0-d 5", np.array(5.0)), ("0-d 0", np.array(0.0)),
                    ("0-d nan", np.array(math.nan)), ("empty", np.zeros((0,))), ("(2,0,3)", np.zeros((2, 0, 3))),
                    ("(0,2)", np.zeros((0, 2))), ("2-D", np.array([[0.0, 1.0], [2.0, 0.0]])),
                    ("random 2-D", np.where(rng.random((9, 13)) < 0.4, rng.standard_normal((9, 13)), 0.0)),
                    ("random 3-D", np.where(rng.random((4, 5, 6)) < 0.5, 1.0, -0.0)),
                    ("column", np.where(rng.random((7, 1)) < 0.5, 1.0, 0.0)),
                    ("dense", np.ones((3, 700))), ("long", np.where(rng.random(3000) < 0.5, 2.0, 0.0)),
                    ("4-D", np.where(rng.random((2, 3, 2, 5)) < 0.5, 3.0, 0.0))]:
        yield name, ours(x), x
        if x.ndim >= 2 and x.size:
            yield name + " transposed", bt.array(x.T.tolist()).T, x


CASES = list(cases())


def floats(values):
    return [float(v) for v in values]


@pytest.mark.parametrize("name, a, x", CASES, ids=[c[0] for c in CASES])
def test_nonzero_family_against_numpy(name, a, x):
    expected = np.nonzero(np.atleast_1d(x)) if x.ndim == 0 else np.nonzero(x)
    lists = bt.nonzero(a)
    assert type(lists) is list and all(type(l) is list for l in lists)
    assert lists == [e.tolist() for e in expected] == a.nonzero()
    assert all(type(i) is int for l in lists for i in l)
    arrs = bt.nonzero_arrs(a)
    assert type(arrs) is list and len(arrs) == max(x.ndim, 1)
    assert [r.tolist() for r in arrs] == [floats(e) for e in expected]
    assert all(r.shape == (len(expected[0]),) and r.dtype == "float64" for r in arrs)
    coords = bt.where(a)
    assert type(coords) is tuple and [r.tolist() for r in coords] == [floats(e) for e in expected]
    w = bt.argwhere(a)
    assert w.shape == np.argwhere(x).shape and w.tolist() == np.argwhere(x).astype(float).tolist()
    f = bt.flatnonzero(a)
    assert f.shape == np.flatnonzero(x).shape and f.tolist() == floats(np.flatnonzero(x))
    n = bt.count_nonzero(a)
    assert type(n) is int and n == np.count_nonzero(x)


def test_nonzero_examples():
    a = bt.array([0.0, -0.0, math.nan, math.inf, 1e-300, -2.5])
    assert bt.nonzero(a) == [[2, 3, 4, 5]] and bt.flatnonzero(a).tolist() == [2.0, 3.0, 4.0, 5.0]
    assert bt.count_nonzero(a) == 4 and bt.argwhere(a).shape == (4, 1)
    assert bt.argwhere(bt.array(5.0)).shape == (1, 0) and bt.argwhere(bt.array(0.0)).shape == (0, 0)
    assert bt.nonzero(bt.array(5.0)) == [[0]] and bt.nonzero(bt.array(0.0)) == [[]]
    assert bt.nonzero(bt.zeros((2, 0, 3))) == [[], [], []] and bt.argwhere(bt.zeros((2, 0, 3))).shape == (0, 3)
    c = bt.array([0.0 + 1j, 1.0 + 0j])  # real parts only
    assert bt.nonzero(c) == [[1]] and bt.count_nonzero(c) == 1 and not bt.nonzero_arrs(c)[0].is_complex


def test_extract():
    rng = np.random.default_rng(8)
    x = np.where(rng.random((5, 6)) < 0.5, 1.0, 0.0)
    v = rng.standard_normal((5, 6))
    assert bt.extract(ours(x), ours(v)).tolist() == np.extract(x, v).tolist()
    assert bt.extract(bt.array(x.T.tolist()).T, ours(v)).tolist() == np.extract(x, v).tolist()
    assert bt.extract(ours(x), bt.array(v.T.tolist()).T).tolist() == np.extract(x, v).tolist()
    # different sizes: paired in logical order up to the shorter one, no error
    assert bt.extract(bt.array([1.0, 0.0, 1.0, 1.0, 1.0]), bt.array([7.0, 8.0, 9.0])).tolist() == [7.0, 9.0]
    assert bt.extract(bt.array([[1.0, 0.0], [math.nan, -0.0]]), bt.array([1.0, 2.0, 3.0, 4.0])).tolist() == [1.0, 3.0]
    assert bt.extract(bt.array([1.0]), bt.array([2 + 3j])).tolist() == [2.0]
    assert bt.extract(bt.zeros((0,)), bt.array([1.0])).shape == (0,)


# where, select form


def test_where_select_examples():
    c = bt.array([1.0, 0.0, math.nan, -0.0])
    assert bt.where(c, bt.array([1.0, 2.0, 3.0, 4.0]), bt.array([5.0, 6.0, 7.0, 8.0])).tolist() == [1.0, 6.0, 3.0, 8.0]
    c2 = bt.array([[1.0, 0.0], [0.0, 1.0]])
    r = bt.where(c2, bt.array([1.0, 2.0, 3.0, 4.0]), bt.array([5.0, 6.0, 7.0, 8.0]))
    assert r.shape == (2, 2) and r.tolist() == [[1.0, 6.0], [7.0, 4.0]]
    xt = bt.array([[1.0, 3.0], [2.0, 4.0]]).T  # logical [[1, 2], [3, 4]], stored column-major
    assert bt.where(c2, xt, bt.zeros((2, 2))).tolist() == [[1.0, 0.0], [0.0, 4.0]]
    six = bt.array([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    assert bt.where(c, six, six * 10.0).tolist() == [1.0, 20.0, 3.0, 40.0]  # longer x and y are cut
    assert bt.where(bt.array(3.0), bt.array(1.0), bt.array(2.0)).shape == ()
    assert bt.where(bt.zeros((0, 2)), bt.zeros((0,)), bt.zeros((0,))).shape == (0, 2)
    assert bt.where(bt.zeros((0, 2)), bt.ones((5,)), bt.ones((1,))).shape == (0, 2)
    r = bt.where(bt.array([1.0, 0.0]), bt.array([1 + 1j, 2 + 2j]), bt.array([3 + 3j, 4 + 4j]))
    assert r.tolist() == [1.0, 4.0] and not r.is_complex


def test_where_against_numpy(cheap):
    rng = np.random.default_rng(9)
    c = np.where(rng.random((30, 40)) < 0.5, rng.standard_normal((30, 40)), 0.0)
    x, y = rng.standard_normal((30, 40)), rng.standard_normal((30, 40))
    expected = np.where(c != 0, x, y).tolist()
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1200, 1199, 1):
        cheap(threshold)
        assert bt.where(ours(c), ours(x), ours(y)).tolist() == expected
        assert bt.where(bt.array(c.T.tolist()).T, bt.array(x.T.tolist()).T, ours(y)).tolist() == expected


def test_where_pooled_and_serial_agree(cheap):
    rng = np.random.default_rng(10)
    n = 200_003
    c = ours(np.where(rng.random(n) < 0.5, 1.0, 0.0))
    x, y = ours(rng.standard_normal(n)), ours(rng.standard_normal(n))
    serial = bt.where(c, x, y)
    cheap(1000)
    assert snapshot(bt.where(c, x, y)) == snapshot(serial)


# An x or y with fewer elements than the condition is stretched to its shape as NumPy broadcasts it
# (it was refused with "ShapeError/OutOfBounds"); one that does not stretch there is refused with
# NumPy's class and the three shapes.
@pytest.mark.parametrize("c, x, y", [
    ([1.0, 0.0, 1.0], 7.0, [4.0, 5.0, 6.0]), ([[1.0, 0.0], [0.0, 1.0]], [[1.0, 1.0], [1.0, 1.0]], math.inf),
    ([[1.0, 0.0], [0.0, math.nan]], [5.0, 6.0], [[7.0], [8.0]]), ([[[1.0, 0.0]], [[0.0, 1.0]]], [[3.0, 4.0]], -0.0),
    ([[1.0, 0.0, 1.0]] * 2, [1.0], [2.0]), ([1.0, 0.0, 1.0, 1.0], [1.0, 2.0, 3.0], 0.0), ([1.0, 0.0], [], 1.0),
    ([[1.0, 0.0]] * 3, [[1.0, 2.0]] * 2, 0.0),
])
def test_where_stretches_short_choices(c, x, y):
    c, x, y = np.array(c), np.array(x), np.array(y)
    try:
        want = np.where(c != 0, x, y)
    except ValueError:
        want = None
    if want is None or want.shape != c.shape:
        with pytest.raises(ValueError, match="^operands could not be broadcast together with shapes "):
            bt.where(ours(c), ours(x), ours(y))
        return
    got = bt.where(ours(c), ours(x), ours(y))
    assert got.shape == want.shape and bits(got.tolist()) == bits(want.tolist())


@pytest.mark.parametrize(
    "call, exc, message, note",
    [(lambda a: bt.where(a, a), TypeError, "Both x and y must be provided together", None),
     (lambda a: bt.where(a, None, a), TypeError, "Both x and y must be provided together", None),
     (lambda a: bt.where(a, y=a), TypeError, "Both x and y must be provided together", None),
     (lambda a: bt.where(a, 5), TypeError, "'int' object is not an instance of 'ndarray'", "x"),
     (lambda a: bt.where(a, a, 5.0), TypeError, "'float' object is not an instance of 'ndarray'", "y"),
     (lambda a: bt.where([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", "condition"),
     (lambda a: bt.nonzero(1.0), TypeError, "'float' object is not an instance of 'ndarray'", "a"),
     (lambda a: bt.extract(None, 1.0), TypeError, "'None' is not an instance of 'ndarray'", "condition"),
     (lambda a: bt.extract(a, 1.0), TypeError, "'float' object is not an instance of 'ndarray'", "a")],
)
def test_argument_errors(call, exc, message, note):
    with pytest.raises(exc) as ei:
        call(bt.array([1.0, 0.0]))
    assert str(ei.value) == message
    assert getattr(ei.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


def test_where_coordinate_form():
    a = bt.array([[0.0, 0.0, 1.0], [2.0, 0.0, 0.0]])
    rows, cols = bt.where(a)
    assert rows.tolist() == [0.0, 1.0] and cols.tolist() == [2.0, 0.0]
    assert [r.tolist() for r in bt.where(a, None, None)] == [[0.0, 1.0], [2.0, 0.0]]
    assert [r.tolist() for r in bt.where(bt.array(3.0))] == [[0.0]]
    (e,) = bt.where(bt.array(0.0))
    assert e.shape == (0,) and e.dtype == "float64"
    assert [r.shape for r in bt.where(bt.zeros((0, 2)))] == [(0,), (0,)]


def test_pooled_where_keeps_the_interpreter_lock(cheap):
    cheap(1)
    a = bt.ones((1 << 22,))
    assert not any(other_thread_ran_during(lambda: bt.where(a, a, a)) for _ in range(3))


# select_rs


def test_select_examples():
    c1, c2 = bt.array([1.0, 0.0, 1.0, 0.0]), bt.array([1.0, 1.0, 0.0, 0.0])
    x1, x2 = bt.array([10.0, 11.0, 12.0, 13.0]), bt.array([20.0, 21.0, 22.0, 23.0])
    assert bt.select_rs([c1, c2], [x1, x2], -1.0).tolist() == [20.0, 21.0, 12.0, -1.0]  # the last true wins
    assert bt.select_rs([c1, c2], [x1, x2]).tolist() == [20.0, 21.0, 12.0, 0.0]
    assert bt.select_rs([c1], [x1], default=2).tolist() == [10.0, 2.0, 12.0, 2.0]
    assert bt.select_rs([bt.array([math.nan, -0.0])], [bt.array([1.0, 2.0])], 9.0).tolist() == [1.0, 9.0]
    c = bt.ones((2, 3))
    r = bt.select_rs([c], [bt.array([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])], -1.0)
    assert r.shape == (2, 3) and r.tolist() == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    r = bt.select_rs([c], [bt.array([1.0, 2.0, 3.0, 4.0])], -1.0)
    assert r.tolist() == [[1.0, 2.0, 3.0], [4.0, -1.0, -1.0]]
    r = bt.select_rs([bt.ones((2,)), bt.ones((5,))], [bt.ones((2,)), bt.full((5,), 7.0)], 0.0)
    assert r.shape == (2,) and r.tolist() == [7.0, 7.0]  # shape of condition 0; extra elements ignored
    r = bt.select_rs([bt.array([1 + 1j, 0j])], [bt.array([3 + 4j, 5 + 6j])], 0.0)
    assert r.tolist() == [3.0, 0.0] and not r.is_complex
    assert bt.select_rs([bt.zeros((3, 0))], [bt.zeros((3, 0)).T], 1.0).shape == (3, 0)
    assert bt.select_rs([c1, c1], [x1, x1], -1.0).tolist() == [10.0, -1.0, 12.0, -1.0]  # one object twice


def test_select_against_numpy():
    rng = np.random.default_rng(12)
    conds = [rng.random((20, 30)) < p for p in (0.2, 0.5, 0.7)]
    choices = [rng.standard_normal((20, 30)) for _ in conds]
    # np.select lets the first true condition win; reversed lists give the last-wins rule
    expected = np.select(conds[::-1], choices[::-1], -3.0)
    r = bt.select_rs([ours(c.astype(float)) for c in conds], [ours(x) for x in choices], -3.0)
    assert r.tolist() == expected.tolist()


# Conditions and choices whose shapes broadcast together but whose element counts differ are
# stretched to the common shape, as np.select stretches them (a 0-d choice gave the default
# where its condition held); reversed lists give np.select the last-wins rule.
@pytest.mark.parametrize(
    "conds, choices",
    [
        ([[0.0, 1.0]], [7.0]),
        ([[0.0, 1.0], [1.0, 1.0]], [7.0, [1.0, 2.0]]),
        ([1.0], [[1.0, 2.0, 3.0]]),
        ([0.0], [[1.0, 2.0, 3.0]]),
        ([[[0.0], [1.0]]], [[1.0, 2.0, 3.0]]),
        ([[[1.0], [0.0]], [[0.0, 1.0, math.nan]]], [[5.0, 6.0, 7.0], [[-1.0], [-2.0]]]),
        ([[1.0, 0.0, -0.0]], [[[2.0]]]),
        ([np.ones((2, 0)).tolist()], [3.0]),
        ([[[1.0, 0.0]] * 3, [1.0]], [[[4.0]] * 3, [[9.0, 8.0]]]),
    ],
)
def test_select_broadcasts(conds, choices):
    got = bt.select_rs([bt.array(c) for c in conds], [bt.array(x) for x in choices], -1.0)
    want = np.select([np.array(c) != 0 for c in conds][::-1], [np.array(x, float) for x in choices][::-1], -1.0)
    assert got.shape == want.shape and got.tolist() == want.tolist()


@pytest.mark.parametrize(
    "call, exc, message, note",
    [(lambda a, t: bt.select_rs((a,), [a]), TypeError, "'tuple' object is not an instance of 'list'", "condlist"),
     (lambda a, t: bt.select_rs([a], (a,)), TypeError, "'tuple' object is not an instance of 'list'", "choicelist"),
     (lambda a, t: bt.select_rs((a,), [a], "x"), TypeError, "'tuple' object is not an instance of 'list'", "condlist"),
     (lambda a, t: bt.select_rs([], [], "x"), TypeError, "must be real number, not str", "default"),
     (lambda a, t: bt.select_rs([], []), ValueError, "condlist must not be empty", None),
     (lambda a, t: bt.select_rs([a], []), ValueError, "condlist and choicelist must have the same length", None),
     (lambda a, t: bt.select_rs([a, 1.0], [2.0, a]), TypeError, "'float' object is not an instance of 'ndarray'", None),
     (lambda a, t: bt.select_rs([t], [a]), ValueError, "Non-contiguous condition array", None),
     (lambda a, t: bt.select_rs([a], [t]), ValueError, "Non-contiguous choice array", None),
     (lambda a, t: bt.select_rs([a, t], [t, a]), ValueError, "Non-contiguous choice array", None),  # pair 0 first
     (lambda a, t: bt.select_rs([t, a], [t, a]), ValueError, "Non-contiguous condition array", None)],
)
def test_select_errors(call, exc, message, note):
    a, t = bt.ones((3, 2)), bt.ones((2, 3)).T
    with pytest.raises(exc) as ei:
        call(a, t)
    assert str(ei.value) == message
    assert getattr(ei.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


# ix_rs and _arange_arrays


def test_ix_examples():
    g = bt.ix_rs(([0, 1], [2, 4, 6]))
    assert type(g) is tuple and [r.shape for r in g] == [(2, 1), (1, 3)]
    assert g[0].tolist() == [[0.0], [1.0]] and g[1].tolist() == [[2.0, 4.0, 6.0]]
    for seqs in ([[1, 2, 3]], [[3, 1], [0, 2, 5], [7]], [[1.5], [-2.0, 4.0]]):
        assert [r.tolist() for r in bt.ix_rs(tuple(seqs))] == [r.astype(float).tolist() for r in np.ix_(*seqs)]
    assert bt.ix_rs(()) == ()
    assert [r.shape for r in bt.ix_rs(([[1, 2], [3, 4]], [5]))] == [(4, 1), (1, 1)]
    assert [r.shape for r in bt.ix_rs((7, [], bt.array([1.0, 2.0])))] == [(1, 1, 1), (1, 0, 1), (1, 1, 2)]
    assert bt.ix_rs(([[1, 2], [3, 4]],))[0].tolist() == [1.0, 2.0, 3.0, 4.0]


def test_ix_errors():
    with pytest.raises(TypeError) as ei:
        bt.ix_rs([[1, 2]])
    assert str(ei.value) == "'list' object is not an instance of 'tuple'"
    assert ei.value.__notes__ == ["while processing 'args'"]
    with pytest.raises(TypeError) as ei:
        bt.ix_rs(([1], "x"))
    assert str(ei.value) == "Unsupported data type" and not getattr(ei.value, "__notes__", None)
    with pytest.raises(ValueError) as ei:
        bt.ix_rs(([[1, 2], [3]],))
    assert str(ei.value) == "All sub-arrays must have the same shape" and not getattr(ei.value, "__notes__", None)


def test_index_grids_beyond_memory_are_refused_up_front():
    """ix_rs of 10**5 items makes 10**5 arrays of 10**5 axes (160 GB of shapes and strides), and
    _arange_arrays of 2000 lengths of 25 million 400 GB of arrays, each of which would fit:
    MemoryError before any is built, not after filling the memory there is."""
    calls = ["bt.ix_rs(items)", "bt._arange_arrays((25 * 10**6,) * 2000)"]
    assert refused_before_growing("items = tuple([[1.0]] * 10**5)", calls) == (["MemoryError"] * 2, True)
    assert [g.shape for g in bt.ix_rs(tuple([[1.0, 2.0]] * 40))][39] == (1,) * 39 + (2,)


def test_arange_arrays():
    assert [r.tolist() for r in bt._arange_arrays((2, 3))] == [[0.0, 1.0], [0.0, 1.0, 2.0]]
    (r,) = bt._arange_arrays(3)
    assert r.tolist() == [0.0, 1.0, 2.0] and r.dtype == "float64"
    assert bt._arange_arrays(()) == () and bt._arange_arrays([]) == ()
    assert [r.shape for r in bt._arange_arrays((0,))] == [(0,)]
    assert [r.tolist() for r in bt._arange_arrays([1, 2])] == [[0.0], [0.0, 1.0]]
    big = bt._arange_arrays((1 << 20,))[0]
    assert raw(big.tolist()[-3:]) == raw([1048573.0, 1048574.0, 1048575.0])
    for shape in (2.5, "3", None, (2, -1)):
        with pytest.raises((TypeError, OverflowError)) as ei:
            bt._arange_arrays(shape)
        assert not getattr(ei.value, "__notes__", None)
    with pytest.raises(TypeError, match="^Shape must be a tuple or integer$"):
        bt._arange_arrays(2.5)
    with pytest.raises(MemoryError):
        bt._arange_arrays((3, 1 << 62))


def test_docstrings():
    assert bt._arange_arrays.__doc__ == \
        "从 shape 直接创建 arange 数组元组（用于 fromfunction 等），避免 Python 层 list(range(d)) 循环"
    assert bt._arange_arrays.__text_signature__ == "(shape)"
    assert bt.select_rs.__text_signature__ == "(condlist, choicelist, default=0.0)"
    assert bt.where.__text_signature__ == "(condition, x=None, y=None)"
    for f in (bt.nonzero_arrs, bt.select_rs, bt.ix_rs):
        assert f.__doc__ and "\n" not in f.__doc__
    for f in (bt.where, bt.nonzero, bt.argwhere, bt.flatnonzero, bt.count_nonzero, bt.extract):
        assert f.__doc__ in (None, "")
    assert bt.ndarray.nonzero.__text_signature__ == "($self)"
