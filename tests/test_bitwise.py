"""The bitwise and shift functions and the one-operand integer maps: the integer view (truncation,
NaN as 0, saturation at both ends), rounding back above 2^53, shift counts taken modulo 64, the
operand order of both shifts; the maps' values and result layouts. NumPy is the oracle on
integer-valued data. What the two-operand functions share with every family (argument errors,
driver cases, shapes, roads, MemoryError) is in test_binary_families.py."""
import math

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, bits, check_table, snapshot, strides_of
from conftest import DEFAULT_THRESHOLDS, ROOT, core_file, pool_sources, run_native_check
from float_helpers import other_thread_ran_during

INF, NAN = math.inf, math.nan
MIN = -9223372036854775808.0  # -2^63, the view of -inf
TOP = 9223372036854775808.0  # 2^63 - 1 rounded, the view of +inf
BELOW = 9223372036854774784.0  # the largest double below 2^63: its view is exact
P53 = 9007199254740992.0

TABLES = {
    "bitwise_and": [
        (6.0, 3.0, 2.0), (-6.0, 3.0, 2.0), (2.9, 3.7, 2.0), (-2.5, 7.0, 6.0), (-0.5, -1.0, 0.0),
        (NAN, 7.0, 0.0), (7.0, -NAN, 0.0), (INF, -1.0, TOP), (-INF, -1.0, MIN), (1e300, 5.0, 5.0),
        (-1e300, -1.0, MIN), (MIN, -1.0, MIN), (BELOW, -1.0, BELOW), (2.0**63, BELOW, BELOW),
    ],
    "bitwise_or": [
        (6.0, 3.0, 7.0), (NAN, 7.0, 7.0), (-0.0, 0.0, 0.0), (-0.9, -0.0, 0.0), (-INF, 0.0, MIN),
        (INF, 0.0, TOP), (P53, 1.0, P53), (P53, 3.0, P53 + 4.0),  # 2^53 + 3 ties to even
        (-6.0, 1.0, -5.0), (INF, -INF, -1.0),
    ],
    "bitwise_xor": [
        (6.0, 3.0, 5.0), (-6.0, 3.0, -7.0), (INF, INF, 0.0), (INF, -INF, -1.0), (NAN, NAN, 0.0),
        (-1.0, P53, -P53), (5.5, 5.9, 0.0),
    ],
    "left_shift": [
        (1.0, 3.0, 8.0), (1.0, 63.0, MIN), (3.0, 62.0, -4611686018427387904.0), (1.0, 64.0, 1.0),
        (5.0, 65.0, 10.0), (1.0, -1.0, MIN), (1.0, -64.0, 1.0), (1.0, -63.0, 2.0), (INF, 0.0, TOP),
        (INF, 1.0, -2.0), (3.0, NAN, 3.0), (0.5, 10.0, 0.0), (1.0, INF, MIN), (1.0, -INF, 1.0),
        (-1.0, 1.0, -2.0), (3.0, 1e300, MIN), (-INF, 1.0, 0.0), (2.9, 1.9, 4.0), (P53 + 2.0, 1.0, 2 * P53 + 4.0),
    ],
    "right_shift": [
        (-5.0, 1.0, -3.0), (-1.0, 63.0, -1.0), (-1.0, 64.0, -1.0), (8.0, -1.0, 0.0), (INF, 0.0, TOP),
        (MIN, 63.0, -1.0), (INF, 62.0, 1.0), (-INF, 64.0, MIN), (5.0, NAN, 5.0), (8.0, 65.0, 4.0),
        (8.0, -64.0, 8.0), (-5.9, 1.0, -3.0), (16.0, -INF, 16.0), (16.0, INF, 0.0), (-0.5, 3.0, 0.0),
    ],
}


@pytest.mark.parametrize("name", list(TABLES))
def test_edge_cases(cheap, name):
    """Each row in every driver case (same shape, 0-d on either side, broadcast), both roads."""
    check_table(cheap, getattr(bt, name), TABLES[name])


