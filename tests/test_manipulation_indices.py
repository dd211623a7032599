"""Shape functions II: diag, diagonal_ext, the ndarray methods diagonal and trace, tril_indices and
triu_indices, ravel_multi_index and unravel_index."""
import itertools
import math

import numpy as np
import pytest

import brontel as bt

from conftest import run_python
from test_manipulation import Idx, check_error, cplx, from_start, shaped, strides, values
from test_manipulation_reorder import row_major, transposed

OVERFLOW = "ShapeError/Overflow: arithmetic overflow"
I64_MIN = -(2**63)


def is_negative_zero(x):
    return x == 0.0 and math.copysign(1.0, x) < 0


# ---- diagonals ------------------------------------------------------------------------------------


@pytest.mark.parametrize("shape", [(0,), (1,), (4,), (2, 4), (4, 2), (3, 3), (0, 3)])
def test_diag_against_numpy(shape):
    for make in (shaped, transposed):
        a, x = make(*shape)
        for k in range(-5, 6):
            r = bt.diag(a, k)
            expected = np.diag(x, k)
            assert r.shape == expected.shape
            np.testing.assert_array_equal(values(r), expected)


def test_diag_other_ranks_and_offsets():
    assert bt.diag(bt.array([1.0, 2, 3]), 1).tolist() == [[0, 1, 0, 0], [0, 0, 2, 0], [0, 0, 0, 3], [0, 0, 0, 0]]
    assert bt.diag(bt.array([1.0, 2, 3]), -1).tolist() == [[0, 0, 0, 0], [1, 0, 0, 0], [0, 2, 0, 0], [0, 0, 3, 0]]
    assert bt.diag(bt.array(5.0)).tolist() == [[5.0]]
    cube, x = shaped(2, 2, 2)
    np.testing.assert_array_equal(values(bt.diag(cube)), np.diag(x.ravel()))
    assert bt.diag(bt.zeros(0), 2).tolist() == [[0, 0], [0, 0]]
    m = bt.array([[1.0, 2, 3, 4], [5, 6, 7, 8]])
    assert bt.diag(m, 1).tolist() == [2, 7]
    assert bt.diag(m, 4).shape == bt.diag(m, -2).shape == (0,)
    assert bt.diag(m, I64_MIN).shape == bt.diag(m, 2**63 - 1).shape == (0,)
    c = bt.diag(bt.array([1 + 2j, 3 + 4j]))
    assert not c.is_complex and c.tolist() == [[1, 0], [0, 3]]
    assert bt.diag(bt.array([[1 + 2j, 0], [0, 3 + 4j]])).tolist() == [1, 3]


@pytest.mark.parametrize("fill", [math.nan, -0.0])
@pytest.mark.parametrize("n, k", [(600, 0), (520, -80), (700, 300)])
def test_diag_into_a_reused_large_block_is_exact(fill, n, k):
    # The (n + |k|)-square result takes a freed block of several MiB: off the diagonal only +0.0.
    v = np.arange(1.0, n + 1.0)
    m = n + abs(k)
    for _ in range(2):
        del_me = bt.full((m, m), fill)
        del del_me
        x = np.array(bt.diag(bt.array(v), k).tolist())
        np.testing.assert_array_equal(x, np.diag(v, k))
        assert not np.signbit(x).any()


@pytest.mark.parametrize("shape", [(3, 3), (2, 4), (2, 3, 4), (4, 3, 3), (2, 1, 3, 2)])
def test_diagonal_ext_against_numpy(shape):
    a, x = shaped(*shape)
    nd = len(shape)
    for a1, a2 in itertools.permutations(range(-nd, nd), 2):
        if (a1 - a2) % nd == 0:
            continue
        for offset in (-3, -1, 0, 1, 2, 5):
            r = bt.diagonal_ext(a, offset, a1, a2)
            expected = np.diagonal(x, offset, a1, a2)
            assert r.shape == expected.shape
            np.testing.assert_array_equal(values(r), expected)
            if r.size:
                assert strides(r) == row_major(expected.shape)


