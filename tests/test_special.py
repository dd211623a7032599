"""The special functions: i0 and interp on the unary map engine, convolve and correlate (and the
mathematics group's polymul through a native check), unwrap, base_repr and cross. Python models
of each computation give the expected bits; NumPy serves as an oracle where it agrees."""
import math

import numpy as np
import pytest

import brontel as bt
from conftest import DEFAULT_THRESHOLDS, ROOT, core_file, run_native_check
from float_helpers import lock_released_by, lock_held_by
from unary_support import INF, NAN, array, bits, road_inputs, same_list, snapshot, strides_of

RNG = np.random.default_rng(12)
SPECIALS = [0.0, -0.0, INF, -INF, NAN, 1e300, -1e300, 5e-324]


def with_specials(x, every=5):
    """Random values with a special value at every `every`-th place."""
    x = list(map(float, x))
    for k in range(0, len(x), every):
        x[k] = SPECIALS[RNG.integers(len(SPECIALS))]
    return x


# i0: the series as written where its tolerance ends it (within 40 terms), NumPy's Chebyshev
# expansion beyond.

def i0_series(v):
    """The partial sum, or None where 39 steps do not meet the tolerance."""
    h = v * 0.5
    s = term = 1.0
    for k in range(1, 40):
        q = h / k
        term = (q * q) * term
        s = s + term
        if s * 1e-18 > term:
            return s
    return None


def test_i0_special_values():
    x = [0.0, -0.0, 1.0, -1.0, INF, -INF, NAN, 1e300, 5e-324, 713.98, -714.0]
    want = [1.0, 1.0, 1.2660658777520082, 1.2660658777520082, INF, INF, NAN, INF, 1.0, 1.7853251347682289e+308, INF]
    assert same_list(bt.i0(array(x)).tolist(), want)
    r = bt.i0(bt.array([1.0 + 2j, -1.0 - 5j]))
    assert (r.dtype, r.tolist()) == ("float64", [1.2660658777520082] * 2)


def test_i0_is_the_series_where_it_converges_on_both_roads(thresholds):
    # Runs of four share vector lanes: lanes that stop at different k, lanes beyond the series, and
    # a tail of three.
    x = with_specials(RNG.uniform(-40.0, 40.0, 4003), every=7)
    a = array(x)
    serial = bt.i0(a).tolist()
    thresholds(expensive=1)
    assert bits(bt.i0(a).tolist()) == bits(serial)
    series = [i0_series(v) for v in x]
    assert same_list([r for r, s in zip(serial, series) if s is not None], [s for s in series if s is not None])
    assert sum(s is None for s in series) > 500


def test_i0_against_numpy():
    # NumPy's expansion, up to the last bits of exp; the series within a few units in the last place.
    x = np.concatenate([RNG.uniform(-30.0, 30.0, 3000), RNG.uniform(-709.7, 709.7, 3000), [-20.0, 20.0, 0.0]])
    ours = np.array(bt.i0(array(x)).tolist())
    np.testing.assert_allclose(ours, np.i0(x), rtol=2e-15, atol=0)
    beyond = np.abs(x) > 24.0
    np.testing.assert_allclose(ours[beyond], np.i0(x[beyond]), rtol=5e-16, atol=0)
    # NumPy's exp(x) overflows first; the function itself only above 713.98.
    big = np.array(bt.i0(array([709.0, 711.0, 713.0])).tolist())
    np.testing.assert_allclose(big[0], np.i0(709.0), rtol=5e-16)
    assert np.all(np.isfinite(big)) and big[0] < big[1] < big[2]
    np.testing.assert_allclose(big[2] / big[1], np.exp(2.0) * np.sqrt(711.0 / 713.0), rtol=1e-6)


# interp: the exact search and the pair's formula.

def interp_model(x, xp, fp, left=None, right=None):
    n = len(xp)
    left = fp[0] if left is None else left
    right = fp[-1] if right is None else right
    out = []
    for v in x:
        if xp[0] >= v:
            out.append(left)
            continue
        if v >= xp[n - 1]:
            out.append(right)
            continue
        lo, size = 0, n
        while size > 1:
            half = size // 2
            mid = lo + half
            if v >= xp[mid]:
                lo = mid
            size -= half
        i = lo + 1 if v >= xp[lo] else lo
        if i == 0:
            out.append(NAN)
            continue
        x0, x1, y0, y1 = xp[i - 1], xp[i], fp[i - 1], fp[i]
        if v == x0:  # on the point: its value, an infinite one too
            out.append(y0)
            continue
        d = y1 - y0
        r = y0 + ((v - x0) * d) / (x1 - x0)
        if r != r:  # NaN from one end: from the other end, then the pair's common value
            r = y1 + ((v - x1) * d) / (x1 - x0)
            r = y0 if r != r and y0 == y1 else r
        out.append(r)
    return out


