"""clip(a, a_min, a_max) and ndarray.clip."""
import numpy as np
import pytest

import brontel as bt
from unary_support import INF, NAN, array, bits, cm, same_list, strides_of


@pytest.mark.parametrize(
    "values, lo, hi, expected",
    [
        ([-1.0, 0.5, 2.0], 0.0, 1.0, [0.0, 0.5, 1.0]),
        ([0.0, 1.5, 3.0, NAN], 2.0, 1.0, [1.0, 1.0, 1.0, NAN]),
        ([NAN], 0.0, 1.0, [NAN]),
        ([NAN, 5.0], -INF, INF, [NAN, 5.0]),
        ([-5.0, 5.0, NAN], NAN, 1.0, [-5.0, 1.0, NAN]),
        ([-5.0, 5.0, NAN], -1.0, NAN, [-1.0, 5.0, NAN]),
        ([-5.0, NAN], NAN, NAN, [-5.0, NAN]),
        ([3.0, NAN], 1.0, 1.0, [1.0, NAN]),
        ([-0.0], 0.0, 1.0, [0.0]),
        ([0.0], -0.0, 1.0, [-0.0]),
        ([0.0], -1.0, -0.0, [-0.0]),
    ],
)
def test_values(values, lo, hi, expected):
    a = bt.array(values)
    for r in (bt.clip(a, lo, hi), a.clip(lo, hi), bt.clip(a=a, a_min=lo, a_max=hi), a.clip(a_max=hi, a_min=lo)):
        assert same_list(r.tolist(), expected)  # bit for bit, zeros' signs included


def test_equals_numpy():
    x = np.random.default_rng(3).standard_normal(5000) * 10
    x[::7] = NAN  # a NaN element stays NaN, as in NumPy
    for lo, hi in ((-1.0, 1.0), (0, 10), (-INF, 2.5), (-3.5, INF), (2.0, 1.0)):
        assert bits(bt.clip(array(x), lo, hi).tolist()) == bits(np.clip(x, lo, hi).tolist())


def test_bounds_conversion():
    a = bt.array([-3.0, 12.0])
    assert bt.clip(a, 0, 10).tolist() == [0.0, 10.0]
    assert a.clip(np.float64(0.5), True).tolist() == [0.5, 1.0]
    for call in (lambda: bt.clip(a, "a", 1.0), lambda: a.clip("a", None), lambda: bt.clip(a, bt.ones((1,)), 1.0)):
        with pytest.raises(TypeError) as ei:
            call()
        assert ei.value.__notes__ == ["while processing 'a_min'"]
    with pytest.raises(TypeError, match="^clip takes a number, a 0-d array or None as a bound, not an array of 2 axes") as ei:
        a.clip(0.0, bt.ones((1, 2)))
    assert ei.value.__notes__ == ["while processing 'a_max'"]
    with pytest.raises(TypeError) as ei:
        bt.clip(a, None, "x")
    assert ei.value.__notes__ == ["while processing 'a_max'"]


def test_open_and_array_bounds_as_numpy():
    # None leaves its side open and a 0-d array is its value, as in NumPy; NaN elements stay NaN.
    x = np.array([-3.0, 0.5, NAN, 12.0, -0.0])
    a = bt.array(x.tolist())
    for lo, hi in ((None, 0.1), (0.0, None), (None, None), (np.array(-1.0), np.array(2.5)), (None, np.array(-0.0))):
        want = np.clip(x, lo, hi)
        conv = [bt.array(float(b)) if isinstance(b, np.ndarray) else b for b in (lo, hi)]
        for got in (bt.clip(a, *conv), a.clip(*conv)):
            assert bits(got.tolist()) == bits(want.tolist())


def test_missing_bounds_and_array_argument():
    a = bt.array([-3.0, 12.0])
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'a_max'"):
        bt.clip(a, 0.0)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'a_max'"):
        a.clip(0.0)
    with pytest.raises(TypeError) as ei:
        bt.clip([1.0], 0.0, 1.0)
    assert ei.value.__notes__ == ["while processing 'a'"]


def test_shapes_layouts_and_complex_input():
    m = np.arange(12.0).reshape(3, 4)
    t = array(m).T
    r = bt.clip(t, 2.0, 9.0)
    assert strides_of(r) == strides_of(t.clip(2.0, 9.0)) == cm((4, 3))
    assert r.tolist() == np.clip(m.T, 2.0, 9.0).tolist()
    z = bt.array([-1.5 + 2j, 3.0 - 1j])
    rz = bt.clip(z, 0.0, 1.0)
    assert rz.dtype == "float64" and rz.tolist() == [0.0, 1.0]
    assert bt.clip(bt.zeros((0, 3)), 0.0, 1.0).shape == (0, 3)
    assert bt.clip(bt.array(7.0), 0.0, 1.0).tolist() == 1.0


def _clip_rule(x, lo, hi):
    t = x if not x <= lo else lo
    return t if not t >= hi else hi


# The contiguous loop against the element rule: every pair of bounds, NaN ones included, on runs of
# every length up to three vector widths; a NaN element keeps its payload.
def test_contiguous_runs_follow_the_element_rule():
    import struct

    nan_payload = struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000123))[0]
    values = [NAN, nan_payload, -0.0, 0.0, INF, -INF, -2.0, 8.0, 3.5, -7.25, 5e-324, 1e300]
    bounds = [-2.0, 8.0, -0.0, 0.0, NAN, INF, -INF, 3.5, 5e-324]
    rng = np.random.default_rng(9)
    for n in (1, 7, 8, 9, 16, 17, 25, 1003):
        x = [float(v) for v in rng.choice(np.array(values, dtype=object), n)]
        a = bt.array(x)
        for lo in bounds:
            for hi in bounds:
                expected = [_clip_rule(v, lo, hi) for v in x]
                assert bits(bt.clip(a, lo, hi).tolist()) == bits(expected), (n, lo, hi)
