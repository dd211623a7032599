"""Sorting along an axis, multi-key and complex sorting, binary search."""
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


def lane_values(kind, n):
    """Spread numbers; ties with zeros of both signs and infinities; those ties with NaN of both
    signs and several payloads among them."""
    if kind == "random":
        return RNG.standard_normal(n)
    if kind == "ties":
        return ties(n)
    vals = ties(n)
    pick = RNG.random(n) < 0.3
    vals[pick] = signed_nans(int(pick.sum()))
    return vals


def model_along(vals, axis):
    """Positions in the NaN-last order, lane by lane."""
    return np.apply_along_axis(lambda l: np.array(nan_last_model(l.tolist()), dtype=float), axis, vals)


LANE_LENGTHS = list(range(1, 71)) + [255, 257, 1000, 4100]


@pytest.mark.parametrize("kind", ["random", "ties", "nan"])
def test_lanes_sort_as_the_stable_nan_last_order(kind):
    # Every lane length up to 70 (the sorts of short lanes, and of the vectorised sort's small
    # ranges) and a few longer; lanes along the last axis, along the first (block counts that
    # are not a multiple of the block; blocks across two other axes, neighbours in memory
    # within the last one only) and a middle one, stored in other orders.
    for n in LANE_LENGTHS:
        cases = [((5, n), 1, [(1, 0)]), ((n, 11), 0, [(1, 0)]), ((2, n, 3), 1, [])]
        if n <= 70:  # enough lanes for full blocks on any number of threads
            cases.append(((n, 52, 5), 0, [(1, 0, 2)]))
        for shape, axis, orders in cases:
            vals = lane_values(kind, int(np.prod(shape))).reshape(shape)
            order = model_along(vals, axis)
            want = np.take_along_axis(vals, order.astype(int), axis)
            for a in [arr(vals)] + [permuted(vals, o) for o in orders]:
                assert_bits(bt.sort(a, axis), want)
                assert_bits(bt.argsort(a, axis), order)


@pytest.mark.parametrize("shape, axis", [((70_000, 3), 0), ((3, 70_000), 1), ((5000, 9), 0), ((5000, 2, 9), 0)],
                         ids=str)
def test_few_long_lanes_sort_as_the_stable_nan_last_order(shape, axis):
    vals = lane_values("nan", int(np.prod(shape))).reshape(shape)
    order = model_along(vals, axis)
    a = bt.array(vals)
    assert_bits(bt.sort(a, axis), np.take_along_axis(vals, order.astype(int), axis))
    assert_bits(bt.argsort(a, axis), order)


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

def nan_last_less(a, b):
    """a before b in the order sort gives: NaN after every number, equal to itself."""
    return a < b or (b != b and a == a)


def probe_model(a, v, side):
    """searchsorted's loop: the same halving steps whatever the data."""
    pred = (lambda e: nan_last_less(e, v)) if side == "left" else (lambda e: not nan_last_less(v, e))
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
        if (not nan_last_less(e, v)) if side == "left" else nan_last_less(v, e):
            return k
    return len(lane)


def test_searchsorted_against_numpy_and_model():
    for n in (0, 1, 2, 7, 100, 1001):
        a = np.sort(RNG.integers(-20, 20, n).astype(float))
        for side in ("left", "right"):
            for v in (-30.0, -0.0, 3.0, 3.5, 19.0, 40.0, INF, -INF):
                assert bt.searchsorted(arr(a), v, side) == np.searchsorted(a, v, side)
            assert bt.searchsorted(arr(a), NAN, side=side) == n
    for trial in range(50):
        u = RNG.integers(0, 5, int(RNG.integers(1, 12))).astype(float)
        u[RNG.random(len(u)) < 0.2] = NAN
        for side in ("left", "right"):
            assert bt.searchsorted(arr(u), 2.0, side) == probe_model(u.tolist(), 2.0, side)
    # Examples: unsorted data, NaN, signed zeros, 0-d, read in place through any strides.
    assert bt.searchsorted(arr([3, 1, 2]), 2) == 2
    assert bt.searchsorted(arr([1, 2, NAN]), 5) == 2 and bt.searchsorted(arr([1, 2, NAN]), 5, "right") == 2
    assert bt.searchsorted(arr([1, 2, NAN]), NAN) == 2 and bt.searchsorted(arr([1, 2, NAN]), NAN, "right") == 3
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
        # A NaN value runs every lane of numbers to its end.
        assert_bits(bt.searchsorted_axis(arr(a), NAN, side), [30.0] * 4)


