"""Histograms and binning: histogram, histogram2d_rs, bincount, bincount_weighted and digitize against
bit-exact models and NumPy; pooled counting and the pooled bin search; sizes that cannot be held."""
import math

import numpy as np
import pytest

import brontel as bt
from float_helpers import bits, assert_bits, arr, insertion_sorted, transposed
from conftest import DEFAULT_THRESHOLDS, error_of

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(31)


def unsigned_view(t):
    if not t >= 1.0:
        return 0
    return 2**64 - 1 if t >= 2.0**64 else int(t)


def signed_view(x):
    if x != x:
        return 0
    return max(-(2**63), min(2**63 - 1, int(x))) if abs(x) != INF else (2**63 - 1 if x > 0 else -(2**63))


# ---- histogram ---------------------------------------------------------------------------------------

def equal_bins(lo, hi, bins):
    """The edges of `bins` equal bins over [lo, hi] and the bin of a value inside them, as histogram
    and each axis of histogram2d_rs lay them out (the edges of NumPy's linspace)."""
    w = (hi - lo) / bins
    if math.isinf(w) and math.isfinite(lo) and math.isfinite(hi):  # laid out by half the width
        half = (hi * 0.5 - lo * 0.5) / bins
        edges = [min(2.0 * (i * half + lo * 0.5), hi) for i in range(bins + 1)]
        return edges, lambda x: on_edges(x, min(unsigned_view((x * 0.5 - lo * 0.5) / half), bins - 1), edges)
    edges = [i * w + lo for i in range(bins + 1)]
    if not math.isfinite(w):  # no edges to place on
        return edges, lambda x: min(unsigned_view((x - lo) / w), bins - 1)
    edges[-1] = hi
    return edges, lambda x: on_edges(x, min(unsigned_view((x - lo) / w), bins - 1), edges)


def histogram_model(v, bins, rng=None):
    if rng is None:
        lo, hi = INF, -INF
        for x in v:
            lo = x if x < lo else lo
            hi = x if x > hi else hi
    else:
        lo, hi = rng
    if hi - lo == 0:
        return [float(len(v))], [lo, hi]
    counts = [0.0] * bins
    edges, bin_of = equal_bins(lo, hi, bins)
    for x in v:
        if not (x > hi or lo > x):
            counts[bin_of(x)] += 1.0
    return counts, edges


def on_edges(x, k, edges):
    """The bin k of x moved to the neighbour the edges put x in (NumPy's correction)."""
    if x < edges[k] and k >= 1:
        k -= 1
    if x >= edges[k + 1] and k < len(edges) - 2:
        k += 1
    return k


def histogram_cases():
    v = (RNG.standard_normal(3000) * 4).tolist()
    nan_v = list(v)
    nan_v[::17] = [NAN] * len(nan_v[::17])
    zeros = [-0.0, 0.0, 3.0, -0.0, 1.0, 0.0]
    return [
        (v, 10, None), (v, 1000, None), (v, 7, (-2.0, 3.0)), (nan_v, 13, None),
        (nan_v, 4, (-1.0, 1.0)), (zeros, 3, None), ([x - 3.0 for x in zeros], 3, None), ([NAN, NAN], 3, None),
        ([1e308, -1e308, 0.0], 4, None), ([2.0] * 5, 3, (5.0, 5.0)), (v + [INF], 5, None),
        ([-0.0, 0.0], 2, None),
    ]


@pytest.mark.parametrize("v, bins, rng", histogram_cases())
def test_histogram_model(v, bins, rng):
    counts, edges = histogram_model(v, bins, rng)
    for x in (arr(v), transposed(np.reshape(v, (2, -1)) if len(v) % 2 == 0 else [v])):
        c, e = bt.histogram(x, bins, rng)
        assert_bits(c, counts)
        assert_bits(e, edges)


def test_histogram_against_numpy():
    v = RNG.standard_normal(100_003)
    for bins in (1, 10, 333):
        for rng in (None, (-1.5, 2.25)):
            c_np, e_np = np.histogram(v, bins, rng)
            c, e = bt.histogram(arr(v), bins, rng)
            assert bits(e.tolist()) == bits(e_np.tolist()) and c.tolist() == c_np.tolist()