def test_diagonal_ext_rules():
    a, x = shaped(2, 3, 3)
    assert bt.diagonal_ext(a, 0, 1, 2).shape == (2, 3)
    assert bt.diagonal_ext(a, 1, 0, 2).shape == (3, 2)
    assert bt.diagonal_ext(a, I64_MIN, 1, 2).shape == (2, 0)
    t, tx = transposed(3, 3)
    assert bt.diagonal_ext(t, 3).shape == (0,)
    # Any layout is read through its strides: a transpose gives NumPy's diagonals.
    for k in (-1, 0, 2):
        assert bt.diagonal_ext(t, k).tolist() == np.diagonal(tx, k).tolist()
    cube = np.arange(24.0).reshape(2, 3, 4)
    for axes in ((0, 1), (1, 2), (2, 0)):
        got = bt.diagonal_ext(bt.transpose(bt.array(cube.T)), 1, *axes)
        assert got.tolist() == np.diagonal(cube, 1, *axes).tolist()
    assert bt.diagonal_ext(bt.zeros((0, 3, 3)), 0, 1, 2).shape == (0, 3)
    assert bt.diagonal_ext(bt.transpose(bt.zeros((3, 0, 3))), 0, 0, 2).shape == (0, 3)
    c = bt.diagonal_ext(bt.array([[1 + 2j, 0], [0, 3 + 4j]]))
    assert not c.is_complex and c.tolist() == [1, 3]


def test_diagonal_and_trace_methods():
    m = bt.array([[1.0, 2, 3, 4], [5, 6, 7, 8]])
    assert m.diagonal(1).tolist() == [2, 7] and m.diagonal(2).tolist() == [3, 8]  # the whole diagonal
    assert m.diagonal().tolist() == [1, 6] and m.diagonal(-1).tolist() == [5]
    assert m.diagonal(0, 1, 0).tolist() == [1, 6]
    assert m.diagonal(1, 1, 1).tolist() == [1, 2, 3] and m.diagonal(-1, 1, 1).tolist() == [2, 3, 4]
    a, x = shaped(2, 3, 3)
    assert a.diagonal(0, 1, 2).tolist() == [0, 4, 8]  # section 0 of axis 0 only
    assert a.diagonal(1, 2, 1).tolist() == [3, 7]
    # One axis given twice takes r0 + i, the others index 0.
    assert a.diagonal(0, 1, 1).tolist() == [0, 3, 6] and a.diagonal(-1, 2, 2).tolist() == [1, 2]
    # Wide and tall matrices too, both offsets' signs, either axis first.
    for make, shape in itertools.product((shaped, transposed), [(4, 4), (2, 4), (4, 6), (6, 4), (5, 1)]):
        s, y = make(*shape)
        for k in range(-7, 8):
            np.testing.assert_array_equal(values(s.diagonal(k)), np.diagonal(y, k))
            np.testing.assert_array_equal(values(s.diagonal(k, 1, 0)), np.diagonal(y, k, 1, 0))
            assert s.trace(k) == np.trace(y, k) and s.trace(k, 1, 0) == np.trace(y, k, 1, 0)
    t = bt.array([[1.0, 2], [3, 4]])
    assert t.trace() == 5.0 and t.trace(1) == 2.0 and type(t.trace()) is float
    for off in (5, -5, I64_MIN, 2**63 - 1):
        assert is_negative_zero(t.trace(off)) and t.diagonal(off).shape == (0,)
    assert is_negative_zero(bt.zeros((0, 3)).trace())
    assert is_negative_zero(bt.array([[-0.0]]).trace())
    # Arrays without elements are not read (index 0 of an empty axis does not exist).
    for shape, a1, a2 in [((3, 3, 0), 0, 1), ((0, 3), 1, 1), ((2, 0, 2), 2, 0)]:
        z = bt.zeros(shape)
        assert z.diagonal(0, a1, a2).shape == (0,) and is_negative_zero(z.trace(0, a1, a2))
    # One accumulator, element after element from -0.0.
    d = bt.diag(bt.array([1e16, 1.0, -1e16, 1.0]))
    assert d.trace() == 1.0
    c = bt.array([[1 + 2j, 0], [0, 3 + 4j]])
    assert c.trace() == 4.0 and not c.diagonal().is_complex