@pytest.mark.parametrize("x, xp, fp, bounds, want", [
    ([0, 1, 1.5, 2, 3, 4], [1, 2, 3], [10, 20, 30], (), [10, 10, 15, 20, 30, 30]),
    ([0, 1, 1.5, 2, 3, 4], [1, 2, 3], [10, 20, 30], (-1.0, 99.0), [-1, -1, 15, 20, 99, 99]),
    ([0.5, 2], [0, 1], [0, 10, 99], (), [5.0, 99.0]),
    ([1], [0, 1, 1, 2], [0, 10, 20, 30], (), [20.0]),
    ([2], [0, 3, 1, 4], [0, 5, 7, 9], (), [7.666666666666667]),
    ([5, 1, 2], [3], [7], (), [7.0, 7.0, 7.0]),
    ([5, 1], [3], [7], (-1.0, 1.0), [1.0, -1.0]),
])
def test_interp_examples(x, xp, fp, bounds, want):
    assert bt.interp(array(x), array(xp), array(fp), *bounds).tolist() == want


def test_interp_without_a_bracketing_pair_gives_nan():
    # A NaN x passes both end tests; so does an x above a NaN xp[0] and below the last point.
    assert same_list(bt.interp(array([NAN, 1.0]), array([0.0, 2.0]), array([5.0, 7.0])).tolist(), [NAN, 6.0])
    r = bt.interp(array([1.0, 3.0, NAN]), array([NAN, 2.0, 4.0]), array([1.0, 2.0, 3.0])).tolist()
    assert same_list(r, [NAN, 2.5, NAN])
    assert same_list(bt.interp(array([NAN]), array([1.0]), array([2.0])).tolist(), [NAN])


def sample_sets():
    """(label, xp, fp) of every kind the search meets: sorted, with repeats, unsorted, with NaN
    inside and at the ends, and an fp longer than xp."""
    s = sorted(RNG.uniform(-5.0, 5.0, 40).tolist())
    r = sorted(RNG.integers(-4, 5, 30).astype(float).tolist())
    u = RNG.uniform(-5.0, 5.0, 25).tolist()
    f = lambda k: RNG.uniform(-3.0, 3.0, k).tolist()
    nan_inside = s[:]
    nan_inside[17] = NAN
    return [("sorted", s, f(40)), ("repeats", r, f(30)), ("unsorted", u, f(25)), ("nan inside", nan_inside, f(40)),
            ("nan first", [NAN] + s[1:], f(40)), ("nan last", s[:-1] + [NAN], f(40)), ("longer fp", s, f(45)),
            ("infinite ends", [-INF] + s[1:-1] + [INF], f(40))]


@pytest.mark.parametrize("case", sample_sets(), ids=lambda c: c[0])
def test_interp_is_the_model_on_both_roads(thresholds, case):
    _, xp, fp = case
    x = RNG.uniform(-6.0, 6.0, 3000).tolist() + xp[:10] + [NAN, INF, -INF, -0.0]
    xs = sorted(x[:3000] + [v for v in xp if v == v])  # sorted runs take the remembered pair first
    for bounds in ((), (-100.0, 100.0)):
        wants = [interp_model(v, xp, fp, *bounds) for v in (x, xs)]
        for n in (None, 1):
            if n:
                thresholds(expensive=n)
            for v, want in zip((x, xs), wants):
                assert same_list(bt.interp(array(v), array(xp), array(fp), *bounds).tolist(), want)
        thresholds(**DEFAULT_THRESHOLDS)


def test_interp_against_numpy():
    xp = np.sort(RNG.uniform(-10.0, 10.0, 200))
    fp = RNG.uniform(-1e3, 1e3, 200)
    x = RNG.uniform(xp[0], xp[-1], 5000)
    x = x[(x > xp[0]) & (x < xp[-1])]
    ours = np.array(bt.interp(array(x), array(xp), array(fp)).tolist())
    np.testing.assert_allclose(ours, np.interp(x, xp, fp), rtol=0, atol=1e-12 * np.abs(fp).max())


