"""partition and argpartition: every lane follows the two selections step by step."""
import math

import numpy as np
import pytest

import brontel as bt
from float_helpers import arr, assert_exact_bits as assert_bits, exact_bits as bits, transposed
from conftest import ROOT, core_file, run_native_check, run_python

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(23)


# ---- the steps, one element at a time ------------------------------------------------------------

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
    assert fn(transposed(vals), [2], 0).tolist() == fn(arr(vals), [2], 0).tolist()


@pytest.mark.parametrize("rows", [
    lambda: RNG.integers(0, 9, (4, 6)).astype(float),
    lambda: np.where(RNG.random((3, 700)) < 0.05, NAN, RNG.standard_normal((3, 700))),
    lambda: np.stack([median_of_three_killer(3346, 1673), organ_pipe(3346)]),  # past the scan budget
], ids=["short", "long with nan", "past the budget"])
def test_rows_read_with_a_step(rows):
    # Along the last axis of a transposed array each row's elements lie a whole column apart.
    vals = rows()
    n = vals.shape[1]
    for kth in ([n // 2], [0, n // 2], [1, n // 3, -1]):
        for fn in (bt.partition, bt.argpartition):
            assert_bits(fn(transposed(vals), kth), fn(arr(vals), kth))
            assert_bits(fn(transposed(vals), kth, -1), np.asarray(fn(arr(vals.T), kth, 0)).T)


# ---- the same steps, a whole step at a time --------------------------------------------------------
# Long lanes whose steps go quadratic would take the plain models seconds; these give the same
# arrangements from what each step is known to do.

def lomuto_step(v, ix, lo, hi, p):
    """argpartition's step over v[lo:hi], ix[lo:hi] around p; returns s. The pairs below p end up
    at lo, lo + 1, ... in order. A pair not below p waits at its place x until the (x - lo)-th pair
    below p is exchanged with it, which takes it to that pair's place; it ends where that chain
    ends (followed for all pairs at once by doubling)."""
    seg_v, seg_i = v[lo:hi].copy(), ix[lo:hi].copy()
    below = np.flatnonzero(p > seg_v)
    f = np.arange(hi - lo)
    f[:len(below)] = below
    while not np.array_equal(f[f], f):
        f = f[f]
    f[below] = np.arange(len(below))
    v[lo + f], ix[lo + f] = seg_v, seg_i
    return lo + len(below)


def scan_budget(n):
    """The element visits of one kth visit's steps after which a bounded selection finishes it."""
    return max(1 << 20, 64 * n)


def argpartition_steps(lane, kth):
    """The positions and the range the last visit still had open when its steps passed the scan
    budget (None when they did not; the model follows no visit after such a finish). A step whose
    pivot has no smaller number in a lower bound of its range scans nothing, so costs nothing."""
    v, ix = np.array(lane, dtype=float), np.arange(len(lane))
    n = len(v)
    for i, k in enumerate(kth if n >= 2 else ()):
        lo, hi = 0, n - 1
        numbers = v[v == v]
        floor = numbers.min() if len(numbers) else INF
        budget = scan_budget(n)
        while True:
            if budget < 0:
                assert i == len(kth) - 1, "a visit after a finish"
                return ix.astype(float), (lo, hi)
            mid = (lo + hi) // 2
            v[[mid, hi]], ix[[mid, hi]] = v[[hi, mid]], ix[[hi, mid]]
            p, s, below = v[hi], lo, INF
            if p > floor:
                budget -= hi - lo
                s = lomuto_step(v, ix, lo, hi, p)
                below = v[lo:s].min() if s > lo else INF
            v[[s, hi]], ix[[s, hi]] = v[[hi, s]], ix[[hi, s]]
            if s > k:
                floor = below
            elif p > floor:
                floor = p
            if s == k:
                break
            lo, hi = (s + 1, hi) if s < k else (lo, s - 1)
            if lo >= hi:
                break
    return ix.astype(float), None


def hoare_step(w, lo, hi, p):
    """partition's step over w[lo .. hi] around p = w[lo + 1]; returns the split point. The t-th
    element >= p from lo + 2 up (hi when there is none) is exchanged with the t-th element <= p
    from hi - 1 down (lo + 1 when there is none) while it lies below it; at the first pair T that
    does not, the downward scan stops at the later of the T-th from the right and the last one
    exchanged from the left."""
    seg = w[lo + 2:hi]
    up = np.append(lo + 2 + np.flatnonzero(seg >= p), hi)
    down = np.append(lo + 2 + np.flatnonzero(seg <= p)[::-1], lo + 1)
    m = min(len(up), len(down))
    t = np.flatnonzero(up[:m] >= down[:m])[0]
    w[up[:t]], w[down[:t]] = w[down[:t]], w[up[:t]].copy()
    return max(down[t], up[t - 1]) if t > 0 else down[t]


def partition_steps(lane, kth):
    """The lane, and as argpartition_steps the open range of a last visit past the budget: the
    lane is then returned as the steps left it, before that visit's regrouping."""
    w = np.array(lane, dtype=float)
    n = len(w)
    for i, k in enumerate(kth):
        lo, hi = 0, n - 1
        budget = scan_budget(n)
        while True:
            if budget < 0:
                assert i == len(kth) - 1, "a visit after a finish"
                return w, (lo, hi)
            if hi - lo < 5:  # at most five elements: the plain model's insertion
                rest = w[lo:hi + 1].tolist()
                select_kth_value(rest, 0)
                w[lo:hi + 1] = rest
                break
            mid = (lo + hi) // 2
            for a, b in ((lo, mid), (lo, hi), (mid, hi)):
                if w[a] > w[b]:
                    w[a], w[b] = w[b], w[a]
            w[mid], w[lo + 1] = w[lo + 1], w[mid]
            p = w[lo + 1]
            if p == p:
                budget -= hi - lo
            z = hoare_step(w, lo, hi, p)
            lo, hi = (lo, z) if k <= z else (z + 1, hi)
            if lo == hi:
                break
        v = w[k]
        w = np.concatenate([w[w < v], w[w == v], w[~((w < v) | (w == v))]])
    return w, None


def organ_pipe(n):
    h = np.arange(n)
    return np.minimum(h, n - 1 - h).astype(float)


def descending_with_nan(n, at):
    lane = np.arange(n, 0, -1).astype(float)
    lane[list(at)] = NAN
    return lane


def with_nan(lane, values):
    lane = np.array(lane)
    lane[np.isin(lane, values)] = NAN
    return lane


# Lanes on which the steps go far, some quadratically (organ pipes for argpartition's middle pivot,
# lanes built against median of three for partition's), all within the scans that ordinary lanes
# of these lengths may take. Each with its kth lists.
STEP_CASES = {
    "organ pipe 103": (lambda: organ_pipe(103), [[0], [51], [5, 60, -1]]),
    "organ pipe 1000": (lambda: organ_pipe(1000), [[0], [999], [3, 500, 997]]),
    "organ pipe 1448": (lambda: organ_pipe(1448), [[0], [724]]),
    "organ pipe 2043": (lambda: organ_pipe(2043), [[0], [1021]]),
    "valley 1201": (lambda: -organ_pipe(1201), [[0], [600], [1200]]),
    "descending with nan 467": (lambda: descending_with_nan(467, [176, 233, 337, 358]), [[376], [0], [100, 466]]),
    "descending with nan 2000": (lambda: descending_with_nan(2000, range(3, 2000, 97)), [[1500], [1999]]),
    "saw teeth 3000": (lambda: (np.arange(3000) % 61).astype(float), [[1500], [7, 2990]]),
    "random 3000": (lambda: RNG.standard_normal(3000), [[1234], [0, 2999], [10, 1500, 2000]]),
    "random with nan 3000": (lambda: np.where(RNG.random(3000) < 0.03, NAN, RNG.standard_normal(3000)),
                             [[2950], [1500], [0, 2999]]),
    "few values 3000": (lambda: RNG.integers(0, 4, 3000).astype(float), [[1500], [0, 2999]]),
    "zeros and nan 2500": (lambda: RNG.choice([0.0, -0.0, 1.0, NAN], 2500), [[1200], [2400], [3, 2000]]),
    "against median of three 1400": (lambda: np.array(median_of_three_killer(1400, 700)), [[700], [699, 1000]]),
    "against median of three, nan 300": (lambda: with_nan(median_of_three_killer(300, 230), [231, 232, 233]),
                                         [[230], [0, 299]]),
}


def within_budget(steps):
    result, open_range = steps
    assert open_range is None
    return result


@pytest.mark.parametrize("case", STEP_CASES)
def test_lanes_follow_the_steps_exactly(case):
    make, kths = STEP_CASES[case]
    lane = make()
    n = len(lane)
    for kth in kths:
        k = normalised(kth, n)
        assert_bits(bt.partition(arr(lane), kth), within_budget(partition_steps(lane, k)))
        assert_bits(bt.argpartition(arr(lane), kth), within_budget(argpartition_steps(lane, k)))
    # Lanes gathered along axis 0 take the same steps.
    cols = np.stack([lane, lane[::-1]], axis=1)
    k = normalised(kths[0], n)
    assert_bits(np.asarray(bt.partition(arr(cols), kths[0], 0))[:, 0], within_budget(partition_steps(lane, k)))
    assert_bits(np.asarray(bt.argpartition(arr(cols), kths[0], 0))[:, 1],
                within_budget(argpartition_steps(lane[::-1], k)))


def sorted_bits(values):
    return np.sort(np.asarray(values, dtype=float).view(np.int64))


def assert_argpartition_past_budget(got, lane, steps, k):
    """Every position outside the range the visit had open is the steps'; inside it the same
    positions, with position k holding the range's k-th value (NaN last) and its sides apart."""
    ix, (lo, hi) = steps
    got = np.asarray(got)
    assert_bits(np.r_[got[:lo], got[hi + 1:]], np.r_[ix[:lo], ix[hi + 1:]])
    assert np.array_equal(np.sort(got[lo:hi + 1]), np.sort(ix[lo:hi + 1]))
    vals = lane[got[lo:hi + 1].astype(np.int64)]
    at, sorted_at = vals[k - lo], np.sort(vals)[k - lo]
    assert at == sorted_at or (at != at and sorted_at != sorted_at)
    before, after = vals[:k - lo], vals[k - lo + 1:]
    if at == at:
        assert not (before > at).any() and not np.isnan(before).any() and not (after < at).any()
    else:
        assert np.isnan(after).all()


def assert_partition_past_budget(got, steps, k):
    """The lane as the steps left it, its open range selected for k in some order, then grouped:
    every element from outside the range lands where the steps' lane puts it; each group's
    elements from the range fill their stretch in some order."""
    w, (lo, hi) = steps
    v = np.sort(w[lo:hi + 1])[k - lo]
    expected, got, start = [], np.asarray(got).copy(), 0
    for keep in (lambda x: x < v, lambda x: x == v, lambda x: ~((x < v) | (x == v))):
        for part, is_open in ((w[:lo], False), (w[lo:hi + 1], True), (w[hi + 1:], False)):
            part = part[keep(part)]
            if is_open:
                part = sorted_bits(part).view(float)
                got[start:start + len(part)] = sorted_bits(got[start:start + len(part)]).view(float)
            expected.append(part)
            start += len(part)
    assert_bits(got, np.concatenate(expected))


def v_shape(n):
    h = np.arange(n)
    return np.maximum(h, n - 1 - h).astype(float)


# Lanes whose steps pass the scan budget in a visit, each with its kth lists (several kth values: the
# earlier visits within the budget) and the function whose steps pass it.
PAST_BUDGET_CASES = {
    "against median of three 3000": (lambda: np.array(median_of_three_killer(3000, 1500)), [[1500]], "partition"),
    "against median of three 3346": (lambda: np.array(median_of_three_killer(3346, 1673)),
                                     [[0, 1673], [1, 1673], [1673]], "partition"),
    "against median of three 3346 with nan": (lambda: with_nan(median_of_three_killer(3346, 1673), [100, 3345]),
                                              [[0, 1673], [1, 1673]], "partition"),
    "against median of three, nan in the middle": (
        lambda: with_nan(median_of_three_killer(3000, 1500), [1500, 1501, 1502]), [[1500]], "partition"),
    "against median of three, nan at the least": (lambda: with_nan(median_of_three_killer(3000, 1500), [10, 20]),
                                                  [[1500]], "partition"),
    "v shape 4096": (lambda: v_shape(4096), [[0, 2048], [0, 1, 2048], [2048]], "argpartition"),
    "organ pipe 3000": (lambda: organ_pipe(3000), [[1500]], "argpartition"),
    "organ pipe 3000 with nan": (lambda: with_nan(organ_pipe(3000), [7, 1400]), [[1500]], "argpartition"),
}


@pytest.mark.parametrize("case", PAST_BUDGET_CASES)
def test_lanes_past_the_scan_budget_keep_what_the_steps_left_outside_the_open_range(case):
    # Where the steps would go on quadratically, a bounded selection finishes the range they still
    # have open; every position outside it keeps what the steps (and the earlier visits) left there.
    make, kths, past = PAST_BUDGET_CASES[case]
    lane = make()
    n, full = len(lane), np.sort(lane)
    for kth in kths:
        k = normalised(kth, n)
        for name, fn, model in (("partition", bt.partition, partition_steps),
                                ("argpartition", bt.argpartition, argpartition_steps)):
            steps = model(lane, k)
            if name == past:
                assert steps[1] is not None, "the case no longer passes the budget"
            for got in (np.asarray(fn(arr(lane), kth)), np.asarray(fn(arr(np.stack([lane, lane], 1)), kth, 0))[:, 1]):
                if steps[1] is None:
                    assert_bits(got, steps[0])
                elif name == "partition":
                    assert_partition_past_budget(got, steps, k[-1])
                else:
                    assert_argpartition_past_budget(got, lane, steps, k[-1])
                if not np.isnan(lane).any():  # the last kth place holds its sorted value
                    vals = got if name == "partition" else lane[got.astype(np.int64)]
                    assert vals[k[-1]] == full[k[-1]]


def test_long_lanes_past_the_scan_budget_finish_quickly_in_a_subprocess():
    # An organ pipe of a million elements would take about 2.5e11 element visits by argpartition's
    # steps (hours, with the lock held); past the budget it finishes in milliseconds.
    code = """
import numpy as np
import brontel as bt
n = 1000000
h = np.arange(n)
organ = np.minimum(h, n - 1 - h).astype(float)
holed = organ.copy()
holed[::1000] = np.nan
for lane in (organ, holed):
    full = np.sort(lane)
    a = bt.array(lane)
    for k in (0, n // 2, n - 1):
        v = lane[np.asarray(bt.argpartition(a, [k])).astype(np.int64)]
        assert np.array_equal(v[k], full[k], equal_nan=True), (k, v[k], full[k])
        assert not (v[:k] > v[k]).any() and not (v[k + 1:] < v[k]).any()
        assert np.array_equal(np.sort(v), full, equal_nan=True)
# Two kth places: the first keeps the least value, which the second visit's steps leave there.
v = organ[np.asarray(bt.argpartition(bt.array(organ), [0, n // 2])).astype(np.int64)]
assert v[0] == 0.0 and v[n // 2] == n // 4
print("ok")
"""
    r = run_python(code)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


def test_partition_kernels_of_each_instruction_set_natively():
    # The module runs only the widest instruction set of the machine; a native program runs the
    # element-by-element kernels and the vector ones side by side.
    r = run_native_check("partition_kernels_check", [ROOT / "src" / "sorting" / "partition_kernels.cpp", core_file("stop.cpp")],
                         ["sorting", "core"])
    assert r.returncode == 0 and r.stdout.strip().endswith("ok"), r.stderr


@pytest.mark.parametrize("fn", [bt.argpartition, bt.partition])
def test_one_long_lane_read_and_written_in_pieces(fn):
    """A lane of millions goes in and out in pieces: a strided lane and its copy give the same
    result, and it is a partition around the kth value NumPy selects."""
    x = RNG.random(3 * (1 << 20) + 7)
    k = [5, 1_500_000]
    view = bt.array(x[::-1].copy()).__getitem_slice__(slice(None, None, -1))
    got = np.asarray(fn(view, k))
    assert np.array_equal(got, np.asarray(fn(bt.array(x), k)))
    vals = x[got.astype(np.int64)] if fn is bt.argpartition else got
    want = np.partition(x, k)
    assert np.array_equal(np.sort(vals), np.sort(x))
    assert vals[1_500_000] == want[1_500_000] and vals[5] == want[5]
    assert vals[:1_500_000].max() <= vals[1_500_000] <= vals[1_500_001:].min()
