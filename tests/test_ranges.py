"""Ranges and grids: arange, linspace, logspace, geomspace, eye, meshgrid."""
import math
import random

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, child_env, core_file, run_native_check
from memory_helpers import refused_before_growing

INF = float("inf")
NAN = float("nan")


def notes(exc):
    return getattr(exc, "__notes__", [])


def same(a, b):
    """Element-wise equality of float lists, NaN equal to NaN."""
    return len(a) == len(b) and all(x == y or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


# ---- arange ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, expected",
    [
        # The count bound is 4, but the fourth value 3 * 0.1 + 1 = 1.3000000000000003 is not
        # below the stop.
        ((1, 1.3, 0.1), [1.0, 1.1, 1.2]),
        ((0, 1, 0.1), [0.0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001,
                       0.7000000000000001, 0.8, 0.9]),
        ((0.5, 3), [0.5, 1.5, 2.5]),
        ((1, 0, -0.1), [1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.3999999999999999, 0.29999999999999993,
                        0.19999999999999996, 0.09999999999999998]),
        ((5, 0), []),
        ((0, 1, INF), []),
        ((0, -1, -INF), []),
        ((NAN, 1), []),
        ((0, NAN), []),
        ((0, 1, NAN), []),
        ((True, 3, 1), [1.0, 2.0]),
        # Rounding in the sum ends the sequence well before the count bound of 20: from i = 11 on
        # the sum rounds up to the stop itself.
        ((1e16, 1e16 + 2, 0.1), [1e16] * 11),
    ],
)
def test_arange_values(args, expected):
    a = bt.arange(*args)
    assert a.shape == (len(expected),)
    assert a.tolist() == expected


def test_arange_matches_index_formula_and_stops_at_first_failure():
    rng = random.Random(5)
    for _ in range(300):
        start = rng.uniform(-10, 10)
        step = rng.choice([1, -1]) * rng.uniform(1e-3, 3)
        stop = start + step * rng.uniform(0, 200)
        got = bt.arange(start, stop, step).tolist()
        bound = math.ceil((stop - start) / step)
        assert len(got) <= bound
        assert got == [i * step + start for i in range(len(got))]
        if len(got) < bound:  # the next value fails its test against stop
            nxt = len(got) * step + start
            assert (nxt >= stop) if step > 0 else (nxt <= stop)


@pytest.mark.parametrize("step", [0.0, -0.0])
def test_arange_zero_step(step):
    with pytest.raises(ValueError, match="^Step cannot be zero$"):
        bt.arange(0, 1, step)


def test_arange_argument_errors():
    with pytest.raises(TypeError):
        bt.arange(1)
    with pytest.raises(TypeError) as ei:
        bt.arange(0, 1, None)
    assert notes(ei.value) == ["while processing 'step'"]
    with pytest.raises(TypeError) as ei:
        bt.arange(0, 1j)
    assert notes(ei.value) == ["while processing 'stop'"]


@pytest.mark.parametrize("args", [(0, 2.0**64), (0, INF), (-INF, 0), (0, 1, 1e-300), (0, 2.0**62)])
def test_arange_unallocatable_count_is_memory_error(args):
    with pytest.raises(MemoryError):
        bt.arange(*args)


# ---- linspace, logspace, geomspace ----------------------------------------------------------


@pytest.mark.parametrize(
    "args, expected",
    [
        ((0, 1, 5), [0.0, 0.25, 0.5, 0.75, 1.0]),
        ((0, 1, 5, False), [0.0, 0.2, 0.4, 0.6000000000000001, 0.8]),
        # The stop is not substituted for the last value.
        ((1.0, 0.3, 2), [1.0, 0.30000000000000004]),
        ((3, 7, 1), [3.0]),
        ((3, 7, 1, False), [3.0]),
        ((0, NAN, 3), [NAN, NAN, NAN]),
        # Ends whose distance overflows: twice the values of the halved ends, kept between the ends
        # (the infinite step gave NaN first and infinities after).
        ((-1e308, 1e308, 5), [-1e308, -5e307, 0.0, 5e307, 1e308]),
        ((1e308, -1e308, 3), [1e308, 0.0, -1e308]),
        ((-1e308, 1e308, 4, False), [-1e308, -5e307, 0.0, 5e307]),
        ((-1.7976931348623157e308, 1.7976931348623157e308, 4),
         [-1.7976931348623157e308, -5.992310449541052e307, 5.992310449541054e307, 1.7976931348623157e308]),
    ],
)
def test_linspace_values(args, expected):
    assert same(bt.linspace(*args).tolist(), expected)


def test_linspace_last_value_is_computed():
    assert bt.linspace(0, 2.9, 10).tolist()[-1] == 2.8999999999999995
    assert len(bt.linspace(0, 1).tolist()) == 50


