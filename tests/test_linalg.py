"""The linalg submodule: products on OpenBLAS, norms and the closed-form 2x2/3x3 functions."""
import math
import struct
import threading

import numpy as np
import pytest

import brontel as bt
from conftest import Interrupted, ROOT, core_file, interrupted_after, pool_sources, run_native_check, run_python

L = bt.linalg
INF, NAN = math.inf, math.nan


def B(x, layout="C"):
    """A brontel copy of NumPy data; layout "F" stores it column-major (a transposed array)."""
    x = np.asarray(x)
    if x.size == 0:
        return bt.zeros(x.shape)
    if layout == "F" and x.ndim >= 2:
        return bt.array(np.ascontiguousarray(x.T)).T
    return bt.array(x)


def N(a):
    """The values of a brontel array as a NumPy array (complex when it is)."""
    return np.array(a.tolist(), dtype=complex if a.is_complex else float).reshape(a.shape)


def bits(v):
    return struct.pack("<d", v)


# ---- matmul, dot, inner: NumPy as oracle ------------------------------------------------------

SHAPES = [
    ((3, 4), (4, 5)), ((1, 4), (4, 1)), ((4, 1), (1, 6)), ((5, 1), (1, 1)), ((7,), (7, 3)), ((3, 7), (7,)),
    ((6,), (6,)), ((2, 0), (0, 3)), ((0, 3), (3, 4)), ((3, 4), (4, 0)), ((0,), (0, 2)), ((1,), (1,)),
    ((64, 33), (33, 17)), ((2, 3, 4), (4, 5)), ((3, 1, 4), (4, 2)), ((2, 2, 3, 5), (5, 1)), ((0, 3, 4), (4, 5)),
    ((2, 3, 0), (0, 4)),
]


