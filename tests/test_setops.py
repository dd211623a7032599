"""Unique values and slices, set operations and membership."""
import math
import struct

import numpy as np
import pytest

import brontel as bt
from float_helpers import arr, assert_exact_bits as assert_bits, exact_bits as bits, transposed

INF, NAN = math.inf, math.nan
RNG = np.random.default_rng(2207)


def nan_with(payload, sign=0):
    return struct.unpack("<d", struct.pack("<Q", (sign << 63) | 0x7FF0000000000000 | payload))[0]


def pattern(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


QNAN, NAN2, NEG_NAN = nan_with(1 << 51), nan_with((1 << 51) | 5), nan_with(1 << 51, 1)


# ---- unique ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("n", [0, 1, 2, 30, 1000, 100_000])
def test_unique_orders_by_bit_pattern(n):
    pool = np.array([0.0, -0.0, 1.5, -1.5, 2.0, -7.0, INF, -INF, 5e-324, QNAN, NAN2, NEG_NAN])
    vals = pool[RNG.integers(0, len(pool), n)] if n < 1000 else RNG.integers(-50, 50, n) / 4.0
    got = bt.unique(arr(vals))
    want = sorted(set(pattern(v) for v in vals.tolist()))
    assert [pattern(v) for v in got.tolist()] == want
    assert bt.unique(arr([3.0, -1.0, 2.0, -5.0, 0.0, -0.0, 2.0])).tolist() == [0.0, 2.0, 3.0, -0.0, -1.0, -5.0]
    assert bt.unique(bt.array(2.5)).tolist() == [2.5] and bt.unique(bt.array([[1 + 1j, 1 - 1j]])).tolist() == [1.0]


def total_order_distinct(vals):
    """The distinct list of the set functions: zeros made +0.0, IEEE total order, a value dropped
    when == to the last kept or both NaN."""
    def key(x):
        b = pattern(x)
        return (b ^ 0x7FFFFFFFFFFFFFFF) - (1 << 64) if b >> 63 else b
    out = []
    for x in sorted((0.0 if x == 0 else x for x in vals), key=key):
        if not out or not (x == out[-1] or (x != x and out[-1] != out[-1])):
            out.append(x)
    return out


@pytest.mark.parametrize("n", [9, 129, 257, 8193, 70_001])
def test_unique_and_distinct_lists_with_every_kind_of_value(n):
    pool = np.array([0.0, -0.0, 1.5, -1.5, INF, -INF, 5e-324, -5e-324, QNAN, NAN2, NEG_NAN, nan_with(7, 1)])
    vals = np.where(RNG.random(n) < 0.5, pool[RNG.integers(0, len(pool), n)], RNG.integers(-n // 8, n // 8, n) / 4.0)
    other = vals[RNG.permutation(n)[: n // 2]]
    got = bt.unique(arr(vals))
    assert [pattern(v) for v in got.tolist()] == sorted(set(pattern(v) for v in vals.tolist()))
    a, b = total_order_distinct(vals.tolist()), total_order_distinct(other.tolist())
    kb = set(pattern(x) for x in b)
    assert_bits(bt.intersect1d(arr(vals), arr(other)), [x for x in a if pattern(x) in kb])
    assert_bits(bt.union1d(arr(vals), arr(other)), total_order_distinct(vals.tolist() + other.tolist()))


def test_unique_all_rs_against_numpy():
    for shape in [(0,), (1,), (7,), (40, 25), (200_000,)]:
        vals = RNG.integers(-30, 30, shape) / 2.0
        vals[vals == 0] = 0.0
        vals.ravel()[:3] = [INF, -INF, NAN] if vals.size > 3 else vals.ravel()[:3]
        got = [g.tolist() for g in bt.unique_all_rs(arr(vals))]
        u, first, inverse, counts = np.unique(vals, return_index=True, return_inverse=True, return_counts=True,
                                              equal_nan=True)
        assert bits(got[0]) == bits(u.tolist())
        assert got[1:] == [first.tolist(), inverse.ravel().tolist(), counts.tolist()]


def test_unique_all_rs_zeros_and_nan():
    got = [g.tolist() for g in bt.unique_all_rs(arr([2.0, 1.0, 2.0, -0.0, 0.0]))]
    assert bits(got[0]) == bits([0.0, 1.0, 2.0])
    assert got[1:] == [[3.0, 1.0, 0.0], [2.0, 1.0, 2.0, 0.0, 0.0], [2.0, 1.0, 2.0]]
    # NaN of one sign with other payloads join the kept NaN of that sign (the first in the order).
    vals = [NAN2, 1.0, QNAN, NEG_NAN, NAN2, nan_with(3, 1)]
    u, first, inverse, counts = [g.tolist() for g in bt.unique_all_rs(arr(vals))]
    assert [pattern(v) for v in u] == [pattern(NEG_NAN), pattern(1.0), pattern(QNAN)]
    assert first == [3.0, 1.0, 0.0] and inverse == [2.0, 1.0, 2.0, 0.0, 2.0, 0.0]
    assert counts == [2.0, 1.0, 3.0] and sum(counts) == len(vals)
    # NaN of both signs and nothing else: one run.
    assert [g.tolist() for g in bt.unique_all_rs(arr([QNAN, NEG_NAN]))][1:] == [[0.0], [0.0, 0.0], [2.0]]
    assert [g.shape for g in bt.unique_all_rs(bt.zeros((0, 4)))] == [(0,)] * 4


def unique_full_model(vals):
    """The grouping step by step (pairs sorted NaN last, stably); each element's inverse entry is
    the group it joins. For a number that is also the first group within 1e-15 of it."""
    order = sorted(range(len(vals)), key=lambda i: (vals[i] != vals[i], 0.0 if vals[i] != vals[i] else vals[i]))
    values, first, counts, inverse = [], [], [], [0] * len(vals)
    for i in order:
        if values and abs(vals[i] - values[-1]) < 1e-15:
            counts[-1] += 1
        else:
            values.append(vals[i])
            first.append(i)
            counts.append(1)
        inverse[i] = len(values) - 1
    for e, k in zip(vals, inverse):
        if math.isfinite(e):
            assert k == next(k for k, v in enumerate(values) if abs(v - e) < 1e-15)
    return values, first, inverse, counts


def test_unique_full_against_model():
    base = np.array([0.1, 0.3, 1.0, -2.0, 0.0, -0.0])
    for n in (1, 5, 40, 700):
        vals = base[RNG.integers(0, len(base), n)] + RNG.integers(-3, 4, n) * 4e-16
        vals[RNG.random(n) < 0.05] = NAN
        vals[RNG.random(n) < 0.05] = INF
        vals[RNG.random(n) < 0.05] = -INF
        got = [g.tolist() for g in bt.unique_full(arr(vals), True, True, True)]
        want = unique_full_model(vals.tolist())
        assert bits(got[0]) == bits(want[0])
        assert got[1:] == [[float(x) for x in w] for w in want[1:]]
        for e, k in zip(vals.tolist(), got[2]):  # each entry names a value of its element's group
            u = got[0][int(k)]
            assert u == e or abs(u - e) < 1e-15 or (u != u and e != e)


@pytest.mark.parametrize("kind", ["close", "special", "integers"])
def test_unique_full_values_and_counts_alone_as_with_first_indices(kind):
    # Without first indices or inverse the values are sorted alone: the groups, their first
    # values (which zero, which NaN) and counts stay those of the sorted pairs, for inputs of
    # every layout.
    pool = np.array([0.0, -0.0, 5e-16, -5e-16, 1e-15, 1.0, 1.0 + 2.0 ** -52, INF, -INF, NAN, -NAN,
                     struct.unpack("<d", struct.pack("<Q", 0x7FF0000000000001))[0]])
    for n in list(range(0, 71)) + [1000, 100_000]:
        if kind == "close":
            vals = RNG.integers(-3, 4, n) * 4e-16
        elif kind == "special":
            vals = pool[RNG.integers(0, len(pool), n)]
        else:
            vals = RNG.integers(0, max(1, n // 4), n).astype(float)
        for a in (bt.array(vals), bt.array(np.stack([vals, vals[::-1]])).T, bt.array(vals.reshape(1, -1, 1))):
            full = bt.unique_full(a, True, False, True)
            alone = bt.unique_full(a)
            assert len(alone) == 1
            assert_bits(alone[0], full[0])
            values, counts = bt.unique_full(a, return_counts=True)
            assert_bits(values, full[0])
            assert_bits(counts, full[2])
        if kind == "integers":
            u, c = np.unique(vals, return_counts=True)
            assert_bits(values, u)
            assert_bits(counts, c.astype(float))


def test_unique_full_examples_and_flags():
    a = arr([2.0, 1.0, 2.0])
    assert [g.tolist() for g in bt.unique_full(a, True, True, True)] == [[1, 2], [1, 0], [1, 0, 1], [1, 2]]
    assert [g.tolist() for g in bt.unique_full(a)] == [[1.0, 2.0]]
    assert [g.tolist() for g in bt.unique_full(a, return_counts=True)] == [[1, 2], [1, 2]]
    assert [g.tolist() for g in bt.unique_full(a, return_inverse=True)] == [[1, 2], [1, 0, 1]]
    got = bt.unique_full(arr([0.1, 0.1 + 5e-16, 0.3]), return_counts=True)
    assert [g.tolist() for g in got] == [[0.1, 0.3], [2.0, 1.0]]
    got = [g.tolist() for g in bt.unique_full(arr([INF, INF, 1.0]), True, True, True)]
    assert got == [[1.0, INF, INF], [2.0, 0.0, 1.0], [1.0, 2.0, 0.0], [1.0, 1.0, 1.0]]
    # A NaN's inverse entry is its own value's position; one NaN gives NumPy's four arrays.
    vals = [2.0, NAN, -1.0, 2.0, 3.0, -1.0]
    got = [g.tolist() for g in bt.unique_full(arr(vals), True, True, True)]
    want = [g.tolist() for g in np.unique(vals, True, True, True)]
    assert bits(got[0]) == bits(want[0]) and got[1:] == want[1:]
    got = [g.tolist() for g in bt.unique_full(arr([NAN, 1.0, NAN, -INF]), return_inverse=True)]
    assert bits(got[0]) == bits([-INF, 1.0, NAN, NAN]) and got[1] == [2.0, 1.0, 3.0, 0.0]
    got = bt.unique_full(arr([-0.0, 0.0, 1e-16]), return_counts=True)
    assert bits(got[0].tolist()) == bits([-0.0]) and got[1].tolist() == [3.0]
    assert [g.shape for g in bt.unique_full(bt.zeros((0,)), True, False, True)] == [(0,), (0,), (0,)]
    with pytest.raises(TypeError) as e:
        bt.unique_full(a, 1)
    assert e.value.__notes__ == ["while processing 'return_index'"]
    # A long input: the inverse by binary search over many distinct values.
    vals = RNG.standard_normal(100_000)
    u, inv = bt.unique_full(arr(vals), return_inverse=True)
    assert_bits(u, np.sort(vals))
    assert np.array_equal(np.asarray(u)[np.asarray(inv).astype(int)], vals)


# ---- unique_axis ------------------------------------------------------------------------------------

@pytest.mark.parametrize("shape", [(6, 3), (3, 6), (4, 3, 5), (1, 4), (9,)], ids=str)
def test_unique_axis_against_numpy(shape):
    vals = RNG.integers(0, 2, shape).astype(float)
    for axis in range(-len(shape), len(shape)):
        got = [g.tolist() for g in bt.unique_axis(arr(vals), axis, True, True, True)]
        u, first, inverse, counts = np.unique(vals, True, True, True, axis=axis)
        assert got == [u.tolist(), first.tolist(), inverse.ravel().tolist(), counts.tolist()]
        # Unsorted: the same groups in the order of their first occurrences.
        got = [g.tolist() for g in bt.unique_axis(arr(vals), axis, True, True, True, False)]
        order = np.argsort(first)
        place = np.argsort(order)
        assert got == [np.take(u, order, axis=axis).tolist(), first[order].tolist(),
                       place[inverse.ravel()].tolist(), counts[order].tolist()]


def test_unique_axis_examples():
    m = arr([[1, 2], [1, 2], [0, 5]])
    assert [g.tolist() for g in bt.unique_axis(m, 0)] == [[[0, 5], [1, 2]]]
    assert [g.tolist() for g in bt.unique_axis(m, 0, True, True, True)] == [[[0, 5], [1, 2]], [2, 0], [1, 1, 0],
                                                                           [1, 2]]
    got = [g.tolist() for g in bt.unique_axis(m, 0, True, True, True, sorted=False)]
    assert got == [[[1, 2], [0, 5]], [0, 2], [0, 0, 1], [2, 1]]
    assert bt.unique_axis(m, -1)[0].tolist() == [[1, 2], [1, 2], [0, 5]]
    # 1-D: distinct values, NaN after every number, each NaN alone, one of 0.0 / -0.0 (the first).
    u, c = bt.unique_axis(arr([NAN, 1.0, -0.0, NAN, 0.0, -3.0]), 0, return_counts=True)
    assert bits(u.tolist()[:3]) == bits([-3.0, -0.0, 1.0]) and all(v != v for v in u.tolist()[3:])
    assert c.tolist() == [1.0, 2.0, 1.0, 1.0, 1.0]
    # Identical slices holding a NaN stay apart.
    u, c = bt.unique_axis(arr([[1, NAN], [1, NAN]]), 0, return_counts=True)
    assert u.shape == (2, 2) and c.tolist() == [1.0, 1.0]
    got = bt.unique_axis(bt.zeros((2, 3, 4)), 1)[0]
    assert got.shape == (2, 1, 4)
    z = bt.unique_axis(bt.array([[1 + 1j, 2j], [1 - 1j, 0j]]), 1)[0]
    assert z.dtype == "float64" and z.tolist() == [[0.0, 1.0], [0.0, 1.0]]


def test_unique_axis_empty_slices_and_errors():
    # An axis of length 0: the input shape, empty companions.
    got = bt.unique_axis(bt.zeros((0, 3)), 0, True, True, True)
    assert [g.shape for g in got] == [(0, 3), (0,), (0,), (0,)]
    # Slices without elements: one group.
    got = bt.unique_axis(bt.zeros((4, 0)), 0, True, True, True)
    assert got[0].shape == (1, 0) and [g.tolist() for g in got[1:]] == [[0.0], [0.0] * 4, [4.0]]
    assert bt.unique_axis(bt.zeros((1 << 40, 0)), 0, return_counts=True)[1].tolist() == [float(1 << 40)]
    with pytest.raises(ValueError, match="^axis argument to unique is not supported for 0-d arrays$"):
        bt.unique_axis(bt.array(1.0), 0)
    with pytest.raises(ValueError, match="^axis -3 is out of bounds for array of dimension 2$"):
        bt.unique_axis(bt.zeros((2, 2)), -3)
    with pytest.raises(ValueError, match="^axis 2 is out of bounds for array of dimension 2$"):
        bt.unique_axis(bt.zeros((2, 2)), 2)
    # Flags are converted before the dimension and axis checks.
    with pytest.raises(TypeError) as e:
        bt.unique_axis(bt.array(1.0), 5, sorted=1)
    assert e.value.__notes__ == ["while processing 'sorted'"]
    with pytest.raises(TypeError) as e:
        bt.unique_axis(bt.zeros((2,)), None)
    assert e.value.__notes__ == ["while processing 'axis'"]


# ---- set operations and isin ----------------------------------------------------------------------

@pytest.mark.parametrize("n1, n2", [(0, 0), (0, 5), (5, 0), (1, 1), (30, 40), (3000, 2000)])
def test_set_operations_against_numpy(n1, n2):
    a = RNG.integers(-20, 20, n1) / 2.0
    b = RNG.integers(-20, 20, (2, n2 // 2)) / 2.0
    for ours, theirs in [(bt.intersect1d, np.intersect1d), (bt.union1d, np.union1d), (bt.setdiff1d, np.setdiff1d),
                         (bt.setxor1d, np.setxor1d)]:
        got = ours(arr(a), arr(b))
        want = theirs(a, b)
        want[want == 0] = 0.0
        assert_bits(got, want)
    assert_bits(bt.isin(arr(b), arr(a)), np.isin(b, a))
    assert_bits(bt.isin(arr(b), arr(a), True), np.isin(b, a, invert=True))


def test_set_operation_examples():
    assert bt.setxor1d(arr([1, 2, 2, 3]), arr([2, 4])).tolist() == [1.0, 3.0, 4.0]
    assert bt.setdiff1d(arr([3, 1, 3, 2]), arr([2])).tolist() == [1.0, 3.0]
    assert bt.union1d(arr([3, 1]), arr([2, 1])).tolist() == [1.0, 2.0, 3.0]
    assert_bits(bt.intersect1d(arr([-0.0]), arr([0.0])), [0.0])
    assert bt.setdiff1d(arr([-0.0]), arr([0.0])).shape == (0,)
    assert_bits(bt.intersect1d(arr([NAN, 1]), arr([NAN])), [NAN])
    assert_bits(bt.union1d(arr([NAN, 1]), arr([NAN])), [1.0, NAN])
    assert bt.setdiff1d(arr([NAN]), arr([NAN])).shape == (0,)
    # NaN values match only identical bits; sign-set NaN first, sign-clear last.
    assert bt.intersect1d(arr([QNAN]), arr([NAN2])).shape == (0,)
    u = bt.union1d(arr([QNAN, 1.0]), arr([NEG_NAN, NAN2, -INF]))
    assert [pattern(v) for v in u.tolist()] == [pattern(NEG_NAN), pattern(-INF), pattern(1.0), pattern(QNAN)]
    assert bt.intersect1d(arr([[INF, -INF]]), arr([INF])).tolist() == [INF]
    assert bt.setxor1d(bt.array(1.0), bt.array(2.0)).tolist() == [1.0, 2.0]
    assert bt.union1d(bt.array([1 + 5j]), arr([1])).tolist() == [1.0]


@pytest.mark.parametrize("distinct", [0, 1, 15, 16, 17, 18, 40])
def test_isin_both_sides_of_the_scan(distinct):
    test = np.repeat(np.arange(distinct) * 1.5 - 3.0, 2)  # repeats do not count
    test = np.concatenate([test, [NAN, NAN]])
    element = np.concatenate([np.arange(-6, 40) * 0.75, [NAN, -0.0, 0.0, INF]])
    want = np.isin(element, test) & ~np.isnan(element)
    assert_bits(bt.isin(arr(element), arr(test)), want)
    assert_bits(bt.isin(arr(element), arr(test), invert=True), ~want)


def test_isin_many_test_values():
    test = RNG.standard_normal(5000)
    element = np.concatenate([test[::3], RNG.standard_normal(3000), np.nextafter(test[:500], INF), [-INF, INF]])
    RNG.shuffle(element)
    assert_bits(bt.isin(arr(element), arr(test)), np.isin(element, test))


def test_isin_values_and_layout():
    assert bt.isin(arr([NAN, 1.0]), arr([NAN, 1.0])).tolist() == [0.0, 1.0]
    assert bt.isin(arr([NAN]), arr([NAN]), True).tolist() == [1.0]
    assert bt.isin(arr([-0.0]), arr([0.0])).tolist() == [1.0] and bt.isin(arr([0.0]), arr([-0.0])).tolist() == [1.0]
    assert bt.isin(arr([1.0, 2.0]), bt.zeros((0,))).tolist() == [0.0, 0.0]
    assert bt.isin(arr([1.0, 2.0]), arr([NAN]), True).tolist() == [1.0, 1.0]
    assert bt.isin(bt.array(2.0), arr([2.0])).shape == ()
    assert bt.isin(bt.zeros((2, 0)), arr([0.0])).shape == (2, 0)
    # The result keeps the element's storage order.
    t = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T
    r = bt.isin(t, arr([2.0, 6.0]))
    assert r.tolist() == [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]
    assert memoryview(r).strides == memoryview(t).strides
    for bad, name in [((arr([1]), arr([1]), 1), "invert"), ((arr([1]), [1.0]), "test"), (([1.0], arr([1])), "element")]:
        with pytest.raises(TypeError) as e:
            bt.isin(*bad)
        assert e.value.__notes__ == [f"while processing '{name}'"]
    assert bt.isin(arr([1.0]), arr([1.0]), invert=True).tolist() == [0.0]
    a = arr([1.0, 2.0])
    assert bt.isin(a, a).tolist() == [1.0, 1.0] and bt.intersect1d(a, a).tolist() == [1.0, 2.0]


def test_sorted_unique_values_through_union():
    empty = bt.zeros((0,))
    assert_bits(bt.union1d(arr([NAN, 1.0, NAN, -0.0, 0.0]), empty), [0.0, 1.0, NAN])
    assert bt.union1d(arr([-INF, 5.0, -3.0]), empty).tolist() == [-INF, -3.0, 5.0]
    u = bt.union1d(arr([QNAN, 2.0, NEG_NAN, nan_with(7, 1), NAN2]), empty)
    assert [pattern(v) for v in u.tolist()] == [pattern(NEG_NAN), pattern(2.0), pattern(QNAN)]


def test_union1d_of_long_inputs_copied_in_pieces():
    """Inputs long enough to be copied in pieces, row-major or not, keep every value."""
    x = np.round(RNG.random(1_500_000) * 1e6)
    y = np.round(RNG.random((1200, 1000)) * 1e6)
    want = np.union1d(x, y)
    assert_bits(bt.union1d(bt.array(x), bt.array(y)), want)
    assert_bits(bt.union1d(bt.array(x[::-1].copy()).__getitem_slice__(slice(None, None, -1)), transposed(y)), want)