def edge_data(lo, hi, bins):
    """Every edge NumPy lays out, its two neighbours, the ends, and points about them."""
    edges = np.linspace(lo, hi, bins + 1)
    return np.concatenate([edges, np.nextafter(edges, -INF), np.nextafter(edges, INF), [lo, hi, -1e-17, 1e-17, 0.0, -0.0],
                           np.random.default_rng(bins).uniform(lo - 1, hi + 1, 200)])


# The position (x - lo) / w rounds across an edge for values within a unit of it: -1e-17 was
# counted in [0, 0.5) of bins of width 0.5 from -1. Each element is counted in the bin that the
# edges put it in, as NumPy counts it, serial and pooled.
@pytest.mark.parametrize("lo, hi, bins", [(-1.0, 1.0, 4), (-1.0, 1.0, 3), (0.1, 0.7, 3), (-3.7, 12.9, 49), (1e-3, 1e-3 + 7e-12, 7),
                                          (-1e300, 1e300, 5), (2.0, 1e16, 6)])
@pytest.mark.parametrize("repeat", [1, 3000])
def test_histogram_counts_by_the_edges(lo, hi, bins, repeat):
    v = np.tile(edge_data(lo, hi, bins), repeat)
    c_np, e_np = np.histogram(v, bins, (lo, hi))
    c, e = bt.histogram(arr(v), bins, (lo, hi))
    assert bits(e.tolist()) == bits(e_np.tolist()) and c.tolist() == c_np.tolist()
    if repeat == 1:
        assert bt.histogram(arr([-1e-17, 0.2]), 4, (-1.0, 1.0))[0].tolist() == [0, 1, 1, 0]


# histogram2d_rs keeps its own edges (i * span / bins + lo) and counts each pair in the cell that
# they put it in: NumPy's counts over those edges.
@pytest.mark.parametrize("bins", [3, 4, 7, 10])
@pytest.mark.parametrize("repeat", [1, 3000])
def test_histogram2d_counts_by_its_edges(bins, repeat):
    x = edge_data(-1.0, 1.0, bins)
    y = np.roll(edge_data(0.1, 0.7, bins), 5)
    x, y = np.tile(x, repeat), np.tile(y, repeat)
    h, (xe, ye) = bt.histogram2d_rs(arr(x), arr(y), bins)
    h_np, _, _ = np.histogram2d(x, y, [np.array(xe), np.array(ye)])
    assert h.tolist() == h_np.tolist()


# histogram2d_rs lays out its edges as histogram does (NumPy's linspace, the last edge the maximum)
# and counts each pair where those edges put it: with lo + i * span / bins, -0.9 lay in another
# row of nine bins from -2.8 than NumPy's.
@pytest.mark.parametrize("x, y, bins", [
    ([-2.8, -0.9, 2.9], [0.0, 1.0, 2.0], 9),
    (edge_data(-1.0, 1.0, 7), np.roll(edge_data(0.1, 0.7, 7), 3), 7),
    (edge_data(-3.7, 12.9, 49), edge_data(1e-3, 1e-3 + 7e-12, 49), 49),
    (np.tile(edge_data(-1.0, 1.0, 3), 3000), np.tile(edge_data(-5.0, 5.0, 3), 3000), 3),
])
def test_histogram2d_matches_numpy(x, y, bins):
    h, (xe, ye) = bt.histogram2d_rs(arr(x), arr(y), bins)
    h_np, xe_np, ye_np = np.histogram2d(x, y, bins)
    assert bits(xe) == bits(xe_np.tolist()) and bits(ye) == bits(ye_np.tolist())
    assert h.tolist() == h_np.tolist()


# A given range that is reversed or not finite, and bins too narrow to be told apart, are refused
# as NumPy refuses them (their counts and edges were NaN, reversed or repeated).
@pytest.mark.parametrize("v, bins, given", [
    ([0.5, 1.0], 2, (-INF, 1.0)), ([0.5, 1.0], 2, (0.0, NAN)), ([0.5, 1.0], 2, (1.0, INF)),
    ([0.5, 1.0], 2, (3.0, 1.0)), ([0.5], 2, (NAN, NAN)), ([1.0], 3, (1.0, 1.0 + 2**-52)),
    ([1.0, 1.0 + 2**-52], 3, None), ([1e-300, 1e-300 + 1e-315], 10**5, None), ([0.0, 5e-324], 3, None),
])
def test_histogram_refuses_what_numpy_refuses(v, bins, given):
    with pytest.raises(ValueError) as numpy_error:
        np.histogram(v, bins, given)
    with pytest.raises(ValueError) as error:
        bt.histogram(arr(v), bins, given)
    assert str(error.value) == str(numpy_error.value)