@pytest.mark.parametrize("sa,sb", SHAPES)
@pytest.mark.parametrize("la,lb", [("C", "C"), ("F", "C"), ("C", "F"), ("F", "F")])
def test_matmul_matches_numpy(sa, sb, la, lb):
    rng = np.random.default_rng(len(sa) * 10 + sum(sa) + sum(sb))
    a, b = rng.standard_normal(sa), rng.standard_normal(sb)
    r = L.matmul(B(a, la), B(b, lb))
    want = np.matmul(a, b)
    assert r.shape == want.shape and not r.is_complex
    np.testing.assert_allclose(N(r), want, rtol=1e-12, atol=1e-12)
    if len(sa) <= 2:
        d = L.dot(B(a, la), B(b, lb))
        assert d.shape == want.shape
        np.testing.assert_allclose(N(d), want, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("sa,sb", [((3, 4), (5, 4)), ((1, 1), (3, 1)), ((2, 0), (3, 0)), ((0, 2), (2, 2)),
                                   ((40, 30), (20, 30))])
@pytest.mark.parametrize("layout", ["C", "F"])
def test_inner_of_matrices(sa, sb, layout):
    rng = np.random.default_rng(sum(sa) + sum(sb))
    a, b = rng.standard_normal(sa), rng.standard_normal(sb)
    r = L.inner(B(a, layout), B(b, layout))
    assert r.shape == (sa[0], sb[0])
    np.testing.assert_allclose(N(r), np.inner(a, b), rtol=1e-12, atol=1e-12)


def test_stack_times_column_major_matrix():
    """A stack times a transposed matrix, also with k = 1: the same values as a row-major copy."""
    rng = np.random.default_rng(5)
    for k in (1, 4):
        a, b = rng.standard_normal((3, 2, k)), rng.standard_normal((k, 6))
        want = N(L.matmul(B(a), B(b)))
        assert np.array_equal(N(L.matmul(B(a), B(b, "F"))), want)
        np.testing.assert_allclose(want, a @ b, rtol=1e-13)


def test_same_array_twice_and_products_of_real_parts():
    a = B([[1.0, 2.0], [3.0, 4.0]])
    assert L.matmul(a, a).tolist() == [[7.0, 10.0], [15.0, 22.0]]
    c = bt.array([[1 + 5j, 2], [3, 4 - 1j]])
    d = L.dot(c, c)
    assert not d.is_complex and d.tolist() == [[7.0, 10.0], [15.0, 22.0]]
    assert not L.inner(c, c).is_complex and L.inner(c, c).tolist() == [[5.0, 11.0], [11.0, 25.0]]
    v = bt.array([1 + 2j, 3 - 1j])
    assert L.vdot(v, v) == 10.0


def test_result_kinds():
    assert isinstance(L.vdot(B([1.0, 2.0]), B([3.0, 4.0])), float)
    d = L.dot(B([1.0, 2.0]), B([3.0, 4.0]))
    assert isinstance(d, bt.ndarray) and d.shape == () and d.tolist() == 11.0
    assert L.inner(B([1.0, 2.0]), B([3.0, 4.0])).shape == ()
    # Paired by row-major position: [1, 2, 3, 4, 5, 6] with [1, 0, 0, 1, 1, 0].
    assert L.vdot(B([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]), B([[1.0, 0.0], [0.0, 1.0], [1.0, 0.0]])) == 10.0


# ---- the complex road ---------------------------------------------------------------------------

def small_ints(rng, shape, complex_=True):
    re = rng.integers(-4, 5, shape).astype(float)
    return re + 1j * rng.integers(-4, 5, shape) if complex_ else re


@pytest.mark.parametrize("sa,sb", [((3, 4), (4, 2)), ((4,), (4,)), ((4,), (4, 3)), ((3, 4), (4,)),
                                   ((2, 3, 4), (4, 5)), ((3, 1), (1, 2))])
@pytest.mark.parametrize("kinds", [(True, True), (True, False), (False, True)])
def test_complex_products_exact(sa, sb, kinds):
    """Small integers: every summation order gives the exact values, so NumPy's must match bit for bit."""
    rng = np.random.default_rng(sum(sa) * 7 + sum(sb))
    a, b = small_ints(rng, sa, kinds[0]), small_ints(rng, sb, kinds[1])
    for la in ("C", "F"):
        r = L.matmul(B(a, la), B(b))
        assert r.is_complex and r.shape == np.matmul(a, b).shape
        assert np.array_equal(N(r), np.matmul(a, b))


def test_complex_missing_part_takes_part_as_zeros():
    # [inf] (real) times [1+1j]: inf + inf j, no NaN.
    r = L.matmul(B([INF]), bt.array([1 + 1j]))
    assert r.is_complex and r.tolist() == complex(INF, INF)
    # [1] (real) times [inf j]: the product 0 * inf of the missing imaginary part makes re NaN.
    r = L.matmul(B([1.0]), bt.array([complex(0, INF)])).tolist()
    assert math.isnan(r.real) and r.imag == INF
    # A complex result even when every imaginary part is zero.
    z = L.matmul(bt.array([[1 + 0j]]), B([[2.0]]))
    assert z.is_complex and z.tolist() == [[2 + 0j]]


# ---- in-order sums ------------------------------------------------------------------------------

ORDERED = [
    ([], [], -0.0),
    ([-0.0], [1.0], -0.0),
    ([0.0], [-1.0], -0.0),
    ([1.0, -1.0], [1.0, 1.0], 0.0),
    ([1e16, 1.0, -1e16], [1.0, 1.0, 1.0], 0.0),   # 1e16 + 1 rounds back to 1e16
    ([1e16, -1e16, 1.0], [1.0, 1.0, 1.0], 1.0),
    # (1 + 2^-30)(1 - 2^-30) rounds to 1: one rounding per product, none fused with the sum.
    ([-1.0, 1 + 2**-30], [1.0, 1 - 2**-30], 0.0),
]


@pytest.mark.parametrize("x,y,want", ORDERED)
def test_ordered_sums_bits(x, y, want):
    assert bits(L.inner(B(x), B(y)).tolist()) == bits(want)
    assert bits(L.vdot(B(x), B(y))) == bits(want)


def test_vdot_reads_any_layout_in_row_major_order():
    rng = np.random.default_rng(1)
    a, b = rng.standard_normal((3, 5)), rng.standard_normal((5, 3))
    want = -0.0
    for x, y in zip(a.ravel(), b.ravel()):
        want = want + x * y
    assert bits(L.vdot(B(a, "F"), B(b, "F"))) == bits(want)
    assert bits(L.vdot(B(a), B(b, "F"))) == bits(want)


# ---- messages -----------------------------------------------------------------------------------

MESSAGES = [
    (L.matmul, (2, 3), (4, 5), "Incompatible shapes for matmul: [2, 3] and [4, 5]"),
    (L.matmul, (3,), (4,), "Incompatible shapes for matmul: [3] and [4]"),
    (L.matmul, (2, 3, 4), (5, 6), "Incompatible shapes for matmul: [2, 3, 4] and [5, 6]"),
    (L.matmul, (), (3,), "Unsupported shapes for matmul: [] and [3]"),
    (L.matmul, (3,), (), "Unsupported shapes for matmul: [3] and []"),
    (L.matmul, (2, 3, 4), (4,), "Unsupported shapes for matmul: [2, 3, 4] and [4]"),
    (L.matmul, (2, 3, 4), (2, 4, 5), "Unsupported shapes for matmul: [2, 3, 4] and [2, 4, 5]"),
    (L.matmul, (2, 3), (2, 3, 4), "Unsupported shapes for matmul: [2, 3] and [2, 3, 4]"),
    (L.dot, (2, 3), (4, 5), "Incompatible shapes for dot product: [2, 3] and [4, 5]"),
    (L.dot, (2, 3, 4), (4,), "Unsupported shapes for dot product: [2, 3, 4] and [4]"),
    (L.dot, (), (), "Unsupported shapes for dot product: [] and []"),
    (L.inner, (3,), (4,), "Incompatible shapes for inner product: [3] and [4]"),
    (L.inner, (2, 3), (4, 2), "Incompatible shapes for inner product: [2, 3] and [4, 2]"),
    (L.inner, (2, 3), (3,), "Unsupported shapes for inner product: [2, 3] and [3]"),
    (L.inner, (2, 2, 2), (2, 2, 2), "Unsupported shapes for inner product: [2, 2, 2] and [2, 2, 2]"),
    (L.vdot, (2, 3), (5,), "vdot requires same number of elements: 6 vs 5"),
]


@pytest.mark.parametrize("fn,sa,sb,text", MESSAGES)
def test_product_messages(fn, sa, sb, text):
    a = bt.zeros(sa) if sa else bt.array(1.0)
    b = bt.zeros(sb) if sb else bt.array(1.0)
    with pytest.raises(ValueError) as e:
        fn(a, b)
    assert str(e.value) == text


def test_argument_errors_carry_notes():
    with pytest.raises(TypeError) as e:
        L.matmul([1.0], B([1.0]))
    assert e.value.__notes__ == ["while processing 'a'"]
    with pytest.raises(TypeError) as e:
        L.norm(B([1.0]), "fro")
    assert e.value.__notes__ == ["while processing 'ord'"]
    with pytest.raises(TypeError) as e:
        L.norm(B([1.0]), axis=1.0)
    assert e.value.__notes__ == ["while processing 'axis'"]
    with pytest.raises(OverflowError) as e:
        L.matrix_power(B(np.eye(2)), 2**63)
    assert e.value.__notes__ == ["while processing 'n'"]
    with pytest.raises(OverflowError):
        L.solve_banded(-1, 0, B([[1.0, 2.0]]), B([1.0, 2.0]))


def test_docstrings():
    """Descriptions for the products, inv and det; the others carry their signature only."""
    for f in (L.matmul, L.dot, L.inner, L.vdot, L.inv, L.det):
        assert f.__doc__ and f.__text_signature__
    for f in (L.norm, L.solve, L.solve_banded, L.eig, L.svd, L.qr, L.trace):
        assert not f.__doc__
    assert L.norm.__text_signature__ == "(x, ord=None, axis=None)"
    assert L.solve_banded.__text_signature__ == "(lower, upper, ab, b)"


# ---- norm ---------------------------------------------------------------------------------------

def nb(x, *args, **kw):
    r = L.norm(B(x) if not isinstance(x, bt.ndarray) else x, *args, **kw)
    assert isinstance(r, bt.ndarray) and not r.is_complex
    return r.tolist()


NORMS = [
    ([3.0, 4.0], (), 5.0), ([3.0, 4.0], (2,), 5.0), ([3.0, 4.0], (1,), 7.0), ([3.0, -4.0], (INF,), 4.0),
    ([3.0, 4.0], (1,), 7.0),
    ([[1.0, -2.0], [3.0, 4.0]], (), math.sqrt(30.0)), ([[1.0, -2.0], [3.0, 4.0]], (1,), 6.0),
    ([[1.0, -2.0], [3.0, 4.0]], (INF,), 7.0), ([[1.0, -2.0], [3.0, 4.0]], (2.0,), math.sqrt(30.0)),
    ([[[1.0, -2.0], [3.0, 4.0]], [[5.0, 6.0], [-7.0, 8.0]]], (3,), 36.0),
    ([[[1.0, -2.0], [3.0, 4.0]], [[5.0, 6.0], [-7.0, 8.0]]], (INF,), 36.0),
    ([[[1.0, -2.0], [3.0, 4.0]], [[5.0, 6.0], [-7.0, 8.0]]], (-INF,), 36.0),
    ([[[1.0, -2.0], [3.0, 4.0]], [[5.0, 6.0], [-7.0, 8.0]]], (NAN,), 36.0),
    ([[[1.0, -2.0], [3.0, 4.0]], [[5.0, 6.0], [-7.0, 8.0]]], (), math.sqrt(204.0)),
    (-3.0, (), 3.0), (-3.0, (1,), 3.0), (-3.0, (7.5,), 3.0),
    ([NAN, 2.0], (INF,), 2.0), ([NAN, NAN], (INF,), 0.0), ([NAN, 2.0], (), NAN), ([NAN, 2.0], (1,), NAN),
    ([[NAN, 1.0], [2.0, 3.0]], (1,), 4.0), ([[NAN, 1.0], [2.0, 3.0]], (INF,), 5.0),
    ([[NAN, NAN]], (INF,), 0.0), ([[NAN, 1.0]], (), NAN),
    ([1e200, 1e200], (), INF),
]


@pytest.mark.parametrize("x,args,want", NORMS)
def test_norm_values(x, args, want):
    got = nb(bt.array(x), *args)
    assert got == want or (math.isnan(want) and math.isnan(got))


@pytest.mark.parametrize("shape,ord_,want", [
    ((0,), 1, -0.0), ((0,), 2, -0.0), ((0,), INF, 0.0), ((0,), None, -0.0),
    ((2, 0), 1, 0.0), ((0, 2), 1, 0.0), ((0, 2), INF, 0.0), ((2, 0), INF, 0.0), ((0, 0), 2, -0.0),
    ((2, 0, 3), 3, -0.0), ((2, 0, 3), 2, -0.0),
])
def test_norm_of_empty_arrays(shape, ord_, want):
    assert bits(L.norm(bt.zeros(shape), ord_).tolist()) == bits(want)


@pytest.mark.parametrize("shape", [(0, 2**62), (2**62, 0), (0, 2**31), (2**40, 0, 2**20)])
@pytest.mark.parametrize("ord_,want", [(1, 0.0), (INF, 0.0), (2, -0.0), (None, -0.0), (3, -0.0)])
def test_norm_of_empty_arrays_with_a_huge_axis(shape, ord_, want):
    # Returns at once: no walk over the empty rows or columns, in either storage order.
    if len(shape) == 2 and ord_ == 3:
        want = "Unsupported norm order for matrix: 3"
    elif len(shape) != 2 and ord_ in (1, INF):
        want = -0.0
    for x in (bt.zeros(shape), bt.transpose(bt.zeros(shape[::-1]))):
        if isinstance(want, str):
            with pytest.raises(ValueError, match=want):
                L.norm(x, ord_)
            continue
        r = L.norm(x, ord_)
        assert r.shape == () and bits(r.tolist()) == bits(want)


@pytest.mark.parametrize("shape,ord_,text", [
    ((2,), -INF, "Unsupported norm order for 1D array: -inf"),
    ((2,), 0, "Unsupported norm order for 1D array: 0"),
    ((2,), 3, "Unsupported norm order for 1D array: 3"),
    ((2,), NAN, "Unsupported norm order for 1D array: NaN"),
    ((2,), 0.5, "Unsupported norm order for 1D array: 0.5"),
    ((2,), 1e20, "Unsupported norm order for 1D array: 100000000000000000000"),
    ((2,), 2.0000001, "Unsupported norm order for 1D array: 2.0000001"),
    ((2, 2), -INF, "Unsupported norm order for matrix: -inf"),
    ((2, 2), 3, "Unsupported norm order for matrix: 3"),
    ((2, 2), NAN, "Unsupported norm order for matrix: NaN"),
    ((2, 2), -1, "Unsupported norm order for matrix: -1"),
])
def test_norm_order_messages(shape, ord_, text):
    with pytest.raises(ValueError) as e:
        L.norm(bt.zeros(shape), ord_)
    assert str(e.value) == text


def test_norm_along_an_axis():
    rng = np.random.default_rng(3)
    x = rng.standard_normal((3, 4, 5))
    x[1, 2, 3] = NAN
    for axis in range(-3, 3):
        for ord_ in (1, 2, INF, None):
            o = 2 if ord_ is None else ord_
            want = np.linalg.norm(np.nan_to_num(x, nan=0.0) if o == INF else x, o, axis=axis)
            for layout in ("C", "F"):
                got = L.norm(B(x, layout), ord_, axis)
                assert got.shape == want.shape
                np.testing.assert_allclose(N(got), want, rtol=1e-14)
    a = B([[3.0, 4.0, 0.0], [1.0, 1.0, 1.0]])
    assert nb(a, axis=1) == nb(a, axis=-1) == [5.0, math.sqrt(3.0)]
    assert nb(a, INF, axis=0) == [3.0, 4.0, 1.0]
    assert nb(B([3.0, 4.0]), axis=0) == 5.0
    assert nb(bt.zeros((2, 0)), axis=1) == [0.0, 0.0]
    assert nb(bt.zeros((2, 0)), 1, axis=1) == [0.0, 0.0]
    assert L.norm(bt.zeros((0, 3)), axis=1).shape == (0,)
    assert L.norm(bt.zeros((0, 3)), INF, axis=0).tolist() == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("shape,ord_,axis,text", [
    ((2, 3), None, 2, "axis out of bounds"), ((2, 3), None, -3, "axis out of bounds"),
    ((), None, 0, "axis out of bounds"), ((2, 3), 3, 5, "axis out of bounds"),
    ((2, 0), 3, 1, "Unsupported norm order: 3"), ((2, 3), -INF, 0, "Unsupported norm order: -inf"),
])
def test_norm_axis_messages(shape, ord_, axis, text):
    with pytest.raises(ValueError) as e:
        L.norm(bt.zeros(shape) if shape else bt.array(1.0), ord_, axis)
    assert str(e.value) == text


def test_norm_reads_real_parts_and_integer_orders():
    assert nb(bt.array([3 + 100j, 4 - 7j])) == 5.0
    assert nb(B([3.0, 4.0]), 1) == nb(B([3.0, 4.0]), 1.0) == 7.0
    assert nb(B([3.0, 4.0]), True) == 7.0


# ---- inverse, determinant, systems -------------------------------------------------------------

def well_conditioned(rng, n):
    return rng.standard_normal((n, n)) + n * np.eye(n)


@pytest.mark.parametrize("n", [2, 3])
def test_closed_forms_against_numpy(n):
    rng = np.random.default_rng(n)
    for _ in range(20):
        a = well_conditioned(rng, n)
        b1, b2 = rng.standard_normal(n), rng.standard_normal((n, 4))
        for layout in ("C", "F"):
            x = B(a, layout)
            np.testing.assert_allclose(N(L.inv(x)), np.linalg.inv(a), rtol=1e-12, atol=1e-14)
            assert math.isclose(L.det(x), np.linalg.det(a), rel_tol=1e-12)
            np.testing.assert_allclose(N(L.solve(x, B(b1))), np.linalg.solve(a, b1), rtol=1e-11, atol=1e-13)
            np.testing.assert_allclose(N(L.solve(x, B(b2, layout))), np.linalg.solve(a, b2), rtol=1e-11,
                                       atol=1e-13)
            np.testing.assert_allclose(N(L.pinv(x)), np.linalg.inv(a), rtol=1e-12, atol=1e-14)
            for p in (-3, -1, 0, 1, 2, 5):
                np.testing.assert_allclose(N(L.matrix_power(x, p)), np.linalg.matrix_power(a, p), rtol=1e-11,
                                           atol=1e-13)
            spd = a @ a.T
            np.testing.assert_allclose(N(L.cholesky(B(spd, layout))), np.linalg.cholesky(spd), rtol=1e-12,
                                       atol=1e-13)
            assert L.trace(x) == sum(a[i, i] for i in range(n))  # from 0.0, in index order
            assert L.diagonal(x).tolist() == list(np.diagonal(a))


def test_inverse_values_and_layouts():
    np.testing.assert_allclose(N(L.inv(B([[4.0, 7.0], [2.0, 6.0]]))), [[0.6, -0.7], [-0.2, 0.4]], rtol=1e-15)
    a = np.array([[2.0, 1.0, 0.5], [0.25, 3.0, 1.0], [1.0, 0.0, 4.0]])
    assert N(L.inv(B(a, "F"))).tolist() == N(L.inv(B(a))).tolist()
    assert L.inv(bt.array([[4 + 9j, 7], [2, 6 - 1j]])).tolist() == L.inv(B([[4.0, 7.0], [2.0, 6.0]])).tolist()
    assert L.det(B([[1.0, 2.0], [3.0, 4.0]])) == -2.0
    assert L.det(B([[1.0, 2.0], [2.0, 4.0]])) == 0.0
    assert all(math.isnan(v) for v in N(L.inv(B([[NAN, 1.0], [2.0, 3.0]]))).ravel())


SHAPE_ERRORS = [
    (L.inv, [(2, 3), (4,), (), (5, 3, 3), (2, 2, 2, 2), (3, 2, 3)], "inv requires a square matrix"),
    (L.inv, [(1, 1), (4, 4), (0, 0)], "inv only supports 2x2 and 3x3 matrices"),
    (L.det, [(3, 2, 2), (2, 3), (2,), ()], "det requires a square matrix"),
    (L.det, [(1, 1), (4, 4)], "det only supports 2x2 and 3x3 matrices"),
    (L.pinv, [(2,), (2, 2, 2), ()], "pinv requires a 2D array"),
    (L.pinv, [(4, 1), (5, 5), (0, 0), (1, 1), (3, 4)], "inv only supports 2x2 and 3x3 matrices"),
    (L.cholesky, [(2, 3), (2,)], "cholesky requires a square matrix"),
    (L.cholesky, [(1, 1), (4, 4)], "cholesky only supports 2x2 and 3x3 matrices"),
    (L.trace, [(2, 3), (3,), (2, 2, 2)], "trace requires a square matrix"),
    (L.diagonal, [(2, 2, 2), (3,)], "diagonal requires a 2D array"),
    (L.eig, [(2, 3), (2,), ()], "eig requires a square matrix"),
    (L.eig, [(1, 1), (4, 4)], "eig only supports 2x2 and 3x3 matrices"),
    (L.eigh, [(2, 3), (2,)], "eigh requires a square matrix"),
    (L.eigh, [(1, 1), (4, 4)], "eigh only supports 2x2 and 3x3 matrices"),
    (L.eigvals, [(2, 3), (2,)], "eigvals requires a square matrix"),
    (L.eigvals, [(1, 1), (4, 4)], "eigvals only supports 2x2 and 3x3 matrices"),
    (L.svd, [(3, 3), (2, 3), (2,), (2, 2, 2)], "svd only supports 2x2 matrices"),
    (L.svdvals, [(2,), (2, 2, 2)], "svdvals requires a 2D array"),
    (L.svdvals, [(2, 3), (4, 4), (1, 1)], "svdvals only supports 2x2 and 3x3 matrices"),
    (L.qr, [(2,), ()], "qr requires a 2D array"),
    (L.qr, [(2, 3), (4, 4)], "qr only supports 2x2 and 3x3 matrices"),
]


@pytest.mark.parametrize("fn,shapes,text", SHAPE_ERRORS)
def test_shape_messages(fn, shapes, text):
    for shape in shapes:
        with pytest.raises(ValueError) as e:
            fn(bt.ones(shape) if shape else bt.array(1.0))
        assert str(e.value) == text, shape


def test_matrix_power_shape_messages():
    for shape, text in [((2, 3), "matrix_power requires a square matrix"),
                        ((4, 4), "matrix_power only supports 2x2 and 3x3 matrices")]:
        for n in (-1, 0, 3):
            with pytest.raises(ValueError, match=r"^" + text + "$"):
                L.matrix_power(bt.ones(shape), n)


# Any int64 power, as NumPy takes it: from 2^31 on by NumPy's binary powering (it was refused).
@pytest.mark.parametrize("a, n", [
    ([[1.0, 1.0], [0.0, 1.0]], 2**31), ([[1.0, 1.0], [0.0, 1.0]], -(2**31) - 5), ([[0.0, -1.0], [1.0, 0.0]], 2**62 + 3),
    ([[0.5, 0.25], [0.0, 0.5]], 2**40), ([[1.0, 0.0, 0.0], [0.0, -1.0, 0.0], [0.0, 0.0, 1.0]], 2**63 - 1),
    ([[1.0, 0.0, 0.0], [0.0, -1.0, 0.0], [0.0, 0.0, 1.0]], 1 - 2**63), ([[2.0, 0.0], [0.0, 1.0]], 2**31 + 1),
    ([[1.0, 1e-12, 0.0], [0.0, 1.0, 1e-12], [0.0, 0.0, 1.0]], 2**33 + 7),
])
def test_matrix_power_of_large_exponents(a, n):
    with np.errstate(all="ignore"):
        want = np.linalg.matrix_power(np.array(a), n)
    np.testing.assert_allclose(N(L.matrix_power(B(a), n)), want, rtol=1e-12, atol=0)


def test_singular_matrices():
    singular = [B([[1.0, 2.0], [2.0, 4.0]]), B([[1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [0.0, 1.0, 5.0]]),
                B([[-0.0, 1.0], [0.0, 1.0]])]
    for a in singular:
        for call in (lambda: L.inv(a), lambda: L.matrix_power(a, -1), lambda: L.pinv(a),
                     lambda: L.solve(a, bt.ones((a.shape[0],)))):
            with pytest.raises(ValueError, match="^Singular matrix$"):
                call()
    with pytest.raises(ValueError, match="^Singular matrix$"):
        L.pinv(B([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]))
    assert L.matrix_power(singular[0], 0).tolist() == [[1.0, 0.0], [0.0, 1.0]]


# Entries beyond 2^300 or below 2^-300: the determinant of the plain formula overflowed (NaN from
# inf - inf or inf / inf) or vanished ("Singular matrix" for an invertible matrix). NumPy's values.
SCALED = [
    [[1e300, 2e300], [3e300, 4e300]],
    [[1e-300, 2e-300], [3e-300, 4e-300]],
    [[1e200, 0.0, 0.0], [0.0, 1e200, 0.0], [0.0, 0.0, 1e200]],
    [[1e-200, 0.0, 0.0], [0.0, 1e-200, 0.0], [0.0, 0.0, 1e-200]],
    [[4e-170, -1e-170], [2e-170, 3e-170]],
    [[2e150, 1e150, 3e149], [1e150, 5e150, 1e150], [3e149, 1e150, 4e150]],
    [[1e154, 1e154], [1.0, 2.0]],
]


@pytest.mark.parametrize("m", SCALED, ids=range(len(SCALED)))
def test_inverse_determinant_and_solve_at_the_ends_of_the_range(m):
    a = np.array(m)
    b = np.arange(1.0, a.shape[0] + 1)
    np.testing.assert_allclose(N(L.inv(B(a))), np.linalg.inv(a), rtol=1e-14, atol=0)
    x = np.linalg.solve(a, b)
    np.testing.assert_allclose(N(L.solve(B(a), B(b))), x, rtol=1e-13, atol=1e-13 * np.abs(x).max())
    np.testing.assert_allclose(N(L.matrix_power(B(a), -1)), np.linalg.inv(a), rtol=1e-14, atol=0)
    with np.errstate(all="ignore"):
        want = np.linalg.det(a)
    got = L.det(B(a))
    assert got == want if math.isinf(want) or want == 0 else abs(got - want) <= 1e-14 * abs(want)


# Entries far apart whose plain determinant is a normal number keep the plain formula: scaling by
# the largest entry would flush the smallest to zero ("Singular matrix", a zero determinant).
@pytest.mark.parametrize("m", [[[1e300, 0.0], [0.0, 1e-300]], [[3e-301, 0.0], [0.0, 1e300]],
                               [[1e300, 1.0], [1.0, 1e-200]]], ids=range(3))
def test_entries_far_apart_keep_the_plain_formula(m):
    a = np.array(m)
    np.testing.assert_allclose(N(L.inv(B(a))), np.linalg.inv(a), rtol=1e-14, atol=0)
    assert L.det(B(a)) == m[0][0] * m[1][1] - m[0][1] * m[1][0]
    assert N(L.inv(B([m, m]))).tolist() == [N(L.inv(B(a))).tolist()] * 2


@pytest.mark.parametrize(
    "m",
    [
        [[2e-300, 1e-300], [1e-300, 2e-300]],
        [[2e300, 1e300], [1e300, 2e300]],
        [[1e-200, 0.0, 0.0], [0.0, 2e-200, 0.0], [0.0, 0.0, 3e-200]],
        [[4e250, 1e250, 0.0], [1e250, 3e250, 0.0], [0.0, 0.0, 1e250]],
        [[5e-310, 2e-310, 1e-310], [2e-310, 6e-310, 3e-310], [1e-310, 3e-310, 7e-310]],
    ],
    ids=range(5),
)
def test_eigenvalues_at_the_ends_of_the_range(m):
    # The products of the closed forms overflowed (NaN) or vanished (one value for distinct ones).
    a = np.array(m)
    want = np.sort(np.linalg.eigvalsh(a))[::-1]
    np.testing.assert_allclose(N(L.eigvals(B(a))), want, rtol=1e-12, atol=0)
    w, v = L.eigh(B(a))
    np.testing.assert_allclose(N(w), want, rtol=1e-12, atol=0)
    vecs = N(v)
    np.testing.assert_allclose(a @ vecs, vecs * N(w), rtol=0, atol=1e-12 * np.abs(a).max())


# Entries far apart in one matrix, one of them beyond 2^300: one common power of two pushed the
# small entries below the smallest normal number and the determinant to 0. NumPy's values.
@pytest.mark.parametrize("m", [
    [[1.0, 0.0, 2.0], [0.0, 1.7976931348623157e308, 0.0], [1.0, 0.0, 1.0]],
    [[1e300, 1e-300], [1e300, 2e-300]],
    [[3.0, 1e305, 0.0], [1e-305, 2.0, 1.0], [0.0, 1e305, 4.0]],
    [[1e-310, 1e200], [1e-200, 1e-310]],
], ids=range(4))
def test_determinant_of_entries_far_apart(m):
    with np.errstate(all="ignore"):
        want = np.linalg.det(np.array(m))
    got = L.det(B(m))
    assert got == want if math.isinf(want) or want == 0 else abs(got - want) <= 1e-13 * abs(want)
    assert L.det(B(np.array(m).T)) == got


@pytest.mark.parametrize("m", [
    [[1.0, 0.0, 2.0], [0.0, 1.7976931348623157e308, 0.0], [1.0, 0.0, 1.0]],
    [[1e300, 1e-300], [1e300, 2e-300]],
    [[3.0, 1e305, 0.0], [1e-305, 2.0, 1.0], [0.0, 1e305, 4.0]],
], ids=range(3))
def test_inverse_of_entries_far_apart(m):
    # Each row and column takes its own power of two, as the determinant does: inv raised
    # "Singular matrix" for these. NumPy's values.
    want = np.linalg.inv(np.array(m))
    got = N(L.inv(B(m)))
    np.testing.assert_allclose(got, want, rtol=1e-13, atol=0)
    np.testing.assert_allclose(N(L.inv(B(np.array(m).T))), want.T, rtol=1e-13, atol=0)


def test_inverse_and_determinant_scale_only_at_the_ends_of_the_range():
    # a power-of-two scaling changes no bit; it is taken only where the plain formula fails
    a = np.array([[3.0, 1.5, -2.0], [0.5, 4.0, 1.0], [2.0, -1.0, 5.0]]) * 2.0**290
    assert N(L.inv(B(a * 2.0**20))).tolist() == (N(L.inv(B(a))) / 2.0**20).tolist()
    assert L.det(B(a * 2.0**20)) == L.det(B(a)) * 2.0**60
    assert L.det(B([[1e300, 2e300], [3e300, 4e300]])) == -math.inf
    assert L.det(B([[1e-300, 2e-300], [3e-300, 4e-300]])) == -0.0
    with pytest.raises(ValueError, match="^Singular matrix$"):
        L.inv(B([[1e300, 2e300], [2e300, 4e300]]))


def test_stack_members_at_the_ends_of_the_range_are_inverted_as_single_matrices():
    twos = [m for m in SCALED if len(m) == 2]
    stack = twos + [[[1.0, 2.0], [3.0, 4.0]], [[math.inf, 1.0], [1.0, 1.0]], [[math.nan, 1.0], [2.0, 3.0]]]
    got = N(L.inv(B(stack)))
    want = np.array([N(L.inv(B(m))) for m in stack])
    assert got.view(np.int64).tolist() == want.view(np.int64).tolist()  # the same bits, NaN included
    with pytest.raises(ValueError, match="^Singular matrix$"):
        L.inv(B([[[1.0, 0.0], [0.0, 1.0]], [[1e300, 2e300], [2e300, 4e300]]]))


def test_stack_inverse():
    r = L.inv(B([[[4.0, 7.0], [2.0, 6.0]], [[1.0, 2.0], [2.0, 5.0]]]))
    np.testing.assert_allclose(N(r)[0], [[0.6, -0.7], [-0.2, 0.4]], rtol=1e-15)
    assert N(r)[1].tolist() == [[5.0, -2.0], [-2.0, 1.0]]
    assert L.inv(bt.zeros((0, 2, 2))).shape == (0, 2, 2)
    rng = np.random.default_rng(2)
    z = rng.standard_normal((5, 2, 2)) + 1j * rng.standard_normal((5, 2, 2))
    got = L.inv(bt.array(z))
    assert got.is_complex and got.shape == (5, 2, 2)
    np.testing.assert_allclose(N(got), np.linalg.inv(z), rtol=1e-12)
    x = rng.standard_normal((7, 2, 2))
    assert N(L.inv(B(x, "F"))).tolist() == N(L.inv(B(x))).tolist()


@pytest.mark.parametrize("stack", [
    [[[4.0, 7.0], [2.0, 6.0]], [[1.0, 2.0], [2.0, 4.0]]],  # a singular member among others
    [[[0.0, 0.0], [0.0, 0.0]]],
    [[[1.0, -0.0], [1.0, 0.0]]],  # determinant -0.0
    np.zeros((1, 2, 2)) + 0j,
    np.array([[[1.0, 1j], [1j, -1.0]]]),  # complex, determinant exactly zero
    np.concatenate([np.tile(np.eye(2), (5000, 1, 1)), [[[2.0, 4.0], [1.0, 2.0]]]]),  # on the pool
])
def test_stack_inverse_of_a_singular_member(stack):
    with pytest.raises(ValueError, match="^Singular matrix$"):
        L.inv(bt.array(stack))
    with pytest.raises(np.linalg.LinAlgError, match="^Singular matrix$"):
        np.linalg.inv(np.asarray(stack))


def test_stack_inverse_same_bytes_on_any_pool():
    rng = np.random.default_rng(4)
    x = B(rng.standard_normal((20000, 2, 2)))
    z = bt.array(rng.standard_normal((3000, 2, 2)) + 1j * rng.standard_normal((3000, 2, 2)))
    results = []
    for n in (1, 8):
        with bt.parallel_context(num_threads=n):
            results.append((L.inv(x).tolist(), L.inv(z).tolist()))
    assert repr(results[0]) == repr(results[1])


def test_solve_systems():
    np.testing.assert_allclose(N(L.solve(B([[3.0, 1.0], [1.0, 2.0]]), B([9.0, 8.0]))), [2.0, 3.0], rtol=1e-15)
    cols = N(L.solve(B([[3.0, 1.0], [1.0, 2.0]]), B([[9.0, 1.0], [8.0, 2.0]])))
    np.testing.assert_allclose(cols, np.linalg.solve([[3.0, 1.0], [1.0, 2.0]], [[9.0, 1.0], [8.0, 2.0]]))
    assert L.solve(B(np.eye(3) * 2), bt.zeros((3, 0))).shape == (3, 0)
    assert L.solve(B([[1e-150, 0.0], [0.0, 1e-150]]), B([1e-150, 1.0])).tolist()[0] == 1.0
    # Complex systems: real A with complex b, complex A; the tolerance only for complex ones.
    a = np.array([[2.0, 1.0, 0.0], [1.0, 3.0, 1.0], [0.0, 1.0, 4.0]])
    b = np.array([1 + 2j, -1j, 3.0])
    got = L.solve(B(a), bt.array(b))
    assert got.is_complex
    np.testing.assert_allclose(N(got), np.linalg.solve(a, b), rtol=1e-13)
    ac = a + 1j * np.array([[0.5, 0, 0], [0, -1, 0], [1, 0, 0]])
    np.testing.assert_allclose(N(L.solve(bt.array(ac), B([1.0, 2.0, 3.0]))), np.linalg.solve(ac, [1, 2, 3]),
                               rtol=1e-13)
    with pytest.raises(ValueError, match="^Singular matrix$"):
        L.solve(bt.array([[1e-13 + 0j, 0], [0, 1]]), B([1.0, 1.0]))


@pytest.mark.parametrize("a,b,text", [
    ((2, 3), (7, 7, 7), "solve requires a square matrix A"),
    ((2,), (2,), "solve requires a square matrix A"),
    ((2, 2), (), "b must be 1D or 2D"),
    ((2, 2), (2, 2, 2), "b must be 1D or 2D"),
    ((2, 2), (3,), "Incompatible shapes: A [2, 2] and b [3]"),
    ((4, 4), (3,), "Incompatible shapes: A [4, 4] and b [3]"),
    ((4, 4), (4,), "solve only supports 2x2 and 3x3 matrices"),
    ((1, 1), (1, 2), "solve only supports 2x2 and 3x3 matrices"),
])
def test_solve_messages(a, b, text):
    with pytest.raises(ValueError) as e:
        L.solve(bt.ones(a), bt.ones(b) if b else bt.array(1.0))
    assert str(e.value) == text


def test_solve_banded():
    ab = B([[0.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 0.0]])
    dense = np.array([[4.0, 2.0, 0.0], [7.0, 5.0, 3.0], [0.0, 8.0, 6.0]])
    b = np.array([1.0, 2.0, 3.0])
    np.testing.assert_allclose(N(L.solve_banded(1, 1, ab, B(b))), np.linalg.solve(dense, b), rtol=1e-14,
                               atol=1e-15)
    # The corners are never read.
    ab2 = B([[NAN, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, NAN]])
    assert N(L.solve_banded(1, 1, ab2, B(b))).tolist() == N(L.solve_banded(1, 1, ab, B(b))).tolist()
    assert L.solve_banded(0, 0, B([[2.0, 4.0]]), B([1.0, 1.0])).tolist() == [0.5, 0.25]
    assert L.solve_banded(0, 0, bt.array([[2 + 5j, 4]]), B([1.0, 1.0])).tolist() == [0.5, 0.25]
    assert L.solve_banded(0, 0, B([[2.0, 4.0]]), bt.array([2j, 1.0])).tolist() == [1j, 0.25 + 0j]
    with pytest.raises(ValueError, match="^Singular matrix$"):
        L.solve_banded(0, 0, B([[2.0, 0.0]]), B([1.0, 1.0]))


@pytest.mark.parametrize("lower,upper,ab,b,text", [
    (0, 0, (2,), (2,), "ab must be a 2D array"),
    (0, 0, (1, 2), (), "b must be 1D or 2D"),
    (1, 0, (3, 2), (2,), "ab rows must equal lower + upper + 1"),
    (0, 0, (1, 2), (3,), "b dimensions must match matrix size"),
    (0, 0, (1, 4), (4,), "solve_banded only supports 2x2 and 3x3 systems"),
    (2**64 - 1, 0, (0, 2), (2,), "Singular matrix"),  # lower + upper + 1 wraps to 0 rows
])
def test_solve_banded_messages(lower, upper, ab, b, text):
    with pytest.raises(ValueError) as e:
        L.solve_banded(lower, upper, bt.ones(ab), bt.ones(b) if b else bt.array(1.0))
    assert str(e.value) == text


# (AᵀA)⁻¹Aᵀ without forming AᵀA: nearly dependent columns keep their digits, dependent ones raise,
# and a matrix with fewer rows than columns (AᵀA singular whatever its values) raises rather than
# inverting rounding noise.
def test_pinv_of_tall_and_wide_matrices():
    for e in (1e-3, 1e-5, 1e-7):
        a = np.array([[1.0, 1.0], [1.0, 1.0 + e], [1.0, 1.0 - e], [2.0, 2.0]])
        want = np.linalg.pinv(a)
        np.testing.assert_allclose(N(L.pinv(B(a))), want, rtol=0, atol=1e-15 / e**2 * np.abs(want).max() + 1e-15)
    a3 = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0 + 1e-6], [1.0, 0.0, 1.0]])
    np.testing.assert_allclose(N(L.pinv(B(a3))), np.linalg.pinv(a3), rtol=1e-7)
    rng = np.random.default_rng(4)
    for shape in [(3, 2), (4, 3), (7, 2)]:
        a = rng.standard_normal(shape)
        np.testing.assert_allclose(N(L.pinv(B(a, "F"))), np.linalg.pinv(a), rtol=1e-12, atol=1e-14)
    for a in ([[1.0, 2.0], [2.0, 4.0], [3.0, 6.0]], [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], rng.standard_normal((2, 3)),
              [[1.0, 0.0, 3.0], [2.0, 1.0, 7.0], [0.0, 1.0, 1.0], [1.0, 1.0, 4.0]]):
        with pytest.raises(ValueError, match="^Singular matrix$"):
            L.pinv(B(a))


