"""masked_select and iscomplex_cpx."""
import math
import sys

import numpy as np
import pytest

import brontel as bt

EXCEEDS = "masked_select: block exceeds array size"
NAN = math.nan


def test_masked_select_examples():
    a = bt.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    assert bt.masked_select(a, bt.array([1.0, 0.0, 1.0]), 2).tolist() == [1.0, 2.0, 5.0, 6.0]
    assert bt.masked_select(a, bt.array([math.nan, -0.0, 0.0]), 2).tolist() == [1.0, 2.0]
    assert bt.masked_select(a, bt.array([1.0, 1.0, 1.0]), 0).shape == (0,)
    assert bt.masked_select(a, bt.zeros((0,)), 2).shape == (0,)
    assert bt.masked_select(a, bt.zeros((0,)), 1).shape == (0,)
    # block 1: mask entries past the end of `a` are ignored, elements past the mask never taken
    v = bt.array([1.0, 2.0, 3.0])
    assert bt.masked_select(v, bt.array([1.0, 0.0, 1.0, 1.0, 1.0]), 1).tolist() == [1.0, 3.0]
    assert bt.masked_select(v, bt.array([0.0, 1.0]), 1).tolist() == [2.0]
    c = bt.array([1 + 2j, 3 + 4j])
    r = bt.masked_select(c, bt.array([0.0, 1.0]), 1)
    assert r.tolist() == [3.0] and not r.is_complex
    # a transposed `a` is read in logical order
    t = bt.array([[1.0, 3.0, 5.0], [2.0, 4.0, 6.0]]).T
    assert bt.masked_select(t, bt.array([0.0, 1.0, 1.0]), 2).tolist() == [3.0, 4.0, 5.0, 6.0]
    assert bt.masked_select(t, bt.array([[1.0, 0.0], [0.0, 1.0], [1.0, 0.0]]).T, 1).tolist() == [1.0, 3.0, 5.0]


@pytest.mark.parametrize("shape, lead", [((6, 4), 1), ((4, 3, 5), 1), ((4, 3, 5), 2), ((7,), 1), ((3, 0, 2), 1)])
def test_masked_select_against_numpy(shape, lead):
    rng = np.random.default_rng(sum(shape) + lead)
    x = rng.standard_normal(shape)
    m = rng.random(shape[:lead]) < 0.5
    block = math.prod(shape[lead:])
    a = bt.array(x.tolist()) if x.size else bt.zeros(shape)
    r = bt.masked_select(a, bt.array(m.astype(float).tolist()), block)
    assert r.tolist() == x[m].ravel().tolist()


@pytest.mark.parametrize(
    "n, mask, block",
    [(6, [0.0, 0.0, 1.0], 3),  # the third block would end at 9
     (6, [0.0, 0.0, 0.0, 1.0], 2),
     (6, [1.0], 7),
     (6, [1.0, 1.0], 2**62),  # (j + 1) * block overflows
     (6, [0.0, 1.0], 2**63),
     (0, [1.0], 2)],
)
def test_masked_select_refuses_blocks_past_the_end(n, mask, block):
    with pytest.raises(ValueError) as ei:
        bt.masked_select(bt.ones((n,)), bt.array(mask), block)
    assert str(ei.value) == EXCEEDS and not getattr(ei.value, "__notes__", None)


@pytest.mark.parametrize("n", [0, 1, 3, 4, 5, 8, 17, 1000])
@pytest.mark.parametrize("density", [0.1, 0.5, 1.0])
def test_every_mask_selection_against_numpy(n, density):
    # a[mask], extract and masked_select share one compaction: tails shorter than a vector, a true
    # last element, NaN and -0.0 masks, and a complex array's two parts.
    rng = np.random.default_rng(n + int(10 * density))
    x = rng.standard_normal(n)
    keep = rng.random(n) < density
    m = np.where(keep, rng.choice([1.0, NAN, -3.0], size=n), rng.choice([0.0, -0.0], size=n))
    want = x[m != 0.0]
    a, mask = bt.array(x.tolist()), bt.array(m.tolist())
    for r in (a[mask], bt.extract(mask, a), bt.masked_select(a, mask, 1)):
        assert r.shape == want.shape and r.tolist() == want.tolist()
    z = x + 1j * x[::-1]
    r = bt.array(z.tolist())[mask]
    assert r.shape == want.shape and r.tolist() == z[m != 0.0].tolist()