# Infinite sample values: a point takes its own value, and a pair of one infinity and a number
# (or two equal infinities) gives NumPy's infinity rather than NaN inside it.
@pytest.mark.parametrize("x, xp, fp", [
    ([1.0], [0.0, 1.0, 2.0], [0.0, INF, 1.0]),
    ([1.0, 0.5, 1.5, 0.0, 2.0], [0.0, 1.0, 2.0], [-INF, INF, NAN]),
    ([0.25, 1.0, 1.75], [0.0, 1.0, 2.0], [INF, INF, -INF]),
    ([0.5, 1.0, 1.5, 2.5], [0.0, 1.0, 2.0, 3.0], [INF, 3.0, -INF, -INF]),
    ([1.0, 2.0, 2.5], [0.0, 1.0, 2.0, 3.0], [-0.0, -0.0, 5.0, NAN]),
    ([1.0, 0.5], [0.0, 1.0, 2.0], [0.0, -1e308, 1e308]),
    ([0.0, 1.0, 1e300], [-INF, 0.0, 1.0, INF], [1.0, 2.0, 3.0, 4.0]),
])
def test_interp_at_infinite_values_as_numpy(x, xp, fp):
    assert bits(bt.interp(array(x), array(xp), array(fp)).tolist()) == bits(np.interp(x, xp, fp).tolist())
    assert same_list(bt.interp(array(x), array(xp), array(fp)).tolist(), interp_model(x, xp, fp))


def test_interp_reads_arrays_in_logical_order():
    xp = np.array([[0.0, 1.0], [2.0, 3.0]])
    fp = np.array([[0.0, 10.0], [40.0, 90.0]])
    x = np.array([[0.5, 1.5, 2.5]])
    want = interp_model(x.ravel().tolist(), xp.ravel().tolist(), fp.ravel().tolist())
    r = bt.interp(array(x), array(xp), array(fp))
    assert r.shape == (1, 3) and r.tolist() == [want]
    # The same samples stored transposed.
    r = bt.interp(array(x), array(xp.T).T, array(fp.T).T)
    assert r.tolist() == [want]
    # A complex argument gives its real parts.
    z = bt.array([0.5 + 3j, 2.5 - 1j])
    assert bt.interp(z, array([0.0, 3.0]) + 0j, array([0.0, 3.0])).tolist() == [0.5, 2.5]
    assert bt.interp(z, array([0.0, 3.0]), array([0.0, 3.0])).dtype == "float64"


def test_interp_errors():
    one, empty = array([1.0]), bt.zeros((0,))
    for xp, fp in ((empty, one), (one, empty), (empty, empty)):
        for x in (one, empty):
            with pytest.raises(ValueError, match="^array of sample points is empty$"):
                bt.interp(x, xp, fp)
    with pytest.raises(ValueError, match="^fp and xp are not of the same length$"):
        bt.interp(empty, array([1.0, 2.0]), one)
    with pytest.raises(TypeError) as ei:
        bt.interp(one, empty, empty, left="a")
    assert ei.value.__notes__ == ["while processing 'left'"]
    with pytest.raises(TypeError) as ei:
        bt.interp(one, one, one, None, [1.0])
    assert ei.value.__notes__ == ["while processing 'right'"]
    for name, args in (("x", ([1.0], one, one)), ("xp", (one, None, one)), ("fp", (one, one, 1.0))):
        with pytest.raises(TypeError) as ei:
            bt.interp(*args)
        assert ei.value.__notes__ == [f"while processing '{name}'"]
    assert bt.interp(x=array([1.0, 5.0]), xp=one, fp=array([4.0]), left=None, right=2.0).tolist() == [4.0, 2.0]


# Both roads of i0 and interp: the same bytes, and the engine's layouts.

XP, FP = array([0.0, 1.0, 2.5, 4.0]), array([1.0, -2.0, 3.0, 0.5])
ROAD_FUNCTIONS = {"i0": bt.i0, "interp": lambda a: bt.interp(a, XP, FP)}


