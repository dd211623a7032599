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
    "z, module, slot",
    [
        (complex(1e200, 1e200), 1.414213562373095e200, INF),
        (complex(1e-200, 0), 1e-200, 0.0),
        (complex(INF, NAN), INF, NAN),
        (complex(NAN, -INF), INF, NAN),
        (complex(3, 4), 5.0, 5.0),
        (complex(-0.0, -0.0), 0.0, 0.0),
    ],
)
def test_complex_magnitudes(z, module, slot):
    a = bt.array([z])
    m, s = bt.abs(a), abs(a)
    assert m.dtype == s.dtype == "float64"
    assert same_list(m.tolist(), [module]) and same_list(s.tolist(), [slot])


def test_complex_magnitude_formulas():
    rng = np.random.default_rng(9)
    re, im = rng.standard_normal(2000) * 1e3, rng.standard_normal(2000) * 1e-3
    z = bt.array([complex(a, b) for a, b in zip(re.tolist(), im.tolist())])
    assert bits(bt.abs(z).tolist()) == bits([math.hypot(a, b) for a, b in zip(re.tolist(), im.tolist())])
    assert bits(abs(z).tolist()) == bits([math.sqrt(a * a + b * b) for a, b in zip(re.tolist(), im.tolist())])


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
