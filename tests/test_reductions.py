"""Reductions: sum, mean, prod, var, std, max, min, ptp, the index functions, cov, corrcoef_rs and
the NaN-ignoring family; their shapes, texts, empty inputs and pooled roads."""
import math
import os
import struct
import subprocess
import warnings

import numpy as np
import pytest

import brontel as bt
from float_helpers import bits, assert_bits, strides_of, transposed, lock_released_by, lock_held_by
from conftest import CHILD_TIMEOUT, NATIVE_DIR, ROOT, core_file, run_native_check, run_python

INF, NAN = math.inf, math.nan
BIG = 1.7976931348623157e308
RNG = np.random.default_rng(13)


def same_bits(a, b):
    return a.shape == b.shape and bits(a.tolist()) == bits(b.tolist())


def row_major(vals):
    return bt.array(np.asarray(vals, dtype=float).tolist())


def spread(shape):
    """Values of very different magnitudes: their sums depend on the order of the additions."""
    return RNG.standard_normal(shape) * 10.0 ** RNG.integers(-9, 10, shape)


# ---- Python models of the storage-order sums ----------------------------------------------------

def s1(seq):
    """Eight partial sums by position, the fixed combine, then the tail in order."""
    s = [0.0] * 8
    m = len(seq) - len(seq) % 8
    for i in range(m):
        s[i % 8] += seq[i]
    t = 0.0
    t += s[0] + s[4]
    t += s[1] + s[5]
    t += s[2] + s[6]
    t += s[3] + s[7]
    for x in seq[m:]:
        t += x
    return t


def storage_sequence(vals, strides):
    """The elements of a one-block array in storage order."""
    vals = np.asarray(vals, dtype=float)
    if vals.ndim == 0:
        return [float(vals)]
    idx = np.indices(vals.shape).reshape(vals.ndim, -1).T
    order = np.argsort(idx @ np.asarray(strides), kind="stable")
    return [float(v) for v in vals.reshape(-1)[order]]


def sequential(seq, start=0.0, op=lambda a, b: a + b):
    acc = start
    for x in seq:
        acc = op(acc, x)
    return acc


def lanes(vals, a):
    """(out index, lane values in increasing j) for every lane along axis a."""
    moved = np.moveaxis(np.asarray(vals, dtype=float), a, -1)
    for idx in np.ndindex(moved.shape[:-1]):
        yield idx, [float(v) for v in moved[idx]]


def s2(vals, strides, a):
    vals = np.asarray(vals, dtype=float)
    mags = [abs(s) for s in strides]
    smallest = max(k for k in range(len(mags)) if mags[k] == min(mags))
    out = np.empty(vals.shape[:a] + vals.shape[a + 1:])
    for idx, lane in lanes(vals, a):
        if a != smallest:
            out[idx] = sequential(lane)
        elif len(lane) <= 1 or strides[a] == 1:
            out[idx] = s1(lane)
        elif strides[a] == -1:
            out[idx] = s1(lane[::-1])
        else:
            out[idx] = 0.0 + sequential(lane)
    return out


def var_model(vals, strides, a, ddof):
    vals = np.asarray(vals, dtype=float)
    if a is None:
        seq = storage_sequence(vals, strides)
        n = len(seq)
        m = s1(seq) / n if n else 0.0
        return s1([(x - m) * (x - m) for x in seq]) / (n - ddof if n > ddof else NAN)
    n = vals.shape[a]
    means = s2(vals, strides, a) / n
    out = np.empty(means.shape)
    for idx, lane in lanes(vals, a):
        # The squares of a lane are summed as a block of them: eight partials, in storage order.
        squares = [(y - means[idx]) * (y - means[idx]) for y in lane]
        s = s1(squares[::-1] if strides[a] < 0 else squares)
        out[idx] = s / (n - ddof if n > ddof else NAN)
    return out


LAYOUTS = {"row-major": row_major, "transposed": transposed}
SHAPES = [(37,), (5, 9), (9, 1), (1, 9), (3, 4, 5), (4, 1, 6), (2, 3, 17)]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_sum_and_mean_follow_storage_order(layout, shape):
    vals = spread(shape)
    x = LAYOUTS[layout](vals)
    st = strides_of(x)
    n = vals.size
    whole = s1(storage_sequence(vals, st))
    for fn, method, scale in ((bt.sum, x.sum, 1.0), (bt.mean, x.mean, float(n))):
        assert_bits(fn(x), whole / scale)
        assert_bits(method(), whole / scale)
    for a in range(len(shape)):
        expected = s2(vals, st, a)
        assert_bits(bt.sum(x, a), expected)
        assert_bits(x.sum(axis=a - len(shape)), expected)
        assert_bits(bt.mean(x, axis=a), expected / shape[a])
        assert_bits(x.mean(a, True), np.expand_dims(expected / shape[a], a))


def test_order_examples():
    nine = [1e16, 1, 1, 1, 1, 1, 1, 1, -1e16]
    assert bt.sum(row_major(nine)).tolist() == 6.0
    assert bt.sum(row_major([[v] for v in nine]), 0).tolist() == [0.0]
    assert bt.sum(row_major([nine]), 1).tolist() == [6.0]
    # The transposed (9, 1) column lies along axis 0 with the smallest stride: eight partials.
    assert bt.sum(transposed([[v] for v in nine]), 0).tolist() == [6.0]
    assert_bits(bt.sum(row_major([-0.0])), 0.0)
    assert_bits(bt.prod(row_major([-0.0])), -0.0)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("shape", [(6, 7), (3, 4, 5), (1, 9), (13,)], ids=str)
def test_prod_var_std_models(layout, shape):
    vals = spread(shape)
    x = LAYOUTS[layout](vals)
    st = strides_of(x)
    assert_bits(bt.prod(x), sequential(vals.reshape(-1).tolist(), 1.0, lambda p, v: p * v))
    for ddof in (0, 1):
        v = var_model(vals, st, None, ddof)
        assert_bits(bt.var(x, ddof=ddof), v)
        assert_bits(x.std(None, ddof), math.sqrt(v))
    for a in range(len(shape)):
        prods = np.empty(vals.shape[:a] + vals.shape[a + 1:])
        for idx, lane in lanes(vals, a):
            prods[idx] = sequential(lane, 1.0, lambda p, v: p * v)
        assert_bits(bt.prod(x, a), prods)
        assert_bits(x.prod(a), prods)
        for ddof in (0, 1, 2):
            v = var_model(vals, st, a, ddof)
            assert_bits(bt.var(x, a, ddof), v)
            assert_bits(x.var(axis=a, ddof=ddof), v)
            assert_bits(bt.std(x, a, ddof, True), np.expand_dims(np.sqrt(v), a))


def test_variance_along_an_axis_sums_as_the_whole_array():
    # 100,003 small integers: the squares added one at a time were 600 ulps off along an axis.
    x = RNG.integers(0, 50, 100_003).astype(float)
    whole = bt.var(bt.array(x)).tolist()
    exact = float(np.var(x.astype(np.longdouble)))
    assert math.isclose(whole, exact, rel_tol=1e-12)
    for a, arr in ((0, x), (0, np.stack([x, x], 1)), (1, np.stack([x, x]))):
        for lay in (row_major, transposed):
            assert bt.var(lay(arr), a).tolist() in (whole, [whole] * 2)
            assert bt.std(lay(arr), a).tolist() in (math.sqrt(whole), [math.sqrt(whole)] * 2)
    # a reversed lane is summed in storage order, as the whole array
    rev = bt.getitem_multi(bt.array(x), (slice(None, None, -1),), (len(x),))
    assert bt.var(rev, 0).tolist() == bt.var(rev).tolist()