@pytest.mark.parametrize("name", list(ROAD_FUNCTIONS))
def test_serial_and_pooled_roads(thresholds, name):
    f = ROAD_FUNCTIONS[name]
    cases = road_inputs(RNG)
    serial = [f(a) for _, a, _, _ in cases]
    thresholds(expensive=1)
    pooled = [f(a) for _, a, _, _ in cases]
    for (label, a, s_strides, p_strides), s, p in zip(cases, serial, pooled):
        assert (s.shape, s.dtype) == (a.shape, "float64"), label
        assert snapshot(s)[:3] == snapshot(p)[:3], label
        assert (strides_of(s), strides_of(p)) == (s_strides, p_strides), label


@pytest.mark.parametrize("name", list(ROAD_FUNCTIONS))
def test_count_equal_to_the_expensive_threshold_goes_to_the_pool(thresholds, name):
    a = bt.array([[0.5, 1.5, 2.5]]).T
    thresholds(expensive=3)
    assert strides_of(ROAD_FUNCTIONS[name](a)) == (1, 1)
    thresholds(expensive=4, medium=1, cheap=1)
    assert strides_of(ROAD_FUNCTIONS[name](a)) == (1, 3)


# convolve and correlate: one accumulation, three cuts.

def convolve_model(a, v, mode):
    n, m = len(a), len(v)
    if n == 0 or m == 0:
        return []
    acc = [0.0] * (n + m - 1)
    for i in range(n):
        for j in range(m):
            acc[i + j] = acc[i + j] + a[i] * v[j]
    if mode == "full":
        return acc
    if mode == "same":
        first = (m - 1) // 2
        return acc[first:first + n]
    first = min(n, m) - 1
    return acc[first:first + abs(n - m) + 1]


@pytest.mark.parametrize("a, v, mode, want", [
    ([1, 2, 3], [0, 1, 0.5], "full", [0, 1, 2.5, 4, 1.5]),
    ([1, 2, 3], [0, 1, 0.5], "same", [1, 2.5, 4]),
    ([1, 2, 3], [0, 1, 0.5], "valid", [2.5]),
    ([1, 2], [1, 1, 1, 1], "same", [3, 3]),
    ([1, 2], [1, 1, 1, 1], "valid", [3, 3, 3]),
    ([1, 2], [1, 1, 1, 1], "full", [1, 3, 3, 3, 2]),
    ([3], [-2], "same", [-6]),
])
def test_convolve_examples(a, v, mode, want):
    assert bt.convolve(array(a), array(v), mode).tolist() == want


def test_correlate_examples():
    a, v = array([1, 2, 3]), array([0, 1, 0.5])
    assert bt.correlate(a, v).tolist() == [3.5]
    assert bt.correlate(a, v, "full").tolist() == [0.5, 2, 3.5, 3, 0]
    assert bt.correlate(a, v, mode="same").tolist() == [2, 3.5, 3]
    assert bt.correlate(array([2.0]), array([4.0]), "valid").tolist() == [8.0]


def test_convolution_signs_and_special_values():
    # The accumulator starts at +0.0, so a sum of -0.0 products is +0.0; 0 * inf is NaN.
    assert bits(bt.convolve(array([-0.0]), array([1.0])).tolist()) == bits([0.0])
    assert bits(bt.correlate(array([-0.0, -0.0]), array([1.0, 1.0]), "full").tolist()) == bits([0.0] * 3)
    assert same_list(bt.convolve(array([0.0, 1.0]), array([INF, 1.0])).tolist(), [NAN, INF, 1.0])


def random_pairs():
    lengths = [(1, 1), (1, 7), (7, 1), (2, 9), (9, 2), (13, 13), (40, 5), (5, 40), (64, 17), (31, 32)]
    return [(with_specials(RNG.uniform(-3, 3, n), 9), with_specials(RNG.uniform(-3, 3, m), 11)) for n, m in lengths]


@pytest.mark.parametrize("mode", ["full", "same", "valid"])
def test_convolution_is_the_model(mode):
    for a, v in random_pairs():
        ba, bv = array(a), array(v)
        assert same_list(bt.convolve(ba, bv, mode).tolist(), convolve_model(a, v, mode)), (len(a), len(v))
        assert same_list(bt.correlate(ba, bv, mode).tolist(), convolve_model(a, v[::-1], mode)), (len(a), len(v))


