"""Sorting along an axis, partitioning, multi-key and complex sorting, binary search."""
import math
import platform

import numpy as np
import pytest

import brontel as bt
from float_helpers import arr, assert_exact_bits as assert_bits, exact_bits as bits, transposed
from conftest import ROOT, run_native_check, run_python

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(22)


def permuted(vals, order):
    """An array holding `vals` whose storage runs in another axis order."""
    vals = np.asarray(vals, dtype=float)
    inverse = np.argsort(order)
    return bt.transpose_axes(arr(np.transpose(vals, order)), inverse.tolist())


def ties(shape):
    """Small integers and signed zeros: ties everywhere, and -0.0 against 0.0."""
    pool = np.array([0.0, -0.0, 1.0, -1.0, 2.0, -INF, INF, 5e-324])
    return pool[RNG.integers(0, len(pool), shape)]


def nan_last_model(lane):
    """Positions of a lane in the NaN-last order: numbers ascending, NaN last, ties in order."""
    return sorted(range(len(lane)), key=lambda j: (lane[j] != lane[j], 0.0 if lane[j] != lane[j] else lane[j]))


# ---- sort and argsort -------------------------------------------------------------------------

SHAPES = [(0,), (1,), (2,), (20,), (21,), (511,), (512,), (3000,), (3, 4), (2, 0), (0, 3), (21, 33), (4, 3, 5),
          (2, 70, 3), (1, 1, 1)]


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_sort_and_argsort_against_numpy(shape):
    for vals in (RNG.standard_normal(shape), ties(shape)):
        a = arr(vals)
        for axis in range(-len(shape), len(shape)):
            assert_bits(bt.sort(a, axis), np.sort(vals, axis=axis, kind="stable"))
            assert_bits(bt.argsort(a, axis=axis), np.argsort(vals, axis=axis, kind="stable"))
        assert_bits(bt.sort(a), np.sort(vals, kind="stable"))