# ---- triangle indices -----------------------------------------------------------------------------


def test_triangle_indices_against_numpy():
    for n, m, k in itertools.product(range(5), (None, 0, 1, 3, 6), range(-7, 8)):
        for ours, theirs in ((bt.tril_indices, np.tril_indices), (bt.triu_indices, np.triu_indices)):
            r = ours(n, k, m)
            e = theirs(n, k, m)
            assert isinstance(r, tuple) and len(r) == 2
            for p, q in zip(r, e):
                assert p.shape == q.shape and p.dtype == "float64"
                np.testing.assert_array_equal(values(p), q.astype(float))


def test_triangle_indices_rules():
    rows, cols = bt.tril_indices(3)
    assert rows.tolist() == [0, 1, 1, 2, 2, 2] and cols.tolist() == [0, 0, 1, 0, 1, 2]
    rows, cols = bt.triu_indices(3)
    assert rows.tolist() == [0, 0, 0, 1, 1, 2] and cols.tolist() == [0, 1, 2, 1, 2, 2]
    assert [x.tolist() for x in bt.tril_indices(3, -1)] == [[1, 2, 2], [0, 0, 1]]
    assert bt.tril_indices(3, 5)[0].size == 9 and bt.triu_indices(3, -5)[0].size == 9
    assert [x.tolist() for x in bt.triu_indices(3, 1)] == [[0, 0, 1], [1, 2, 2]]
    assert [x.tolist() for x in bt.tril_indices(2, 1, 4)] == [[0, 0, 1, 1, 1], [0, 1, 0, 1, 2]]
    assert [x.tolist() for x in bt.tril_indices(n=2, m=None, k=0)] == [[0, 1, 1], [0, 0, 1]]
    for r in (bt.tril_indices(0), bt.triu_indices(3, 0, 0)):
        assert [x.shape for x in r] == [(0,), (0,)]
    assert isinstance(bt.triu_indices(2)[1].tolist()[0], float)


def test_triangle_indices_of_huge_sizes():
    # Bounds in 128-bit arithmetic, the total counted first: small results of huge sizes come at
    # once, results that cannot be held raise MemoryError before any work.
    code = """
import brontel as bt
N = 2**64 - 1
rows, cols = bt.triu_indices(N, 2**63 - 1, 2**63 + 1)
assert rows.tolist() == [0, 0, 1] and cols.tolist() == [2.0**63] * 3, (rows.tolist(), cols.tolist())
assert bt.tril_indices(N, 0, 0)[0].size == 0 and bt.triu_indices(N, 2**63 - 1, 5)[0].size == 0
assert bt.tril_indices(2, -(2**63), N)[0].size == 0 and bt.triu_indices(N, 0, 0)[0].size == 0
for call in (lambda: bt.tril_indices(N), lambda: bt.triu_indices(N), lambda: bt.tril_indices(N, -(2**63), 1),
             lambda: bt.tril_indices(3, 2**63 - 1, N), lambda: bt.triu_indices(2**40, 0, 2**40)):
    try:
        call()
    except MemoryError:
        pass
    else:
        raise AssertionError("no MemoryError")
print("ok")
"""
    r = run_python(code)
    assert r.stdout.strip() == "ok", r.stderr


# ---- multi-index conversion --------------------------------------------------------------------------


@pytest.mark.parametrize("dims", [(3, 4), (2, 3, 4), (5,), (7, 1, 3)])
@pytest.mark.parametrize("order", ["C", "F"])
def test_ravel_unravel_against_numpy(dims, order):
    rng = np.random.default_rng(len(dims))
    coords = [rng.integers(0, d, size=(4, 5)) for d in dims]
    r = bt.ravel_multi_index([bt.array(c.astype(float)) for c in coords], dims, order=order)
    expected = np.ravel_multi_index(coords, dims, order=order)
    np.testing.assert_array_equal(values(r), expected.ravel())
    for mode in ("wrap", "clip"):
        wide = [rng.integers(-3 * d - 2, 3 * d + 2, size=40) for d in dims]
        r = bt.ravel_multi_index([bt.array(c.astype(float)) for c in wide], dims, mode, order)
        np.testing.assert_array_equal(values(r), np.ravel_multi_index(wide, dims, mode=mode, order=order))
    flat = rng.integers(0, int(np.prod(dims)), size=30)
    out = bt.unravel_index(bt.array(flat.astype(float)), dims, order)
    assert isinstance(out, list)
    for p, q in zip(out, np.unravel_index(flat, dims, order=order), strict=True):
        np.testing.assert_array_equal(values(p), q)