@pytest.mark.parametrize("threshold", [DEFAULT_THRESHOLDS["cheap"], 1])
def test_shift_operand_order(cheap, threshold):
    """x1 is always the shifted value and x2 the count, a 0-d operand on either side."""
    cheap(threshold)
    assert bt.left_shift(array(1.0), array([0.0, 1.0, 2.0])).tolist() == [1.0, 2.0, 4.0]
    assert bt.left_shift(array([1.0, 2.0, 4.0]), array(1.0)).tolist() == [2.0, 4.0, 8.0]
    assert bt.right_shift(array(64.0), array([0.0, 1.0, 3.0])).tolist() == [64.0, 32.0, 8.0]
    assert bt.right_shift(array([64.0, -8.0, 3.0]), array(2.0)).tolist() == [16.0, -2.0, 0.0]
    assert bt.left_shift(array([[1.0], [3.0]]), array([0.0, 4.0])).tolist() == [[1.0, 16.0], [3.0, 48.0]]


def integer_data(rng, shape):
    """Integer-valued doubles of every magnitude below 2^62 and both signs, zeros included."""
    v = np.asarray(rng.integers(-(2**62), 2**62, shape) >> rng.integers(0, 62, shape))
    v[rng.random(shape) < 0.05] = 0
    return v.astype(float)


ORACLE = [(bt.bitwise_and, np.bitwise_and), (bt.bitwise_or, np.bitwise_or), (bt.bitwise_xor, np.bitwise_xor),
          (bt.left_shift, np.left_shift), (bt.right_shift, np.right_shift)]


@pytest.mark.parametrize("ours, theirs", ORACLE, ids=[o[0].__name__ for o in ORACLE])
def test_numpy_oracle(cheap, ours, theirs):
    """The int64 operation rounded to float64, with counts 0..63 for the shifts (NumPy gives 0 from
    64 on, where the count here wraps)."""
    rng = np.random.default_rng(12)
    shift = ours in (bt.left_shift, bt.right_shift)
    for sa, sb in [((300,), (300,)), ((), (7, 9)), ((7, 9), ()), ((5, 1, 6), (4, 1)), ((40, 30), (30, 40))]:
        x = integer_data(rng, sa)
        y = rng.integers(0, 64, sb).astype(float) if shift else integer_data(rng, sb)
        xt = x.T if sa == (40, 30) else x  # a transposed first operand
        want = theirs(xt.astype(np.int64), y.astype(np.int64)).astype(float)
        for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
            cheap(threshold)
            a = array(x).T if sa == (40, 30) else array(x)
            got = np.asarray(ours(a, array(y)).tolist(), dtype=float)
            assert got.tobytes() == want.tobytes()


def int_view(x):
    """The saturating integer view of a float, as a Python int."""
    if math.isnan(x):
        return 0
    return max(-(2**63), min(2**63 - 1, int(x))) if math.isfinite(x) else (2**63 - 1 if x > 0 else -(2**63))


def wrap64(v):
    return (v + 2**63) % 2**64 - 2**63


INT_MODELS = {
    "bitwise_and": lambda a, b: a & b,
    "bitwise_or": lambda a, b: a | b,
    "bitwise_xor": lambda a, b: a ^ b,
    "left_shift": lambda a, b: wrap64(a << (b & 63)),
    "right_shift": lambda a, b: a >> (b & 63),
}
# Elements that leave the one-addition form of integers below 2^51 (and two that stay in it).
OUTLIERS = [NAN, -NAN, 0.5, -2.5, 2.7, -1.75, 2.0**51, -(2.0**51), 2.0**51 - 1, -(2.0**51) + 1, 2.0**60 + 2048, INF, -INF, -0.0,
            1e300, 5e-324]