# A finite range wider than the largest double: hi - lo overflowed to inf, giving NaN edges and
# every element in the first bin. The bins are those of the halved data (NumPy refuses here).
@pytest.mark.parametrize("bins, given", [(4, None), (10, None), (7, (-1.5e308, 1.2e308)), (3, (-1.7976931348623157e308, 1.7976931348623157e308))])
def test_histogram_of_a_range_beyond_the_largest_double(bins, given):
    v = np.random.default_rng(bins).uniform(-1.0, 1.0, 2001) * 1.7e308
    v[:3] = [-1.7e308, 1.7e308, 0.0]
    c, e = bt.histogram(arr(v), bins, given)
    lo, hi = given or (v.min(), v.max())
    with np.errstate(over="ignore"):
        c_half, e_half = np.histogram(v / 2, bins, (lo / 2, hi / 2))
    assert c.tolist() == c_half.tolist() and sum(c.tolist()) == np.sum((v >= lo) & (v <= hi))
    np.testing.assert_allclose(e.tolist(), 2 * e_half, rtol=1e-15, atol=1e293)
    assert e.tolist()[0] == lo and all(math.isfinite(x) for x in e.tolist())


def test_histogram_examples():
    assert [t.tolist() for t in bt.histogram(arr([1, 2, 2, 3]), 2)] == [[1, 3], [1, 2, 3]]
    assert [t.tolist() for t in bt.histogram(arr([4, 4, 4]), 7)] == [[3], [4, 4]]
    assert [t.tolist() for t in bt.histogram(arr([4]), 2**64 - 1)] == [[1], [4, 4]]
    assert [t.tolist() for t in bt.histogram(arr([1, 9, 4]), 3, (5, 5))] == [[3], [5, 5]]
    assert bt.histogram(arr([-1, 0.5, 2]), 2, (0, 1))[0].tolist() == [0, 1]
    c, e = bt.histogram(arr([NAN, 1, 2]), 2)
    assert c.tolist() == [2, 1] and e.tolist() == [1, 1.5, 2]
    c, e = bt.histogram(arr([NAN, NAN]), 3)
    assert c.tolist() == [2, 0, 0] and all(math.isnan(x) for x in e.tolist())
    c, e = bt.histogram(bt.array([1 + 5j, 3 - 1j]), 2, range=(0.0, 4))
    assert c.tolist() == [1, 1] and not c.is_complex
    assert bt.histogram(arr([1, 2]), range=None)[0].shape == (10,)

    class Pair(tuple):
        pass

    assert bt.histogram(arr([1, 2]), 1, Pair((0, 4)))[1].tolist() == [0, 4]


# ---- histogram2d_rs ------------------------------------------------------------------------------------

def fold_range(v):
    lo, hi = INF, -INF
    for x in v:
        lo = lo if lo < x else x
        hi = hi if hi > x else x
    return lo, hi


def histogram2d_model(x, y, bins):
    axes = [fold_range(x), fold_range(y)]
    laid = [equal_bins(lo, hi, bins) for lo, hi in axes]
    h = [[0.0] * bins for _ in range(bins)]
    for a, b in zip(x, y):
        i, j = (0 if hi - lo == 0 else bin_of(v) for v, (lo, hi), (_, bin_of) in zip((a, b), axes, laid))
        h[i][j] += 1.0
    return h, [edges for edges, _ in laid]


@pytest.mark.parametrize("n, m, bins", [(500, 500, 7), (400, 300, 10), (1, 1, 3), (0, 0, 2), (60, 60, 1)])
def test_histogram2d_model(n, m, bins):
    x, y = (RNG.standard_normal(n) * 3).tolist(), RNG.standard_normal(m).tolist()
    if n > 10:
        x[5], y[-1] = NAN, NAN
    h, (xe, ye) = bt.histogram2d_rs(arr(x), arr(y), bins)
    eh, (exe, eye) = histogram2d_model(x, y, bins)
    assert_bits(h, eh)
    assert bits(xe) == bits(exe) and bits(ye) == bits(eye)
    assert isinstance(xe, list) and isinstance(ye, list)