@pytest.mark.parametrize("start, stop, num", [(0, 1, 7), (-3.5, 11.25, 33), (1e-3, 1e3, 101), (5, -5, 1000)])
def test_linspace_agrees_with_numpy_except_numpys_exact_stop(start, stop, num):
    assert bt.linspace(start, stop, num, False).tolist() == np.linspace(start, stop, num, endpoint=False).tolist()
    assert bt.linspace(start, stop, num).tolist()[:-1] == np.linspace(start, stop, num).tolist()[:-1]


def test_logspace_and_geomspace_values():
    assert bt.logspace(0, 3, 4, 10.0).tolist() == [1.0, 10.0, 100.0, 1000.0]
    assert bt.logspace(2, 5, 1, 3.0).tolist() == [9.0]
    xs = bt.linspace(-1.5, 2.25, 13).tolist()
    assert bt.logspace(-1.5, 2.25, 13, 2.5).tolist() == [2.5**x for x in xs]
    assert bt.geomspace(1, 1000, 4).tolist() == [1.0, 9.999999999999998, 99.99999999999996, 999.9999999999998]
    assert bt.geomspace(2, 2, 3).tolist() == [2.0, 2.0, 2.0]
    assert bt.geomspace(-4, 8, 1).tolist() == [-4.0]


@pytest.mark.parametrize("start, stop", [(-1, 10), (1, -10), (-INF, 10)])
def test_geomspace_between_opposite_signs_is_nan(start, stop):
    assert all(math.isnan(v) for v in bt.geomspace(start, stop, 3).tolist())


@pytest.mark.parametrize("start, stop, num", [(-1, -1000, 4), (-2.5, -0.01, 7), (-1e-300, -1e300, 50), (-3, -3, 2)])
def test_geomspace_of_two_negative_ends_is_the_positive_one_negated(start, stop, num):
    got = bt.geomspace(start, stop, num).tolist()
    assert got == [-v for v in bt.geomspace(-start, -stop, num).tolist()]
    np.testing.assert_allclose(got, np.geomspace(start, stop, num), rtol=1e-12)


@pytest.mark.parametrize("start, stop", [(0, 10), (-0.0, -10), (10, 0), (-1, -0.0), (0, 0)])
def test_geomspace_through_zero_raises(start, stop):
    with pytest.raises(ValueError, match="^Geometric sequence cannot include zero$"):
        bt.geomspace(start, stop, 3)
    assert bt.geomspace(start, stop, 1).tolist() == [start]  # one sample is the start itself


@pytest.mark.parametrize(
    "call",
    [lambda: bt.linspace(0, 1, 0), lambda: bt.logspace(0, 1, 0, 10.0), lambda: bt.geomspace(1, 2, 0)],
)
def test_zero_samples(call):
    with pytest.raises(ValueError, match="^Number of samples must be positive$"):
        call()


def test_sample_count_conversions():
    with pytest.raises(TypeError) as ei:
        bt.linspace(0.0, 1.0, 3, 1)
    assert notes(ei.value) == ["while processing 'endpoint'"]
    with pytest.raises(OverflowError) as ei:
        bt.linspace(0, 1, -1)
    assert notes(ei.value) == ["while processing 'num'"]
    with pytest.raises(TypeError) as ei:
        bt.geomspace(1, 2, 3.0)
    assert notes(ei.value) == ["while processing 'num'"]


@pytest.mark.parametrize(
    "call", [lambda: bt.linspace(0, 1, 2**62), lambda: bt.geomspace(1, 2, 2**63), lambda: bt.logspace(0, 1, 2**64 - 1, 2.0)]
)
def test_huge_sample_count_is_memory_error(call):
    with pytest.raises(MemoryError):
        call()


# ---- eye ------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "n, m, k",
    [(3, None, 0), (3, None, 1), (2, 3, -1), (2, None, 5), (4, 2, -3), (3, 5, 4), (5, 3, -2), (1, 1, 0), (0, None, 0),
     (0, 3, 0), (3, 0, 1), (4, 4, -2**31)],
)
def test_eye_matches_numpy(n, m, k):
    a = bt.eye(n, m, k)
    expected = np.eye(n, m, k)
    assert a.shape == expected.shape
    assert a.tolist() == expected.tolist()


def test_eye_keywords_and_k_range():
    assert bt.eye(n=2, k=1).tolist() == [[0.0, 1.0], [0.0, 0.0]]
    with pytest.raises(OverflowError) as ei:
        bt.eye(3, k=2**31)
    assert str(ei.value) == "out of range integral type conversion attempted"
    assert notes(ei.value) == ["while processing 'k'"]


@pytest.mark.parametrize("n, m", [(2**32, 2**32), (2**31, 2**31), (2**62, 8), (2**63, 0), (2**64 - 1, 1)])
def test_eye_unallocatable_shape_is_memory_error(n, m):
    with pytest.raises(MemoryError):
        bt.eye(n, m)


