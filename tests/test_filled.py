"""Filled arrays and the shape argument: zeros, ones, empty, full and their _like forms."""
import math
from collections import namedtuple

import numpy as np
import pytest

import brontel as bt
from conftest import Idx


class MyList(list):
    pass


Shape2 = namedtuple("Shape2", "a b")


@pytest.mark.parametrize(
    "shape, expected",
    [
        ((), ()),
        ([], ()),
        (0, (0,)),
        (3, (3,)),
        (True, (1,)),
        ((2, 0, 3), (2, 0, 3)),
        ([2, 3], (2, 3)),
        (Shape2(2, 3), (2, 3)),
        (MyList([4]), (4,)),
        (Idx(2), (2,)),
        ((Idx(2), 1), (2, 1)),
        (np.int64(3), (3,)),
    ],
)
@pytest.mark.parametrize("fn, value", [(bt.zeros, 0.0), (bt.ones, 1.0), (bt.empty, 0.0)])
def test_shapes(fn, value, shape, expected):
    a = fn(shape)
    assert a.shape == expected and a.dtype == "float64"
    assert np.array_equal(np.asarray(memoryview(a)), np.full(expected, value))


@pytest.mark.parametrize("shape", [-1, 2.0, "3", range(3), {2: 3}, None, 2**64])
def test_shape_refused_as_a_whole(shape):
    with pytest.raises(TypeError, match="^Shape must be a tuple or integer$") as e:
        bt.zeros(shape)
    assert not getattr(e.value, "__notes__", None)


@pytest.mark.parametrize(
    "shape, exc",
    [((-1,), OverflowError), ([2, -1], OverflowError), ((2.0,), TypeError), ((2**64,), OverflowError), ([None], TypeError)],
)
def test_shape_item_errors_pass_unchanged(shape, exc):
    with pytest.raises(exc) as e:
        bt.ones(shape)
    assert "Shape must be" not in str(e.value)
    assert not getattr(e.value, "__notes__", None)


@pytest.mark.parametrize("shape", [(2**31, 2**31), (2**40, 2**40), 2**63, (2**63, 0), (2**62, 4, 0)])
def test_impossible_sizes_raise_memory_error(shape):
    with pytest.raises(MemoryError):
        bt.zeros(shape)
    with pytest.raises(MemoryError):
        bt.full(shape, 2.0)


def test_full():
    assert bt.full(2, True).tolist() == [1.0, 1.0]
    assert bt.full((2, 2), 3.5).tolist() == [[3.5, 3.5], [3.5, 3.5]]
    neg = bt.full(3, -0.0).tolist()
    assert all(math.copysign(1, v) == -1 for v in neg)
    assert math.isnan(bt.full((), math.nan).tolist())
    with pytest.raises(TypeError) as e:
        bt.full(2, 1j)
    assert e.value.__notes__ == ["while processing 'fill_value'"]
    with pytest.raises(TypeError) as e:  # fill_value is converted before the shape
        bt.full("x", "y")
    assert e.value.__notes__ == ["while processing 'fill_value'"]


def test_like_forms():
    c = bt.array([[1j, 2], [3, 4]])
    t = bt.array([[1, 2, 3], [4, 5, 6]]).T
    z = bt.zeros_like(c)
    assert z.shape == (2, 2) and not z.is_complex and z.tolist() == [[0, 0], [0, 0]]
    assert bt.ones_like(bt.array(5)).tolist() == 1.0
    assert bt.empty_like(t).tolist() == [[0, 0], [0, 0], [0, 0]]
    f = bt.full_like(t, 7)
    assert f.shape == (3, 2) and memoryview(f).strides == (16, 8)
    with pytest.raises(TypeError, match="^'list' object is not an instance of 'ndarray'") as e:
        bt.zeros_like([1, 2])
    assert e.value.__notes__ == ["while processing 'a'"]
    with pytest.raises(TypeError) as e:
        bt.full_like(t, None)
    assert e.value.__notes__ == ["while processing 'fill_value'"]


def test_empty_equals_zeros_and_large_blocks_are_zero():
    n = 3 * 2**20 // 8 + 5  # beyond the large-block threshold, not a multiple of it
    for _ in range(3):  # freed blocks come back from the cache and must read as zero again
        x = bt.full(n, 5.0)
        del x
        e = bt.empty(n)
        assert not np.asarray(memoryview(e)).any()
        del e
    assert bt.empty((2, 3)).tolist() == bt.zeros((2, 3)).tolist()