def test_masked_select_ignores_false_entries_past_the_end():
    a = bt.array([1.0, 2.0, 3.0, 4.0])
    assert bt.masked_select(a, bt.array([0.0, 1.0, 0.0, 0.0, 0.0]), 2).tolist() == [3.0, 4.0]
    assert bt.masked_select(a, bt.array([1.0, 1.0]), 2).tolist() == [1.0, 2.0, 3.0, 4.0]
    assert bt.masked_select(a, bt.array([1.0] + [0.0] * 10), 3).tolist() == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    "call, exc, message, note",
    [(lambda a: bt.masked_select([1.0], a, 1), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
     (lambda a: bt.masked_select(a, None, 1), TypeError, "'None' is not an instance of 'ndarray'", "mask"),
     (lambda a: bt.masked_select(a, a, -1), OverflowError, None, "block"),
     (lambda a: bt.masked_select(a, a, 2**64), OverflowError, None, "block"),
     (lambda a: bt.masked_select(a, a, 1.0), TypeError, None, "block"),
     (lambda a: bt.iscomplex_cpx("12"), TypeError, None, "data"),
     (lambda a: bt.iscomplex_cpx(5), TypeError, "'int' object is not an instance of 'Sequence'", "data")],
)
def test_argument_errors(call, exc, message, note):
    with pytest.raises(exc) as ei:
        call(bt.array([1.0]))
    if message:
        assert str(ei.value) == message
    assert ei.value.__notes__ == [f"while processing '{note}'"]


def test_iscomplex():
    data = [1, 2.5, 1 + 2j, 3 + 0j, 1e-13j]
    assert bt.iscomplex_cpx(data).tolist() == [0.0, 0.0, 1.0, 0.0, 0.0]
    assert bt.iscomplex_cpx(tuple(data)).tolist() == [0.0, 0.0, 1.0, 0.0, 0.0]
    r = bt.iscomplex_cpx([])
    assert r.shape == (0,) and r.dtype == "float64"
    edge = [1e-12j, -1e-12j, 1.0000000000000002e-12j, complex(0, math.inf), complex(0, math.nan), True, np.complex128(2j)]
    assert bt.iscomplex_cpx(edge).tolist() == [0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0]

    class Imag:
        imag = 0.5

    class IndexImag:
        class I:
            def __index__(self):
                return 3
        imag = I()

    assert bt.iscomplex_cpx([Imag(), IndexImag()]).tolist() == [1.0, 1.0]


def test_iscomplex_item_errors_are_unchanged_and_items_released():
    marker = object()

    class NoFloat:
        imag = marker

    for items, exc in (([1j, marker], AttributeError), ([1j, NoFloat()], TypeError), ([marker, None], AttributeError)):
        before = sys.getrefcount(marker)
        with pytest.raises(exc) as ei:
            bt.iscomplex_cpx(items)
        assert not getattr(ei.value, "__notes__", None)
        del ei
        assert sys.getrefcount(marker) == before


def test_iscomplex_iteration_errors_carry_the_note():
    class Broken:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i == 1:
                raise ValueError("broken item")
            return 1j

    with pytest.raises(ValueError) as ei:
        bt.iscomplex_cpx(Broken())
    assert str(ei.value) == "broken item" and ei.value.__notes__ == ["while processing 'data'"]

    class Liar(Broken):
        def __len__(self):
            raise RuntimeError("no length")  # only sizes the first allocation: ignored

        def __getitem__(self, i):
            if i == 2:
                raise IndexError
            return 2j

    assert bt.iscomplex_cpx(Liar()).tolist() == [1.0, 1.0]


def test_docstrings():
    lines = bt.masked_select.__doc__.split("\n")
    assert len(lines) == 3 and all(lines)
    assert bt.masked_select.__text_signature__ == "(a, mask, block)"
    assert bt.iscomplex_cpx.__text_signature__ == "(data)"