@pytest.mark.parametrize("name", list(INT_MODELS))
def test_small_integer_blocks(cheap, name):
    """Contiguous runs are computed by blocks of small integers; one element outside that range,
    at a block's first or last place or alone in a short run, on either side or as the 0-d
    operand, leaves every other element's value as it is."""
    fn, model = getattr(bt, name), INT_MODELS[name]
    rng = np.random.default_rng(5)
    n = 700  # blocks of 256: two whole ones and a short one
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        for k, odd in enumerate(OUTLIERS):
            x = rng.integers(-(2**40), 2**40, n).astype(float)
            y = (rng.integers(0, 64, n) if "shift" in name else rng.integers(-(2**40), 2**40, n)).astype(float)
            at = [0, 255, 256, 511, 699][k % 5]
            (x if k % 2 else y)[at] = odd
            want = [float(model(int_view(a), int_view(b))) for a, b in zip(x.tolist(), y.tolist())]
            assert bits(fn(array(x), array(y)).tolist()) == bits(want), (odd, at)
            got_left = fn(array(odd), array(y)).tolist()
            assert bits(got_left) == bits([float(model(int_view(odd), int_view(b))) for b in y.tolist()]), odd
            got_right = fn(array(x), array(odd)).tolist()
            assert bits(got_right) == bits([float(model(int_view(a), int_view(odd))) for a in x.tolist()]), odd
        for m in (0, 1, 255, 257):  # empty and short runs, all small
            x, y = rng.integers(-99, 99, m).astype(float), rng.integers(0, 64, m).astype(float)
            want = [float(model(int_view(a), int_view(b))) for a, b in zip(x.tolist(), y.tolist())]
            assert bits(fn(array(x), array(y)).tolist()) == bits(want)


# One-operand maps.

MAP_TABLES = {
    "invert": [(0.0, 1.0), (-0.0, 1.0), (1.0, 0.0), (-3.0, 0.0), (0.5, 0.0), (NAN, 0.0), (INF, 0.0), (-INF, 0.0),
               (5e-324, 0.0)],
    "bitwise_not": [(0.0, -1.0), (1.0, -2.0), (-1.0, 0.0), (2.9, -3.0), (-2.9, 1.0), (NAN, -1.0), (-0.5, -1.0),
                    (INF, MIN), (-INF, TOP), (MIN, TOP), (BELOW, -BELOW), (P53, -P53)],  # rounded to nearest, ties to even
    "bitwise_count": [(0.0, 0.0), (1.0, 1.0), (7.0, 3.0), (-7.0, 3.0), (255.9, 8.0), (P53, 1.0), (NAN, 0.0),
                      (INF, 63.0), (-INF, 63.0), (1e300, 63.0), (MIN, 1.0), (-MIN, 1.0), (-0.0, 0.0), (-1.0, 1.0),
                      (BELOW, 53.0), (-0.9, 0.0)],  # MIN = -2^63: the one bit of its magnitude
}


@pytest.mark.parametrize("name", list(MAP_TABLES))
def test_map_values(thresholds, name):
    xs, want = zip(*MAP_TABLES[name])
    for n in (None, 1):
        if n:
            thresholds(n)
        got = getattr(bt, name)(array(list(xs))).tolist()
        assert bits(got) == bits(list(want)), name


@pytest.mark.parametrize("ours, theirs", [(bt.invert, np.logical_not), (bt.bitwise_not, np.invert),
                                          (bt.bitwise_count, np.bitwise_count)],
                         ids=["invert", "bitwise_not", "bitwise_count"])
def test_maps_against_numpy(ours, theirs):
    x = integer_data(np.random.default_rng(13), (50, 40))
    x[0, :4] = [2.0**62, -(2.0**62), 0.0, -(2.0**63)]
    want = theirs(x if ours is bt.invert else x.astype(np.int64)).astype(float)
    assert np.asarray(ours(array(x)).tolist()).tobytes() == want.tobytes()