def test_histogram2d_examples():
    h, (xe, ye) = bt.histogram2d_rs(arr([1, 2, 3]), arr([1, 2]), 2)
    assert h.tolist() == [[1, 0], [0, 1]] and xe == [1, 2, 3] and ye == [1, 1.5, 2]
    h, (xe, ye) = bt.histogram2d_rs(arr([4, 4, 4]), arr([0, 1, 2]), 2)
    assert h.tolist() == [[1, 2], [0, 0]] and xe == [4, 4, 4]
    h, (xe, ye) = bt.histogram2d_rs(bt.zeros((0,)), bt.zeros((0,)), 3)
    assert h.tolist() == [[0] * 3] * 3 and all(math.isnan(e) for e in xe + ye)
    # NaN in last place: both ends of the fold are NaN.
    _, (xe, _) = bt.histogram2d_rs(arr([1, 2, NAN]), arr([1, 2, 3]), 2)
    assert all(math.isnan(e) for e in xe)
    x, y = RNG.standard_normal(2000), RNG.standard_normal(2000)
    h_np, xe_np, ye_np = np.histogram2d(x, y, 12)
    h, (xe, ye) = bt.histogram2d_rs(arr(x), arr(y), 12)
    assert xe == xe_np.tolist() and ye == ye_np.tolist() and h.tolist() == h_np.tolist()


# ---- bincount and bincount_weighted ----------------------------------------------------------------------

def bincount_model(v, minlength=0):
    ints = [signed_view(x) for x in v]
    length = max(max(ints, default=-1) + 1, minlength)
    out = [0.0] * length
    for k in ints:
        if 0 <= k < length:
            out[k] += 1.0
    return out


def weighted_model(v, w, minlength=0):
    idx = [unsigned_view(x) if x >= 0 else 0 for x in v]
    length = max(1 if not v else max(idx) + 1, minlength, 1)
    out = [0.0] * length
    for k, wt in zip(idx, w):
        out[k] = wt + out[k]
    return out


def test_bincount_models():
    v = RNG.integers(-3, 40, 5001).astype(float) + RNG.random(5001) * 0.99
    v[::13] = NAN
    v[7] = -0.5
    w = RNG.standard_normal(5003) * 10.0 ** RNG.integers(-8, 9, 5003)
    for x in (arr(v), transposed(v.reshape(1, -1))):
        counted = bt.nan_to_num(x, -1.0)  # both refuse NaN; bincount skips negatives
        for minlength in (0, 10, 100):
            assert_bits(bt.bincount(counted, minlength), bincount_model(np.nan_to_num(v, nan=-1.0).tolist(), minlength))
            assert_bits(bt.bincount_weighted(counted, arr(w), minlength),
                        weighted_model(np.nan_to_num(v, nan=-1.0).tolist(), w.tolist(), minlength))
    ints = RNG.integers(0, 1000, 30000)
    assert bt.bincount(arr(ints)).tolist() == np.bincount(ints).tolist()
    wt = RNG.random(30000)
    np.testing.assert_allclose(bt.bincount_weighted(arr(ints), arr(wt), 1200).tolist(),
                               np.bincount(ints, wt, 1200), rtol=1e-12)


def test_bincount_examples():
    assert bt.bincount(arr([0, 1, 1, 3])).tolist() == [1, 2, 0, 1]
    assert bt.bincount(arr([0, 1, 1, 3]), 6).tolist() == [1, 2, 0, 1, 0, 0]
    assert bt.bincount(arr([0, 1, 1, 3]), 2).tolist() == [1, 2, 0, 1]
    assert bt.bincount(arr([-1, 2.7])).tolist() == [0, 0, 1]
    assert bt.bincount(arr([-0.5])).tolist() == [1]
    for v in ([NAN], [0.0, 5.0, NAN], [1.0] * 9 + [NAN], [NAN] + [1.0] * 9):  # NumPy refuses data that is not integers
        for name, call in (("bincount", bt.bincount), ("bincount_weighted", lambda x: bt.bincount_weighted(x, x))):
            with pytest.raises(TypeError, match=f"^{name}: x holds NaN, which is no bin number$"):
                call(arr(v))
    assert bt.bincount(bt.zeros((0,)), 3).tolist() == [0, 0, 0] and bt.bincount(bt.zeros((0,))).shape == (0,)
    assert bt.bincount(arr([-5, -INF])).shape == (0,)
    assert bt.bincount(bt.array([2 + 9j])).tolist() == [0, 0, 1]
    assert bt.bincount_weighted(arr([0, 1, 1, 3]), arr([0.5, 1, 2, 4])).tolist() == [0.5, 3, 0, 4]
    assert bt.bincount_weighted(arr([0, 1, 1, 3]), arr([0.5, 1, 2, 4]), 6).tolist() == [0.5, 3, 0, 4, 0, 0]
    assert bt.bincount_weighted(arr([0, 1, 1, 3]), arr([0.5, 1, 2, 4]), 2).tolist() == [0.5, 3, 0, 4]
    assert bt.bincount_weighted(bt.zeros((0,)), bt.zeros((0,))).tolist() == [0.0]
    assert bt.bincount_weighted(bt.zeros((0,)), bt.zeros((0,)), 3).tolist() == [0, 0, 0]
    assert bt.bincount_weighted(arr([-1.5, -INF, 0.7]), arr([1, 2, 4])).tolist() == [7]
    assert bt.bincount_weighted(arr([2.9]), arr([5])).tolist() == [0, 0, 5]
    assert bt.bincount_weighted(arr([[0, 1], [1, 0]]), arr([1, 2, 3, 4, 99])).tolist() == [5, 5]
    assert bt.bincount_weighted(arr([0, 0, 0]), arr([1e16, 1, 1])).tolist() == [1e16]
    assert bt.bincount_weighted(arr([0, 0, 0]), arr([1, 1, 1e16])).tolist() == [1e16 + 2]
    assert bt.bincount_weighted(bt.array([1 + 1j]), bt.array([2 - 5j])).tolist() == [0, 2]


# ---- digitize ------------------------------------------------------------------------------------------

def position(x, b):
    if not b:
        return 0.0
    base, size = 0, len(b)
    while size > 1:
        half = size // 2
        if x >= b[base + half]:
            base += half
        size -= half
    return float(base + 1 if x >= b[base] else base)


def test_digitize_model():
    for bins in ([3.0, 1.0, 2.0], [1.0, NAN, 0.5, 2.0], [2.0, 2.0, 1.0], [], [5.0],
                 RNG.standard_normal(20).tolist(), [NAN, 3.0, -1.0, NAN, 0.0, -0.0] * 3):
        x = RNG.standard_normal(300) * 2
        x[::9] = NAN
        x[::11] = bins[0] if bins else 0.0
        b = insertion_sorted(bins)
        assert_bits(bt.digitize(arr(x), arr(bins)), [position(v, b) for v in x.tolist()])
    many = RNG.standard_normal(500)
    x = RNG.standard_normal(3000) * 2
    assert_bits(bt.digitize(arr(x), transposed(many.reshape(20, 25))),
                [position(v, sorted(many.tolist())) for v in x.tolist()])
    edges = np.sort(RNG.standard_normal(100))
    assert bt.digitize(arr(x), arr(edges)).tolist() == np.digitize(x, edges).astype(float).tolist()


def test_digitize_ascending_edges_read_as_given():
    # Ascending edges skip the sort; equal edges, zeros of both signs, edges stored in another
    # order and a NaN among more than 20 edges (which does go through the sort: NaN last) give
    # the positions among the sorted edges.
    x = np.concatenate([RNG.standard_normal(200) * 2, [0.0, -0.0, NAN, INF, -INF, 1.0]])
    steps = np.sort(np.round(RNG.standard_normal(60), 1))
    steps[np.abs(steps) < 0.3] = -0.0
    for bins in (steps, np.sort(RNG.standard_normal(20_001)), np.insert(steps, 30, NAN)):
        want = [position(v, insertion_sorted(bins.tolist()) if len(bins) <= 20 else
                         sorted(bins.tolist(), key=lambda e: (e != e, 0.0 if e != e else e))) for v in x.tolist()]
        assert_bits(bt.digitize(arr(x), bt.array(bins)), want)
    # Stored in another order: ascending in row-major order, and not.
    for bins in (transposed(steps.reshape(6, 10)), transposed(steps.reshape(10, 6).T)):
        assert_bits(bt.digitize(arr(x), bins), [position(v, steps.tolist()) for v in x.tolist()])