# Data sorted as sort (and NumPy) leaves it, its NaN last: both functions give NumPy's indices,
# for NaN values too (searchsorted of NaN was 0, searchsorted_axis ran past the NaN of a lane).
@pytest.mark.parametrize("side", ["left", "right"])
@pytest.mark.parametrize("n, nans", [(0, 0), (1, 1), (3, 1), (9, 0), (9, 3), (8, 8), (1000, 17), (1001, 0)])
def test_searchsorted_with_nan_last(side, n, nans):
    rng = np.random.default_rng(n + 7 * nans)
    a = rng.integers(-5, 5, n).astype(float)
    a[:nans] = NAN
    a = np.sort(a)
    v = np.array([NAN, -INF, INF, -6.0, -0.0, 0.0, 2.0, 2.5, 9.0])
    np.testing.assert_array_equal(bt.sort(arr(a[::-1].copy())).tolist(), a)  # the order sort gives
    for w in v.tolist():
        assert bt.searchsorted(arr(a), w, side) == np.searchsorted(a, w, side), w
    assert_bits(bt.searchsorted_axis(arr(a), arr(v), side), np.searchsorted(a, v, side))
    lanes = np.sort(np.stack([a, np.roll(a, 1), a[::-1]]), axis=1)
    assert_bits(bt.searchsorted_axis(arr(lanes), arr(v), side), [np.searchsorted(lane, v, side) for lane in lanes])
    assert_bits(bt.searchsorted_axis(arr(lanes.T), arr(v), side, 0), np.stack([np.searchsorted(lane, v, side) for lane in lanes], 1))


def test_searchsorted_axis_scans_unsorted_lanes():
    a = RNG.integers(0, 4, (5, 9)).astype(float)
    a[RNG.random(a.shape) < 0.15] = NAN
    a[0] = np.sort(a[0])
    v = [NAN, 0.0, 1.5, 2.0, 5.0]
    for side in ("left", "right"):
        got = bt.searchsorted_axis(arr(a), arr(v), side)
        assert_bits(got, [[scan_model(lane.tolist(), w, side) for w in v] for lane in a])
    assert bt.searchsorted_axis(arr([3, 1, 2]), 2).tolist() == 0.0
    assert bt.searchsorted_axis(arr([1, 2, NAN]), 5).tolist() == 2.0
    assert bt.searchsorted_axis(arr([1, 2, NAN]), arr([NAN, 3, 0])).tolist() == [2.0, 2.0, 0.0]
    assert bt.searchsorted_axis(arr([NAN, 1, 2]), arr([NAN, 3, 0]), "right").tolist() == [3.0, 0.0, 0.0]
    assert bt.searchsorted_axis(arr([-0.0, 0.0]), 0.0, "right").tolist() == 2.0


def test_searchsorted_axis_of_long_lanes_out_of_order_in_a_subprocess():
    # A lane out of order, or sorted with its NaN at the end (as a sort leaves it): its answers
    # must not cost a scan of the lane per value (minutes for a million values in a million
    # elements). Out of order, the scan stops where the running maximum reaches the value.
    code = """
import numpy as np
import brontel as bt
n = 1000000
x = np.sort(np.random.default_rng(0).standard_normal(n))
x[-1] = np.nan
y = x.copy()
y[[0, 1]] = y[[1, 0]]
y[n // 2] = np.nan
v = np.random.default_rng(1).standard_normal(n)
for side in ("left", "right"):
    for lane in (x, y):
        got = bt.searchsorted_axis(bt.array(lane.tolist()), bt.array(v.tolist()), side).tolist()
        assert got == np.searchsorted(np.maximum.accumulate(lane), v, side).astype(float).tolist()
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
