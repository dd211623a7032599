"""Absolute value and negation: the module function abs and the slots of abs(a) and -a."""
import math

import numpy as np
import pytest

import brontel as bt
from unary_support import INF, NAN, array, bits, cm, from_bits, rm, same_list, strides_of

NEG_NAN = from_bits([0xFFF8000000000123])[0]  # a NaN with its sign bit set and a payload


def test_real_values():
    a = bt.array([-0.0, -INF, 2.5, NEG_NAN, 5e-324, -1e308])
    expected = from_bits([0x0, 0x7FF0000000000000]) + [2.5] + from_bits([0x7FF8000000000123]) + [5e-324, 1e308]
    assert bits(bt.abs(a).tolist()) == bits(expected)
    assert bits(abs(a).tolist()) == bits(expected)
    neg = from_bits([0x0]) + [INF, -2.5] + from_bits([0x7FF8000000000123]) + [-5e-324, 1e308]
    assert bits((-a).tolist()) == bits(neg)
    assert bits((-bt.array([0.0, -0.0, INF])).tolist()) == bits([-0.0, 0.0, -INF])


def test_real_values_equal_numpy():
    x = np.concatenate([np.random.default_rng(5).standard_normal(3000) * 1e3, [0.0, -0.0, INF, -INF, 5e-324]])
    a = array(x)
    for ours in (bt.abs(a), abs(a)):
        assert bits(ours.tolist()) == bits(np.abs(x).tolist())
    assert bits((-a).tolist()) == bits((-x).tolist())


@pytest.mark.parametrize(
    "z, expected",
    [
        (complex(1e200, 1e200), 1.414213562373095e200),
        (complex(1e-300, 1e300), 1e300),
        (complex(3e200, 4e200), 4.9999999999999995e200),
        (complex(1e-200, 0), 1e-200),
        (complex(3e-170, 4e-170), 5e-170),
        (complex(5e-324, 5e-324), 5e-324),
        (complex(1e308, 1e308), 1.4142135623730951e308),
        (complex(-1.5e308, 1e308), INF),
        (complex(INF, NAN), INF),
        (complex(NAN, -INF), INF),
        (complex(NAN, 1.0), NAN),
        (complex(3, 4), 5.0),
        (complex(-0.0, -0.0), 0.0),
    ],
)
def test_complex_magnitudes(z, expected):
    # The slot of abs(a) and the module function share one rule, hypot of the parts: NumPy's.
    a = bt.array([z])
    m, s = bt.abs(a), abs(a)
    assert m.dtype == s.dtype == "float64"
    with np.errstate(all="ignore"):
        reference = np.abs(np.array([z])).tolist()
    assert same_list(m.tolist(), [expected]) and same_list(s.tolist(), [expected])
    assert same_list(reference, [expected])


def test_complex_magnitude_formulas():
    rng = np.random.default_rng(9)
    re, im = rng.standard_normal(2000) * 1e3, rng.standard_normal(2000) * 1e-3
    z = bt.array([complex(a, b) for a, b in zip(re.tolist(), im.tolist())])
    hypots = bits([math.hypot(a, b) for a, b in zip(re.tolist(), im.tolist())])
    plain = bits([math.sqrt(a * a + b * b) for a, b in zip(re.tolist(), im.tolist())])
    assert bits(bt.abs(z).tolist()) == hypots and bits(abs(z).tolist()) == plain


def test_negation_of_complex_arrays_stays_complex():
    z = bt.array([1.0 + 0j, -2.0 - 3j])
    n = -z
    assert n.dtype == "complex128"
    assert bits(n.real.tolist()) == bits([-1.0, 2.0]) and bits(n.imag.tolist()) == bits([-0.0, 3.0])


def test_shapes_and_layouts():
    m = array(np.arange(12.0).reshape(3, 4) - 5.5)
    t = m.T
    for r in (abs(t), -t, bt.abs(t)):
        assert strides_of(r) == cm((4, 3))
    assert (-t).tolist() == [[-v for v in row] for row in t.tolist()]
    assert abs(t).tolist() == [[abs(v) for v in row] for row in t.tolist()]
    # Both parts of a complex array column-major: both result parts too, and the magnitudes.
    z = bt.array([[1 + 2j, -3 + 0.5j, 2j], [0.25 - 1j, 2 + 0j, -1 - 1j]]).T
    for r in (-z, abs(z), bt.abs(z)):
        assert strides_of(r) == cm((3, 2))
    assert strides_of((-z).imag) == cm((3, 2))
    # A length-1 axis keeps its stride on the slots' serial road.
    col = bt.array([[1.0, -2.0, 3.0]]).T
    assert strides_of(-col) == strides_of(abs(col)) == (1, 3)
    for a in (bt.array(-2.5), bt.zeros((0, 3)), bt.zeros((2, 0, 1))):
        for r in (-a, abs(a), bt.abs(a)):
            assert r.shape == a.shape and r.dtype == "float64"
    assert (-bt.array(-2.5)).tolist() == 2.5 and abs(bt.array(2.0 - 1j)).shape == ()
    assert rm((3, 4)) == strides_of(abs(m))


def test_module_abs_argument_errors():
    with pytest.raises(TypeError) as ei:
        bt.abs([-1.0])
    assert ei.value.__notes__ == ["while processing 'x'"]
    assert bt.abs(x=bt.array([-1.0])).tolist() == [1.0]


# The magnitude of bt.abs is the C library's hypot to the bit (NumPy's np.hypot calls it), on the
# inline road (parts within 2^-450 .. 2^511) and at the far ends, where the library is called. The
# operator abs(a) is the rounded root of the sum of the squares where that sum lies within
# 2^-960 .. 2^1000, and the same hypot elsewhere (no square overflows or loses its digits).
@pytest.mark.parametrize("lo, hi", [(-40, 40), (-1074, 1024), (-530, -400), (480, 530)])
def test_complex_magnitudes_are_the_library_hypot(lo, hi):
    rng = np.random.default_rng(lo + 2000)
    n = 20000
    re = rng.standard_normal(n) * np.exp2(rng.integers(lo, hi, n).astype(float))
    im = rng.standard_normal(n) * np.exp2(rng.integers(lo, hi, n).astype(float))
    im[: n // 4] = re[: n // 4] * rng.uniform(0.5, 2.0, n // 4)  # parts of one size
    z = bt.array([complex(a, b) for a, b in zip(re.tolist(), im.tolist())])
    with np.errstate(all="ignore"):
        hyp = np.hypot(re, im)
        sum_ = re * re + im * im
        plain = np.where((sum_ >= 2.0**-960) & (sum_ <= 2.0**1000), np.sqrt(sum_), hyp)
    assert bits(bt.abs(z).tolist()) == bits(hyp.tolist())
    assert bits(abs(z).tolist()) == bits(plain.tolist())