@pytest.mark.parametrize("fill", [math.nan, -0.0, 7.0])
@pytest.mark.parametrize("n, m, k", [(600, None, 0), (700, 500, -3), (512, 1024, 9), (1000, None, 999)])
def test_eye_on_a_reused_large_block_is_exact(fill, n, m, k):
    # A block of several MiB freed just before is handed back for the result: every element but
    # the diagonal must read +0.0, whatever the block held.
    shape = (n, n if m is None else m)
    for _ in range(2):
        del_me = bt.full(shape, fill)
        del del_me
        a = bt.eye(n, m, k)
        x = np.array(a.tolist())
        np.testing.assert_array_equal(x, np.eye(n, m, k))
        assert not np.signbit(x).any()


def test_eye_empty_with_huge_axis_does_not_walk_it():
    a = bt.eye(2**62, 0, 3)
    assert a.shape == (2**62, 0)
    assert bt.eye(0, 2**62, -7).shape == (0, 2**62)


# ---- meshgrid -------------------------------------------------------------------------------


@pytest.mark.parametrize("indexing", ["xy", "ij"])
@pytest.mark.parametrize("lengths", [(3,), (3, 2), (3, 2, 4), (2, 0), (1, 3, 2, 2)])
def test_meshgrid_matches_numpy(lengths, indexing):
    inputs = [np.arange(n, dtype=float) * 1.5 + 10 * k for k, n in enumerate(lengths)]
    got = bt.meshgrid(*[bt.array(x.tolist()) for x in inputs], indexing=indexing)
    expected = np.meshgrid(*inputs, indexing=indexing)
    assert isinstance(got, tuple) and len(got) == len(expected)
    for g, e in zip(got, expected):
        assert g.shape == e.shape
        assert g.tolist() == e.tolist()


def test_meshgrid_default_and_unknown_modes_are_xy():
    x, y = bt.array([1.0, 2.0, 3.0]), bt.array([4.0, 5.0])
    for kw in ({}, {"indexing": "IJ"}, {"indexing": ""}, {"indexing": "ji"}):
        xx, yy = bt.meshgrid(x, y, **kw)
        assert xx.tolist() == [[1.0, 2.0, 3.0]] * 2
        assert yy.tolist() == [[4.0, 4.0, 4.0], [5.0, 5.0, 5.0]]


def test_meshgrid_outputs_are_real_copies():
    z = bt.array([1 + 2j, 3 - 1j])
    (out,) = bt.meshgrid(z)
    assert out.dtype == "float64"
    assert out.tolist() == [1.0, 3.0]
    x = bt.array([1.0, 2.0])
    (copy,) = bt.meshgrid(x)
    xx, yy = bt.meshgrid(x, x)
    copy.fill(7.0)
    xx.fill(8.0)
    assert x.tolist() == [1.0, 2.0] and yy.tolist() == [[1.0, 1.0], [2.0, 2.0]]


def test_meshgrid_reads_strided_input_in_index_order():
    """Reversed and stepped one-axis arrays cannot be made from Python: a native program embedding
    the interpreter lays two arrays of the module under test out that way and calls meshgrid."""
    r = run_native_check("meshgrid_check", [core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp",
                                                                                "error.cpp", "fork_locks.cpp")],
                         ["core"], run_env=child_env())
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


def test_meshgrid_refuses_outputs_beyond_memory_before_building_any():
    """200000 one-element inputs ask for 200000 outputs of 200000 axes each (640 GB of shapes and
    strides): MemoryError at once, not after filling the memory that is there output by output."""
    setup = """
        import brontel as bt
        inputs = [bt.zeros(1)] * 200000
    """
    assert refused_before_growing(setup, ["bt.meshgrid(*inputs)"]) == (["MemoryError"], True)


@pytest.mark.parametrize(
    "call, exc, message, note",
    [
        (lambda: bt.meshgrid(), ValueError, "Need at least one array", []),
        (lambda: bt.meshgrid(indexing="ij"), ValueError, "Need at least one array", []),
        (lambda: bt.meshgrid(bt.array([1.0]), "ij"), TypeError, "'str' object is not an instance of 'ndarray'", []),
        (lambda: bt.meshgrid(None), TypeError, "'None' is not an instance of 'ndarray'", []),
        (lambda: bt.meshgrid(bt.array([[1.0]])), ValueError, "All inputs must be 1-D arrays", []),
        (lambda: bt.meshgrid(bt.array([1.0]), bt.array(2.0)), ValueError, "All inputs must be 1-D arrays", []),
        # The text is checked before the inputs.
        (lambda: bt.meshgrid([1], indexing=None), TypeError, "'None' is not an instance of 'str'",
         ["while processing 'indexing'"]),
    ],
)
def test_meshgrid_errors(call, exc, message, note):
    with pytest.raises(exc) as ei:
        call()
    assert str(ei.value) == message
    assert notes(ei.value) == note