def test_ravel_multi_index_rules():
    def rmi(coords, dims, *rest):
        return bt.ravel_multi_index([bt.array(c) for c in coords], dims, *rest).tolist()

    assert rmi([[1.0], [2.0]], (3, 4)) == [6.0]
    assert rmi([[1.0], [2.0]], (3, 4), "raise", "F") == [7.0]
    assert rmi([[1.9], [-0.5]], (3, 4)) == [4.0] and rmi([[float("nan")], [3.0]], (3, 4)) == [3.0]
    assert rmi([[-1.0, 7.0]], (3,), "wrap") == [2.0, 1.0]
    assert rmi([[-5.0, 10.0, float("nan"), float("inf"), -float("inf")]], (3,), "clip") == [0, 2, 0, 2, 0]
    assert rmi([[-(2.0**70), 2.0**70]], (3,), "wrap") == [(-(2**63)) % 3, (2**63 - 1) % 3]
    for mode in ("raise", "Wrap", "CLIP", "", "wrap "):
        check_error(lambda: rmi([[3.0]], (3,), mode), ValueError, "invalid entry in coordinates array")
    for bad in (-1.0, 3.0, float("inf"), -float("inf"), 1e300):
        check_error(lambda: rmi([[0.0, bad]], (3,)), ValueError, "invalid entry in coordinates array")
    assert rmi([[1.0], [1.0]], (3, 4), "raise", "c") == [4.0]
    assert rmi([[1.0], [1.0]], (2, 3, 4)) == [16.0]
    r = bt.ravel_multi_index([bt.zeros(0), bt.zeros((0, 2))], (3, 4))
    assert r.shape == (0,)
    r = bt.ravel_multi_index([bt.array(1.0), bt.array(2.0)], (3, 4))
    assert r.shape == () and r.tolist() == 6.0
    assert bt.ravel_multi_index([bt.array(1.0), bt.array([2.0, 3.0])], (3, 4)).tolist() == [6.0]
    assert rmi([[1.0 + 5j], [2.0 - 1j]], (3, 4)) == [6.0]
    # Index spaces beyond 2^53 are computed in 64-bit integers, then stored as floats.
    big = (2**40, 2**20, 4)
    r = rmi([[2.0**40 - 1], [2.0**20 - 1], [3.0]], big)
    assert r == [float(2**62 - 1)]
    assert rmi([[2.0**40 + 5], [-1.0], [9.0]], big, "wrap") == [float(5 * 2**22 + (2**20 - 1) * 4 + 1)]
    assert rmi([[2.0**40 + 5], [-1.0], [9.0]], big, "clip") == [float((2**40 - 1) * 2**22 + 3)]
    # More coordinate arrays than dims, or one too short, only matter when there are points.
    assert rmi([[], [], []], (3, 4)) == []
    # Zero-length axes: raise mode refuses every coordinate there; unused ones are fine.
    check_error(lambda: rmi([[0.0]], (0, 4)), ValueError, "invalid entry in coordinates array")
    assert rmi([[2.0]], (3, 0)) == [0.0]