def test_digitize_examples():
    assert bt.digitize(arr([0.5, 1, 2.5, 3, 4]), arr([3, 1, 2])).tolist() == [0, 1, 2, 3, 3]
    assert bt.digitize(arr([0.5, 1, 2.5, 3, 10, NAN, -INF, INF]), arr([1, 2, 3])).tolist() == [0, 1, 2, 3, 3, 0, 0, 3]
    assert bt.digitize(arr([1]), arr([1, 1, 2])).tolist() == [2]
    assert bt.digitize(arr([1, 2]), bt.zeros((0,))).tolist() == [0, 0]
    assert bt.digitize(bt.zeros((0,)), arr([1])).shape == (0,)
    assert bt.digitize(arr([[0, 5], [2, 1]]), arr([1])).tolist() == [0, 1, 1, 1]
    assert bt.digitize(bt.array(3.0), arr([1])).shape == (1,)
    b = arr([3, 1, 2])
    bt.digitize(arr([1]), b)
    assert b.tolist() == [3, 1, 2]


def test_digitize_pooled_equals_serial(thresholds):
    x = RNG.standard_normal(50_000) * 3
    x[::7] = NAN
    xa = arr(x)
    for bins in (RNG.standard_normal(100), RNG.standard_normal(5), np.array([])):
        b = arr(bins)
        serial = bt.digitize(xa, b).tolist()
        thresholds(expensive=1)
        for threads in (1, 3, bt.get_num_cpus()):
            with bt.parallel_context(threads):
                assert bits(bt.digitize(xa, b).tolist()) == bits(serial)
                assert bt.digitize(arr([2.0]), b).tolist() == [position(2.0, sorted(bins.tolist()))]
        thresholds(**DEFAULT_THRESHOLDS)


def test_pooled_counts_equal_serial(thresholds):
    v = RNG.standard_normal(300_000) * 5
    v[::31] = NAN
    x, y = arr(v), arr(v[::-1])
    ints = arr(np.nan_to_num(np.abs(v) * 10, nan=0.0))

    def run():
        return [bits(r.tolist()) for r in (*bt.histogram(x, 10), *bt.histogram(x, 3, (-1, 1)),
                                           bt.histogram2d_rs(x, y, 5)[0], bt.bincount(ints))]

    thresholds(cheap=2**40)
    serial = run()
    thresholds(cheap=1)
    for threads in (1, 2, bt.get_num_cpus()):
        with bt.parallel_context(threads):
            assert run() == serial


# ---- sizes that cannot be held -------------------------------------------------------------------------

V = bt.array([1.0, 2.0])


@pytest.mark.parametrize(
    "call",
    [
        lambda: bt.histogram(V, 2**64 - 1),
        lambda: bt.histogram(V, 2**63 - 1),
        lambda: bt.histogram(V, 2**62),
        lambda: bt.histogram(V, 2**60, (0.0, 1.0)),
        lambda: bt.histogram2d_rs(V, V, 2**32),
        lambda: bt.histogram2d_rs(V, V, 2**31),
        lambda: bt.histogram2d_rs(V, V, 2**64 - 1),
        lambda: bt.bincount(arr([1e18])),
        lambda: bt.bincount(arr([INF])),
        lambda: bt.bincount(arr([2.0**63, 1])),
        lambda: bt.bincount(arr([9.2e18])),
        lambda: bt.bincount(V, 2**63),
        lambda: bt.bincount(V, 2**64 - 1),
        lambda: bt.bincount(bt.zeros((0,)), 2**62),
        lambda: bt.bincount_weighted(arr([INF]), V),
        lambda: bt.bincount_weighted(arr([2.0**64]), V),
        lambda: bt.bincount_weighted(arr([1e300, 0]), V),
        lambda: bt.bincount_weighted(arr([1e18]), V),
        lambda: bt.bincount_weighted(arr([1]), V, 2**64 - 1),
        lambda: bt.bincount_weighted(bt.zeros((0,)), bt.zeros((0,)), 2**62),
    ],
)
def test_sizes_that_cannot_be_held(call):
    kind, text, _ = error_of(call)
    assert kind is MemoryError and text.startswith("Unable to allocate an array of shape ("), text


def test_digitize_holds_the_interpreter_lock_while_pooled(thresholds):
    from float_helpers import lock_held_by

    thresholds(expensive=1)
    x, b = bt.full((1 << 20,), 0.5), arr(RNG.standard_normal(1000))
    assert lock_held_by(lambda: bt.digitize(x, b))
