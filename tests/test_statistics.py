"""Order statistics, weighted average and the NaN helpers: median, percentile, average, nancumprod,
nan_to_num and trim_zeros against bit-exact models and NumPy; one table of the error texts of the
statistics functions (histograms and differences included)."""
import math
import re
import random

import numpy as np
import pytest

import brontel as bt
from float_helpers import assert_bits, arr, insertion_sorted, transposed
from conftest import error_of

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(21)
BIG = 1.7976931348623157e308


# ---- median and percentile ---------------------------------------------------------------------------

def sorted_model(v):
    """Up to 20 values straight insertion with plain <; beyond, stable with every NaN last."""
    if len(v) <= 20:
        return insertion_sorted(v)
    return sorted(v, key=lambda x: (1, 0.0) if x != x else (0, x))


def first_nan(v):
    return next((x for x in v if x != x), None)


def median_model(v, s=None):
    """The middle of the sorted values; a lane holding NaN gives its first NaN."""
    if first_nan(v) is not None:
        return first_nan(v)
    s, n = s or sorted_model(v), len(v)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) * 0.5


def percentile_model(v, q, s=None):
    if first_nan(v) is not None:
        return first_nan(v)
    s, n = s or sorted_model(v), len(v)
    r = (n - 1) * (q / 100)
    lo, hi = math.floor(r), math.ceil(r)
    if lo == hi:
        return s[lo]
    f = r - lo
    return (1 - f) * s[lo] + f * s[hi]


def data_sets():
    rnd = random.Random(3)
    sets = [[5.0], [3.0, 1.0, 2.0], [0.0, -0.0, -0.0], [-0.0, 0.0, 0.0], [2.0, NAN, 1.0, 0.5], [NAN] * 4]
    for n in (21, 22, 101, 4096, 65536, 70001):
        sets.append([rnd.gauss(0, 1) for _ in range(n)])
        sets.append([rnd.choice([0.0, -0.0, 1.0, -1.0]) for _ in range(n)])
        sets.append([rnd.choice([0.0, -0.0, NAN, 2.0, -3.0]) for _ in range(n)])
    sorted_run = [float(i) for i in range(70000)]
    sets += [sorted_run, sorted_run[::-1], [7.0] * 70000, [-0.0] * 35000 + [0.0] * 35000]
    sets.append([NAN] * 69000 + [1.0] * 1000)
    # Two NaN in five: the sample that brackets the ranks holds fewer numbers than the top ranks ask.
    sets.append([NAN if i % 5 < 2 else rnd.gauss(0, 1) for i in range(70001)])
    return sets


@pytest.mark.parametrize("vals", data_sets(), ids=lambda v: f"{len(v)}")
def test_median_and_percentile_models(vals):
    # Beyond 20 values the selection must return the elements the stable sort puts at the ranks:
    # the zero of the right sign. A lane holding NaN gives its first NaN.
    x, s = arr(vals), sorted_model(vals)
    assert_bits(bt.median(x), median_model(vals, s))
    for q in (0, 100, 50, 37.5, 99.9, 0.1):
        assert_bits(bt.percentile(x, q), percentile_model(vals, q, s))


def test_order_statistics_against_numpy():
    for n in (1, 2, 7, 20, 21, 1000, 100001):
        v = RNG.standard_normal(n) * 10
        x = arr(v)
        np.testing.assert_allclose(bt.median(x).tolist(), np.median(v), rtol=1e-12)
        for q in (0, 12.5, 50, 63.7, 100):
            np.testing.assert_allclose(bt.percentile(x, q).tolist(), np.percentile(v, q), rtol=1e-12)
    m = RNG.standard_normal((30, 41))
    for x in (arr(m), transposed(m)):
        for axis in (0, 1, -1, -2):
            np.testing.assert_allclose(bt.median(x, axis).tolist(), np.median(m, axis), rtol=1e-12)
            np.testing.assert_allclose(bt.percentile(x, 37.5, axis).tolist(), np.percentile(m, 37.5, axis),
                                       rtol=1e-12)