def test_ravel_multi_index_limits():
    one = bt.array([1.0])
    check_error(lambda: bt.ravel_multi_index([], (3,)), ValueError, "ravel_multi_index: multi_index must not be empty")
    check_error(lambda: bt.ravel_multi_index([one, one], (3,)), ValueError,
                "ravel_multi_index: more coordinate arrays than dims")
    check_error(lambda: bt.ravel_multi_index([bt.array([1.0, 1.0]), one], (3, 3)), ValueError,
                "ravel_multi_index: coordinate array shorter than the first")
    for mode in ("wrap", "clip"):
        check_error(lambda: bt.ravel_multi_index([one, one], (3, 0), mode), ValueError,
                    "ravel_multi_index: cannot wrap or clip on an axis of length 0")
    assert bt.ravel_multi_index([one], (3, 0), "wrap").tolist() == [0.0]
    for dims in ((2**63,), (2**32, 2**31), (2**62, 0, 2), (2**64 - 1, 1)):
        check_error(lambda: bt.ravel_multi_index([bt.zeros(0)], dims), ValueError, OVERFLOW)
    assert bt.ravel_multi_index([one], (2**62, 0, 1)).tolist() == [0.0]


def test_ravel_multi_index_works_on_copies():
    # Each coordinate array is copied and released while the arguments are converted: a later
    # conversion may change it, and the copy is what counts.
    c = bt.array([1.0])

    def change():
        bt.copyto(c, bt.array([2.0]))

    r = bt.ravel_multi_index([c], [Idx(5, effect=change)])
    assert r.tolist() == [1.0] and c.tolist() == [2.0]


def test_unravel_index_rules():
    def unr(idx, shape, order="C"):
        return [p.tolist() for p in bt.unravel_index(bt.array(idx), shape, order)]

    assert unr([5.0], (2, 3)) == [[1.0], [2.0]]
    # A flat index outside the array has no coordinates: NumPy's ValueError, not those of a
    # remainder or negative ones.
    for idx, text in (([7.0], "index 7"), ([0.0, -1.0], "index -1"), ([1e300], "index 9223372036854775807"),
                      ([6.0], "index 6"), ([-np.inf], "index -9223372036854775808")):
        check_error(lambda: unr(idx, (2, 3)), ValueError, text + " is out of bounds for array with size 6")
    with pytest.raises(ValueError, match="^index -1 is out of bounds for array with size 6$"):
        np.unravel_index([0, -1], (2, 3))  # NumPy's words
    assert unr([5.0], (2, 3), "F") == [[1.0], [2.0]]
    assert unr([5.0], (2, 3), "f") == unr([5.0], (2, 3), "") == [[1.0], [2.0]]
    assert unr([7.9, float("nan")], (3, 3)) == [[2.0, 0.0], [1.0, 0.0]]
    z = bt.unravel_index(bt.array(4.0), (2, 3))
    assert [p.shape for p in z] == [(), ()] and [p.tolist() for p in z] == [1.0, 1.0]
    assert bt.unravel_index(bt.array([0.0]), ()) == []
    check_error(lambda: unr([1.0], ()), ValueError, "index 1 is out of bounds for array with size 1")
    assert [p.shape for p in bt.unravel_index(bt.zeros(0), (2, 0, 3))] == [(0,)] * 3
    assert unr([7.0 + 9j], (3, 3)) == [[2.0], [1.0]]
    t, _ = transposed(2, 2)
    assert [p.tolist() for p in bt.unravel_index(t, (10,))] == [[0.0, 2.0, 1.0, 3.0]]
    check_error(lambda: unr([1.0], (2, 0)), ValueError, "unravel_index: shape entries must be at least 1")
    # An axis of 2^63 or more holds every index: the index itself, nothing left over.
    assert unr([7.0, 5.0], (2**64 - 1, 3)) == [[2.0, 1.0], [1.0, 2.0]]
    assert unr([1e300], (2**63,), "F") == [[float(2**63 - 1)]]
    check_error(lambda: unr([-5.0], (2**63,)), ValueError, "index -5 is out of bounds for array with size 9223372036854775807")


def nonnegative_side(name):
    """The notes of a negative side of tril_indices or triu_indices (NumPy gives empty arrays)."""
    return [f"'{name}' is a length, never below 0 here (NumPy gives two empty arrays for a negative one): "
            f"write max({name}, 0)", f"while processing '{name}'"]