def test_pinv_matrix_power_cholesky_trace_diagonal():
    assert L.pinv(B([[1.0, 0.0], [0.0, 2.0], [0.0, 0.0]])).tolist() == [[1.0, 0.0, 0.0], [0.0, 0.5, 0.0]]
    assert L.pinv(B([[4.0, 7.0], [2.0, 6.0]])).tolist() == L.inv(B([[4.0, 7.0], [2.0, 6.0]])).tolist()
    tall = np.random.default_rng(9).standard_normal((50, 3))
    np.testing.assert_allclose(N(L.pinv(B(tall, "F"))), np.linalg.pinv(tall), rtol=1e-10)
    assert L.matrix_power(B([[1.0, 1.0], [0.0, 1.0]]), 3).tolist() == [[1.0, 3.0], [0.0, 1.0]]
    inv = N(L.inv(B([[4.0, 7.0], [2.0, 6.0]])))
    assert N(L.matrix_power(B([[4.0, 7.0], [2.0, 6.0]]), -2)).tolist() == N(L.matrix_power(B(inv), 2)).tolist()
    l3 = L.cholesky(B([[4.0, 12.0, -16.0], [12.0, 37.0, -43.0], [-16.0, -43.0, 98.0]]))
    assert l3.tolist() == [[2.0, 0.0, 0.0], [6.0, 1.0, 0.0], [-8.0, 5.0, 3.0]]
    assert L.cholesky(B([[4.0, 99.0], [2.0, 3.0]])).tolist() == [[2.0, 0.0], [1.0, math.sqrt(2.0)]]
    assert L.trace(B(np.eye(4))) == 4.0 and L.trace(bt.zeros((0, 0))) == 0.0
    assert L.trace(bt.array([[1 + 5j, 0], [0, 2]])) == 3.0
    assert L.diagonal(B([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])).tolist() == [1.0, 5.0]
    assert L.diagonal(bt.zeros((0, 3))).shape == (0,)