@pytest.mark.parametrize("n", [2, 5, 20, 21, 1000, 70001])
def test_order_statistics_of_data_holding_nan_against_numpy(n):
    # NaN has no place in an order by <: every lane that holds one gives NaN, wherever it sits.
    v = RNG.standard_normal(n)
    for at in {0, n // 2, n - 1}:
        w = v.copy()
        w[at] = NAN
        x = arr(w)
        assert math.isnan(bt.median(x).tolist()) and math.isnan(np.median(w))
        for q in (0, 25, 75, 100):
            assert math.isnan(bt.percentile(x, q).tolist())
    m = RNG.standard_normal((4, n))
    m[1, n // 3] = NAN
    for x in (arr(m), transposed(m)):
        for axis in (0, 1):
            np.testing.assert_allclose(bt.median(x, axis).tolist(), np.median(m, axis), rtol=1e-12, atol=1e-15)
            np.testing.assert_allclose(bt.percentile(x, 75, axis).tolist(), np.percentile(m, 75, axis),
                                       rtol=1e-12, atol=1e-15)


def test_order_statistic_examples():
    assert math.isnan(bt.median(arr([NAN, 1, 2, 3])).tolist()) and math.isnan(bt.median(arr([2, 2, NAN])).tolist())
    assert math.isnan(bt.percentile(arr([3, 1, NAN, 2, 5]), 75).tolist())
    assert bt.median(arr([4, 1, 3, 2])).tolist() == 2.5
    assert bt.median(bt.array(7.0)).shape == () and bt.median(bt.array(7.0)).tolist() == 7.0
    assert [bt.percentile(arr([1, 2, 3, 4]), q).tolist() for q in (50, 25, 0, 100)] == [2.5, 1.75, 1.0, 4.0]
    assert bt.percentile(arr([1, INF]), 100).tolist() == INF
    assert bt.percentile(arr([-INF, 1]), 0).tolist() == -INF
    assert bt.percentile(arr([3, 1, 2]), -0.0).tolist() == 1.0
    m = arr([[1, 5, 3], [4, 2, 6]])
    assert bt.median(m, 0).tolist() == [2.5, 3.5, 4.5]
    assert bt.median(m, 1).tolist() == bt.median(m, -1).tolist() == [3.0, 4.0]
    assert bt.percentile(m, 50, 0, True).shape == (1, 3) and bt.percentile(m, 50, 1, True).shape == (2, 1)
    # keepdims without an axis keeps every axis, of length 1, as NumPy does.
    for x in ([[1, 5, 3], [4, 2, 6]], 7.0, [3, 1, 2], np.arange(24.0).reshape(2, 3, 4)):
        want = np.percentile(np.array(x, dtype=float), 30, keepdims=True)
        got = bt.percentile(arr(x) if np.ndim(x) else bt.array(x), 30, keepdims=True)
        assert got.shape == want.shape and got.tolist() == want.tolist()
    assert bt.median(bt.zeros((0, 3)), 1).shape == (0,)
    assert bt.percentile(bt.zeros((3, 0)), 10, 0, keepdims=True).shape == (1, 0)
    c = bt.array([3 + 9j, 1 - 1j, 2 + 0j])
    assert bt.median(c).tolist() == 2.0 and not bt.median(c).is_complex


def test_order_statistic_lanes():
    vals = RNG.standard_normal((23, 40))
    vals[RNG.random(vals.shape) < 0.1] = 0.0
    vals[RNG.random(vals.shape) < 0.1] = -0.0
    vals[3, 5] = NAN
    for x in (arr(vals), transposed(vals)):
        for axis in (0, 1):
            lanes = [list(lane) for lane in np.moveaxis(vals, axis, -1)]
            assert_bits(bt.median(x, axis), [median_model(lane) for lane in lanes])
            assert_bits(bt.percentile(x, 71.3, axis), [percentile_model(lane, 71.3) for lane in lanes])


# ---- average -----------------------------------------------------------------------------------------

def seq_sum(terms):
    s = -0.0
    for t in terms:
        s = s + t
    return s


def average_model(v, w=None):
    if w is None:
        return seq_sum(v) / len(v), float(len(v))
    total = seq_sum(w)
    return seq_sum([a * b for a, b in zip(v, w)]) / total, total


def test_average_models():
    vals = RNG.standard_normal((6, 7)) * 10.0 ** RNG.integers(-8, 9, (6, 7))
    for x in (arr(vals), transposed(vals)):
        flat = vals.reshape(-1).tolist()
        assert_bits(bt.average(x), average_model(flat)[0])
        w = RNG.random(42)
        assert_bits(bt.average(x, weights=arr(w.reshape(6, 7)), returned=True), average_model(flat, w.tolist()))
        for axis in (0, 1, -1):
            lanes = [list(lane) for lane in np.moveaxis(vals, axis, -1)]
            wl = RNG.random(len(lanes[0])).tolist()
            assert_bits(bt.average(x, axis), [average_model(lane)[0] for lane in lanes])
            assert_bits(bt.average(x, axis, arr(wl), True), [average_model(lane, wl) for lane in lanes])
            np.testing.assert_allclose(bt.average(x, axis, arr(wl)).tolist(), np.average(vals, axis, wl), rtol=1e-12)
    assert_bits(bt.average(arr([-0.0, -0.0])), -0.0)
    assert bt.average(arr([0, 0, 0]), weights=arr([1e16, 1, 1])).tolist() == 0.0
    assert bt.average(arr([1, 1, 1]), weights=arr([1e16, 1, 1])).tolist() == 1e16 / seq_sum([1e16, 1, 1])


def test_average_examples():
    a = arr([[1, 2, 3], [4, 5, 6]])
    assert bt.average(arr([1, 2, 3, 4]), returned=True).tolist() == [2.5, 4.0]
    assert bt.average(arr([1, 2]), weights=arr([1, 3]), returned=True).tolist() == [1.75, 4.0]
    assert math.isnan(bt.average(arr([1, 2]), weights=arr([1, NAN])).tolist())
    e = bt.average(bt.zeros((0,)), returned=True).tolist()
    assert math.isnan(e[0]) and e[1] == 0.0
    assert bt.average(a, 0).tolist() == [2.5, 3.5, 4.5]
    assert bt.average(a, 1, arr([1, 0, 1])).tolist() == [2.0, 5.0]
    assert bt.average(a, 1, returned=True).tolist() == [[2.0, 3.0], [5.0, 3.0]]
    assert bt.average(arr([[1, 2, 3]]), 1, arr([[1, 1, 2]])).tolist() == [2.25]
    assert bt.average(bt.zeros((0, 3)), 1, arr([1, 2, 3, 4, 5])).shape == (0,)
    assert bt.average(bt.zeros((0, 3)), 1, returned=True).shape == (0, 2)
    assert bt.average(arr([1, 2, 3, 4]), 0).shape == ()
    assert bt.average(arr([1, 2, 3, 4]), -1, returned=True).tolist() == [2.5, 4.0]
    assert all(math.isnan(v) for v in bt.average(bt.zeros((2, 0)), 1).tolist())
    assert bt.average(arr([1, 2, 3, 4]), weights=arr([[1, 1], [1, 1]])).tolist() == 2.5
    assert bt.average(bt.array([1 + 5j, 3 - 2j]), weights=bt.array([1 + 1j, 1 + 0j])).tolist() == 2.0


# ---- nancumprod, nan_to_num, trim_zeros --------------------------------------------------------------

def nancumprod_model(vals, axis):
    vals = np.asarray(vals, dtype=float)
    if axis is None:
        vals, axis = vals.reshape(-1), 0
    out = np.empty(vals.shape)
    moved_in, moved_out = np.moveaxis(vals, axis, -1), np.moveaxis(out, axis, -1)
    for idx in np.ndindex(moved_in.shape[:-1]):
        p = 1.0
        for j, v in enumerate(moved_in[idx]):
            p = p if v != v else p * v
            moved_out[idx + (j,)] = p
    return out


def test_nancumprod_model():
    vals = 1.0 + RNG.standard_normal((4, 5, 6)) * 0.5
    vals[RNG.random(vals.shape) < 0.2] = NAN
    vals[1, 2, 3] = -0.0
    for x in (arr(vals), transposed(vals)):
        for axis in (None, 0, 1, 2, -1):
            assert_bits(bt.nancumprod(x, axis), nancumprod_model(vals, axis))
            np.testing.assert_allclose(bt.nancumprod(x, axis).tolist(),
                                       np.nancumprod(vals, axis), rtol=1e-12)


def test_nancumprod_examples():
    assert bt.nancumprod(arr([2, NAN, 3])).tolist() == [2, 2, 6]
    assert bt.nancumprod(arr([NAN, NAN, 4])).tolist() == [1, 1, 4]
    r = bt.nancumprod(arr([INF, 0, 5])).tolist()
    assert r[0] == INF and math.isnan(r[1]) and math.isnan(r[2])
    m = arr([[1, 2], [3, 4]])
    assert bt.nancumprod(m).tolist() == [1, 2, 6, 24]
    assert bt.nancumprod(m, 0).tolist() == [[1, 2], [3, 8]]
    assert bt.nancumprod(m, -1).tolist() == [[1, 2], [3, 12]]
    assert bt.nancumprod(bt.array(NAN)).tolist() == [1.0]
    assert bt.nancumprod(bt.zeros((0, 3)), 1).shape == (0, 3)
    assert bt.nancumprod.__doc__.endswith("累积积（NaN 视为 1）。axis=None 时按扁平展开。")


def test_nan_to_num():
    vals = RNG.standard_normal((5, 6))
    vals[RNG.random(vals.shape) < 0.3] = NAN
    vals[0, 1], vals[2, 2], vals[4, 0] = INF, -INF, -0.0
    for x in (arr(vals), transposed(vals)):
        assert_bits(bt.nan_to_num(x), np.nan_to_num(vals))
        assert_bits(bt.nan_to_num(x, 7.5, -1.0, 2.0), np.nan_to_num(vals, nan=7.5, posinf=-1.0, neginf=2.0))
    assert_bits(bt.nan_to_num(arr([NAN, INF, -INF, -0.0, 2.5])), [0.0, BIG, -BIG, -0.0, 2.5])
    assert_bits(bt.nan_to_num(arr([NAN, INF, -INF]), -1, 9), [-1.0, 9.0, -BIG])
    assert_bits(bt.nan_to_num(arr([NAN, INF]), NAN, INF), [NAN, INF])
    c = bt.nan_to_num(bt.array([complex(NAN, 1), complex(2, NAN)]))
    assert not c.is_complex and c.tolist() == [0.0, 2.0]
    assert bt.nan_to_num(bt.array(NAN)).shape == ()


def test_trim_zeros():
    v = arr([0, 0, 1, 2, 0, 0])
    for trim, expected in (("fb", [1, 2]), ("bf", [1, 2]), ("f", [1, 2, 0, 0]), ("b", [0, 0, 1, 2]),
                           ("FB", [1, 2]), ("bF", [1, 2]), ("F", [1, 2, 0, 0]), ("B", [0, 0, 1, 2])):
        assert bt.trim_zeros(v, trim).tolist() == expected
    # Any other text names no end: NumPy's ValueError and text.
    for trim in ("", "x", "a-f", "xbx", "ff", "fbf", "Fx", "f "):
        with pytest.raises(ValueError) as ei:
            np.trim_zeros(np.array(v.tolist()), trim)
        with pytest.raises(ValueError, match=f"^{re.escape(str(ei.value))}$"):
            bt.trim_zeros(v, trim)
    for trim in ("fb", "f", "b", "B"):
        assert bt.trim_zeros(bt.zeros((4,)), trim).shape == (0,)
        np.testing.assert_array_equal(bt.trim_zeros(v, trim).tolist(), np.trim_zeros(np.array(v.tolist()), trim))
    assert bt.trim_zeros(arr([-0.0, 3])).tolist() == [3.0]
    assert math.isnan(bt.trim_zeros(arr([0, NAN, 0])).tolist()[0])
    assert bt.trim_zeros(transposed([[0, 1], [2, 0]])).tolist() == [1, 2]
    assert bt.trim_zeros(bt.array(0.0)).shape == (0,) and bt.trim_zeros(bt.array(4.0)).tolist() == [4.0]


# ---- error texts of the statistics functions ------------------------------------------------------------

M = bt.ones((2, 3))
V = bt.ones((4,))
S = bt.array(3.0)
E = bt.zeros((0,))


@pytest.mark.parametrize(
    "call, cls, text, notes",
    [
        (lambda: bt.percentile(E, 150), ValueError, "Percentile must be between 0 and 100", []),
        (lambda: bt.percentile(V, NAN, 5), ValueError, "Percentile must be between 0 and 100", []),
        (lambda: bt.percentile(V, -1e-300), ValueError, "Percentile must be between 0 and 100", []),
        (lambda: bt.percentile(V, [50]), TypeError, None, ["while processing 'q'"]),
        (lambda: bt.median(E), ValueError, "Cannot compute median of empty array", []),
        (lambda: bt.percentile(E, 50), ValueError, "Cannot compute percentile of empty array", []),
        (lambda: bt.median(bt.zeros((0, 3)), 0), ValueError, "Cannot compute median of empty array", []),
        (lambda: bt.percentile(bt.zeros((3, 0)), 5, 1), ValueError, "Cannot compute percentile of empty array", []),
        (lambda: bt.median(V, 0), ValueError, "axis out of bounds", []),
        (lambda: bt.median(S, 0), ValueError, "axis out of bounds", []),
        (lambda: bt.median(bt.ones((2, 2, 2)), 0), ValueError, "axis out of bounds", []),
        (lambda: bt.percentile(M, 5, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.percentile(M, 5, -3), ValueError, "axis out of bounds", []),
        (lambda: bt.average(M, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.average(S, 0), ValueError, "axis out of bounds", []),
        (lambda: bt.average(S, -1), ValueError, "axis out of bounds", []),
        (lambda: bt.average(V, weights=bt.ones((3,))), ValueError, "weights must have the same length as data", []),
        (lambda: bt.average(V, 0, bt.ones((3,))), ValueError,
         "weights must have the same length as the axis dimension", []),
        (lambda: bt.average(M, 1, M), ValueError, "weights must have the same length as the axis dimension", []),
        (lambda: bt.average(V, weights=arr([1, -1, 2, -2])), ValueError, "sum of weights must not be zero", []),
        (lambda: bt.average(E, weights=E), ValueError, "sum of weights must not be zero", []),
        (lambda: bt.average(bt.zeros((2, 0)), 1, E), ValueError, "sum of weights must not be zero", []),
        (lambda: bt.average(V, weights=[1, 1, 1, 1]), TypeError, "'list' object is not an instance of 'ndarray'",
         ["while processing 'weights'"]),
        (lambda: bt.average(V, returned=1), TypeError, None, ["while processing 'returned'"]),
        (lambda: bt.nancumprod(M, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.nancumprod(S, 0), ValueError, "axis out of bounds", []),
        (lambda: bt.nan_to_num(V, None), TypeError, None, ["while processing 'nan'"]),
        (lambda: bt.trim_zeros(V, 1), TypeError, None, ["while processing 'trim'"]),
        (lambda: bt.histogram(E, range=[0, 1]), ValueError, "Empty array", []),
        (lambda: bt.histogram(V, range=[0, 1]), TypeError, "Range must be a tuple", []),
        (lambda: bt.histogram(V, range=(0, 1, 2)), ValueError, "Range must have exactly 2 elements", []),
        (lambda: bt.histogram(V, range=(0, "a")), TypeError, "must be real number, not str", []),
        (lambda: bt.histogram(V, range=(None, 1)), TypeError, None, []),
        (lambda: bt.histogram(V, 0), ValueError, "bins must be at least 1", []),
        (lambda: bt.histogram(V, 0, (5.0, 5.0)), ValueError, "bins must be at least 1", []),
        (lambda: bt.histogram(V, -1), OverflowError, None, ["while processing 'bins'"]),
        (lambda: bt.histogram(V, None), TypeError, None, ["while processing 'bins'"]),
        (lambda: bt.histogram(V, [1.0, 2.0]), TypeError, None, ["while processing 'bins'"]),
        (lambda: bt.histogram2d_rs(V, V, 0), ValueError, "bins must be at least 1", []),
        (lambda: bt.histogram2d_rs(E, E, 0), ValueError, "bins must be at least 1", []),
        (lambda: bt.bincount(V, -1), OverflowError, None, ["while processing 'minlength'"]),
        (lambda: bt.bincount_weighted(V, bt.ones((3,))), ValueError,
         "bincount_weighted: weights has fewer elements than x", []),
        (lambda: bt.bincount_weighted(V, V, None), TypeError, None, ["while processing 'minlength'"]),
        (lambda: bt.digitize(V, [1.0]), TypeError, None, ["while processing 'bins'"]),
        (lambda: bt.gradient(E), ValueError, "Empty array", []),
        (lambda: bt.gradient(bt.zeros((2, 0))), ValueError, "Empty array", []),
        (lambda: bt.diff(M, axis=2), ValueError, "Axis out of bounds", []),
        (lambda: bt.diff(M, 0, -3), ValueError, "Axis out of bounds", []),
        (lambda: bt.diff(S), ValueError, "Axis out of bounds", []),
        (lambda: bt.diff(S, -5, 0), ValueError, "Axis out of bounds", []),
        (lambda: bt.diff(V, 4), ValueError, "Cannot compute diff: axis has less than 2 elements", []),
        (lambda: bt.diff(bt.zeros((2, 0)), 1), ValueError, "Cannot compute diff: axis has less than 2 elements", []),
        (lambda: bt.diff(M, 3, 1), ValueError, "Cannot compute diff: axis has less than 2 elements", []),
        (lambda: bt.diff(V, None), TypeError, None, ["while processing 'n'"]),
        (lambda: bt.diff(V, 1, None), TypeError, None, ["while processing 'axis'"]),
        (lambda: bt.diff(V, 1.0), TypeError, None, ["while processing 'n'"]),
        (lambda: bt.ediff1d(V, 5), TypeError, None, ["while processing 'to_end'"]),
        (lambda: bt.ediff1d(V, None, "ab"), TypeError, None, ["while processing 'to_begin'"]),
        (lambda: bt.trapz(V, None), TypeError, None, ["while processing 'dx'"]),
    ],
)
def test_error_texts(call, cls, text, notes):
    err = error_of(call)
    assert err is not None and err[0] is cls, err
    if text is not None:
        assert err[1] == text
    assert err[2] == notes