@pytest.mark.parametrize("n, m", [(200, 30), (30, 200), (100, 100), (1, 50), (257, 64)])
def test_convolution_against_numpy(n, m):
    a, v = RNG.uniform(-1, 1, n), RNG.uniform(-1, 1, m)
    ba, bv = array(a), array(v)
    modes = ["full", "valid"] + (["same"] if n >= m else [])
    for mode in modes:
        for ours, theirs in ((bt.convolve, np.convolve), (bt.correlate, np.correlate)):
            got = np.array(ours(ba, bv, mode).tolist())
            np.testing.assert_allclose(got, theirs(a, v, mode), rtol=0, atol=1e-12 * min(n, m))


def test_convolution_inputs_are_flattened_real_parts():
    m = np.array([[1.0, 2.0], [3.0, 4.0]])
    want = convolve_model([1.0, 2.0, 3.0, 4.0], [1.0, -1.0], "full")
    for a in (array(m), array(m.T).T, array(m) + 5j):
        r = bt.convolve(a, bt.array([[1.0], [-1.0]]))
        assert (r.shape, r.dtype, r.tolist()) == ((5,), "float64", want)
    assert bt.convolve(bt.array(2.0), bt.array(3.0)).tolist() == [6.0]
    assert bt.correlate(array(m.T).T, array([1.0, 2.0]), "full").tolist() == convolve_model(
        [1.0, 2.0, 3.0, 4.0], [2.0, 1.0], "full")


def test_convolution_modes():
    a = array([1.0, 2.0])
    for mode in ("Full", "FULL", "full ", "", "vali"):
        for f in (bt.convolve, bt.correlate):
            with pytest.raises(ValueError) as ei:
                f(a, a, mode)
            assert str(ei.value) == "unsupported mode: " + mode
    # Empty inputs give an empty result for every mode text.
    for x, y in ((bt.zeros((0,)), a), (a, bt.zeros((2, 0))), (bt.zeros((0,)), bt.zeros((0,)))):
        for mode in ("full", "same", "valid", "nonsense"):
            for f in (bt.convolve, bt.correlate):
                r = f(x, y, mode)
                assert (r.shape, r.dtype) == ((0,), "float64")
    with pytest.raises(TypeError) as ei:
        bt.convolve(a, a, mode=1)
    assert ei.value.__notes__ == ["while processing 'mode'"]
    with pytest.raises(TypeError) as ei:
        bt.correlate(a, [1.0])
    assert ei.value.__notes__ == ["while processing 'v'"]
    assert bt.convolve(v=a, a=a).tolist() == [1.0, 4.0, 4.0]