@pytest.mark.parametrize("a", [
    [[1.0, 2.0], [2.0, 1.0]], [[-4.0, 0.0], [0.0, 1.0]], [[0.0, 0.0], [0.0, 1.0]], [[1.0, 1.0], [1.0, 1.0]],
    [[4.0, 2.0, 0.0], [2.0, 1.0, 0.0], [0.0, 0.0, 1.0]],  # second pivot zero
    [[4.0, 12.0, -16.0], [12.0, 37.0, -43.0], [-16.0, -43.0, 8.0]],  # third pivot negative
])
def test_cholesky_of_a_matrix_that_is_not_positive_definite(a):
    with pytest.raises(ValueError, match="^Matrix is not positive definite$"):
        L.cholesky(B(a))
    with pytest.raises(np.linalg.LinAlgError, match="^Matrix is not positive definite$"):
        np.linalg.cholesky(np.array(a))


def test_cholesky_of_a_matrix_holding_nan_is_nan():
    for a in ([[NAN, 0.0], [0.0, 1.0]], [[1.0, NAN], [NAN, 1.0]]):
        assert repr(L.cholesky(B(a)).tolist()) == repr(np.linalg.cholesky(np.array(a)).tolist())


@pytest.mark.parametrize("a", [
    [[0.0, 1.0, 0.0], [-math.inf, 0.0, 0.0], [0.0, 0.0, 0.0]],  # the closed form fell on three zeros
    [[1.0, 2.0, 3.0], [4.0, math.inf, 6.0], [7.0, 8.0, 9.0]],
    [[0.0, NAN], [1.0, 0.0]],
])
def test_eigenvalues_of_a_matrix_holding_inf_or_nan_off_its_triangle_are_nan(a):
    assert np.isnan(L.eigvals(B(a)).tolist()).all()
    w, v = L.eig(B(a))
    assert np.isnan(w.tolist()).all() and np.isnan(v.tolist()).all()


E2, Z2, NAN2 = np.eye(2), np.zeros((2, 2)), np.full((2, 2), NAN)
ROT = np.array([[0.0, -1.0], [1.0, 0.0]])
CYC = np.array([[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]])
ORD3 = np.array([[0.0, 1.0], [-1.0, -1.0]])


def sum_in_order(x, y):
    s = 0.0
    for u, v in zip(x, y):
        s = s + u * v
    return s


@pytest.mark.parametrize("a,n,want", [
    (np.eye(3), 2**31 - 1, np.eye(3)), (np.eye(3), -2**31, np.eye(3)), (Z2, 2**31 - 1, Z2),
    (NAN2, 2**31 - 1, NAN2), (NAN2, -2**31, NAN2), (0.5 * E2, 2**31 - 1, Z2),
    # 2^k on the diagonal overflows; inf * 0 then fills the matrix with NaN, which stays.
    (0.5 * E2, -2**31, NAN2), (3.0 * E2, 2**31 - 1, NAN2),
    # Powers that come back in a cycle: a quarter turn (period 4), a 3-cycle of the axes and its
    # inverse, a matrix of order 3 with negative entries.
    (ROT, 2**31 - 1, ROT.T), (ROT, -2**31, E2), (CYC, 2**31 - 1, CYC), (CYC, -2**31, CYC),
    (ORD3, 2**31 - 1, ORD3), (ORD3, -2**31 + 1, ORD3 @ ORD3),
])
def test_matrix_power_long_chains(a, n, want):
    """|n| is taken in 64 bits; once a power repeats an earlier one the chain is cut short."""
    assert np.array_equal(N(L.matrix_power(B(a), n)), want, equal_nan=True)


@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 6, 7, 8, 13, 64, 1001, -1, -2, -3, -7, -1001])
@pytest.mark.parametrize("a", [ROT, CYC, ORD3, [[1.0, 1.0], [0.0, 1.0]], [[0.6, -0.8], [0.8, 0.6]],
                               [[0.0, 0.5], [-2.0, 0.0]], [[2.0, 1.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, -1.0]]])
def test_matrix_power_is_the_chain_of_products(a, n):
    """Bit for bit the left-to-right chain of |n| - 1 products, cycle or not."""
    a = np.array(a, dtype=float)
    base = N(L.inv(B(a))) if n < 0 else a
    p = base.copy()
    for _ in range(abs(n) - 1):
        p = np.array([[sum_in_order(p[i], base[:, j]) for j in range(len(a))]
                      for i in range(len(a))])
    assert N(L.matrix_power(B(a), n)).tobytes() == p.tobytes()


def test_long_matrix_power_can_be_interrupted():
    with pytest.raises(Interrupted), interrupted_after(0.05):
        L.matrix_power(B([[1.0, 1.0], [0.0, 1.0]]), 2**31 - 1)  # no cycle: 2^31 - 2 products


# ---- eigen-decomposition, SVD, QR ---------------------------------------------------------------

def check_eigvectors(a, w, v):
    for k in range(len(w)):
        np.testing.assert_allclose(a @ v[:, k], w[k] * v[:, k], atol=1e-9 * max(1.0, abs(w).max()))
        assert math.isclose(np.linalg.norm(v[:, k]), 1.0, rel_tol=1e-12)


@pytest.mark.parametrize("n", [2, 3])
def test_eigen_against_numpy(n):
    rng = np.random.default_rng(10 + n)
    for _ in range(20):
        m = rng.standard_normal((n, n))
        a = m + m.T  # real eigenvalues
        for layout in ("C", "F"):
            w, v = (N(x) for x in L.eig(B(a, layout)))
            np.testing.assert_allclose(np.sort(w), np.linalg.eigvalsh(a), rtol=1e-9, atol=1e-9)
            assert list(w) == sorted(w, reverse=True)
            check_eigvectors(a, w, v)
            wh, vh = (N(x) for x in L.eigh(B(a, layout)))
            assert wh.tolist() == w.tolist() and vh.tolist() == v.tolist()
            assert N(L.eigvals(B(a, layout))).tolist() == w.tolist()


def test_eigen_quoted_values():
    w, v = L.eig(B([[2.0, 0.0], [0.0, 1.0]]))
    assert w.tolist() == [2.0, 1.0] and v.tolist() == [[1.0, 0.0], [0.0, -1.0]]
    w, v = L.eig(B([[1.0, 2.0], [3.0, 4.0]]))
    np.testing.assert_allclose(N(w), [5.372281323269014, -0.3722813232690143], rtol=1e-15)
    np.testing.assert_allclose(N(v), [[0.41597355791928425, 0.8245648401323938],
                                      [0.9093767091321241, -0.5657674649689923]], rtol=1e-15)
    w, v = L.eig(B([[2.0, 1.0], [1.0, 2.0]]))
    np.testing.assert_allclose(N(w), [3.0, 1.0], rtol=1e-15)
    np.testing.assert_allclose(N(v), [[0.7071067811865475, 0.7071067811865475],
                                      [0.7071067811865475, -0.7071067811865475]], rtol=1e-15)
    w, v = L.eig(B([[2.0, 0.0, 0.0], [0.0, 3.0, 4.0], [0.0, 4.0, 9.0]]))
    np.testing.assert_allclose(N(w), [11.0, 2.0, 1.0], rtol=1e-12)
    np.testing.assert_allclose(N(v), [[0.0, -1.0, 0.0], [0.4472135954999579, 0.0, -0.8944271909999157],
                                      [0.8944271909999159, 0.0, 0.4472135954999581]], atol=1e-12)
    np.testing.assert_allclose(N(L.eigvals(B(np.diag([3.0, 2.0, 1.0])))), [3.0, 2.0, 1.0], rtol=1e-12)
    np.testing.assert_allclose(N(L.eigvals(B(np.diag([2.0, 1.0, 1.0])))), [2.0, 1.0, 1.0], rtol=1e-7)
    assert L.eig(bt.array([[2 + 7j, 0], [0, 1]]))[0].tolist() == [2.0, 1.0]


def test_complex_eigenvalues_refused():
    rot = B([[0.0, -1.0], [1.0, 0.0]])
    rot3 = B([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])
    for fn, text in ((L.eig, "eig"), (L.eigh, "eig"), (L.eigvals, "eigvals")):
        for a in (rot, rot3):
            with pytest.raises(ValueError, match=f"^{text} does not support complex eigenvalues$"):
                fn(a)
    # Singular values are never complex: 100 times an orthogonal matrix, whose Gram matrix has a
    # triple eigenvalue that rounding turns complex, has three singular values of 100.
    scaled = [[-9.566758570650524, -33.4638522496364, -93.74778783024902],
              [-7.98180490027644, -93.6186030393776, 34.23226483143298],
              [-99.22080387189374, 10.757683652624493, 6.285246331310232]]
    np.testing.assert_allclose(N(L.svdvals(B(scaled))), np.linalg.svd(scaled, compute_uv=False), rtol=1e-13)


@pytest.mark.parametrize("a", [
    2.0 * np.eye(3), np.zeros((3, 3)), 3.0 * np.eye(2), np.zeros((2, 2)), np.diag([2.0, 2.0, 1.0]),
    [[1.0, 1.0, 0.0], [0.0, 1.0, 1.0], [0.0, 0.0, 1.0]], [[1.0, 1e-13], [0.0, 1.0]], np.ones((3, 3)),
])
def test_degenerate_eigen_give_limits(a):
    a = np.asarray(a, float)
    w, v = (N(x) for x in L.eig(B(a)))
    assert np.isfinite(w).all() and np.isfinite(v).all()
    np.testing.assert_allclose(np.sort(w), np.sort(np.linalg.eigvals(a).real), atol=1e-7)
    for k in range(len(w)):
        assert math.isclose(np.linalg.norm(v[:, k]), 1.0, rel_tol=1e-12)
        np.testing.assert_allclose(a @ v[:, k], w[k] * v[:, k], atol=1e-6)
    assert N(L.eigvals(B(a))).tolist() == w.tolist()


EPS = np.finfo(float).eps


def exact_symmetric_eigenvalues(a, guesses):
    """The eigenvalues of the stored matrix, by Newton steps in 60 digits on its characteristic
    polynomial (whose coefficients are exact at that precision), from close guesses."""
    import decimal
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        m = [[decimal.Decimal(float(v)) for v in row] for row in np.asarray(a, float)]
        n = len(m)

        def det(lam):
            b = [[m[i][j] - (lam if i == j else 0) for j in range(n)] for i in range(n)]
            if n == 2:
                return b[0][0] * b[1][1] - b[0][1] * b[1][0]
            return (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0])
                    + b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]))

        out = []
        for g in guesses:
            lam = decimal.Decimal(float(g))
            for _ in range(60):
                h = abs(lam) * decimal.Decimal("1e-25") or decimal.Decimal("1e-300")
                step = det(lam) * 2 * h / (det(lam + h) - det(lam - h))
                lam -= step
                if abs(step) <= abs(lam) * decimal.Decimal("1e-40"):
                    break
            out.append(float(lam))
        return out


@pytest.mark.parametrize("a", [
    np.diag([1e8, 1.0, 3.0]), np.diag([1e100, 1e-100]), [[1e8, 1.0], [1.0, 1.0]], [[4.0, 1e-8], [1e-8, 4.0 + 1e-7]],
    [[1e8, 1.0, 0.5], [1.0, 1.0, 0.3], [0.5, 0.3, 3.0]], [[1e-8, 1e-9, 0.0], [1e-9, 1.0, 1e4], [0.0, 1e4, 1e12]],
    [[2.0, 1.0, 0.0], [1.0, 2.0, 1.0], [0.0, 1.0, 2.0]], [[1.0, 1.0], [1.0, 1.0 + 2.0 ** -40]],
    [[3.0, 1.0, 1.0], [1.0, 3.0, 1.0], [1.0, 1.0, 3.0 + 1e-9]],
], ids=range(9))
def test_symmetric_eigenvalues_to_a_few_ulps_of_themselves(a):
    # The closed forms lost the values far below the largest ([1e8, 2.99341, 1.00659] for the first).
    a = np.asarray(a, float)
    w = N(L.eigvals(B(a)))
    want = exact_symmetric_eigenvalues(a, w)
    assert list(w) == sorted(w, reverse=True)
    for got, exact in zip(w, want):
        assert abs(got - exact) <= 4 * math.ulp(exact), (w, want)
    assert N(L.eig(B(a))[0]).tolist() == w.tolist() == N(L.eigh(B(a))[0]).tolist()


def orthogonal(rng, n):
    q, r = np.linalg.qr(rng.standard_normal((n, n)))
    return q * np.sign(np.diag(r))


def random_matrix(kind, n, rng):
    """A drawn matrix of one family; a name ending in " 2^k" is that family times 2^k."""
    if " 2^" in kind:
        kind, power = kind.split(" 2^")
        return np.ldexp(random_matrix(kind, n, rng), int(power))
    if kind == "clustered":  # Q diag(d) Qᵀ formed in floating point, d close together
        q = orthogonal(rng, n)
        return (q * (1.0 + rng.standard_normal(n) * 10.0 ** rng.uniform(-15, -4, n))) @ q.T
    if kind == "near-symmetric":  # symmetric but for a few units of rounding
        m = rng.standard_normal((n, n))
        return m + m.T + rng.standard_normal((n, n)) * EPS * 10.0 ** rng.uniform(0, 2)
    if kind == "spread":  # Q diag(d) Qᵀ in floating point, |d| from 1e-12 to 1e12
        q = orthogonal(rng, n)
        return (q * (10.0 ** rng.uniform(-12, 12, n) * rng.choice([-1.0, 1.0], n))) @ q.T
    if kind == "defective":  # a Jordan block (of 2 or 3) in a drawn basis
        j = np.diag(np.full(n, rng.standard_normal())) + np.diag(rng.uniform(0.5, 2.0, n - 1), 1)
        if n == 3 and rng.uniform() < 0.5:
            j[2, 2], j[1, 2] = rng.standard_normal(), 0.0
        v = rng.standard_normal((n, n))
        return v @ j @ np.linalg.inv(v)
    m = rng.standard_normal((n, n))
    if kind == "graded similar":  # D M D⁻¹: M's eigenvalues, far from normal (|A| up to 1e12 |M|)
        d = 10.0 ** rng.uniform(-6, 6, n)
        return d[:, None] * m / d[None, :]
    if kind.startswith("graded"):
        d = 10.0 ** rng.uniform(-6, 6, n)
        m = d[:, None] * m * d[None, :]
    if kind.startswith("rotated"):
        q, _ = np.linalg.qr(m)
        m = (q * (10.0 ** rng.uniform(-8, 8, n) * rng.choice([-1.0, 1.0], n))) @ q.T
    if kind.endswith("symmetric"):
        u = np.triu(m + m.T)
        m = u + np.triu(u, 1).T  # symmetric bit for bit
    return m


@pytest.mark.parametrize("kind", ["symmetric", "graded symmetric", "rotated symmetric", "general", "graded general"])
@pytest.mark.parametrize("n", [2, 3])
def test_eigenvalues_are_backward_stable(kind, n):
    # Each eigenvalue is an exact one of a matrix within a few units of eps·‖A‖ (the smallest
    # singular value of A - λI is that small), and a symmetric matrix's within that of NumPy's.
    rng = np.random.default_rng(100 + n)
    checked = 0
    for _ in range(300):
        a = random_matrix(kind, n, rng)
        scale = EPS * np.abs(a).max() * n
        ref = np.linalg.eigvals(a)
        if np.abs(ref.imag).max() > 0:
            continue  # refused, or taken as real where the cubic's fixed threshold passes it
        try:
            w, v = (N(x) for x in L.eig(B(a)))
        except ValueError:
            # refused only as complex: NumPy's are, or the matrix is not symmetric and its
            # discriminant passes the fixed threshold of the cubic's complex test
            assert not kind.endswith("symmetric")
            continue
        assert list(w) == sorted(w, reverse=True)
        assert N(L.eigvals(B(a))).tolist() == w.tolist()
        for lam in w:
            assert np.linalg.svd(a - lam * np.eye(n), compute_uv=False)[-1] <= 4 * scale
        if kind.endswith("symmetric"):
            np.testing.assert_allclose(w, np.sort(ref.real)[::-1], rtol=0, atol=8 * scale)
        if not kind.startswith("rotated"):  # (there, close eigenvalues make the vectors ill-conditioned)
            for k in range(n):  # the vectors belong to the refined values (graded ones were 100% off)
                assert np.linalg.norm(a @ v[:, k] - w[k] * v[:, k]) <= 1e-12 * np.abs(a).max()
        checked += 1
    assert checked > 50


FAMILIES = ["general", "symmetric", "clustered", "near-symmetric", "spread", "graded general", "defective",
            "clustered 2^1000", "spread 2^-1000", "general 2^-1000", "defective 2^1000", "graded similar"]


def eigen_errors(a, w, v, spacing=5e-324):
    """Per eigenvalue: the smallest singular value of A - wI and the residual |Av - wv| / |v|, in
    units of eps·‖A‖ (Frobenius; or of the subnormal spacing, to which results are rounded)."""
    top = np.abs(a).max()
    unit = max(EPS * top * np.linalg.norm(a / top), spacing) if top > 0 else spacing
    n = len(a)
    back = [np.linalg.svd(a - x * np.eye(n), compute_uv=False)[-1] / unit for x in w]
    res = [] if v is None else [np.linalg.norm(a @ v[:, k] - w[k] * v[:, k]) / unit for k in range(n)]
    return back, res, unit


@pytest.mark.parametrize("kind", FAMILIES)
@pytest.mark.parametrize("n", [2, 3])
def test_eigen_within_a_few_units_over_families(kind, n):
    # Near-symmetric 3x3 matrices with close eigenvalues were up to 1.4e9 units off, eigenvectors of
    # widely spread ones were not eigenvectors (2.6e10 units). Each eigenvalue is an exact one of a
    # matrix within a few units of A, each eigenvector's residual a few units; where A is near
    # normal the eigenvalues are NumPy's within that.
    rng = np.random.default_rng(300 + n + FAMILIES.index(kind))
    for _ in range(150):
        a = random_matrix(kind, n, rng)
        ref = np.linalg.eigvals(a)
        try:
            w, v = (N(x) for x in L.eig(B(a)))
        except ValueError:
            assert np.abs(ref.imag).max() > 0  # refused only where the eigenvalues are complex
            continue
        assert list(w) == sorted(w, reverse=True)
        assert N(L.eigvals(B(a))).tolist() == w.tolist()
        scale = -int(kind.split(" 2^")[1]) if " 2^" in kind else 0
        a0, w0 = np.ldexp(a, scale), np.ldexp(w, scale)  # (exact: back to the range of the family)
        back, res, unit = eigen_errors(a0, w0, v, np.ldexp(5e-324, scale))
        assert max(back) <= 12 and max(res) <= 16, (a.tolist(), back, res)
        assert abs(w0.sum() - np.trace(a0)) <= 16 * unit  # no root twice for another
        if kind.split(" ")[0] in ("symmetric", "clustered", "near-symmetric", "spread"):
            np.testing.assert_allclose(w0, np.sort(np.ldexp(ref.real, scale))[::-1], rtol=0, atol=16 * unit)


@pytest.mark.parametrize("a, want", [
    # eigvals was [1.000010808213399, 1.0000036685460891, 1.0000033379322417]
    ([[1.000007921978058, -2.1121164766868236e-06, -2.791499450883717e-06],
      [-2.11211647674257e-06, 1.000004730051731, 1.4025166632068015e-06],
      [-2.791499450894972e-06, 1.4025166632400183e-06, 1.0000054991348755]],
     [1.0000108106954633, 1.0000036833882018, 1.0000036570810007]),
    # the vectors of the two small eigenvalues left residuals of order 1e3
    ([[1260254684.299635, 555852399.5732734, 300878707.5133026],
      [555852399.5732735, 245166230.25712103, 132706629.57028544],
      [300878707.5133026, 132706629.57028544, 71833096.72571136]], None),
], ids=["clustered", "spread"])
def test_eigen_of_reported_matrices(a, want):
    a = np.array(a)
    for fn in (L.eig, L.eigh):
        w, v = (N(x) for x in fn(B(a)))
        back, res, unit = eigen_errors(a, w, v)
        assert max(back) <= 4 and max(res) <= 8
        if want is not None:
            np.testing.assert_allclose(w, want, rtol=0, atol=4 * unit)
        assert N(L.eigvals(B(a))).tolist() == w.tolist()


@pytest.mark.parametrize("a", [
    [[3.0, 5.0, 1.0], [0.0, 3.0, -1.0], [0.0, 0.0, -5.0]],  # was [3.00000002, 2.99999998, -5]
    [[-4.0, -2.0, 1.0], [0.0, -4.0, -3.0], [0.0, 0.0, 3.0]],
    [[1.0, 0.0, 0.0], [4.0, 2.0, 0.0], [5.0, 6.0, -3.0]],
    [[1e300, 5.0, 7.0], [0.0, 1e-300, 2.0], [0.0, 0.0, 3.0]],
    [[0.1, 2.0], [0.0, 0.3]], [[2.0, 0.0], [7.0, 2.0]],
], ids=range(6))
def test_triangular_eigenvalues_are_the_diagonal(a):
    a = np.array(a)
    w, v = (N(x) for x in L.eig(B(a)))
    assert w.tolist() == sorted(np.diag(a), reverse=True) == N(L.eigvals(B(a))).tolist()
    back, res, _ = eigen_errors(a, w, v)
    assert max(res) <= 16


def test_complex_pairs_of_large_matrices_are_refused():
    # The cubic's discriminant of a matrix of large entries is rounding noise: this one passed the
    # complex test and came back as [1.12, 1.12, -4.2e11] for -4.2e11 and 1.12 ± 0.90i.
    a = B([[-4.15981083e+11, -6.43818875e+04, -4.35482503e+05],
           [-1.55733451e+06, 2.28201444e+00, 1.43970708e+00],
           [5.54121634e+05, -8.16231440e-01, 3.03534907e-01]])
    for fn, text in ((L.eig, "eig"), (L.eigh, "eig"), (L.eigvals, "eigvals")):
        with pytest.raises(ValueError, match=f"^{text} does not support complex eigenvalues$"):
            fn(a)


def test_symmetric_matrices_of_large_entries_are_not_refused():
    # Rounding moved the cubic's discriminant past its fixed threshold: refused as complex.
    a = np.array([[-7.490368358589104e-10, -3.817861905788492e-07, 0.00632497731576804],
                  [-3.817861905788492e-07, 0.0001353250410123467, 5.918198034932314],
                  [0.00632497731576804, 5.918198034932314, 1504147.0585462896]])
    w = N(L.eigvals(B(a)))
    for got, exact in zip(w, exact_symmetric_eigenvalues(a, w)):  # NumPy's middle one is 5e-8 off
        assert abs(got - exact) <= 4 * math.ulp(exact)
    w, v = (N(x) for x in L.eigh(B(a)))
    np.testing.assert_allclose(a @ v, v * w, rtol=0, atol=1e-9 * np.abs(a).max())


@pytest.mark.parametrize("a, want", [
    (np.diag([2.0, 1.0, 1.0]), [2.0, 1.0, 1.0]),
    (np.diag([2.0, 2.0, 1.0]), [2.0, 2.0, 1.0]),
    ([[1.0, 1.0, 0.0], [0.0, 1.0, 1.0], [0.0, 0.0, 1.0]], [1.0, 1.0, 1.0]),
    ([[2.0, 1.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 2.0]], [2.0, 2.0, 2.0]),
    (5.0 * np.eye(3), [5.0, 5.0, 5.0]),
    ([[3.0, 1.0, 1.0], [1.0, 3.0, 1.0], [1.0, 1.0, 3.0]], [5.0, 2.0, 2.0]),
])
def test_repeated_eigenvalues(a, want):
    a = np.asarray(a, float)
    w, v = (N(x) for x in L.eig(B(a)))
    np.testing.assert_allclose(w, want, rtol=4 * EPS)
    np.testing.assert_allclose(a @ v, v * w, rtol=0, atol=1e-12)


def test_inverse_scaling_starts_below_two_to_the_minus_300():
    # The largest entry 2^-301.5 is scaled: the plain determinant 2^-1101.5 would vanish.
    a = [[2.0 ** -301.5, 0.0], [0.0, 2.0 ** -800]]
    assert N(L.inv(B(a))).tolist() == np.linalg.inv(a).tolist()
    assert np.linalg.inv(a).tolist() == [[5.761607809548298e+90, 0.0], [0.0, 6.668014432879854e+240]]


def test_multiples_of_the_identity():
    assert L.eigvals(B(2.0 * np.eye(3))).tolist() == [2.0, 2.0, 2.0]
    w, v = L.eig(B(2.0 * np.eye(3)))
    assert w.tolist() == [2.0, 2.0, 2.0] and v.tolist() == np.eye(3).tolist()
    w, v = L.eig(B(3.0 * np.eye(2)))
    assert w.tolist() == [3.0, 3.0] and v.tolist() == np.eye(2).tolist()


def test_svd_quoted_values():
    u, s, vt = (N(x) for x in L.svd(B([[1.0, 2.0], [3.0, 4.0]])))
    # σ₂ = 0.36596619062625782..., correctly rounded (the eigenvalues of AᵀA give ...571).
    np.testing.assert_allclose(s, [[5.464985704219043, 0.0], [0.0, 0.36596619062625782]], rtol=1e-15)
    np.testing.assert_allclose(vt, [[0.5760484367663208, 0.8174155604703633],
                                    [0.8174155604703632, -0.5760484367663208]], rtol=1e-15)
    np.testing.assert_allclose(u, [[0.404553584833757, -0.9145142956773045],
                                   [0.9145142956773046, 0.40455358483375725]], rtol=1e-15)
    np.testing.assert_allclose(u @ s @ vt, [[1.0, 2.0], [3.0, 4.0]], rtol=1e-14)
    assert [x.tolist() for x in L.svd(B([[3.0, 0.0], [0.0, 2.0]]))] == [
        [[1.0, 0.0], [0.0, 1.0]], [[3.0, 0.0], [0.0, 2.0]], [[1.0, 0.0], [0.0, 1.0]]]
    assert [x.tolist() for x in L.svd(B([[1.0, 0.0], [0.0, 2.0]]))] == [
        [[0.0, 1.0], [1.0, 0.0]], [[2.0, 0.0], [0.0, 1.0]], [[0.0, 1.0], [1.0, 0.0]]]
    assert [x.tolist() for x in L.svd(B([[0.0, -1.0], [1.0, 0.0]]))] == [
        [[0.0, -1.0], [1.0, 0.0]], [[1.0, 0.0], [0.0, 1.0]], [[1.0, 0.0], [0.0, 1.0]]]
    assert N(L.svdvals(B([[1.0, 2.0], [3.0, 4.0]]))).tolist() == np.diag(s).tolist()
    np.testing.assert_allclose(N(L.svdvals(B(np.diag([2.0, -3.0, 1.0])))), [3.0, 2.0, 1.0], rtol=1e-12)


def test_svd_against_numpy():
    rng = np.random.default_rng(21)
    for _ in range(30):
        a = rng.standard_normal((2, 2))
        u, s, vt = (N(x) for x in L.svd(B(a)))
        np.testing.assert_allclose(u @ s @ vt, a, atol=1e-12)
        np.testing.assert_allclose(np.diag(s), np.linalg.svd(a, compute_uv=False), rtol=1e-10)
        np.testing.assert_allclose(u.T @ u, np.eye(2), atol=1e-12)
        a3 = rng.standard_normal((3, 3))
        np.testing.assert_allclose(N(L.svdvals(B(a3, "F"))), np.linalg.svd(a3, compute_uv=False), rtol=1e-7)


@pytest.mark.parametrize("a", [np.zeros((2, 2)), [[1.0, 2.0], [2.0, 4.0]], [[1.0, 1.0], [1.0, 1.0]],
                               [[0.0, 0.0], [0.0, 3.0]], [[0.0, 1.0], [0.0, 0.0]]])