def map_inputs():
    m = array(np.arange(20.0).reshape(4, 5) - 7.5)
    cube = array(np.arange(24.0).reshape(2, 3, 4) * 3.0 - 30.0)
    return [
        ("row-major", m),
        ("transposed", m.T),
        ("permuted", bt.transpose_axes(cube, [1, 0, 2])),
        ("transposed 3-D", cube.T),
        ("0-d", array(-6.0)),
        ("empty", bt.zeros((0, 3))),
        ("empty transposed", bt.zeros((3, 0)).T),
    ]


@pytest.mark.parametrize("name", list(MAP_TABLES))
def test_map_layouts_keep_the_argument_strides(thresholds, name):
    """One block in any axis order keeps its strides; the maps never use the pool, so a threshold
    of 1 changes nothing. (Gapped and reversed arguments: test_native_checks.)"""
    f = getattr(bt, name)
    for label, a in map_inputs():
        before = snapshot(f(a))
        thresholds(1)
        r = f(a)
        thresholds(**DEFAULT_THRESHOLDS)
        assert snapshot(r) == before, label
        assert r.shape == a.shape and r.dtype == "float64", label
        assert strides_of(r) == strides_of(a), label
        values = np.asarray(a.tolist(), dtype=float).ravel().tolist()
        expected = [f(array(v)).tolist() for v in values]
        assert np.asarray(r.tolist(), dtype=float).ravel().tolist() == expected, label


@pytest.mark.parametrize("name", list(MAP_TABLES))
def test_maps_read_real_parts(name):
    f = getattr(bt, name)
    z = bt.array([0.0 + 1j, -7.0 - 2j, 3.5 + 0j, complex(NAN, 1.0)])
    assert snapshot(f(z)) == snapshot(f(array([0.0, -7.0, 3.5, NAN])))
    assert not f(z).is_complex


@pytest.mark.parametrize("name", list(MAP_TABLES))
def test_map_arguments(name):
    f = getattr(bt, name)
    assert f(x=array([1.0])).shape == (1,)
    with pytest.raises(TypeError) as ei:
        f([1.0])
    assert str(ei.value) == "'list' object is not an instance of 'ndarray'"
    assert ei.value.__notes__ == ["while processing 'x'"]
    with pytest.raises(TypeError) as ei:
        f()
    assert str(ei.value) == f"{name}() missing 1 required positional argument: 'x'"


def test_docstrings():
    assert bt.invert.__doc__ in (None, "") and bt.bitwise_not.__doc__ in (None, "")
    assert bt.bitwise_count.__doc__ == "逐元素统计绝对值二进制表示中置位比特数（输出为 uint8）。"
    assert bt.bitwise_and.__text_signature__ == "(x1, x2)" and bt.invert.__text_signature__ == "(x)"
    names = [n for n in bt.__all__ if n in {"invert", "bitwise_and", "bitwise_or", "bitwise_xor", "bitwise_not",
                                             "left_shift", "right_shift", "binary_repr", "packbits", "unpackbits",
                                             "bitwise_count"}]
    assert names == ["invert", "bitwise_and", "bitwise_or", "bitwise_xor", "bitwise_not", "left_shift",
                     "right_shift", "binary_repr", "packbits", "unpackbits", "bitwise_count"]


def test_native_checks():
    """Gapped and reversed arguments of the maps and the bit functions, built in C++."""
    src = ROOT / "src"
    sources = [src / "bitwise/integer_maps.cpp", src / "bitwise/packing.cpp",
               *(core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp", "layout.cpp")),
               *pool_sources()]
    r = run_native_check("bitwise_check", sources, ["bitwise", "mathematics", "core", "threadpool"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


# The interpreter lock is held by every function of the family, also while the pool computes.

BIG = 1 << 21
HELD = [bt.invert, bt.bitwise_not, bt.bitwise_count, bt.packbits, lambda a: bt.unpackbits(a, 1 << 23)]


@pytest.mark.parametrize("call", HELD, ids=["invert", "bitwise_not", "bitwise_count", "packbits", "unpackbits"])
def test_interpreter_lock_is_held(call):
    a = bt.full((BIG,), 3.0)
    assert not any(other_thread_ran_during(lambda: call(a)) for _ in range(3))
