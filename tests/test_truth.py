"""Truth tests and element masks: all, any (functions and methods), isnan, isinf, isfinite,
allclose, array_equal."""
import math
import struct

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, core_file, run_native_check
from float_helpers import other_thread_ran_during
from test_driver import strides_of


def from_bits(u):
    return struct.unpack("<d", struct.pack("<Q", u))[0]


NANS = [math.nan, -math.nan, from_bits(0x7FF8000000000123), from_bits(0x7FF0000000000001), from_bits(0xFFF0000000000001)]
VALUES = [0.0, -0.0, 1.5, -1e308, 5e-324, -5e-324, 1.7976931348623157e308, math.inf, -math.inf, *NANS]


def arrays():
    """(name, brontel array, NumPy array of the same logical values)."""
    rng = np.random.default_rng(11)
    m = rng.integers(0, 3, size=(6, 7)).astype(float)
    ones = np.ones((5, 4, 3))
    ones_zero_last = ones.copy()
    ones_zero_last[-1, -1, -1] = -0.0
    for name, x in [("empty", np.zeros((0,))), ("empty 2-D", np.zeros((3, 0))), ("0-d 0", np.array(0.0)),
                    ("0-d nan", np.array(math.nan)), ("nan", np.array([math.nan])), ("1, -0", np.array([1.0, -0.0])),
                    ("0, -0", np.array([0.0, -0.0])), ("values", np.array(VALUES)), ("random", m),
                    ("ones", ones), ("last zero", ones_zero_last), ("long", np.r_[np.ones(5000), 0.0, np.ones(7)])]:
        yield name, bt.array(x.tolist()) if x.size else bt.zeros(x.shape), x
        if x.ndim >= 2 and x.size:
            yield name + " transposed", bt.array(x.T.tolist()).T, x


ARRAYS = list(arrays())


@pytest.mark.parametrize("name, a, x", ARRAYS, ids=[c[0] for c in ARRAYS])
def test_all_any_against_numpy(name, a, x):
    with np.errstate(invalid="ignore"):
        every, some = bool(np.all(x)), bool(np.any(x))
    assert bt.all(a) is every and a.all() is every
    assert bt.any(a) is some and a.any() is some


def test_all_any_read_real_parts_only():
    c = bt.array([0j + 1j, 0.0 + 5j])
    assert bt.all(c) is False and bt.any(c) is False and c.any() is False


def test_methods_take_no_arguments():
    a = bt.array([1.0])
    with pytest.raises(TypeError, match="takes no arguments"):
        a.all(0)
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        a.any(axis=0)


@pytest.mark.parametrize("name, a, x", ARRAYS, ids=[c[0] for c in ARRAYS])
def test_masks_against_numpy(name, a, x):
    for ours, theirs in ((bt.isnan, np.isnan), (bt.isinf, np.isinf), (bt.isfinite, np.isfinite)):
        m = ours(a)
        assert m.shape == x.shape and m.dtype == "float64" and not m.is_complex
        assert m.tolist() == theirs(x).astype(float).tolist()
    total = np.asarray(bt.isnan(a).tolist()) + np.asarray(bt.isinf(a).tolist()) + np.asarray(bt.isfinite(a).tolist())
    assert (total == 1.0).all()  # exactly one class per element


def test_masks_by_bits():
    a = bt.array(VALUES)
    n = len(NANS)
    assert bt.isnan(a).tolist() == [0.0] * 9 + [1.0] * n
    assert bt.isinf(a).tolist() == [0.0] * 7 + [1.0, 1.0] + [0.0] * n
    assert bt.isfinite(a).tolist() == [1.0] * 7 + [0.0, 0.0] + [0.0] * n


def test_masks_keep_the_layout_of_one_block():
    t = bt.array(np.arange(24.0).reshape(2, 3, 4).tolist()).T
    if strides_of(t) is None:
        pytest.skip("buffer export not available")
    for f in (bt.isnan, bt.isinf, bt.isfinite):
        m = f(t)
        assert m.shape == (4, 3, 2) and strides_of(m) == strides_of(t)
    assert bt.isfinite(t).tolist() == np.ones((4, 3, 2)).tolist()
    c = bt.array([[1 + 1j, math.nan], [math.inf, 2j]])
    assert bt.isnan(c).tolist() == [[0.0, 1.0], [0.0, 0.0]] and not bt.isnan(c).is_complex


@pytest.mark.parametrize(
    "a, b, rtol, atol, expected",
    [([2.0], [1.0], 0.5, 0.5, True),  # the difference equals the tolerance
     ([1.0, 2.0], [1.0, 2.0 + 1e-5], 5e-6, 0.0, True),  # the tolerance is taken from b
     ([1.0, 2.0 + 1e-5], [1.0, 2.0], 5e-6, 0.0, False),
     ([1.0], [math.inf], 1e-5, 1e-8, False),  # an infinity is close only to itself
     ([math.inf], [1.0], 1e-5, 1e-8, False),
     ([math.inf, -math.inf], [math.inf, -math.inf], 1e-5, 1e-8, True),
     ([math.inf], [-math.inf], 1e-5, 1e-8, False),
     ([math.nan], [5.0], 1e-5, 1e-8, False),  # NaN is close to nothing, on either side
     ([1.0, math.nan], [1.0, 2.0], 1e-5, 1e-8, False),
     ([1.0, 2.0], [1.0, math.nan], 1e-5, 1e-8, False),
     ([math.nan], [math.nan], 1e-5, 1e-8, False),
     ([1.0, 2.0], [1.0, 2.5], 0.0, 0.4, False),
     ([1.0, 2.0], [1.0, 2.5], -1.0, 0.4, False),
     ([1.0, 2.0], [1.0, 2.5], -1.0, 1.0, False),  # negative tolerances are used as given
     ([1.0], [1.0], -1.0, -1.0, True),  # equal values are close whatever the tolerances (NumPy)
     ([1.0], [1.0], math.nan, 0.0, True),
     ([1.0], [1.5], math.nan, 1.0, False),  # a NaN tolerance makes no other pair close
     ([math.inf], [1.0], 1e-5, math.inf, True),  # an infinite tolerance, as in NumPy
     ([math.inf, -math.inf], [1e308, -1e308], 10.0, 0.0, True),  # rtol * |b| overflows
     ([1e308], [math.inf], 10.0, math.inf, False),
     ([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], 0.0, 0.0, True),  # counts only
     ([1.0], [1.0, 1.0, 1.0], 1.0, 1.0, False),
     ([], [], 0.0, 0.0, True)],
)
def test_allclose_cases(a, b, rtol, atol, expected):
    assert bt.allclose(bt.array(a), bt.array(b), rtol, atol) is expected