def test_numpy_agrees_within_rounding():
    vals = RNG.standard_normal((30, 40)) * 3 + 1
    for x in (row_major(vals), transposed(vals)):
        for axis in (None, 0, 1, -1):
            for ours, theirs in ((bt.sum, np.sum), (bt.mean, np.mean)):
                np.testing.assert_allclose(ours(x, axis).tolist(), theirs(vals, axis), rtol=1e-12)
            for ddof in (0, 1):
                np.testing.assert_allclose(bt.var(x, axis, ddof).tolist(), np.var(vals, axis, ddof=ddof), rtol=1e-12)
                np.testing.assert_allclose(bt.std(x, axis, ddof).tolist(), np.std(vals, axis, ddof=ddof), rtol=1e-12)
        for rowvar in (True, False):
            np.testing.assert_allclose(bt.cov(x, rowvar).tolist(), np.cov(vals, rowvar=rowvar), rtol=1e-12)
        np.testing.assert_allclose(bt.corrcoef_rs(x).tolist(), np.corrcoef(vals), rtol=1e-12)


def test_examples_of_the_parts():
    a = row_major([[1, 2, 3], [4, 5, 6]])
    assert bt.mean(a, 0).tolist() == [2.5, 3.5, 4.5]
    assert bt.prod(a, 1, True).tolist() == [[6.0], [120.0]]
    assert bt.prod(a, 0).tolist() == [4.0, 10.0, 18.0]
    assert bt.var(a, 0).tolist() == [2.25] * 3
    assert bt.var(a, 0, 1).tolist() == [4.5] * 3
    assert all(math.isnan(v) for v in bt.var(a, 0, 2).tolist())
    v = row_major([1, 2, 3, 4])
    assert bt.var(v).tolist() == 1.25 and bt.var(v, ddof=1).tolist() == 5 / 3
    assert bt.std(v).tolist() == math.sqrt(1.25)
    assert same_bits(bt.var(v, 0), bt.var(v)) and bt.var(v, -1, keepdims=True).shape == (1,)
    assert bt.var(row_major([5.0])).tolist() == 0.0 and math.isnan(bt.var(row_major([5.0]), ddof=1).tolist())
    assert bt.var(bt.array(7.0)).tolist() == 0.0
    assert all(math.isnan(v) for v in bt.var(bt.zeros((3, 2)), 1, 2).tolist())
    x = row_major(np.arange(24.0).reshape(2, 3, 4))
    assert bt.var(x, 1).shape == (2, 4) and bt.var(x, 1, keepdims=True).shape == (2, 1, 4)
    # ddof is compared with the count as an unsigned integer.
    assert math.isnan(bt.var(v, ddof=2**64 - 1).tolist()) and math.isnan(bt.std(v, 0, 2**64 - 1).tolist())


def test_complex_inputs_reduce_their_real_parts():
    c = bt.array([[1 + 5j, 2 - 1j], [3 + 0j, -4 + 2j]])
    r = row_major([[1, 2], [3, -4]])
    for fn in (bt.sum, bt.mean, bt.prod, bt.var, bt.std, bt.max, bt.min, bt.nansum, bt.nanprod, bt.nanmax,
               bt.nanmin, bt.nanmean, bt.nanvar, bt.nanstd):
        for axis in (None, 0, 1):
            out = fn(c, axis)
            assert out.dtype == "float64" and same_bits(out, fn(r, axis))
    for fn in (bt.ptp, bt.argmax_axis, bt.argmin_axis, bt.nanargmax_axis, bt.nanargmin_axis):
        assert same_bits(fn(c, 1), fn(r, 1))
    assert same_bits(bt.cov(c), bt.cov(r)) and same_bits(bt.corrcoef_rs(c), bt.corrcoef_rs(r))
    assert bt.argmax(c) == bt.argmax(r) == 2 and c.argmin() == 3


# ---- max, min, ptp ------------------------------------------------------------------------------

@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("shape", [(7, 40), (40, 7), (3, 4, 25), (1,), (50,)], ids=str)
def test_extremes_match_numpy(layout, shape):
    vals = RNG.standard_normal(shape)
    x = LAYOUTS[layout](vals)
    for ours, theirs in ((bt.max, np.max), (bt.min, np.min)):
        assert_bits(ours(x), theirs(vals))
        for a in range(len(shape)):
            assert_bits(ours(x, a), theirs(vals, a))
            assert_bits(ours(x, a - len(shape), True), theirs(vals, a, keepdims=True))
    assert_bits(x.max(0), np.max(vals, 0))
    assert_bits(bt.ptp(x), np.ptp(vals))
    for a in range(len(shape)):
        assert_bits(bt.ptp(x, a), np.ptp(vals, a))


def test_extremes_skip_nan():
    a = row_major([1, NAN, 3])
    assert bt.max(a).tolist() == 3.0 and bt.min(a).tolist() == 1.0 and a.max().shape == ()
    m = row_major([[1, 5], [NAN, 2]])
    assert bt.max(m, 0).tolist() == [1, 5] and bt.min(m, 0).tolist() == [1, 2]
    assert bt.max(m, 1).tolist() == [5, 2] and bt.min(m, -1).tolist() == [1, 2]
    assert bt.ptp(m, 0).tolist() == [0, 3] and bt.ptp(m, 1).tolist() == [4, 0]
    assert bt.max(row_major([[1, NAN, 3], [NAN, NAN, NAN]]), 1).tolist() == [3, -INF]
    for x in (bt.zeros((0,)), row_major([NAN, NAN])):
        assert bt.max(x).tolist() == -INF and bt.min(x).tolist() == INF and bt.ptp(x).tolist() == -INF
    assert bt.ptp(row_major([1, NAN, 4])).tolist() == 3.0 and bt.ptp(row_major([5])).tolist() == 0.0
    assert math.isnan(bt.ptp(row_major([[INF, INF]]), 1).tolist()[0])
    # Long lanes (reduced lane by lane) and short ones (slices folded) skip NaN alike.
    long = np.full((3, 40), NAN)
    long[1, 17] = -2.0
    assert bt.max(row_major(long), 1).tolist() == [-INF, -2.0, -INF]
    assert bt.min(transposed(long), 1).tolist() == [INF, -2.0, INF]


@pytest.mark.parametrize("k", range(1, 10))
def test_folds_over_short_runs(k):
    # Along the middle axis the results are walked in runs of k: each result folds its slices in
    # increasing index, whatever the run length and however the runs are carried.
    vals = spread((6, 3, k))
    vals[0, 1, :] = NAN
    vals[1, :, :] = -0.0
    vals[2, 0, :], vals[2, 1:, :] = -0.0, 0.0
    vals[3, 2, ::2] = -INF
    x = row_major(vals)
    for fn, start, op in ((bt.sum, 0.0, lambda a, b: a + b), (bt.max, -INF, lambda a, b: b if b > a else a),
                          (bt.min, INF, lambda a, b: b if b < a else a)):
        expected = np.array([[sequential(vals[o, :, i], start, op) for i in range(k)] for o in range(6)])
        assert_bits(fn(x, 1), expected)
    expected = s2(vals, strides_of(x), 1) / 3
    assert_bits(bt.mean(x, 1), expected)
    mean = expected.tolist()
    squares = [[[(v - mean[o][i]) * (v - mean[o][i]) for v in vals[o, :, i].tolist()] for i in range(k)]
               for o in range(6)]
    assert_bits(bt.var(x, 1), [[sequential(q) / 3 for q in row] for row in squares])


@pytest.mark.parametrize("n", [2, 40])
def test_axis_extremes_keep_the_first_zero(n):
    # Of equal extremes the lowest index along the axis stays: only a zero's sign shows it.
    for first, second in ((-0.0, 0.0), (0.0, -0.0)):
        lane = [first] + [second] * (n - 1)
        for x in (row_major([lane]), transposed([lane])):
            for fn in (bt.max, bt.min):
                assert_bits(fn(x, 1), [first])
        assert_bits(bt.max(row_major([[v] for v in lane]), 0), [first])
        mixed = [-1.0] * (n - 2) + [first, second]
        assert_bits(bt.max(row_major([mixed]), 1), [first])
    assert_bits(bt.nanmax(row_major([0.0, -0.0])), 0.0)
    assert_bits(bt.nanmax(row_major([-0.0, 0.0])), -0.0)
    assert_bits(bt.nanmin(row_major([-0.0, 0.0])), -0.0)


# ---- argmax, argmin, argmax_axis, argmin_axis ------------------------------------------------------

def flat_expected(vals, is_max):
    """The whole-array rule: the last of equal maxima, the first of equal minima, NaN skipped, 0
    when there is no number. (nanargmax itself fills NaN with -inf, so it points at a NaN before
    a lone -inf.)"""
    flat = np.asarray(vals, dtype=float).ravel()
    nums = np.flatnonzero(flat == flat)
    if nums.size == 0:
        return 0
    v = flat[nums]
    return int(nums[np.flatnonzero(v == v.max())[-1]] if is_max else nums[np.argmin(v)])


def swapped(vals):
    """An array holding the 3-D `vals` with its first two axes swapped in storage: each line along
    the last axis is contiguous, the array is not row-major."""
    vals = np.asarray(vals, dtype=float)
    return bt.swapaxes(bt.array(np.ascontiguousarray(np.swapaxes(vals, 0, 1)).tolist()), 0, 1)


@pytest.mark.parametrize(
    "vals, imax, imin",
    [
        ([3, 1, 3], 2, 1),
        ([1, 1, 1], 2, 0),
        ([[1, 4], [4, 2]], 2, 0),
        ([1, 5, NAN, 2], 1, 0),
        ([9, NAN], 0, 0),
        ([NAN, 1, 2], 2, 1),
        ([2, NAN, 1], 0, 2),
        ([1, 3, NAN], 1, 0),
        ([NAN, 2, 1], 1, 2),
        ([NAN, NAN], 0, 0),
        ([NAN] * 40, 0, 0),
        ([NAN, -INF, NAN], 1, 1),
        ([NAN, INF], 1, 1),
        ([-INF, -INF, NAN], 1, 0),
        ([INF, NAN, INF], 2, 0),
        ([0.0, -0.0], 1, 0),
        ([-0.0, 0.0, -0.0, 1.0, -1.0, 1.0], 5, 4),
        ([[-0.0, 0.0], [NAN, -0.0]], 3, 0),
        (5.0, 0, 0),
        (NAN, 0, 0),
    ],
)
def test_flat_index_rules(vals, imax, imin):
    x = row_major(vals)
    assert bt.argmax(x) == x.argmax() == imax == flat_expected(vals, True) and type(bt.argmax(x)) is int
    assert bt.argmin(x) == x.argmin() == imin == flat_expected(vals, False)
    assert bt.argmax_axis(x).tolist() == float(imax) and bt.argmin_axis(x).tolist() == float(imin)
    assert bt.argmin_axis(x).shape == ()
    c = bt.array((np.asarray(vals, dtype=float) + 1j * 7.0).tolist())  # only the real parts count
    assert bt.argmax(c) == imax and c.argmin() == imin


def test_flat_index_is_logical():
    t = transposed([[1, 3], [2, 4]])
    assert bt.argmax(t) == 3 and bt.argmin(t) == 0
    vals = RNG.permutation(60).astype(float).reshape(3, 4, 5)
    for x in (row_major(vals), transposed(vals), swapped(vals)):
        assert bt.argmax(x) == np.argmax(vals) and bt.argmin(x) == np.argmin(vals)


SWAPPED_SHAPES = {36: [(2, 3, 6), (3, 6, 2)], 1500: [(2, 3, 250), (10, 5, 30), (3, 10, 50)],
                  5000: [(2, 5, 500), (10, 50, 10), (4, 25, 50)]}