def nested_clusters(n):
    """Keys that share more and more leading bits: buckets within buckets within buckets."""
    parts = [RNG.standard_normal(n // 4), 1.0 + 1e-9 * RNG.standard_normal(n // 4),
             1.0 + 2.0 ** -52 * RNG.integers(0, 64, n // 4), 1.0 + 2.0 ** -40 * RNG.integers(0, 3, n - 3 * (n // 4))]
    vals = np.concatenate(parts)
    vals[:2] = [1e300, -0.0]
    return RNG.permutation(vals)


@pytest.mark.parametrize("n", [600, 5000, 70_000])
def test_nested_keys_against_numpy(n):
    vals = nested_clusters(n)
    assert_bits(bt.sort(arr(vals)), np.sort(vals, kind="stable"))
    assert_bits(bt.argsort(arr(vals)), np.argsort(vals, kind="stable"))
    m = vals[: n // 8 * 8].reshape(8, -1)
    assert_bits(bt.argsort(arr(m), 1), np.argsort(m, axis=1, kind="stable"))


@pytest.mark.parametrize("n", [65536, 200_000])
def test_long_sort_against_numpy(n):
    # Long enough for the pool; spread data, heavy ties, and keys bunched with a few far outliers
    # (most items land in one bucket, which is dealt again).
    bunched = 1.0 + RNG.random(n) * 1e-9
    bunched[RNG.integers(0, n, 5)] = [-1e300, 1e300, 0.0, -0.0, 1e-300]
    for vals in (RNG.standard_normal(n), ties(n), bunched):
        a = arr(vals)
        assert_bits(bt.sort(a), np.sort(vals, kind="stable"))
        assert_bits(bt.argsort(a), np.argsort(vals, kind="stable"))


def signed_nans(n):
    """NaNs of both signs and several payloads."""
    pats = np.array([0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0xFFF00000000000AB,
                     0x7FFFFFFFFFFFFFFF], dtype=np.uint64)
    return pats[RNG.integers(0, len(pats), n)].view(np.float64)


def one_dimensional_inputs(n):
    mixed = RNG.standard_normal(n)
    pick = RNG.random(n)
    mixed[pick < 0.15] = signed_nans(int((pick < 0.15).sum()))
    mixed[(pick >= 0.15) & (pick < 0.3)] = RNG.choice([0.0, -0.0], int(((pick >= 0.15) & (pick < 0.3)).sum()))
    mixed[(pick >= 0.3) & (pick < 0.35)] = RNG.choice([INF, -INF], int(((pick >= 0.3) & (pick < 0.35)).sum()))
    return {
        "mixed": mixed,
        "ties": ties(n),
        "few": RNG.integers(0, 3, n) * 0.5,
        "sorted": np.sort(RNG.standard_normal(n)),
        "reversed": np.sort(RNG.standard_normal(n))[::-1].copy(),
        "equal": np.full(n, -0.0),
        "nan": signed_nans(n),
    }


@pytest.mark.parametrize("n", [2, 8, 9, 33, 64, 65, 128, 129, 256, 257, 1000, 8191, 8193, 70_001])
def test_one_dimensional_sort_is_the_stable_sort(n):
    # Zeros of both signs and NaNs of any sign and payload keep their input order; inputs around
    # the sizes where the vectorised sort changes road, contiguous and strided.
    for kind, vals in one_dimensional_inputs(n).items():
        want = np.sort(vals, kind="stable")
        assert_bits(bt.sort(arr(vals)), want)
        if n <= 1000:
            rows = transposed(np.stack([vals, vals[::-1]]))  # row 0: vals, every other element
            assert_bits(bt.sort(rows[0]), want)


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"), reason="x86-64 vector code")
def test_vectorised_sorts_of_each_instruction_set_natively():
    # The module runs one level in a process; a native program runs each the machine has.
    sources = [ROOT / "src" / "sorting" / f"vector_sort_{isa}.cpp" for isa in ("avx512", "avx2")]
    r = run_native_check("vector_sort_check", sources, ["sorting", "core"], timeout=300)
    assert r.returncode == 0 and r.stdout.strip().endswith("ok"), r.stderr


def test_non_row_major_input_sorts_by_logical_position():
    vals = RNG.standard_normal((5, 6, 7))
    for order in [(2, 1, 0), (1, 0, 2), (0, 2, 1)]:
        a = permuted(vals, order)
        assert_bits(a, vals)
        for axis in range(3):
            assert_bits(bt.sort(a, axis), np.sort(vals, axis=axis, kind="stable"))
            assert_bits(bt.argsort(a, axis), np.argsort(vals, axis=axis, kind="stable"))


@pytest.mark.parametrize("n", [7, 20, 21, 600, 70000])
def test_nan_goes_last_in_input_order(n):
    vals = RNG.standard_normal(n)
    vals[RNG.random(n) < 0.3] = NAN
    vals[0] = NAN  # a NaN in front stops nothing
    order = nan_last_model(vals.tolist())
    assert_bits(bt.argsort(arr(vals)), order)
    assert_bits(bt.sort(arr(vals)), vals[order])
    # Along an axis of a 2-D array too.
    m = np.stack([vals, vals[::-1]], axis=1)
    got = bt.argsort(arr(m), 0)
    assert_bits(got, np.stack([order, nan_last_model(vals[::-1].tolist())], axis=1))


def test_sort_examples():
    assert bt.sort(arr([3, 1, 2])).tolist() == [1.0, 2.0, 3.0]
    assert bt.argsort(arr([3, 1, 2])).tolist() == [1.0, 2.0, 0.0]
    m = arr([[3, 1], [2, 4]])
    assert bt.sort(m, 0).tolist() == [[2.0, 1.0], [3.0, 4.0]]
    assert bt.sort(m).tolist() == [[1.0, 3.0], [2.0, 4.0]]
    assert bt.argsort(m, axis=0).tolist() == [[1.0, 0.0], [0.0, 1.0]]
    assert bt.argsort(arr([2, 1, 2, 1])).tolist() == [1.0, 3.0, 0.0, 2.0]
    assert_bits(bt.sort(arr([0.0, -0.0])), [0.0, -0.0])
    assert_bits(bt.sort(arr([-0.0, 0.0])), [-0.0, 0.0])
    assert bt.argsort(arr([5.0])).dtype == "float64"


@pytest.mark.parametrize("fn", [bt.sort, bt.argsort, lambda a, *ax: a.sort(*ax), lambda a, *ax: a.argsort(*ax)],
                         ids=["sort", "argsort", "method sort", "method argsort"])
def test_axis_errors_and_empty_arrays(fn):
    for shape, axis in [((2, 3), 2), ((2, 3), -3), ((), 0), ((), -1)]:
        with pytest.raises(ValueError, match="^Axis out of bounds$"):
            fn(bt.zeros(shape), axis)
    with pytest.raises(TypeError) as e:
        fn(bt.zeros((2,)), None)
    assert e.value.__notes__ == ["while processing 'axis'"]
    for shape, axis in [((0,), 0), ((2, 0), 1), ((0, 3), 0), ((2, 0), 0)]:
        r = fn(bt.zeros(shape), axis)
        assert r.shape == shape and r.dtype == "float64"
    # No element, but 2**40 lanes: answered at once.
    assert fn(bt.zeros((1 << 40, 0)), 1).shape == (1 << 40, 0)


def test_methods_return_new_arrays_and_complex_sorts_by_real_parts():
    a = arr([[3, 1, 2], [0, -1, 5]])
    assert a.sort().tolist() == [[1.0, 2.0, 3.0], [-1.0, 0.0, 5.0]]
    assert a.argsort(0).tolist() == [[1.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    assert a.tolist() == [[3.0, 1.0, 2.0], [0.0, -1.0, 5.0]]
    z = bt.array([3 + 1j, 1 + 9j, 2 - 4j])
    s = bt.sort(z)
    assert s.dtype == "float64" and s.tolist() == [1.0, 2.0, 3.0]
    assert z.argsort().tolist() == [1.0, 2.0, 0.0]


def test_argument_errors():
    with pytest.raises(TypeError) as e:
        bt.sort([3.0, 1.0])
    assert e.value.__notes__ == ["while processing 'a'"]
    with pytest.raises(TypeError):
        bt.argsort()
    with pytest.raises(TypeError):
        bt.arange(0, 3).sort(axis=0, kind="stable")


@pytest.mark.parametrize("shape, axis", [((300, 200), 0), ((300, 200), 1), ((6, 70, 50), 1), ((3, 40000), 1),
                                         ((2, 150000), 1), ((200_000,), 0)])
def test_sort_same_bytes_on_one_and_many_threads(shape, axis):
    vals = np.where(RNG.random(shape) < 0.1, NAN, np.round(RNG.standard_normal(shape), 2))
    a = arr(vals)
    results = []
    for threads in (1, bt.get_num_cpus()):
        with bt.parallel_context(threads):
            results.append([bits(f(a, axis).tolist()) for f in (bt.sort, bt.argsort)])
    assert results[0] == results[1]
    assert_bits(bt.argsort(a, axis), np.apply_along_axis(lambda l: nan_last_model(l.tolist()), axis, vals))


# ---- partition and argpartition ------------------------------------------------------------------

def select_kth_value(w, k):
    """The selection of partition, step by step (IEEE comparisons, false with NaN)."""
    n = len(w)
    if n == 1:
        return w[0]
    lo, hi = 0, n - 1
    while True:
        if hi - lo < 5:
            for m in range(lo + 1, hi + 1):
                x, g = w[m], m
                while g > lo and w[g - 1] > x:
                    w[g] = w[g - 1]
                    g -= 1
                w[g] = x
            return w[k]
        mid = (lo + hi) // 2
        if w[lo] > w[mid]:
            w[lo], w[mid] = w[mid], w[lo]
        if w[lo] > w[hi]:
            w[lo], w[hi] = w[hi], w[lo]
        if w[mid] > w[hi]:
            w[mid], w[hi] = w[hi], w[mid]
        w[mid], w[lo + 1] = w[lo + 1], w[mid]
        p = w[lo + 1]
        i, j = lo + 1, hi
        while True:
            i += 1
            while i < hi and not w[i] >= p:
                i += 1
            z = j - 1
            while z > lo + 1 and not w[z] <= p:
                z -= 1
            if i < z:
                w[i], w[z] = w[z], w[i]
                j = z
            else:
                break
        if k <= z:
            hi = z
        else:
            lo = z + 1
        if lo == hi:
            return w[lo]


def partition_model(lane, kth):
    w = list(lane)
    for k in kth:
        v = select_kth_value(w, k)
        w = [x for x in w if x < v] + [x for x in w if x == v] + [x for x in w if not (x < v or x == v)]
    return w


def argpartition_model(lane, kth):
    P = [(x, j) for j, x in enumerate(lane)]
    n = len(P)
    if n < 2:
        return [j for _, j in P]
    for k in kth:
        lo, hi = 0, n - 1
        while True:
            mid = (lo + hi) // 2
            P[mid], P[hi] = P[hi], P[mid]
            p, s = P[hi][0], lo
            for t in range(lo, hi):
                if p > P[t][0]:
                    P[s], P[t] = P[t], P[s]
                    s += 1
            P[s], P[hi] = P[hi], P[s]
            if s == k:
                break
            if s < k:
                lo = s + 1
            else:
                hi = s - 1
            if lo >= hi:
                break
    return [j for _, j in P]


def normalised(kth, n):
    return sorted({k + n if k < 0 else k for k in kth})


@pytest.mark.parametrize("n", [1, 2, 5, 6, 7, 12, 40, 301])
def test_partition_against_model(n):
    pool = np.array([0.0, -0.0, 1.0, 2.0, 3.0, -1.0, INF, -INF, NAN])
    for trial in range(12):
        lane = (pool[RNG.integers(0, len(pool), n)] if trial % 2 else RNG.integers(-5, 5, n).astype(float))
        if trial % 3 == 2:
            lane = RNG.standard_normal(n)
        kths = [[int(RNG.integers(-n, n))], [0, n - 1], RNG.integers(-n, n, 3).tolist(), []]
        for kth in kths:
            k = normalised(kth, n)
            assert_bits(bt.partition(arr(lane), kth), partition_model(lane.tolist(), k))
            assert_bits(bt.argpartition(arr(lane), kth), argpartition_model(lane.tolist(), k))


def _long_lane(kind, n):
    if kind == "distinct":
        return RNG.permutation(n).astype(float) * 0.5
    if kind == "few values":
        return RNG.integers(-3, 4, n).astype(float)
    if kind == "zeros of both signs":
        return RNG.choice([0.0, -0.0, 1.0, -1.0], n)
    if kind == "some nan":
        lane = RNG.standard_normal(n)
        lane[RNG.integers(0, n, n // 50 + 1)] = NAN
        return lane
    if kind == "organ pipe":
        return np.concatenate([np.arange(n // 2), np.arange(n - n // 2)[::-1]]).astype(float)
    if kind == "sorted":
        return np.arange(n, dtype=float)
    return np.arange(n, 0, -1, dtype=float)  # "reversed"


@pytest.mark.parametrize(
    "kind", ["distinct", "few values", "zeros of both signs", "some nan", "organ pipe", "sorted", "reversed"])
@pytest.mark.parametrize("n", [130, 1000, 4099])
def test_partition_of_long_lanes_against_model(kind, n):
    """Lanes long enough for the partitioning scans to go by blocks, in every layout."""
    lane = _long_lane(kind, n)
    for kth in ([n // 2], [int(RNG.integers(0, n))], [3, n // 3, -2]):
        expected = partition_model(lane.tolist(), normalised(kth, n))
        assert_bits(bt.partition(arr(lane), kth), expected)
        # The same lane reversed in storage, and as column 1 of three (lanes gathered along axis 0).
        assert_bits(bt.partition(arr(lane[::-1].copy()).__getitem_slice__(slice(None, None, -1)), kth), expected)
        cols = np.stack([lane[::-1], lane, lane * 2], axis=1)
        got = np.asarray(bt.partition(arr(cols), kth, 0))
        assert bits(got[:, 1].tolist()) == bits(expected)


def test_partition_without_nan_places_kth():
    vals = RNG.integers(-20, 20, (30, 40)).astype(float)
    for axis, kth in [(0, [5]), (1, [0, 39]), (-1, [-1, 17])]:
        p = np.asarray(bt.partition(arr(vals), kth, axis))
        ap = np.asarray(bt.argpartition(arr(vals), kth, axis)).astype(int)
        full = np.sort(vals, axis=axis)
        k = max(normalised(kth, vals.shape[axis]))
        assert np.array_equal(np.take(p, k, axis), np.take(full, k, axis))
        assert np.array_equal(np.take(np.take_along_axis(vals, ap, axis), k, axis), np.take(full, k, axis))


def median_of_three_killer(n, k):
    """A lane that leads partition's median-of-three selection for position k into an extreme
    pivot at every step (quadratic time without a bound): values are fixed lazily, each as late
    as the selection's comparisons allow, so every pivot is the least value of its range."""
    gas = n
    val = [gas] * n
    solid, cand = 0, 0

    def cmp(x, y):
        nonlocal solid, cand
        if val[x] == gas and val[y] == gas:
            val[x if x == cand else y] = solid
            solid += 1
        if val[x] == gas:
            cand = x
        elif val[y] == gas:
            cand = y
        return val[x] - val[y]

    w, lo, hi = list(range(n)), 0, n - 1
    while hi - lo >= 5:
        mid = lo + (hi - lo) // 2
        for a, b in ((lo, mid), (lo, hi), (mid, hi)):
            if cmp(w[a], w[b]) > 0:
                w[a], w[b] = w[b], w[a]
        w[mid], w[lo + 1] = w[lo + 1], w[mid]
        p, i, j = w[lo + 1], lo + 1, hi
        while True:
            i += 1
            while i < hi and cmp(w[i], p) < 0:
                i += 1
            z = j - 1
            while z > lo + 1 and cmp(w[z], p) > 0:
                z -= 1
            if i >= z:
                break
            w[i], w[z] = w[z], w[i]
            j = z
        lo, hi = (lo, z) if k <= z else (z + 1, hi)
    rest = iter(range(solid, n))
    return [float(v if v != gas else next(rest)) for v in val]


def test_partition_of_a_lane_built_against_median_of_three():
    # Such a lane costs a scan per two places (minutes at a million values, with the lock held);
    # past a bound of many lane-lengths of scanning the selection finishes otherwise, and the
    # lane is still partitioned around its kth value.
    n, k = 3000, 1500
    lane = np.array(median_of_three_killer(n, k))
    full = np.sort(lane)
    for p in (np.asarray(bt.partition(bt.array(lane), [k])), np.asarray(bt.partition(bt.array([lane, lane]), [k]))[1]):
        assert p[k] == full[k] and (p[:k] <= p[k]).all() and (p[k + 1:] >= p[k]).all()
        assert np.array_equal(np.sort(p), full)


def test_selections_of_equal_runs_nan_and_organ_pipes_in_a_subprocess():
    # A pivot that moves nothing (argpartition: no smaller value; partition: a NaN) must not
    # scan its range, or runs of equal values and NaN make the selections quadratic (minutes for
    # a million elements); nor may an organ pipe, whose middle pivots are all extremes.
    code = """
import brontel as bt
n = 1000000
nan = bt.array([float("nan")] * n)
assert bt.partition(nan, [0, n - 1]).shape == (n,)
assert bt.argpartition(bt.zeros((n,)), [n - 1]).shape == (n,)
assert bt.argpartition(nan, [n // 2]).shape == (n,)
p = bt.argpartition(bt.array([float(i % 3) for i in range(n)]), [n // 2]).tolist()
assert p[n // 2] % 3 == 1 and sorted(p) == list(map(float, range(n)))
organ = list(range(n // 2)) + list(range(n // 2 - 1, -1, -1))  # every middle pivot an extreme
p = bt.argpartition(bt.array([float(v) for v in organ]), [n // 2]).tolist()
assert organ[int(p[n // 2])] == n // 4 and sorted(p) == list(map(float, range(n)))
assert max(organ[int(i)] for i in p[:n // 2]) <= n // 4 <= min(organ[int(i)] for i in p[n // 2:])
print("ok")
"""
    r = run_python(code)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


@pytest.mark.parametrize("fn, results", [
    (bt.partition, ([[1.0, 2.0, 3.0], [0.0, 4.0, 5.0]], [[0.0, 1.0, 2.0], [3.0, 5.0, 4.0]])),
    (bt.argpartition, ([[1.0, 2.0, 0.0], [0.0, 2.0, 1.0]], [[1.0, 0.0, 0.0], [0.0, 1.0, 1.0]])),
], ids=["partition", "argpartition"])
def test_partition_examples_and_errors(fn, results):
    m = arr([[3, 1, 2], [0, 5, 4]])
    assert fn(m, [1]).tolist() == results[0]
    assert fn(m, [0], 0).tolist() == results[1]
    assert fn(m, (1,), axis=-1).tolist() == results[0]
    assert_bits(fn(bt.array(7.0), [99], 5), 7.0)  # a 0-d array is copied as it is
    for kth, axis, text in [([3], -1, "kth out of bounds"), ([-4], 1, "kth out of bounds"),
                            ([0, 5], 1, "kth out of bounds"), ([9], 2, "Axis out of bounds"),
                            ([0], -3, "Axis out of bounds")]:
        with pytest.raises(ValueError, match=f"^{text}$"):
            fn(m, kth, axis)
    for kth, axis in [(1, -1), ("1", -1), ([1.5], -1), ([1], None)]:
        with pytest.raises(TypeError) as e:
            fn(m, kth, axis)
        assert e.value.__notes__ == ["while processing 'kth'" if axis is not None else "while processing 'axis'"]
    assert fn(bt.zeros((0, 3)), [1], 1).shape == (0, 3)
    assert fn(bt.zeros((2, 0)), [], 1).shape == (2, 0)
    with pytest.raises(ValueError, match="^kth out of bounds$"):
        fn(bt.zeros((2, 0)), [0], 1)
    assert fn(bt.zeros((1 << 40, 0)), [], 1).shape == (1 << 40, 0)
    z = fn(bt.array([3 + 1j, 1 - 1j, 2j]), [1])
    assert z.dtype == "float64"
    # Non-row-major input by logical position; the result row-major.
    vals = RNG.integers(0, 9, (4, 6)).astype(float)
    assert fn(permuted(vals, (1, 0)), [2], 0).tolist() == fn(arr(vals), [2], 0).tolist()


# ---- lexsort and sort_complex ---------------------------------------------------------------------

def test_lexsort_against_numpy():
    for n in (0, 1, 2, 20, 21, 700):
        keys = [RNG.integers(0, 3, n).astype(float) for _ in range(3)]
        assert_bits(bt.lexsort([arr(k) for k in keys]), np.lexsort(keys) if n else [])
        assert_bits(bt.lexsort([arr(keys[0])]), np.argsort(keys[0], kind="stable"))
    assert bt.lexsort([arr([2, 1, 2, 1]), arr([1, 1, 0, 0])]).tolist() == [3.0, 2.0, 1.0, 0.0]
    assert bt.lexsort([arr([1, 1, 1])]).tolist() == [0.0, 1.0, 2.0]
    assert bt.lexsort([]).shape == (0,) and bt.lexsort(()).dtype == "float64"


def test_lexsort_nan_defers_to_the_earlier_key():
    n = 300
    first = RNG.integers(0, 4, n).astype(float)
    last = np.where(RNG.random(n) < 0.4, NAN, RNG.integers(0, 3, n).astype(float))
    first[RNG.random(n) < 0.2] = NAN

    def key(p):
        return tuple((v != v, 0.0 if v != v else v) for v in (last[p], first[p]))

    assert_bits(bt.lexsort([arr(first), arr(last)]), sorted(range(n), key=key))


def test_lexsort_key_shapes():
    text = "^lexsort: all keys must be 1-D and of equal length$"
    with pytest.raises(ValueError, match=text):
        bt.lexsort([arr([1, 2, 3]), arr([1, 2])])
    with pytest.raises(ValueError, match=text):
        bt.lexsort([arr([[1, 2], [3, 4]])])
    with pytest.raises(ValueError, match=text):
        bt.lexsort([arr([1, 2, 3, 4]), arr([[1, 2], [3, 4]])])
    # Longer keys are compared on their first n elements; below two positions nothing is read.
    assert bt.lexsort([arr([3, 1, 2]), arr([0, 0, 0, -1])]).tolist() == [1.0, 2.0, 0.0]
    assert bt.lexsort([arr([5.0]), arr([[1, 2], [3, 4]])]).tolist() == [0.0]
    assert bt.lexsort([bt.zeros((0,)), bt.zeros((2, 2))]).shape == (0,)
    for keys in ["ab", 3, [arr([1]), [1.0]]]:
        with pytest.raises(TypeError) as e:
            bt.lexsort(keys)
        assert e.value.__notes__ == ["while processing 'keys'"]


def complex_lane_model(re, im):
    def nl(v):
        return (v != v, 0.0 if v != v else v)
    order = sorted(range(len(re)), key=lambda j: (nl(re[j]), nl(im[j])))
    return [re[j] for j in order], [im[j] for j in order]


def test_sort_complex():
    z = bt.sort_complex(arr([3, 1, 2]))
    assert z.dtype == "complex128" and np.asarray(z.real).tolist() == [1.0, 2.0, 3.0]
    assert np.asarray(z.imag).tolist() == [0.0, 0.0, 0.0]
    z = bt.sort_complex(bt.array([1 + 2j, 1 + 1j, 0 + 5j]))
    assert z.tolist() == [5j, 1 + 1j, 1 + 2j]
    m = arr([[3, 1], [2, 4]])
    assert bt.sort_complex(m, 0).tolist() == [[2, 1], [3, 4]] and bt.sort_complex(m).dtype == "complex128"
    assert bt.sort_complex(m).tolist() == [[1, 3], [2, 4]]
    zero_d = bt.sort_complex(bt.array(4.0), 7)
    assert zero_d.dtype == "float64" and zero_d.tolist() == 4.0
    assert bt.sort_complex(bt.array(1 + 2j), -9).tolist() == 1 + 2j
    for axis in (2, -3):
        with pytest.raises(ValueError, match="^Axis out of bounds$"):
            bt.sort_complex(m, axis)
    with pytest.raises(TypeError):
        bt.sort_complex(m, None)
    e = bt.sort_complex(bt.zeros((3, 0)))
    assert e.shape == (3, 0) and e.dtype == "complex128"


@pytest.mark.parametrize("n", [5, 21, 300])
def test_sort_complex_against_model(n):
    pool = [0.0, -0.0, 1.0, -1.0, NAN, INF]
    re = np.array(pool)[RNG.integers(0, len(pool), (3, n))]
    im = np.array(pool)[RNG.integers(0, len(pool), (3, n))]
    c = np.empty(re.shape, complex)
    c.real, c.imag = re, im
    got = bt.sort_complex(bt.array(c.tolist()), 1)
    for r in range(3):
        want_re, want_im = complex_lane_model(re[r].tolist(), im[r].tolist())
        assert bits(np.asarray(got.real)[r].tolist()) == bits(want_re)
        assert bits(np.asarray(got.imag)[r].tolist()) == bits(want_im)


# ---- searchsorted and searchsorted_axis -----------------------------------------------------------

def probe_model(a, v, side):
    """searchsorted's loop: the same halving steps whatever the data."""
    pred = (lambda e: v > e) if side == "left" else (lambda e: v >= e)
    if not a:
        return 0
    base, size = 0, len(a)
    while size > 1:
        half = size // 2
        if pred(a[base + half]):
            base += half
        size -= half
    return base + (1 if pred(a[base]) else 0)


def scan_model(lane, v, side):
    for k, e in enumerate(lane):
        if (e >= v) if side == "left" else (e > v):
            return k
    return len(lane)


def test_searchsorted_against_numpy_and_model():
    for n in (0, 1, 2, 7, 100, 1001):
        a = np.sort(RNG.integers(-20, 20, n).astype(float))
        for side in ("left", "right"):
            for v in (-30.0, -0.0, 3.0, 3.5, 19.0, 40.0, INF, -INF):
                assert bt.searchsorted(arr(a), v, side) == np.searchsorted(a, v, side)
            assert bt.searchsorted(arr(a), NAN, side=side) == 0
    for trial in range(50):
        u = RNG.integers(0, 5, int(RNG.integers(1, 12))).astype(float)
        u[RNG.random(len(u)) < 0.2] = NAN
        for side in ("left", "right"):
            assert bt.searchsorted(arr(u), 2.0, side) == probe_model(u.tolist(), 2.0, side)
    # Examples: unsorted data, NaN, signed zeros, 0-d, read in place through any strides.
    assert bt.searchsorted(arr([3, 1, 2]), 2) == 2
    assert bt.searchsorted(arr([1, 2, NAN]), 5) == 2 and bt.searchsorted(arr([1, 2, NAN]), 5, "right") == 2
    assert bt.searchsorted(arr([-0.0, 0.0]), 0.0) == 0 and bt.searchsorted(arr([-0.0, 0.0]), 0.0, "right") == 2
    assert bt.searchsorted(bt.array(5.0), 7) == 1 and bt.searchsorted(arr([0, 2]), True) == 1
    vals = np.sort(RNG.standard_normal(60)).reshape(6, 10)
    t = permuted(vals, (1, 0))
    assert bt.searchsorted(t, 0.1) == np.searchsorted(vals.ravel(), 0.1)


def test_searchsorted_errors():
    a = arr([1, 2, 3])
    for side in ("LEFT", "l", ""):
        with pytest.raises(ValueError, match="^side must be 'left' or 'right'$"):
            bt.searchsorted(a, 2, side)
    with pytest.raises(TypeError) as e:
        bt.searchsorted(a, 2, None)
    assert e.value.__notes__ == ["while processing 'side'"]
    for v in (a, 1j, "2"):
        with pytest.raises(TypeError) as e:
            bt.searchsorted(a, v)
        assert e.value.__notes__ == ["while processing 'v'"]
    assert bt.searchsorted(bt.zeros((0,)), 5, "right") == 0


def test_searchsorted_axis_against_numpy():
    a = np.sort(RNG.integers(-5, 5, (4, 30)).astype(float), axis=1)
    v = np.concatenate([RNG.integers(-7, 7, 10).astype(float), [-0.0, INF, -INF]])
    for side in ("left", "right"):
        got = bt.searchsorted_axis(arr(a), arr(v), side, 1)
        assert_bits(got, [np.searchsorted(lane, v, side) for lane in a])
        got = bt.searchsorted_axis(arr(a.T), arr(v.reshape(1, -1)), side=side, axis=0)
        assert_bits(got, np.stack([np.searchsorted(lane, v, side) for lane in a], axis=1))
        assert_bits(bt.searchsorted_axis(arr(a), 0.5, side), [np.searchsorted(lane, 0.5, side) for lane in a])
        # A NaN value runs every lane to its end.
        assert_bits(bt.searchsorted_axis(arr(a), NAN, side), [30.0] * 4)


def test_searchsorted_axis_scans_unsorted_lanes():
    a = RNG.integers(0, 4, (5, 9)).astype(float)
    a[RNG.random(a.shape) < 0.15] = NAN
    a[0] = np.sort(a[0])
    v = [NAN, 0.0, 1.5, 2.0, 5.0]
    for side in ("left", "right"):
        got = bt.searchsorted_axis(arr(a), arr(v), side)
        assert_bits(got, [[scan_model(lane.tolist(), w, side) for w in v] for lane in a])
    assert bt.searchsorted_axis(arr([3, 1, 2]), 2).tolist() == 0.0
    assert bt.searchsorted_axis(arr([1, 2, NAN]), 5).tolist() == 3.0
    assert bt.searchsorted_axis(arr([-0.0, 0.0]), 0.0, "right").tolist() == 2.0


def test_searchsorted_axis_of_long_lanes_out_of_order_in_a_subprocess():
    # Sorted data with its NaN at the end (as a sort leaves it) is not in order; its answers must
    # not cost a scan of the lane per value (minutes for a million values in a million elements).
    code = """
import numpy as np
import brontel as bt
n = 1000000
x = np.sort(np.random.default_rng(0).standard_normal(n))
x[-1] = np.nan
v = np.random.default_rng(1).standard_normal(n)
for side in ("left", "right"):
    got = bt.searchsorted_axis(bt.array(x.tolist()), bt.array(v.tolist()), side).tolist()
    expected = np.searchsorted(x[:-1], v, side)
    expected[expected == n - 1] = n  # the NaN stops no scan
    assert got == expected.astype(float).tolist()
print("ok")
"""
    r = run_python(code)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


def test_searchsorted_axis_shapes_and_errors():
    a = arr([[1, 2, 3], [4, 5, 6]])
    for axis, shape in [(None, (2,)), (-1, (2,)), (1, (2,)), (0, (3,)), (-2, (3,))]:
        assert bt.searchsorted_axis(a, 2.5, axis=axis).shape == shape
    v = arr([0, 3, 5, 7])
    assert bt.searchsorted_axis(a, v, axis=1).tolist() == [[0, 2, 3, 3], [0, 0, 1, 3]]
    r = bt.searchsorted_axis(a, v, axis=0)
    assert r.shape == (4, 3) and r.tolist() == [[0, 0, 0], [1, 1, 0], [2, 1, 1], [2, 2, 2]]
    assert bt.searchsorted_axis(a, arr([[0, 3], [5, 7]]), axis=1).tolist() == [[0, 2, 3, 3], [0, 0, 1, 3]]
    assert bt.searchsorted_axis(a, bt.zeros((0,)), axis=0).shape == (0, 3)
    assert bt.searchsorted_axis(arr([1, 2, 2, 3]), bt.array(2.0)).tolist() == [1.0]
    assert bt.searchsorted_axis(arr([1, 2, 2, 3]), 2).shape == ()
    assert bt.searchsorted_axis(bt.zeros((0,)), 1.0).tolist() == 0.0
    assert bt.searchsorted_axis(arr([0, 2]), True).tolist() == 1.0
    assert bt.searchsorted_axis(arr([1, 2]), bt.array([1 + 5j])).tolist() == [0.0]
    for axis in (2, -3):
        with pytest.raises(ValueError, match="^axis out of bounds$"):
            bt.searchsorted_axis(a, 1.0, "middle", axis)  # the axis is checked before the side text
    with pytest.raises(ValueError, match="^axis out of bounds$"):
        bt.searchsorted_axis(bt.array(5.0), 1.0)
    with pytest.raises(ValueError, match="^side must be 'left' or 'right'$"):
        bt.searchsorted_axis(a, "not a number", "Right")
    with pytest.raises(TypeError) as e:
        bt.searchsorted_axis(a, 1.0, None, "x")
    assert e.value.__notes__ == ["while processing 'side'"]
    with pytest.raises(TypeError) as e:
        bt.searchsorted_axis(a, 1.0, "left", 1.5)
    assert e.value.__notes__ == ["while processing 'axis'"]
    for v in ([1.0], "2", 1j):
        with pytest.raises(TypeError, match="is not an instance of 'ndarray'") as e:
            bt.searchsorted_axis(a, v)
        assert not getattr(e.value, "__notes__", None)
    # Too many results to count: MemoryError before anything is allocated.
    with pytest.raises(MemoryError):
        bt.searchsorted_axis(bt.zeros((1 << 62, 1, 0)), arr([1, 2, 3, 4]), axis=2)
    assert bt.searchsorted_axis(a, a, axis=1).tolist() == [[0, 1, 2, 3, 3, 3], [0, 0, 0, 0, 1, 2]]  # a and v one object


def test_searchsorted_axis_value_conversion():
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    class Failing:
        def __float__(self):
            raise ArithmeticError("no")

    with pytest.raises(KeyboardInterrupt):
        bt.searchsorted_axis(arr([1, 2]), Interrupting())
    with pytest.raises(TypeError, match="Failing' object is not an instance of 'ndarray'"):
        bt.searchsorted_axis(arr([1, 2]), Failing())

    class Value:
        def __float__(self):
            return -1.0

    assert bt.searchsorted_axis(arr([-2, -1, 0]), Value()).tolist() == 1.0


def test_borrow_conflicts():
    a, b = arr([2.0, 1.0]), arr([1.0, 2.0, 3.0])
    caught = []

    class Value:
        def __float__(self):
            for call in (lambda: bt.sort(a), lambda: a.argsort(), lambda: bt.partition(a, [0]),
                         lambda: bt.searchsorted_axis(b, a)):
                with pytest.raises(RuntimeError) as e:
                    call()
                caught.append((str(e.value), getattr(e.value, "__notes__", None)))
            caught.append(bt.lexsort([b]).tolist())  # keys are copied under short borrows of their own
            return 0.0

    a.fill(Value())
    text = "Already mutably borrowed"
    assert caught == [(text, ["while processing 'a'"]), (text, None), (text, ["while processing 'a'"]), (text, None),
                      [0.0, 1.0, 2.0]]