def test_polymul_of_the_mathematics_group():
    """Registered before the polynomial group's polymul, which takes the module attribute, so a
    native check runs its body."""
    src = ROOT / "src"
    sources = [src / "mathematics/convolve.cpp", src / "statistics/axis_plan.cpp", core_file("stop.cpp"),
               *(core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp", "layout.cpp",
                                            "fork_locks.cpp"))]
    r = run_native_check("polymul_check", sources, ["mathematics", "core", "statistics"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


# unwrap: a running correction of at most one period per step.

def unwrap_model(values, shape, axis=-1, discont=None, period=6.283185307179587):
    """values: row-major list of the elements of an array of `shape` (rank >= 1)."""
    discont = period * 0.5 if discont is None else discont
    # as NumPy's: a discont below period / 2 is taken as period / 2 (NaN stays)
    discont = period * 0.5 if discont < period * 0.5 else discont
    axis = axis + len(shape) if axis < 0 else axis
    outer = math.prod(shape[:axis])
    length = shape[axis]
    inner = math.prod(shape[axis + 1:])
    out = list(values)
    for o in range(outer):
        for i in range(inner):
            c = 0.0
            for k in range(1, length):
                at = o * length * inner + k * inner + i
                d = values[at] - values[at - inner]
                if d > discont:
                    c = c - period
                elif d < -discont:
                    c = c + period
                out[at] = out[at] + c
    return out


@pytest.mark.parametrize("p, kw, want", [
    ([0, 3, 6, 1], {"period": 4.0}, [0, -1, -2, -3]),
    ([0, 2], {"period": 4.0}, [0, 2]),
    ([0, 10], {"period": 4.0}, [0, 6]),
    ([0, -3, -6], {"period": 4.0}, [0, 1, 2]),
    ([0.0, 4.0], {}, [0.0, -2.283185307179587]),
    ([0, 3, 6], {"period": 4.0, "discont": NAN}, [0, 3, 6]),
    ([0, 3, 2], {"period": 4.0, "discont": -1.0}, [0, -1, -2]),
    # a discont below period / 2 counts as period / 2: steps of 2 stay, no -4.28
    ([0, 2, 4, 6, 4, 2], {"discont": 1.0}, [0, 2, 4, 6, 4, 2]),
    ([0, 2.5, 5, 1], {"period": 4.0, "discont": 0.5}, [0, -1.5, -3, -3]),
    ([0, NAN, 9, 20], {"period": 4.0}, [0, NAN, 9, 16]),
])
def test_unwrap_examples(p, kw, want):
    assert same_list(bt.unwrap(array(p), **kw).tolist(), [float(w) for w in want])


@pytest.mark.parametrize("shape, axis", [((50,), 0), ((6, 7), -1), ((6, 7), 0), ((3, 4, 5), 1), ((3, 4, 5), -3),
                                         ((2, 1, 3), 1), ((4, 0), 0), ((1, 9), 0)])
def test_unwrap_is_the_model(shape, axis):
    x = with_specials(RNG.uniform(-12.0, 12.0, math.prod(shape)), every=13)
    x[1::17] = [-0.0] * len(x[1::17])
    p = np.array(x).reshape(shape)
    for kw in ({}, {"discont": 1.0, "period": 2.5}, {"period": 3.0}):
        want = unwrap_model(x, shape, axis, **kw)
        for a in ((array(p), array(p.T).T) if p.size else (bt.zeros(shape),)):
            r = bt.unwrap(a, axis=axis, **kw)
            assert (r.shape, strides_of(r)) == (shape, strides_of(bt.zeros(shape)))
            assert bits(np.array(r.tolist()).ravel().tolist()) == bits(want)


def test_unwrap_axis_and_zero_dimensional_input():
    a = array(np.zeros((2, 3)))
    for axis in (2, -3, 2**63 - 1, -(2**63)):
        with pytest.raises(ValueError, match="^axis out of bounds$"):
            bt.unwrap(a, axis=axis)
    for bad in ({"axis": None}, {"axis": 1.5}, {"axis": 2**64}, {"period": None}, {"discont": "x"}):
        with pytest.raises((TypeError, OverflowError)) as ei:
            bt.unwrap(a, **bad)
        assert ei.value.__notes__ == [f"while processing '{next(iter(bad))}'"]
    # A 0-d record is copied whole, whatever the axis.
    for z in (bt.array(7.5), bt.array(2.0 - 3.5j)):
        r = bt.unwrap(z, axis=99)
        assert (r.shape, r.dtype, r.tolist()) == ((), z.dtype, z.tolist())
    # Rank 1 or more: real parts, a real result.
    r = bt.unwrap(bt.array([0.0 + 1j, 4.0 - 2j]))
    assert (r.dtype, r.tolist()) == ("float64", [0.0, -2.283185307179587])
    assert bt.unwrap(bt.zeros((3, 1))).tolist() == [[0.0], [0.0], [0.0]]


# base_repr: digits of the magnitude, then the sign and the padding.

def python_repr(number, base, padding=0):
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    m, out = abs(number), ""
    while True:
        out = digits[m % base] + out
        m //= base
        if m == 0:
            break
    return ("-" if number < 0 else "") + "0" * padding + out


def test_base_repr_against_python_formatting():
    numbers = [0, 1, -1, 5, 35, 36, -36, 255, 2**63 - 1, -(2**63), -(2**63) + 1] + \
        [int(v) for v in RNG.integers(-(2**63), 2**63 - 1, 50)]
    for base in range(2, 37):
        for number in numbers:
            assert bt.base_repr(number, base) == python_repr(number, base)
        assert bt.base_repr(-(2**63), base) == "-" + np.base_repr(2**63, base)
    for number in numbers[:12]:
        assert bt.base_repr(number, 2) == ("-" if number < 0 else "") + format(abs(number), "b")
        assert bt.base_repr(number, 8, 2) == ("-" if number < 0 else "") + "00" + format(abs(number), "o")
        assert bt.base_repr(number, 16) == ("-" if number < 0 else "") + format(abs(number), "X")


@pytest.mark.parametrize("args, want", [
    ((5,), "101"), ((5, 2, 3), "000101"), ((-5, 2, 3), "-000101"), ((0,), "0"), ((0, 10, 2), "000"),
    ((255, 16), "FF"), ((35, 36), "Z"), ((-(2**63), 16), "-8000000000000000"),
    ((5, 1), ""), ((5, 0), ""), ((5, 37), ""), ((5, 2**32 - 1), ""), ((5, 37, 2**64 - 1), ""),
])
def test_base_repr_examples(args, want):
    assert bt.base_repr(*args) == want


def test_base_repr_errors():
    for base in (-1, 2**32, 2**63 - 1):
        with pytest.raises(OverflowError) as ei:
            bt.base_repr(5, base)
        assert str(ei.value) == "out of range integral type conversion attempted"
        assert ei.value.__notes__ == ["while processing 'base'"]
    for kw, name in (({"number": 2**63}, "number"), ({"number": 1, "padding": -1}, "padding"),
                     ({"number": 1.5}, "number"), ({"number": 1, "base": 2**64}, "base")):
        with pytest.raises((OverflowError, TypeError)) as ei:
            bt.base_repr(**kw)
        assert ei.value.__notes__ == [f"while processing '{name}'"]
    # A sign, the padding and 64 digits beyond the length a str can have; the longest length
    # that passes, which no allocation can hold (refused before any allocation is tried).
    for padding in (2**63 - 65, 2**64 - 1):
        with pytest.raises(OverflowError, match="^base_repr: padding too large$"):
            bt.base_repr(-5, 2, padding)
    with pytest.raises(MemoryError):
        bt.base_repr(-(2**63), 2, 2**63 - 66)


# cross: products, then differences.

def test_cross_is_the_model():
    rows = RNG.uniform(-1e3, 1e3, (200, 2, 3)).tolist() + [[[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]],
                                                           [[INF, 1.0, 0.0], [0.0, 1.0, NAN]],
                                                           [[1e200, 3.0, 1e-200], [1e200, -1.0, 1e200]]]
    for a, b in rows:
        want = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
        r = bt.cross(array(a), array(b))
        assert (r.shape, r.dtype) == ((3,), "float64")
        assert same_list(r.tolist(), want)
    a, b = RNG.uniform(-1, 1, 3), RNG.uniform(-1, 1, 3)
    np.testing.assert_allclose(bt.cross(array(a), array(b)).tolist(), np.cross(a, b), rtol=1e-12, atol=1e-15)


def test_cross_shapes():
    assert bt.cross(bt.array([[1.0], [0.0], [0.0]]), bt.array([[0.0, 1.0, 0.0]])).tolist() == [0.0, 0.0, 1.0]
    assert bt.cross(bt.array([1.0 + 5j, 0.0, 0.0]), bt.array([0.0, 0.0, 1.0])).tolist() == [0.0, -1.0, 0.0]
    for a, b in (([1.0, 2.0], [1.0, 2.0, 3.0]), ([1.0, 2.0, 3.0], [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]), ([], [])):
        with pytest.raises(ValueError, match="^Cross product requires 3-element vectors$"):
            bt.cross(bt.array(a), bt.array(b))
    with pytest.raises(TypeError) as ei:
        bt.cross(bt.array([1.0, 2.0, 3.0]), (1.0, 2.0, 3.0))
    assert ei.value.__notes__ == ["while processing 'b'"]


# Descriptions and the interpreter lock.

def test_descriptions():
    assert bt.unwrap.__doc__.endswith("相位解卷绕，沿指定轴")
    assert bt.base_repr.__doc__.endswith("将整数转换为给定进制的字符串")
    assert bt.unwrap.__text_signature__ == "(p, discont=None, axis=..., period=6.283185307179587)"


BIG = 1 << 21


@pytest.mark.parametrize("call_, released", [
    (lambda a: bt.i0(a), True),
    (lambda a: bt.interp(a, bt.full((1000,), 0.5), bt.full((1000,), 0.5)), True),
    (lambda a: bt.convolve(a, bt.full((16,), 0.5)), True),
    (lambda a: bt.correlate(a, bt.full((16,), 0.5)), True),
    (lambda a: bt.unwrap(a), False),
    (lambda a: bt.cross(bt.full((3,), 0.5), bt.full((3,), 0.5)), False),
], ids=["i0", "interp", "convolve", "correlate", "unwrap", "cross"])
def test_interpreter_lock(call_, released):
    a = bt.full((BIG,), 0.5)
    assert (lock_released_by if released else lock_held_by)(lambda: call_(a))