def test_singular_svd_gives_a_basis(a):
    a = np.asarray(a, float)
    u, s, vt = (N(x) for x in L.svd(B(a)))
    assert np.isfinite(u).all() and np.isfinite(s).all() and np.isfinite(vt).all()
    np.testing.assert_allclose(u.T @ u, np.eye(2), atol=1e-12)
    np.testing.assert_allclose(u @ s @ vt, a, atol=1e-12)
    if not a.any():
        assert u.tolist() == [[1.0, 0.0], [0.0, 1.0]]


def test_svdvals_of_orthogonal_matrices():
    rot = [[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]]
    assert L.svdvals(B(rot)).tolist() == [1.0, 1.0, 1.0]
    assert L.svdvals(B(np.eye(3) * 2)).tolist() == [2.0, 2.0, 2.0]
    assert L.svdvals(bt.zeros((2, 2))).tolist() == [0.0, 0.0]
    # A Gram eigenvalue that rounding makes negative counts as 0.
    sv = N(L.svdvals(B([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]])))
    assert np.isfinite(sv).all() and sv[2] < 1e-6


def _with_singular_values(rng, n, s):
    u, _ = np.linalg.qr(rng.standard_normal((n, n)))
    v, _ = np.linalg.qr(rng.standard_normal((n, n)))
    return u @ np.diag(s) @ v


# A zero singular value comes out at rounding level (eps times the largest), so NumPy's rank test
# (tolerance largest * n * eps) sees the rank; the Gram matrix AᵀA would give about 1e-8.
@pytest.mark.parametrize("a", [
    [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]], [[1.0, 2.0], [3.0, 6.0]], [[2.0, 4.0], [1.0, 2.0]],
    [[1.0, 1.0, 1.0], [1.0, 1.0, 1.0], [1.0, 1.0, 1.0]], [[0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [0.0, 0.0, 0.0]],
    [[3.0, 1.0, 4.0], [1.0, 5.0, 9.0], [4.0, 6.0, 13.0]], [[1e-3, 2e-3, 3e-3], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]],
])
def test_svdvals_of_singular_matrices_see_the_rank(a):
    a = np.asarray(a)
    got, want = N(L.svdvals(B(a))), np.linalg.svd(a, compute_uv=False)
    tol = want[0] * len(a) * np.finfo(float).eps
    assert (got > tol).sum() == (want > tol).sum() == np.linalg.matrix_rank(a)
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=4 * np.finfo(float).eps * want[0])


def test_svdvals_against_numpy():
    rng = np.random.default_rng(7)
    for n in (2, 3):
        for k in range(300):
            if k % 3 == 0:  # condition numbers up to 1e12
                a = _with_singular_values(rng, n, 10.0 ** -rng.uniform(0, 12, n))
            else:
                a = rng.standard_normal((n, n)) * 10.0 ** rng.integers(-5, 6)
            got, want = N(L.svdvals(B(a, "F" if k % 2 else "C"))), np.linalg.svd(a, compute_uv=False)
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=8 * np.finfo(float).eps * want[0])
    # Squares of the entries would overflow or underflow; the values do not.
    a = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 10.0]])
    for scale in (1e300, 1e-300, 1e-310):
        np.testing.assert_allclose(N(L.svdvals(B(a * scale))), np.linalg.svd(a, compute_uv=False) * scale, rtol=1e-12)
    assert np.isnan(N(L.svdvals(B([[1.0, NAN], [0.0, 1.0]])))).all()
    assert np.isnan(N(L.svdvals(B([[1.0, 0.0, 0.0], [0.0, INF, 0.0], [0.0, 0.0, 1.0]])))).all()


@pytest.mark.parametrize("a", [[[1.0, 2.0], [3.0, 6.0 + 1e-9]], [[1e-8, 1.0], [0.0, 1e-8]], [[1.0, 2.0], [3.0, 6.0]],
                               [[1e5, 1e5 + 1e-6], [1e5, 1e5]]])
def test_svd_of_nearly_singular_matrices(a):
    a = np.asarray(a)
    u, s, vt = (N(x) for x in L.svd(B(a)))
    np.testing.assert_allclose(np.diag(s), np.linalg.svd(a, compute_uv=False), rtol=1e-9,
                               atol=4 * np.finfo(float).eps * np.abs(a).max())
    np.testing.assert_allclose(u.T @ u, np.eye(2), atol=1e-12)
    np.testing.assert_allclose(vt @ vt.T, np.eye(2), atol=1e-12)
    np.testing.assert_allclose(u @ s @ vt, a, atol=1e-12 * np.abs(a).max())


def test_qr():
    q, r = (N(x) for x in L.qr(B([[1.0, 2.0], [3.0, 4.0]])))
    np.testing.assert_allclose(q, [[0.31622776601683794, 0.9486832980505138],
                                   [0.9486832980505138, -0.3162277660168383]], rtol=1e-14)
    np.testing.assert_allclose(r, [[3.1622776601683795, 4.427188724235731], [0.0, 0.6324555320336758]],
                               rtol=1e-14)
    assert [x.tolist() for x in L.qr(B([[0.0, 1.0], [1.0, 0.0]]))] == [[[0.0, 1.0], [1.0, 0.0]],
                                                                        [[1.0, 0.0], [0.0, 1.0]]]
    assert [x.tolist() for x in L.qr(B(np.diag([2.0, 3.0, 4.0])))] == [np.eye(3).tolist(),
                                                                       np.diag([2.0, 3.0, 4.0]).tolist()]
    q, r = (N(x) for x in L.qr(B(np.diag([2.0, -3.0, 4.0]))))
    assert q[1, 1] == -1.0 and r[1, 1] == 3.0
    rng = np.random.default_rng(8)
    for n in (2, 3):
        a = rng.standard_normal((n, n))
        q, r = (N(x) for x in L.qr(B(a, "F")))
        np.testing.assert_allclose(q @ r, a, atol=1e-12)
        np.testing.assert_allclose(np.abs(r), np.abs(np.linalg.qr(a)[1]), rtol=1e-10, atol=1e-12)


# Columns that are nearly dependent still give an orthogonal Q (one pass of Gram-Schmidt tilted
# the last column by up to 0.15 here), and R matches NumPy's up to the signs of its rows.
@pytest.mark.parametrize("a", [[[1.0, 1.0], [1.0, 1.0 + 1e-8]], [[1.0, 1.0, 1.0], [1.0, 1.0 + 1e-7, 1.0], [1.0, 1.0, 1.0 + 1e-7]],
                               [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.000001]],
                               [[1e-3, 1.0, 1.0], [0.0, 1e-3, 1.0 + 1e-9], [0.0, 0.0, 1e-12]]])
def test_qr_of_nearly_dependent_columns(a):
    a = np.asarray(a, float)
    q, r = (N(x) for x in L.qr(B(a)))
    np.testing.assert_allclose(q.T @ q, np.eye(len(a)), atol=1e-15 * len(a) * 4)
    np.testing.assert_allclose(q @ r, a, atol=1e-15 * np.abs(a).max() * 4)
    rn = np.linalg.qr(a)[1]
    np.testing.assert_allclose(np.abs(r), np.abs(rn), rtol=1e-6, atol=1e-14 * np.abs(a).max())


# Entries beyond 2^300 or below 2^-300: the column lengths overflowed (R began with inf and Q
# was zero) or vanished. Q is that of the matrix scaled by a power of two, R scaled back.
@pytest.mark.parametrize("scale", [1e200, 1e-200, 1e300, 5e-310])
def test_qr_at_the_ends_of_the_range(scale):
    base = np.array([[3.0, 1.0, 2.0], [4.0, 2.0, -1.0], [0.5, -3.0, 2.5]])
    for a in (base[:2, :2] * scale, base * scale):
        q, r = (N(x) for x in L.qr(B(a)))
        q1, r1 = (N(x) for x in L.qr(B(a / scale)))
        np.testing.assert_allclose(q, q1, rtol=1e-13, atol=1e-15)
        np.testing.assert_allclose(r, r1 * scale, rtol=1e-13, atol=1e-13 * scale)
        np.testing.assert_allclose(np.abs(r), np.abs(np.linalg.qr(a)[1]), rtol=1e-12, atol=1e-13 * scale)


# Entries far apart whose column lengths are in range keep the plain factors: scaling by the largest
# entry flushed the squares of the smallest, and R lost its last diagonal entry.
@pytest.mark.parametrize("a", [[[1e100, 0.0], [0.0, 1e-100]], [[3e95, 1e-95], [2e-95, 1e-95]],
                               [[2e95, 1.0, 0.0], [1.0, 3.0, 0.0], [0.0, 0.0, 1e-95]]], ids=range(3))
def test_qr_of_entries_far_apart(a):
    a = np.array(a)
    q, r = (N(x) for x in L.qr(B(a)))
    np.testing.assert_allclose(np.abs(np.diag(r)), np.abs(np.diag(np.linalg.qr(a)[1])), rtol=1e-12)
    np.testing.assert_allclose(q @ r, a, rtol=1e-12, atol=0)


@pytest.mark.parametrize("a", [np.zeros((3, 3)), [[1.0, 0.0, 2.0], [0.0, 0.0, 0.0], [3.0, 0.0, 1.0]],
                               [[0.0, 1.0], [0.0, 1.0]], [[2.0, 4.0], [1.0, 2.0]]])
def test_qr_completes_q(a):
    a = np.asarray(a, float)
    q, r = (N(x) for x in L.qr(B(a)))
    assert np.isfinite(q).all()
    np.testing.assert_allclose(q.T @ q, np.eye(len(a)), atol=1e-12)
    np.testing.assert_allclose(q @ r, a, atol=1e-12)


# ---- threads ------------------------------------------------------------------------------------

def test_python_threads_multiply_at_once():
    rng = np.random.default_rng(12)
    mats = [rng.standard_normal((120, 120)) for _ in range(4)]
    want = [m @ m.T for m in mats]
    arrays = [(B(m), B(m.T.copy())) for m in mats]
    errors = []

    def work(i):
        try:
            for _ in range(15):
                got = N(L.matmul(*arrays[i]))
                np.testing.assert_allclose(got, want[i], rtol=1e-12, atol=1e-12)
                assert L.norm(arrays[i][0], axis=1).shape == (120,)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors


# ---- strided layouts and BLAS limits: a native check --------------------------------------------

def openblas_flags():
    scipy_openblas32 = pytest.importorskip("scipy_openblas32")
    lib = scipy_openblas32.get_lib_dir()
    return [f"-I{scipy_openblas32.get_include_dir()}", f"-L{lib}", f"-Wl,-rpath,{lib}",
            f"-l{scipy_openblas32.get_library()}"]