@pytest.mark.parametrize(
    "call, exc, text, note",
    [
        (lambda: bt.ravel_multi_index(bt.zeros(2), (3,)), TypeError, "'ndarray' object is not an instance of 'Sequence'",
         "multi_index"),
        (lambda: bt.ravel_multi_index("ab", (3,)), TypeError,
         "Can't extract `str` to a sequence: a str is not taken as a sequence of items", "multi_index"),
        (lambda: bt.ravel_multi_index([[1.0]], (3,)), TypeError, "'list' object is not an instance of 'ndarray'",
         "multi_index"),
        (lambda: bt.ravel_multi_index([bt.zeros(1)], (-1,)), OverflowError, "can't convert negative int to unsigned",
         "dims"),
        (lambda: bt.ravel_multi_index([bt.zeros(1)], (3,), 1), TypeError, "'int' object is not an instance of 'str'",
         "mode"),
        (lambda: bt.ravel_multi_index([bt.zeros(1)], (3,), order=None), TypeError, "'None' is not an instance of 'str'",
         "order"),
        (lambda: bt.unravel_index([1.0], (3,)), TypeError, "'list' object is not an instance of 'ndarray'", "indices"),
        (lambda: bt.unravel_index(bt.zeros(1), 3), TypeError, "'int' object is not an instance of 'Sequence'", "shape"),
        (lambda: bt.unravel_index(bt.zeros(1), (3,), b"C"), TypeError, "'bytes' object is not an instance of 'str'",
         "order"),
        (lambda: bt.diag([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", "v"),
        (lambda: bt.diag(bt.zeros(2), 2**63), OverflowError, "Python int too large to convert to C long", "k"),
        (lambda: bt.diagonal_ext(bt.zeros(3)), ValueError, "diagonal_ext: requires at least 2D array", None),
        (lambda: bt.diagonal_ext(bt.zeros((2, 2)), 0, -1, 1), ValueError,
         "diagonal_ext: axis1 and axis2 cannot be equal", None),
        # Out of bounds is reported before equal axes, as NumPy does.
        (lambda: bt.diagonal_ext(bt.zeros((2, 3)), 0, 5, 5), ValueError, "diagonal_ext: axis out of bounds", None),
        (lambda: bt.diagonal_ext(bt.zeros((2, 3)), 0, -3, -3), ValueError, "diagonal_ext: axis out of bounds", None),
        (lambda: bt.diagonal_ext(bt.zeros((2, 2)), 0, 0, 2), ValueError, "diagonal_ext: axis out of bounds", None),
        (lambda: bt.diagonal_ext(bt.zeros((2, 2)), 0, -3, 1), ValueError, "diagonal_ext: axis out of bounds", None),
        (lambda: bt.diagonal_ext(bt.zeros((2, 2)), 0.0), TypeError, "'float' object cannot be interpreted as an integer",
         "offset"),
        (lambda: bt.zeros(3).diagonal(), ValueError, "diagonal requires at least 2-D array", None),
        (lambda: bt.zeros((2, 2)).diagonal(0, 2, 5), ValueError, "axis1 out of bounds", None),
        (lambda: bt.zeros((2, 2)).diagonal(0, 1, 2), ValueError, "axis2 out of bounds", None),
        (lambda: bt.zeros((2, 2)).diagonal(0, -1), OverflowError, "can't convert negative int to unsigned",
         from_start("axis1")),
        (lambda: bt.zeros((2, 2)).trace(0, 0, -1), OverflowError, "can't convert negative int to unsigned",
         from_start("axis2")),
        (lambda: bt.zeros(3).trace(), ValueError, "diagonal requires at least 2-D array", None),
        (lambda: bt.tril_indices(-1), OverflowError, "can't convert negative int to unsigned", nonnegative_side("n")),
        (lambda: bt.triu_indices(3, 2**63), OverflowError, "Python int too large to convert to C long", "k"),
        (lambda: bt.triu_indices(3, 0, -2), OverflowError, "can't convert negative int to unsigned",
         nonnegative_side("m")),
        (lambda: bt.tril_indices(3.0), TypeError, "'float' object cannot be interpreted as an integer", "n"),
    ],
)
def test_errors(call, exc, text, note):
    check_error(call, exc, text, note)
