"""signbit, spacing, sinc, heaviside and frexp."""
import math

import numpy as np
import pytest

import brontel as bt
from unary_support import INF, NAN, array, bits, cm, from_bits, rm, same_list, strides_of

MAX = 1.7976931348623157e308


def test_signbit():
    x = [-0.0, 0.0, -1.0, -INF, INF] + from_bits([0xFFF8000000000000, 0x7FF8000000000000])
    assert bits(bt.signbit(bt.array(x)).tolist()) == bits([1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0])
    r = np.random.default_rng(4).standard_normal(2000)
    assert bt.signbit(array(r)).tolist() == np.signbit(r).astype(float).tolist()


def test_spacing():
    x = [1.0, -1.0, 0.0, -0.0, MAX, -MAX, INF, -INF, NAN, 5e-324, 2.0]
    expected = [2.220446049250313e-16, 1.1102230246251565e-16, 5e-324, 5e-324, INF, 1.99584030953472e+292, NAN,
                INF, NAN, 5e-324, 4.440892098500626e-16]
    assert same_list(bt.spacing(bt.array(x)).tolist(), expected)
    pos = np.abs(np.random.default_rng(6).standard_normal(2000)) * 10.0 ** np.arange(-150, 150, 0.15)
    assert bits(bt.spacing(array(pos)).tolist()) == bits(np.spacing(pos).tolist())


def test_sinc():
    x = [0.0, -0.0, NAN, INF, -INF, 1e308, 0.5, -1.5]
    expected = [1.0, 1.0, NAN, NAN, NAN, NAN] + [math.sin(v * 3.141592653589793) / (v * 3.141592653589793)
                                                 for v in (0.5, -1.5)]
    assert same_list(bt.sinc(bt.array(x)).tolist(), expected)


def test_heaviside():
    r = bt.heaviside(bt.array([-2.0, -0.0, 0.0, 3.0, NAN, -INF, INF]), 0.5)
    assert same_list(r.tolist(), [0.0, 0.5, 0.5, 1.0, 0.5, 0.0, 1.0])
    assert same_list(bt.heaviside(bt.array([0.0, 1.0]), h0=NAN).tolist(), [NAN, 1.0])
    assert bt.heaviside(bt.array([0.0]), 2).tolist() == [2.0]


def test_frexp_values():
    x = [8.0, -3.5, 0.1, 0.0, -0.0, INF, -INF, NAN, 5e-324, MAX, -2.2250738585072014e-308, 1e-310]
    m, e = bt.frexp(bt.array(x))
    assert same_list(m.tolist(), [0.5, -0.875, 0.8, 0.0, -0.0, INF, -INF, NAN, 0.5, 0.9999999999999999, -0.5,
                                  math.frexp(1e-310)[0]])
    assert bits(m.tolist()[3:5]) == bits([0.0, -0.0])
    assert e.tolist() == [4.0, 2.0, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1073.0, 1024.0, -1021.0, math.frexp(1e-310)[1]]
    r = np.random.default_rng(8).standard_normal(2000) * 10.0 ** np.arange(-300, 300, 0.3)
    m, e = bt.frexp(array(r))
    nm, ne = np.frexp(r)
    assert bits(m.tolist()) == bits(nm.tolist()) and e.tolist() == ne.astype(float).tolist()


def test_frexp_results_are_row_major():
    t = array(np.arange(1.0, 13.0).reshape(3, 4)).T
    res = bt.frexp(t)
    assert isinstance(res, tuple) and len(res) == 2
    m, e = res
    assert strides_of(m) == strides_of(e) == rm((4, 3))
    nm, ne = np.frexp(np.arange(1.0, 13.0).reshape(3, 4).T)
    assert m.tolist() == nm.tolist() and e.tolist() == ne.astype(float).tolist()
    for a in (bt.zeros((0, 3)), bt.array(6.0)):
        m, e = bt.frexp(a)
        assert m.shape == e.shape == a.shape and m.dtype == e.dtype == "float64"
    assert bt.frexp(bt.array(6.0))[0].tolist() == 0.75


@pytest.mark.parametrize("name", ["signbit", "spacing", "sinc", "heaviside"])
def test_serial_layout_and_shapes(name):
    f = (lambda a: bt.heaviside(a, 0.5)) if name == "heaviside" else getattr(bt, name)
    t = array(np.arange(12.0).reshape(3, 4) - 6).T
    assert strides_of(f(t)) == cm((4, 3))
    assert strides_of(f(bt.array([[1.0, -2.0, 3.0]]).T)) == (1, 3)
    for a in (bt.zeros((0, 3)), bt.array(-1.5)):
        assert f(a).shape == a.shape and f(a).dtype == "float64"


@pytest.mark.parametrize("name", ["signbit", "spacing", "sinc", "heaviside", "frexp"])
def test_complex_input_reads_real_parts(name):
    f = (lambda a: bt.heaviside(a, 0.5)) if name == "heaviside" else getattr(bt, name)
    z, x = bt.array([-1.5 + 2j, 0.0 - 1j, 3.0 + 0j]), bt.array([-1.5, 0.0, 3.0])
    rz, rx = f(z), f(x)
    if name == "frexp":
        assert [p.tolist() for p in rz] == [p.tolist() for p in rx] and not rz[0].is_complex
    else:
        assert bits(rz.tolist()) == bits(rx.tolist()) and rz.dtype == "float64"


def test_argument_errors():
    a = bt.array([1.0])
    for name in ("signbit", "spacing", "sinc", "frexp"):
        with pytest.raises(TypeError) as ei:
            getattr(bt, name)([1.0])
        assert ei.value.__notes__ == ["while processing 'x'"]
    with pytest.raises(TypeError) as ei:
        bt.heaviside(a, None)
    assert ei.value.__notes__ == ["while processing 'h0'"]
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'h0'"):
        bt.heaviside(a)
    with pytest.raises(TypeError) as ei:
        bt.heaviside([1.0], None)
    assert ei.value.__notes__ == ["while processing 'x'"]