def test_native_strided_products_and_blocks():
    """Views Python cannot make yet (row gaps, reversed axes, zero strides, huge strides) and the
    block splits of 32-bit counts, taken with small limits."""
    src = ROOT / "src"
    sources = [src / "linalg" / f for f in ("blas.cpp", "products.cpp", "norm.cpp", "small.cpp")]
    sources += [core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp")]
    sources += [src / "formatting" / "number_text.cpp"]
    sources += pool_sources()
    r = run_native_check("linalg_check", sources, ["linalg", "core", "threadpool", "formatting"],
                         extra_args=openblas_flags())
    # OpenBLAS reports an argument it refuses on the standard streams.
    assert r.returncode == 0 and r.stdout.strip() == "ok" and not r.stderr, r.stderr + r.stdout


FORK_WHILE_MULTIPLYING = """
import os, threading
import brontel as bt
a = bt.ones((300, 300))
stop = False
def loop():
    while not stop:
        bt.linalg.matmul(a, a)
threads = [threading.Thread(target=loop) for _ in range(2)]
for t in threads:
    t.start()
for _ in range(5):
    pid = os.fork()
    if pid == 0:
        ok = bt.linalg.matmul(a, a).tolist()[0][0] == 300.0 and bt.linalg.inv(bt.ones((3, 2, 2)) + bt.eye(2)).shape == (3, 2, 2)
        os._exit(0 if ok else 3)
    assert os.waitpid(pid, 0)[1] == 0
stop = True
for t in threads:
    t.join()
print("ok")
"""


def test_fork_while_other_threads_multiply():
    """OpenBLAS stops its threads in its own fork handler; a product running on another thread
    meanwhile would hang the parent. The products in flight end first, and the child multiplies
    on threads started anew."""
    r = run_python(FORK_WHILE_MULTIPLYING)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr[-400:]


# ---- det, solve, inv and qr where the closed forms cancel ------------------------------------------
# Errors exact (rational arithmetic on the doubles given and returned), in units of eps·‖A‖.

from fractions import Fraction  # noqa: E402


def exact_det(a):
    a = [[Fraction(float(x)) for x in row] for row in a]
    if len(a) == 2:
        return a[0][0] * a[1][1] - a[0][1] * a[1][0]
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def small_family(kind, n, rng):
    """Random, graded, near singular (condition up to 1e12) and rank-deficient integer matrices;
    a name ending in " 2^k" is that family times 2^k."""
    if " 2^" in kind:
        kind, power = kind.split(" 2^")
        return np.ldexp(small_family(kind, n, rng), int(power))
    if kind == "random":
        return rng.standard_normal((n, n))
    if kind == "graded":
        d = 10.0 ** rng.uniform(-6, 6, n)
        return d[:, None] * rng.standard_normal((n, n)) * d[None, :]
    if kind == "near singular":
        s = np.sort(10.0 ** -rng.uniform(0, 12, n))[::-1]
        s[0] = 1.0
        return (orthogonal(rng, n) * s) @ orthogonal(rng, n).T
    m = rng.integers(-3, 4, (n, n)).astype(float)  # rank deficient: a column the others' combination
    m[:, -1] = m[:, :-1] @ rng.integers(-2, 3, n - 1)
    return m


SMALL_FAMILIES = ["random", "graded", "near singular", "near singular 2^1000", "near singular 2^-1000",
                  "graded 2^-1000"]


def backward_units(num2, den2):
    """sqrt(num2 / den2) / eps for exact squares."""
    return float(Fraction(num2) / Fraction(den2)) ** 0.5 / EPS if den2 else (0.0 if num2 == 0 else math.inf)


@pytest.mark.parametrize("kind", SMALL_FAMILIES)
@pytest.mark.parametrize("n", [2, 3])
def test_det_solve_inv_backward_stable_over_families(kind, n):
    # The closed forms cancelled where A is near rank one: det of a matrix of condition 1e12 was
    # 0.74 off, solve's forward error up to 4.8e6 times NumPy's. Each result is now that of a matrix
    # within a unit or two of A (NumPy's LU factors stay within about one unit on these).
    rng = np.random.default_rng(700 + 10 * n + SMALL_FAMILIES.index(kind))
    for _ in range(40):
        m = small_family(kind, n, rng)
        a = [[Fraction(float(x)) for x in row] for row in m]
        a2 = sum(x * x for row in a for x in row)
        # det: |d - det A| / (|adj A|·|A|), the first-order backward error (where det A is a
        # normal number: a scaled family's overflows or vanishes)
        want = exact_det(m)
        if 2.3e-308 <= abs(want) <= 1.7e308:
            d = Fraction(L.det(B(m)))
            adj2 = a2 if n == 2 else sum(exact_det(np.delete(np.delete(m, i, 0), j, 1)) ** 2
                                         for i in range(3) for j in range(3))
            assert backward_units((d - want) ** 2, adj2 * a2) <= 2
        # solve: |b - A x| / (|A|·|x| + |b|)
        b = rng.standard_normal(n) * np.abs(m).max()
        x = [Fraction(v) for v in N(L.solve(B(m), B(b)))]
        r2 = sum((Fraction(b[i]) - sum(a[i][k] * x[k] for k in range(n))) ** 2 for i in range(n))
        s = max(abs(v) for v in x) * max(abs(v) for row in a for v in row)
        xa = float(a2 * sum(v * v for v in x) / (s * s)) ** 0.5 + float(sum(Fraction(v) ** 2 for v in b) / (s * s)) ** 0.5
        assert backward_units(r2, s * s) / xa <= 2
        # inv: |A X - I| / (|A|·|X|), where A's inverse is in range (a scaled family's may overflow)
        got = N(L.inv(B(m)))
        if not np.all(np.isfinite(got)):
            minors = [abs(exact_det(np.delete(np.delete(m, i, 0), j, 1)) if n == 3 else Fraction(m[i][j]))
                      for i in range(n) for j in range(n)]
            assert max(minors) / abs(exact_det(m)) > Fraction(1.7e308)
            continue
        xi = [[Fraction(v) for v in row] for row in got]
        r2 = sum((sum(a[i][k] * xi[k][j] for k in range(n)) - (i == j)) ** 2 for i in range(n) for j in range(n))
        assert backward_units(r2, a2 * sum(v * v for row in xi for v in row)) <= 2


def test_det_of_a_matrix_near_rank_one():
    m = [[0.4359714061859579, -0.31154307051664154, -0.5330129510020354],
         [0.24776658979963034, -0.17704972418680057, -0.30291100416498573],
         [0.28509832043910693, -0.2037285197574707, -0.34855518342905734]]
    want = float(exact_det(m))  # 3.3227...e-18; the closed form gave 5.77e-18
    assert abs(L.det(B(m)) - want) <= 1e-4 * want
    assert abs(np.linalg.det(m) - want) <= 1e-4 * want
    x = N(L.solve(B(m), B([1.0, 2.0, 3.0])))
    np.testing.assert_allclose(x, np.linalg.solve(m, [1.0, 2.0, 3.0]), rtol=1e-4)
    np.testing.assert_allclose(N(L.inv(B(m))), np.linalg.inv(m), rtol=1e-4)


@pytest.mark.parametrize("n", [2, 3])
def test_ordinary_matrices_keep_the_closed_forms_bits(n):
    # Where the closed form does not cancel its bits stay: the determinant in the formula's own
    # grouping, the inverse as the adjugate times the reciprocal of that determinant.
    rng = np.random.default_rng(31 + n)
    for k in range(200):
        m = rng.standard_normal((n, n)) if k % 2 else rng.integers(-9, 10, (n, n)).astype(float)
        a = m.tolist()
        if n == 2:
            det = a[0][0] * a[1][1] - a[0][1] * a[1][0]
            adj = [[a[1][1], -a[0][1]], [-a[1][0], a[0][0]]]
        else:
            c = lambda i, j, k, l: a[i][j] * a[k][l] - a[i][l] * a[k][j]  # noqa: E731
            det = (a[0][0] * c(1, 1, 2, 2) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])) + a[0][2] * c(1, 0, 2, 1)
            adj = [[c(1, 1, 2, 2), a[0][2] * a[2][1] - a[0][1] * a[2][2], c(0, 1, 1, 2)],
                   [a[1][2] * a[2][0] - a[1][0] * a[2][2], c(0, 0, 2, 2), a[0][2] * a[1][0] - a[0][0] * a[1][2]],
                   [c(1, 0, 2, 1), a[0][1] * a[2][0] - a[0][0] * a[2][1], c(0, 0, 1, 1)]]
        if det == 0:
            continue
        assert bits(L.det(B(m))) == bits(det)
        r = 1.0 / det
        assert N(L.inv(B(m))).tolist() == [[v * r for v in row] for row in adj]


@pytest.mark.parametrize("m", [
    [[2, -2, 3], [0, -3, 0], [-2, -3, -3]], [[1, 1, 0], [1, 1, 0], [1, 1, 1]], [[1, 2], [2, 4]],
    [[0, 0, 0], [0, 0, 0], [0, 0, 1]], [[1e-300, 1e-300, 0], [1e-300, 1e-300, 0], [0, 0, 1e300]],
], ids=range(5))
def test_qr_of_rank_deficient_matrices(m):
    # Gram-Schmidt normalised rounding noise: Q of the first had max|QᵀQ - I| = 0.99999, of the
    # second two equal columns.
    m = np.array(m, float)
    q, r = (N(x) for x in L.qr(B(m)))
    n = len(m)
    assert np.abs(q.T @ q - np.eye(n)).max() <= 4 * EPS
    top = np.abs(m).max()
    assert np.linalg.norm(q @ (r / top) - m / top) <= 8 * EPS * np.linalg.norm(m / top)
    assert np.all(np.tril(r, -1) == 0) and np.all(np.diag(r) >= 0)


@pytest.mark.parametrize("n", [2, 3])
def test_qr_orthogonal_over_rank_deficient_families(n):
    rng = np.random.default_rng(90 + n)
    for k in range(300):
        m = np.ldexp(small_family("rank deficient", n, rng), [0, 1000, -1000][k % 3])
        q, r = (N(x) for x in L.qr(B(m)))
        assert np.abs(q.T @ q - np.eye(n)).max() <= 4 * EPS
        top = np.abs(m).max() or 1.0
        assert np.linalg.norm(q @ (r / top) - m / top) <= 8 * EPS * max(np.linalg.norm(m / top), 1e-300)


def test_det_of_small_integers_stays_exact():
    # Near rank one, where the pivoted factors would round: the closed form's sums are exact there.
    for m in ([[100, 200, 300], [200, 400, 601], [300, 601, 900]], [[7, 7, 7], [7, 7, 8], [7, 8, 7]],
              [[65535, 65534, 1], [65534, 65533, 1], [1, 1, 1]]):
        assert L.det(B(np.array(m, float))) == float(exact_det(m))


def test_singular_matrices_stay_singular():
    # A zero determinant that the closed form computes without cancellation, or an exact zero pivot.
    for m in ([[1, 2, 3], [4, 5, 6], [7, 8, 9]], [[1, 1, 1], [1, 1, 1], [1, 1, 1]], [[1, 2], [2, 4]],
              [[0, 0, 0], [0, 1, 0], [0, 0, 1]]):
        assert L.det(B(np.array(m, float))) == 0
        for call in (lambda: L.inv(B(np.array(m, float))), lambda: L.solve(B(np.array(m, float)), B(np.ones(len(m))))):
            with pytest.raises(ValueError, match="Singular matrix"):
                call()


# ---- eigenvalues at every scale ------------------------------------------------------------------

SCALES = [-1070, -1040, -1000, -700, -400, -302, -250, -180, -120, -60, -1, 0, 1, 60, 180, 400, 700, 1000, 1020]


def test_complex_spectrum_refused_at_every_scale():
    # The triple-root test's cube vanished below about 2^-180: a rotation of entries 1e-60 came back
    # as a real triple root 3.33e-61.
    with pytest.raises(ValueError, match="complex"):
        L.eigvals(B([[0, -1e-60, 0], [1e-60, 0, 0], [0, 0, 1e-60]]))
    with pytest.raises(ValueError, match="complex"):
        L.eigvals(B([[0, -1.0, 0], [1.0, 0, 0], [0, 0, 1.0]]))
    rng = np.random.default_rng(5)
    drawn = 0
    while drawn < 12:
        n = 2 + drawn % 2
        m = rng.uniform(-1, 1, (n, n))
        ref = np.linalg.eigvals(m)
        if np.abs(ref.imag).max() < 1e-2 * np.abs(ref).max():
            continue
        drawn += 1
        for k in SCALES:
            with pytest.raises(ValueError, match="complex"):
                L.eig(B(np.ldexp(m, k)))


def test_eigenvalues_scale_with_the_matrix():
    # Every decision is taken on A brought near 1 by a power of two: A times 2^k has the
    # eigenvalues of A times 2^k, bit for bit, wherever its entries stay normal, and vectors that
    # are A's.
    rng = np.random.default_rng(6)
    for kind in ["general", "symmetric", "defective", "clustered", "graded general"]:
        for n in (2, 3):
            m = random_matrix(kind, n, rng)
            try:
                w, v = (N(x) for x in L.eig(B(m)))
            except ValueError:
                continue
            for k in SCALES:
                a = np.ldexp(m, k)
                if np.abs(a[a != 0]).min() < 2.3e-308 or np.abs(a).max() > 2.0 ** 1020:
                    continue
                wk, vk = (N(x) for x in L.eig(B(a)))
                assert wk.tolist() == np.ldexp(w, k).tolist(), (kind, n, k)
                assert vk.tolist() == v.tolist(), (kind, n, k)