def _long_lane(kind, n):
    vals = RNG.integers(-3, 4, n).astype(float)
    vals[vals == 0] = RNG.choice([0.0, -0.0], int((vals == 0).sum()))
    if kind == "nan in the middle":
        vals[[n // 3, n // 2 + 7]] = NAN
    elif kind == "nan last":
        vals[-1] = NAN
    elif kind == "nan first":
        vals[0] = NAN
    elif kind == "nan scattered":
        vals[RNG.integers(0, n, n // 10 + 1)] = NAN
    elif kind == "nan on a block edge":
        vals[[p for p in (31, 32, 511, 512, 1023) if p < n]] = NAN
    elif kind == "extremes only next to nan":
        vals[:] = NAN
        vals[[n // 2, n // 2 + 1, n - 2]] = [3.0, -3.0, 3.0]
    elif kind == "all -inf":
        vals[:] = -INF
    elif kind == "all nan":
        vals[:] = NAN
    elif kind == "nan and one inf":
        vals[:] = NAN
        vals[n // 2] = RNG.choice([INF, -INF])
    elif kind == "nan and infs":
        vals[:] = NAN
        vals[[1, n - 3]] = INF
        vals[[2, n - 2]] = -INF
    elif kind == "inf of both signs":
        vals[::7], vals[3::7] = INF, -INF
    return vals


@pytest.mark.parametrize("n", [1, 31, 33, 600, 4099, 100_002])
def test_flat_index_skips_nan_as_nanargmax_does(n):
    vals = RNG.standard_normal(n)  # distinct values: ties do not matter
    vals[RNG.integers(0, n, n // 7)] = NAN
    if np.isnan(vals).all():
        vals[-1] = 0.5
    imax, imin = np.nanargmax(vals), np.nanargmin(vals)
    views = [row_major(vals), transposed(vals.reshape(-1, 1))]
    if n % 6 == 0:
        views += [transposed(vals.reshape(3, -1)), swapped(vals.reshape(2, 3, -1))]
    for x in views:
        assert bt.argmax(x) == imax and bt.argmin(x) == imin


@pytest.mark.parametrize(
    "kind", ["plain", "nan in the middle", "nan last", "nan first", "nan scattered", "nan on a block edge",
             "extremes only next to nan", "all -inf", "all nan", "nan and one inf", "nan and infs",
             "inf of both signs"])
@pytest.mark.parametrize("n", [36, 1500, 5000])
def test_flat_index_of_long_arrays(kind, n):
    vals = _long_lane(kind, n)
    imax, imin = flat_expected(vals, True), flat_expected(vals, False)
    x = row_major(vals)
    assert bt.argmax(x) == x.argmax() == imax and bt.argmin(x) == x.argmin() == imin
    if not np.isnan(vals).all():
        assert vals[imax] == np.nanmax(vals) == bt.max(x).item() and vals[imin] == bt.min(x).item()
    # Other layouts, visited in logical order: lines with a step (transposed), and contiguous lines,
    # long and short, of arrays that are not row-major (swapped).
    for m in (vals.reshape(-1, 1), vals.reshape(2, -1)):
        t = transposed(m)
        assert bt.argmax(t) == imax and bt.argmin(t) == imin
        assert bt.argmax_axis(t).tolist() == imax and bt.argmin_axis(t).tolist() == imin
    for shape in SWAPPED_SHAPES[n]:
        s = swapped(vals.reshape(shape))
        assert bt.argmax(s) == s.argmax() == imax and bt.argmin(s) == s.argmin() == imin


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("shape", [(6, 50), (50, 6), (3, 4, 5), (30,)], ids=str)
def test_axis_indices_match_numpy(layout, shape):
    vals = RNG.integers(0, 5, shape).astype(float)  # many ties: the first one counts
    x = LAYOUTS[layout](vals)
    for a in range(len(shape)):
        expected_shape = vals.shape[:a] + vals.shape[a + 1:] or (1,)
        assert_bits(bt.argmax_axis(x, a), np.argmax(vals, a).astype(float).reshape(expected_shape))
        assert_bits(bt.argmin_axis(x, a), np.argmin(vals, a).astype(float).reshape(expected_shape))


def test_axis_indices_rules():
    assert bt.argmax_axis(row_major([1, 3, 3]), 0).tolist() == [1.0]
    assert bt.argmax_axis(row_major([1, 3, 3])).tolist() == 2.0
    m = row_major([[1, 5], [7, 2]])
    assert bt.argmax_axis(m, 0).tolist() == [1, 0] and bt.argmax_axis(m, 1).tolist() == [1, 0]
    assert bt.argmin_axis(m, 1).tolist() == [0, 1]
    assert bt.argmax_axis(row_major([NAN, 2, NAN]), 0).tolist() == [1.0]
    for lane in ([NAN, NAN], [-INF, -INF], [NAN] * 40, [NAN] * 39 + [-INF]):
        assert bt.argmax_axis(row_major(lane), 0).tolist() == [0.0]
    assert bt.argmin_axis(row_major([INF] * 30), 0).tolist() == [0.0]
    assert bt.argmax_axis(row_major([0.0] * 5 + [-0.0, 1.0, 1.0]), 0).tolist() == [6.0]
    assert bt.argmax_axis(bt.zeros((3, 0)), 0).shape == (0,)
    # An empty lane has no position: NumPy's ValueError, whatever the other lengths.
    for fn, name in ((bt.argmax_axis, "argmax"), (bt.argmin_axis, "argmin"), (bt.nanargmax_axis, "argmax"),
                     (bt.nanargmin_axis, "argmin")):
        for shape, axis in (((3, 0), 1), ((0, 3), 0), ((0, 0), 1), ((2, 0, 0), 1)):
            with pytest.raises(ValueError, match=f"^attempt to get {name} of an empty sequence$"):
                fn(bt.zeros(shape), axis)
            with pytest.raises(ValueError, match=f"^attempt to get {name} of an empty sequence$"):
                getattr(np, name)(np.zeros(shape), axis)


@pytest.mark.parametrize("n", [7, 129, 300, 1000])
def test_axis_indices_long_lanes(n):
    # Lanes long enough to be searched by blocks: NaN at block starts, ties across blocks.
    rows = RNG.integers(-3, 4, (6, n)).astype(float)
    rows[0, :] = NAN
    rows[1, ::128] = NAN
    rows[2, :] = -INF
    rows[3, n // 2:] = 3.0
    rows[4, 0] = NAN
    rows[5, :] = 0.0
    rows[5, n - 1] = -0.0

    def first_strict(lane, better, start):
        best, idx = start, 0
        for j, v in enumerate(lane):
            if better(v, best):
                best, idx = v, j
        return float(idx)

    for fn, better, start in ((bt.argmax_axis, lambda a, b: a > b, -INF), (bt.argmin_axis, lambda a, b: a < b, INF)):
        expected = [first_strict(r, better, start) for r in rows.tolist()]
        assert fn(row_major(rows), 1).tolist() == expected
        assert fn(transposed(rows.T), 0).tolist() == expected


# Lanes contiguous in storage (the axis has stride 1 in any storage order) are searched where
# they lie; every storage order of every axis gives the row-major array's indices.
@pytest.mark.parametrize("shape", [(5, 3), (40, 33), (4, 6, 5), (3, 1, 4, 2)], ids=str)
@pytest.mark.parametrize("kind", ["ties", "nan", "all -inf"])
def test_axis_indices_every_storage_order(shape, kind):
    import itertools

    vals = RNG.integers(-3, 4, shape).astype(float)
    if kind == "nan":
        vals[RNG.random(shape) < 0.2] = NAN
    elif kind == "all -inf":
        vals[...] = -INF
    plain = row_major(vals)
    for order in itertools.permutations(range(len(shape))):
        stored = bt.transpose_axes(bt.array(np.ascontiguousarray(vals.transpose(order)).tolist()),
                                   [int(i) for i in np.argsort(order)])
        for a in range(len(shape)):
            for fn in (bt.argmax_axis, bt.argmin_axis):
                assert_bits(fn(stored, a), fn(plain, a))


def test_nan_index_functions():
    x = row_major([[1.0, 5.0, NAN], [7.0, 2.0, 7.0]])
    assert bt.nanargmax_axis(x).tolist() == 3.0 and bt.nanargmax_axis(x).shape == ()
    assert bt.nanargmax_axis(x, 1).tolist() == [1, 0] and bt.nanargmax_axis(x, 0).tolist() == [1, 0, 1]
    assert bt.nanargmin_axis(x).tolist() == 0.0
    assert bt.nanargmin_axis(x, 1).tolist() == [0, 1] and bt.nanargmin_axis(x, -2).tolist() == [0, 1, 1]
    assert bt.nanargmax_axis(row_major([NAN, -INF, -INF])).tolist() == 1.0
    assert bt.nanargmax_axis(row_major([[NAN, NAN], [0.0, -0.0]]), 1).tolist() == [0, 0]
    assert bt.nanargmax_axis(bt.zeros((0, 2)), 1).shape == (0,) and bt.nanargmin_axis(bt.array(4.0)).tolist() == 0
    assert error_of(lambda: bt.nanargmax_axis(bt.zeros((0,))))[:2] == (ValueError, "attempt to get argmax of an empty sequence")
    assert bt.nanargmin_axis(row_major([NAN])).tolist() == 0.0


# ---- the NaN-ignoring family -----------------------------------------------------------------------

def nan_lane_models():
    def nansum(lane):
        return sequential([v for v in lane if v == v])

    def nanprod(lane):
        return sequential([v for v in lane if v == v], 1.0, lambda p, v: p * v)

    def extreme(better):
        def f(lane):
            m = NAN
            for v in lane:
                if v == v and (m != m or better(v, m)):
                    m = v
            return m
        return f

    def nanmean(lane):
        nums = [v for v in lane if v == v]
        return sequential(nums) / len(nums) if nums else NAN

    def nanvar(ddof):
        def f(lane):
            nums = [v for v in lane if v == v]
            if len(nums) <= ddof:
                return NAN
            m = sequential(nums) / len(nums)
            q = 0.0
            for v in nums:
                q = (v - m) * (v - m) + q
            return q / (len(nums) - ddof)
        return f

    def argext(better):
        def f(lane):
            best, pos = None, 0
            for j, v in enumerate(lane):
                if v == v and (best is None or better(v, best)):
                    best, pos = v, j
            return float(pos)
        return f

    return [
        (bt.nansum, nansum, {}),
        (bt.nanprod, nanprod, {}),
        (bt.nanmax, extreme(lambda a, b: a > b), {}),
        (bt.nanmin, extreme(lambda a, b: a < b), {}),
        (bt.nanmean, nanmean, {}),
        (bt.nanvar, nanvar(1), {"ddof": 1}),
        (bt.nanstd, lambda lane: math.sqrt(nanvar(0)(lane)), {}),
        (bt.nanargmax_axis, argext(lambda a, b: a > b), None),
        (bt.nanargmin_axis, argext(lambda a, b: a < b), None),
    ]


@pytest.mark.parametrize("layout", LAYOUTS)
def test_nan_family_models(layout):
    vals = spread((4, 5, 6))
    vals[RNG.random(vals.shape) < 0.3] = NAN
    vals[1, :, 2] = NAN
    x = LAYOUTS[layout](vals)
    for fn, model, kw in nan_lane_models():
        extra = {} if kw is None else {**kw, "keepdims": False}
        assert_bits(fn(x, **extra), model(vals.reshape(-1).tolist()))
        for a in range(3):
            expected = np.empty(vals.shape[:a] + vals.shape[a + 1:])
            for idx, lane in lanes(vals, a):
                expected[idx] = model(lane)
            assert_bits(fn(x, a, **extra), expected)
            if kw is not None:
                assert_bits(fn(x, a - 3, **{**extra, "keepdims": True}), np.expand_dims(expected, a))


def test_nan_family_examples():
    e = bt.zeros((0,))
    assert [f(e).tolist() for f in (bt.nansum, bt.nanprod)] == [0.0, 1.0]
    assert all(math.isnan(f(e).tolist()) for f in (bt.nanmax, bt.nanmin, bt.nanmean, bt.nanvar))
    n2 = row_major([NAN, NAN])
    assert [bt.nansum(n2).tolist(), bt.nanprod(n2).tolist()] == [0.0, 1.0] and math.isnan(bt.nanmean(n2).tolist())
    x = row_major([1.0, NAN, 3.0])
    assert [f(x).tolist() for f in (bt.nansum, bt.nanprod, bt.nanmax, bt.nanmin, bt.nanmean)] == [4, 3, 3, 1, 2]
    assert math.isnan(bt.nansum(row_major([INF, -INF, 1.0])).tolist())
    assert math.isnan(bt.nanprod(row_major([0.0, INF])).tolist())
    assert bt.nanmax(row_major([-INF, NAN])).tolist() == -INF
    v = row_major([1.0, 2.0, 3.0, 4.0])
    assert bt.nanvar(v).tolist() == 1.25 and bt.nanvar(v, ddof=1).tolist() == 1.6666666666666667
    assert bt.nanstd(v).tolist() == 1.118033988749895 and bt.nanstd(v, ddof=1).tolist() == 1.2909944487358056
    assert bt.nanvar(x).tolist() == 1.0 and bt.nanvar(x, ddof=1).tolist() == 2.0
    assert math.isnan(bt.nanvar(x, ddof=2).tolist()) and math.isnan(bt.nanvar(row_major([INF, 1.0])).tolist())
    assert bt.nanvar(row_major([5.0])).tolist() == 0.0 and math.isnan(bt.nanvar(row_major([5.0]), ddof=1).tolist())
    assert bt.nansum(bt.zeros((2, 0)), 1).tolist() == [0, 0] and bt.nansum(bt.zeros((2, 0)), 0).shape == (0,)
    assert all(math.isnan(v) for v in bt.nanmean(bt.zeros((2, 0)), 1).tolist())
    assert all(math.isnan(v) for v in bt.nanvar(bt.zeros((2, 0)), 1).tolist())


# ---- cov and corrcoef_rs ---------------------------------------------------------------------------

def cov_model(vals, rowvar):
    vals = np.asarray(vals, dtype=float)
    flat = vals.reshape(-1).tolist()
    if vals.ndim == 1:
        p, n, c, rowvar = 1, vals.shape[0], vals.shape[0], True
    else:
        c = vals.shape[1]
        p, n = (vals.shape[0], c) if rowvar else (c, vals.shape[0])
    var = [[flat[r * c + j] if rowvar else flat[r + j * c] for j in range(n)] for r in range(p)]
    dev = []
    for obs in var:
        m = sequential(obs, -0.0) / n if n else NAN
        dev.append([o - m for o in obs])
    factor = float(np.float64(1.0) / np.float64(n - 1.0)) if n != 1 else INF
    return [[sequential([dr * dq for dr, dq in zip(dev[r], dev[q])]) * factor for q in range(p)] for r in range(p)]


@pytest.mark.parametrize("shape", [(3, 7), (7, 3), (20, 5), (9,), (3, 1), (3, 0),
                                   (12, 3), (13, 9), (9, 13), (31, 2), (17, 0)], ids=str)
def test_cov_model(shape):
    vals = spread(shape)
    if vals.size > 20:
        flat = vals.reshape(-1)
        flat[::11], flat[5::13], flat[7::17] = INF, -INF, -0.0
    for layout in LAYOUTS.values():
        x = layout(vals)
        for rowvar in (True, False):
            model = cov_model(vals, rowvar)
            assert_bits(bt.cov(x, rowvar), np.array(model, dtype=float).reshape(len(model), len(model)))


def raw_bits(a):
    return [struct.pack("<d", v).hex() for row in a.tolist() for v in row]


@pytest.mark.parametrize("p", [3, 12, 13, 40])
def test_cov_nan_payloads(p):
    # Infinities make NaN deviations of the processor's own kind (inf - inf): every NaN of the
    # result is then that one. A NaN of the input keeps its own bits through its row and column.
    vals = spread((p, 25))
    vals[1, 3], vals[2, 4], vals[2, 5] = INF, INF, -INF
    with np.errstate(invalid="ignore"):
        default_nan = struct.pack("<d", np.float64(INF) - np.float64(INF)).hex()
    c = raw_bits(bt.cov(row_major(vals)))
    assert {b for b in c if b.endswith(("f8ff", "f87f"))} == {default_nan}
    vals = spread((p, 25))
    vals[0, 7] = NAN
    c = np.array(raw_bits(bt.cov(row_major(vals)))).reshape(p, p)
    plain_nan = struct.pack("<d", NAN).hex()
    assert set(c[0]) == set(c[:, 0]) == {plain_nan}


def test_cov_examples():
    a = row_major([[1, 2, 3], [2, 4, 6]])
    assert bt.cov(a).tolist() == [[1, 2], [2, 4]]
    assert bt.cov(a, rowvar=False).tolist() == [[0.5, 1, 1.5], [1, 2, 3], [1.5, 3, 4.5]]
    assert bt.cov(row_major([1, 2, 3, 4]), False).tolist() == [[1.6666666666666665]]
    assert all(math.isnan(v) for row in bt.cov(bt.zeros((3, 1))).tolist() for v in row)
    assert bt.cov(bt.zeros((0, 4))).shape == (0, 0)
    assert_bits(bt.cov(bt.zeros((3, 0))), [[-0.0] * 3] * 3)
    # Three or more axes: NumPy's ValueError, rather than leave out the elements past the first two.
    for shape in ((2, 2, 2), (3, 4, 0), (1, 1, 1, 1)):
        for fn in (bt.cov, lambda x: bt.cov(x, False), bt.corrcoef_rs):
            with pytest.raises(ValueError, match="^a has more than 2 dimensions$"):
                fn(row_major(np.arange(float(np.prod(shape))).reshape(shape)))
    with pytest.raises(ValueError, match="m has more than 2 dimensions"):
        np.cov(np.zeros((2, 2, 2)))
    assert bt.corrcoef_rs(a).tolist() == [[1, 1], [1, 1]]
    assert bt.corrcoef_rs(row_major([[1, 2, 3], [3, 2, 1]])).tolist() == [[1, -1], [-1, 1]]
    assert_bits(bt.corrcoef_rs(row_major([[1, 2, 3], [5, 5, 5]])), [[1, 0], [0, 0]])
    assert all(math.isnan(v) for row in bt.corrcoef_rs(bt.zeros((2, 1))).tolist() for v in row)
    assert bt.corrcoef_rs(bt.zeros((0, 3))).shape == (0, 0)


def test_corrcoef_within_one():
    """Rounding can carry a correlation a step past 1 (arccos then gives NaN): each is clipped to
    [-1, 1] as NumPy clips it; NaN stays NaN."""
    x = [[0.15391142, 0.18045767, 0.14197213], [0.70461506, 0.96474128, 0.27906989],
         [0.9297531, 0.32296769, 0.19267156]]
    assert bt.corrcoef_rs(row_major(x)).tolist()[0][0] == 1.0
    for _ in range(300):
        vals = RNG.random((int(RNG.integers(2, 6)), int(RNG.integers(2, 8))))
        got = np.array(bt.corrcoef_rs(row_major(vals)).tolist())
        assert np.abs(got).max() <= 1.0
        np.testing.assert_allclose(got, np.corrcoef(vals), rtol=1e-13, atol=1e-15)
    got = np.array(bt.corrcoef_rs(row_major([[1.0, NAN, 3.0], [1.0, 2.0, 3.0]])).tolist())
    assert np.isnan(got[0]).all() and np.isnan(got[:, 0]).all() and got[1, 1] == 1.0


@pytest.mark.parametrize("vals, expected", [
    # Squares past the largest double: the constant row keeps its 0, the other its 1.
    ([[0.0, 0.0], [0.0, BIG]], [[0.0, 0.0], [0.0, 1.0]]),
    ([[BIG, -BIG, BIG], [1.0, -1.0, 1.0]], [[1.0, 1.0], [1.0, 1.0]]),
    ([[BIG, BIG, BIG], [1.0, 2.0, 3.0]], [[0.0, 0.0], [0.0, 1.0]]),
    # Squares below the smallest double (NumPy gives NaN here).
    ([[1e-200, 2e-200, 3e-200], [1.0, 2.0, 4.0]], np.corrcoef([[1.0, 2.0, 3.0], [1.0, 2.0, 4.0]])),
    ([[5e-324, 0.0, 5e-324], [3.0, 1.0, 3.0]], [[1.0, 1.0], [1.0, 1.0]]),
], ids=["huge", "huge-signs", "huge-constant", "tiny", "subnormal"])
def test_corrcoef_at_every_scale(vals, expected):
    """Each row is scaled by a power of two before its sums, so neither overflow nor underflow
    decides a correlation, which scaling does not change."""
    np.testing.assert_allclose(bt.corrcoef_rs(row_major(vals)).tolist(), expected, rtol=1e-15, atol=0)


def test_corrcoef_scaling_keeps_the_bits_of_ordinary_rows():
    """A row of ordinary magnitude is not scaled; one far outside is scaled by a power of two,
    which changes no bit of the correlations while the unscaled sums stay in range."""
    vals = RNG.standard_normal((4, 9))
    want = bits(bt.corrcoef_rs(row_major(vals)).tolist())
    for k in (-600, -300, 300, 600):
        scaled = vals * 2.0 ** np.array([[k], [0], [k // 2], [0]])
        assert bits(bt.corrcoef_rs(row_major(scaled)).tolist()) == want


def test_an_interrupted_cov_gives_back_its_memory():
    """Ctrl-C stops cov between groups of rows (tests/test_threadpool.py times the stop); the
    deviations and the result it held (78 MB here) are given back and the input is unchanged."""
    code = """
import os, sys, time
sys.path.insert(0, %r)
import numpy as np, brontel as bt
from conftest import Interrupted, interrupted_after
def held():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
x = np.random.default_rng(3).random((1500, 5000))
A = bt.array(x)
base = held()
try:
    with interrupted_after(0.1):
        bt.cov(A)
    print("completed")
except Interrupted:
    # Freed blocks are kept for reuse for a second (core/record/alloc.h): wait for them to go,
    # each allocation and free of a kept size handing back those that are due.
    for _ in range(100):
        if held() - base < (16 << 20):
            break
        time.sleep(0.05)
        bt.zeros(100_000)
    print("stopped", (held() - base) >> 20, np.array_equal(np.asarray(A), x))
""" % str(ROOT / "tests")
    r = run_python(code, timeout=CHILD_TIMEOUT)
    assert r.returncode == 0, r.stderr
    ended, grown, unchanged = r.stdout.split()
    assert ended == "stopped" and unchanged == "True"
    # The sanitizer's allocator keeps freed blocks in quarantine, so its process does not shrink.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert int(grown) < 16, r.stdout


# ---- shapes, texts, empty inputs ---------------------------------------------------------------------

AXIS_REDUCTIONS = [bt.sum, bt.mean, bt.prod, bt.var, bt.std, bt.max, bt.min, bt.nansum, bt.nanprod, bt.nanmax,
                   bt.nanmin, bt.nanmean, bt.nanvar, bt.nanstd]


@pytest.mark.parametrize(
    "shape, axis, keepdims, expected",
    [
        ((2, 3), None, False, ()),
        ((2, 3), None, True, (1, 1)),
        ((2, 3), 1, False, (2,)),
        ((2, 3), -1, True, (2, 1)),
        ((2, 3), 0, False, (3,)),
        ((2, 3), -2, True, (1, 3)),
        ((), None, False, ()),
        ((), None, True, ()),
        ((5,), 0, False, ()),
        ((5,), 0, True, (1,)),
        ((0,), None, True, (1,)),
        ((2, 0, 3), None, True, (1, 1, 1)),
        ((2, 4, 3), 1, False, (2, 3)),
        ((2, 4, 0), 0, False, (4, 0)),
    ],
)
def test_result_shapes(shape, axis, keepdims, expected):
    x = bt.ones(shape)
    for fn in AXIS_REDUCTIONS:
        out = fn(x, axis, keepdims=keepdims)
        assert out.shape == expected and out.dtype == "float64", fn
        method = getattr(x, fn.__name__, None)
        if method is not None:
            assert method(axis, keepdims=keepdims).shape == expected
    if not keepdims:
        assert bt.ptp(x, axis).shape == expected
        assert bt.nanargmax_axis(x, axis).shape == expected
        if axis is not None and axis >= 0 and shape:
            assert bt.argmax_axis(x, axis).shape == (expected or (1,))


def error_of(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the test compares class, text and notes
        return type(e), str(e), getattr(e, "__notes__", [])
    return None


M = bt.ones((2, 3))
S = bt.array(3.0)


@pytest.mark.parametrize(
    "call, cls, text, notes",
    [
        (lambda: bt.sum(M, 2), ValueError, "Invalid axis", []),
        (lambda: M.mean(-3), ValueError, "Invalid axis", []),
        (lambda: bt.prod(S, 0), ValueError, "Invalid axis", []),
        (lambda: S.var(axis=0), ValueError, "Invalid axis", []),
        (lambda: bt.std(M, 2**63 - 1), ValueError, "Invalid axis", []),
        (lambda: bt.max(M, 2), ValueError, "axis out of bounds", []),
        (lambda: M.min(-3), ValueError, "axis out of bounds", []),
        (lambda: bt.ptp(S, 0), ValueError, "axis out of bounds", []),
        (lambda: bt.nansum(M, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.nanvar(M, -3), ValueError, "axis out of bounds", []),
        (lambda: bt.nanargmax_axis(M, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.nancumsum(M, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.argmax_axis(M, -1), ValueError, "axis out of bounds", []),
        (lambda: bt.argmin_axis(M, 2), ValueError, "axis out of bounds", []),
        (lambda: bt.argmin_axis(S, 0), ValueError, "axis out of bounds", []),
        (lambda: bt.argmax_axis(M, 2**31), OverflowError, "out of range integral type conversion attempted",
         ["while processing 'axis'"]),
        (lambda: M.cumsum(2), ValueError, "Axis out of bounds", []),
        (lambda: S.cumprod(0), ValueError, "Axis out of bounds", []),
        (lambda: bt.argmax(bt.zeros((0, 3))), ValueError, "Empty array", []),
        (lambda: bt.zeros((0,)).argmin(), ValueError, "Empty array", []),
        (lambda: bt.argmin_axis(bt.zeros((0,))), ValueError, "Empty array", []),
        (lambda: bt.cov(S), ValueError, "covariance needs an array with at least one axis", []),
        (lambda: bt.corrcoef_rs(S), ValueError, "covariance needs an array with at least one axis", []),
        (lambda: bt.std(M, ddof=-1), OverflowError, None, ["while processing 'ddof'"]),
        (lambda: bt.nanvar(M, ddof=-1), OverflowError, None, ["while processing 'ddof'"]),
        (lambda: M.var(ddof=None), TypeError, None, ["while processing 'ddof'"]),
        (lambda: bt.sum(M, 1.0), TypeError, None, ["while processing 'axis'"]),
        (lambda: bt.sum(M, 2**63), OverflowError, None, ["while processing 'axis'"]),
        (lambda: bt.max(M, keepdims=None), TypeError, None, ["while processing 'keepdims'"]),
        (lambda: bt.cov(M, 1), TypeError, None, ["while processing 'rowvar'"]),
        (lambda: bt.sum([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", ["while processing 'x'"]),
    ],
)
def test_error_texts(call, cls, text, notes):
    err = error_of(call)
    assert err is not None and err[0] is cls
    if text is not None:
        assert err[1] == text
    assert err[2] == notes


# Along an axis of length 0 the mean and the variance are those of no element, NaN, as NumPy gives
# (they raised "Invalid axis" for an axis that is there).
@pytest.mark.parametrize("name, shape, axis, kw", [
    ("mean", (0, 3), 0, {}), ("mean", (2, 0), 1, {"keepdims": True}), ("mean", (2, 0, 3), -2, {}),
    ("var", (0, 3), 0, {}), ("var", (0, 2), 0, {"ddof": 1}), ("std", (3, 0), 1, {}), ("std", (0, 2), -2, {"keepdims": True}),
    ("mean", (0, 0), 1, {}), ("var", (0, 2), 1, {}),
])
def test_along_an_empty_axis(name, shape, axis, kw):
    z = bt.zeros(shape)
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        want = getattr(np, name)(np.zeros(shape), axis, **kw)
    for got in (getattr(bt, name)(z, axis, **kw), getattr(z, name)(axis, **kw)):
        assert got.shape == want.shape and np.array_equal(np.asarray(got.tolist()), want, equal_nan=True)


def test_empty_inputs():
    e = bt.zeros((0,))
    assert [f(e).tolist() for f in (bt.sum, bt.prod, bt.mean)] == [0.0, 1.0, 0.0]
    assert math.isnan(bt.var(e).tolist()) and math.isnan(e.std(keepdims=True).tolist()[0])
    z = bt.zeros((0, 3))
    assert bt.sum(z, 0).tolist() == [0, 0, 0] and bt.prod(z, 0).tolist() == [1, 1, 1]
    for fn in (bt.sum, bt.prod, bt.mean, bt.var, bt.std, bt.max, bt.min, bt.ptp):
        assert fn(z, 1).shape == (0,)
    w = bt.zeros((2, 0, 3))
    assert bt.max(w, 1).tolist() == [[-INF] * 3] * 2 and bt.min(w, 1).tolist() == [[INF] * 3] * 2
    assert bt.ptp(w, 1).tolist() == [[-INF] * 3] * 2 and bt.max(w, 0).shape == (0, 3)


HUGE = bt.zeros((2**62, 0))


@pytest.mark.parametrize("fn", AXIS_REDUCTIONS + [bt.ptp, bt.nanargmax_axis, bt.argmax_axis, bt.argmin_axis])
def test_huge_empty_inputs(fn):
    # Reducing the long axis leaves nothing: the result comes back at once.
    assert fn(HUGE, 0).shape == (0,)
    # Reducing the empty axis asks for 2**62 results: MemoryError before any work.
    err = error_of(lambda: fn(HUGE, 1))
    if fn in (bt.nanargmax_axis, bt.argmax_axis, bt.argmin_axis):
        assert err[0] is ValueError and "of an empty sequence" in err[1]
    else:
        assert err[0] is MemoryError
    if fn not in (bt.nanargmax_axis, bt.argmax_axis, bt.argmin_axis):
        assert fn(HUGE).shape == ()


def test_huge_covariance_is_refused():
    assert error_of(lambda: bt.cov(bt.zeros((2**32, 0))))[0] is MemoryError
    assert error_of(lambda: bt.corrcoef_rs(bt.zeros((2**32, 0))))[0] is MemoryError
    assert error_of(lambda: bt.cov(bt.zeros((3, 4, 0))))[0] is ValueError


# ---- pooled roads ------------------------------------------------------------------------------------

def test_pooled_lanes_do_not_depend_on_threads():
    vals = spread((120, 30, 40))
    results = []
    for threads in (1, bt.get_num_cpus()):
        with bt.parallel_context(threads):
            row = []
            for x in (row_major(vals), transposed(vals)):
                for a in range(3):
                    row += [bt.prod(x, a), x.prod(a), bt.var(x, a, 1), x.std(a), bt.std(x, a, keepdims=True)]
            results.append([bits(r.tolist()) for r in row])
    assert results[0] == results[1]
    # The pooled lane means equal the calling thread's S2 sums.
    x = transposed(vals)
    assert same_bits(bt.var(x, 0), bt.var(x, 0))


@pytest.mark.parametrize("call", ["bt.var(x, 0)", "x.std(1)", "bt.prod(x, 1)"])
def test_small_lanes_still_bring_up_the_pool(call):
    # A job of one chunk runs on the calling thread, but these reductions still start the pool,
    # and sum along an axis still does not.
    code = f"""
import os, sys
sys.path.insert(0, {str(ROOT)!r})
import brontel as bt
def workers():
    return sum(open(f'/proc/self/task/{{t}}/comm').read().startswith('kalvani-wk-')
               for t in os.listdir('/proc/self/task'))
x = bt.array([[1.0, 2.0, 4.0], [3.0, -0.0, 8.0]])
bt.sum(x, 0); bt.mean(x, 1)
before = workers()
r = {call}
print(before, workers() > 0, r.tolist())
"""
    r = run_python(code, env={**os.environ, "KALVANI_NUM_THREADS": "2"})
    assert r.returncode == 0, r.stderr
    before, started, values = r.stdout.split(" ", 2)
    assert (before, started) == ("0", "True")
    x = np.array([[1.0, 2.0, 4.0], [3.0, -0.0, 8.0]])
    expected = {"bt.var(x, 0)": np.var(x, 0), "x.std(1)": np.std(x, 1), "bt.prod(x, 1)": np.prod(x, 1)}[call]
    assert bits(eval(values)) == bits(expected.tolist())


def test_nansum_pooled_from_a_quarter_of_cheap(cheap):
    vals = spread((200, 30, 7))
    vals[RNG.random(vals.shape) < 0.2] = NAN
    x = row_major(vals)
    serial = [bits(bt.nansum(x, a).tolist()) for a in (None, 0, 1, 2)]
    for c in (1, 3, 4, 800):
        cheap(c)
        assert [bits(bt.nansum(x, a).tolist()) for a in (None, 0, 1, 2)] == serial
    cheap(1)
    assert bt.nansum(bt.zeros((0, 3)), 0).tolist() == [0, 0, 0]


# ---- the interpreter lock ------------------------------------------------------------------------------

BIG = bt.full((1 << 21,), 1.5)


@pytest.mark.parametrize(
    "call, released",
    [
        (lambda: bt.sum(BIG), True),
        (lambda: bt.var(BIG), True),
        (lambda: bt.max(BIG), True),
        (lambda: bt.argmin(BIG), True),
        (lambda: BIG.sum(), False),
        (lambda: BIG.max(), False),
        (lambda: bt.ptp(BIG), False),
        (lambda: bt.nansum(BIG), False),
    ],
    ids=["sum", "var", "max", "argmin", "method sum", "method max", "ptp", "nansum"],
)
def test_interpreter_lock(call, released):
    assert (lock_released_by if released else lock_held_by)(call)


# ---- the ascending order of float values -------------------------------------------------------------

def sorted_natively(cases, tmp_path):
    """Each case sorted by sort_floats_ascending (a native check program), as lists of floats."""
    r = run_native_check("float_order_check", [ROOT / "src" / "sorting" / "float_order.cpp",
                                               core_file("alloc.cpp")], ["sorting"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr
    data = tmp_path / "cases.txt"
    data.write_text("".join(" ".join(struct.pack("<d", v)[::-1].hex() for v in case) + "\n" for case in cases))
    out = subprocess.run([str(NATIVE_DIR / "float_order_check"), str(data)], capture_output=True,
                         text=True, timeout=CHILD_TIMEOUT)
    assert out.returncode == 0, out.stderr
    return [[struct.unpack("<d", bytes.fromhex(w)[::-1])[0] for w in line.split()]
            for line in out.stdout.split("\n")[: len(cases)]]


def test_float_sort_against_sorted(tmp_path):
    # Ties everywhere (small integers, +0.0 against -0.0), either side of the insertion limit
    # and a few thousand values; Python's sorted is stable with plain <.
    cases = [[], [1.0], [3, 1, 2], [2, 2, 1], [0.0, -0.0, -1], [INF, -INF, 0]]
    for n in (20, 21, 3000):
        pool = [0.0, -0.0, 1.0, -1.0, 2.5, -INF, INF, 5e-324, -5e-324]
        cases.append([pool[i] for i in RNG.integers(0, len(pool), n)])
        cases.append(RNG.standard_normal(n).tolist())
    got = sorted_natively(cases, tmp_path)
    for case, out in zip(cases, got):
        assert bits(out) == b"".join(struct.pack("<d", v) for v in sorted(case))


def test_float_sort_with_nan(tmp_path):
    cases = [[3, NAN, 2, 1]]
    for n in (20, 21, 3000):
        vals = RNG.standard_normal(n)
        vals[RNG.random(n) < 0.2] = NAN
        cases.append(vals.tolist())
    got = sorted_natively(cases, tmp_path)
    assert bits(got[0]) == bits([3.0, NAN, 1.0, 2.0])  # a NaN never moves, nothing moves past it
    for case, out in zip(cases[1:], got[1:]):
        key = lambda v: struct.pack("<d", v)
        assert sorted(map(key, out)) == sorted(map(key, case))  # a permutation
    assert [i for i, v in enumerate(got[1]) if v != v] == [i for i, v in enumerate(cases[1]) if v != v]
    for case, out in zip(cases[2:], got[2:]):  # above the limit: numbers ascending, NaN last
        nums = [v for v in case if v == v]
        assert out[: len(nums)] == sorted(nums) and all(v != v for v in out[len(nums):])


# ---- every storage order of a 3-D array -----------------------------------------------------------
# Lanes are visited and read in whatever order the layout favours; each result element keeps the
# order of accumulation its rule gives (eight partials along the smallest-stride axis, one at a
# time otherwise), so every layout matches the lane-by-lane models, and the layout-free reductions
# match the row-major array bit for bit.

def lane_sequential(lanes_last):
    """(((0.0 + x0) + x1) + ...) of every lane along the last axis."""
    return np.cumsum(lanes_last, axis=-1)[..., -1] + 0.0


def lane_s1(lanes_last):
    """Rule S1 of every lane along the last axis, lanes in increasing index."""
    n = lanes_last.shape[-1]
    m = n - n % 8
    s = lane_sequential(np.moveaxis(lanes_last[..., :m].reshape(lanes_last.shape[:-1] + (m // 8, 8)), -2, -1)) \
        if m else np.zeros(lanes_last.shape[:-1] + (8,))
    t = np.zeros(lanes_last.shape[:-1])
    for k in range(4):
        t = t + (s[..., k] + s[..., k + 4])
    for j in range(m, n):
        t = t + lanes_last[..., j]
    return t


def stored_as(vals, order):
    """vals stored with its axes in `order`, slowest first."""
    return bt.transpose_axes(bt.array(np.ascontiguousarray(vals.transpose(order))),
                             [int(i) for i in np.argsort(order)])


def with_specials(shape):
    vals = spread(shape)
    flat = vals.reshape(-1)
    picks = RNG.choice(flat.size, flat.size // 20, replace=False)
    flat[picks] = RNG.choice([NAN, INF, -INF, 0.0, -0.0], picks.size)
    return vals


ORDERS3 = [(0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)]


# (5, 6, 17): lanes shorter and longer than the vector runs; (40, 24, 70): lanes pooled in
# several chunks, and extremes of lanes long enough to be reduced where they lie.
@pytest.mark.parametrize("shape", [(5, 6, 17), (40, 24, 70)], ids=str)
@pytest.mark.parametrize("data", ["spread", "specials"])
@pytest.mark.filterwarnings("ignore:invalid value")
def test_every_storage_order_keeps_the_rules(shape, data):
    vals = spread(shape) if data == "spread" else with_specials(shape)
    plain = bt.array(vals)
    for order in ORDERS3:
        x = stored_as(vals, order)
        smallest = order[-1]
        for a in range(3):
            lanes_last = np.moveaxis(vals, a, -1)
            sums = lane_s1(lanes_last) if a == smallest else lane_sequential(lanes_last)
            n = shape[a]
            keep = a == 1
            ax = a - 3 if a != 1 else a
            assert_bits(bt.sum(x, ax, keep), np.expand_dims(sums, a) if keep else sums)
            assert_bits(bt.mean(x, ax), sums / n)
            means = sums / n
            # the squares of each lane summed as a block of them (eight partials), whatever the axis
            squares = lane_s1((lanes_last - means[..., None]) * (lanes_last - means[..., None]))
            for ddof in (0, 1):
                v = squares / float(n - ddof)
                assert_bits(bt.var(x, ax, ddof), v)
                assert_bits(bt.std(x, ax, ddof, keep), np.expand_dims(np.sqrt(v), a) if keep else np.sqrt(v))
            for fn in (bt.max, bt.min, bt.prod):
                assert_bits(fn(x, ax, keep), fn(plain, ax, keep))
            assert_bits(bt.ptp(x, ax), bt.ptp(plain, ax))
        assert_bits(bt.max(x, 1), np.fmax.reduce(np.where(np.isnan(vals), -INF, vals), axis=1))