def test_allclose_against_numpy():
    rng = np.random.default_rng(2)
    for shape in [(1,), (50,), (7, 9), (3, 4, 5)]:
        x = rng.standard_normal(shape)
        for scale in (0.0, 1e-9, 1e-6, 1e-3):
            y = x + scale * rng.standard_normal(shape)
            for rtol, atol in ((1e-5, 1e-8), (0.0, 1e-6), (1e-3, 0.0)):
                for a, b, p, q in ((bt.array(x.tolist()), bt.array(y.tolist()), x, y),
                                   (bt.array(x.T.tolist()).T, bt.array(y.tolist()), x, y)):
                    assert bt.allclose(a, b, rtol, atol) is bool(np.allclose(p, q, rtol, atol))
                    assert bt.allclose(b, a, rtol, atol) is bool(np.allclose(q, p, rtol, atol))


def test_allclose_walks_each_array_in_its_own_logical_order():
    x = np.arange(12.0).reshape(3, 4)
    t = bt.array(x.T.tolist()).T  # logical order 0, 1, ..., 11, stored column-major
    assert bt.allclose(t, bt.array(np.arange(12.0).tolist()), 0.0, 0.0)
    assert not bt.allclose(bt.array(x.T.tolist()), bt.array(np.arange(12.0).tolist()), 0.0, 0.0)


@pytest.mark.parametrize(
    "x, y",
    [(np.zeros((2, 3)), np.zeros((3, 2))), (np.zeros((0, 3)), np.zeros((3, 0))), (np.zeros((0,)), np.zeros((0,))),
     (np.array([math.nan]), np.array([math.nan])), (np.array([-0.0]), np.array([0.0])),
     (np.array(1.0), np.array([1.0])), (np.array(1.0), np.array(1.0)),
     (np.arange(12.0).reshape(3, 4), np.arange(12.0).reshape(3, 4)),
     (np.arange(12.0).reshape(3, 4), np.r_[np.arange(11.0), 12.0].reshape(3, 4)),
     (np.array([1.0, 1.0 + 1e-15]), np.array([1.0, 1.0]))],
)
def test_array_equal_against_numpy(x, y):
    assert bt.array_equal(bt.array(x.tolist()), bt.array(y.tolist())) is bool(np.array_equal(x, y))
    if x.ndim == 2:
        assert bt.array_equal(bt.array(x.T.tolist()).T, bt.array(y.tolist())) is bool(np.array_equal(x, y))


def test_array_equal_reads_real_parts_only():
    assert bt.array_equal(bt.array([1 + 2j]), bt.array([1 + 5j])) is True


@pytest.mark.parametrize(
    "call, exc, message, note",
    [(lambda: bt.all([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
     (lambda: bt.isnan(1.0), TypeError, "'float' object is not an instance of 'ndarray'", "x"),
     (lambda: bt.array_equal(bt.array([1.0]), None), TypeError, "'None' is not an instance of 'ndarray'", "b"),
     (lambda: bt.allclose(bt.array([1.0]), bt.array([1.0]), "x", 0.0), TypeError, "must be real number, not str", "rtol"),
     (lambda: bt.allclose(bt.array([1.0]), 2, "x", 0.0), TypeError, "'int' object is not an instance of 'ndarray'", "b"),
     (lambda: bt.allclose(bt.array([1.0]), bt.array([1.0, 2.0]), 0.0, None), TypeError, "must be real number, not NoneType", "atol")],
)
def test_argument_errors(call, exc, message, note):
    with pytest.raises(exc) as ei:
        call()
    assert str(ei.value) == message and ei.value.__notes__ == [f"while processing '{note}'"]


def test_allclose_arguments():
    a = bt.array([1.0])
    assert bt.allclose(a, a, rtol=0, atol=0) is True
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'atol'"):
        bt.allclose(a, a, 1e-5)


def test_interpreter_lock_is_held():
    a = bt.ones((1 << 22,))
    assert not any(other_thread_ran_during(lambda: (bt.all(a), bt.isnan(a), bt.array_equal(a, a))) for _ in range(3))


def test_native_layouts():
    """Gaps, reversed and repeated axes cannot be made from Python yet; a C++ check runs the truth
    tests, masks and searches over them against a plain logical-order walk."""
    src = ROOT / "src"
    sources = [src / "binary/truth_tests.cpp", src / "searching/hits.cpp", src / "core/stop/stop.cpp",
               *(core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp", "fork_locks.cpp",
                                            "mask.cpp"))]
    r = run_native_check("search_check", sources, ["binary", "core", "searching"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout
