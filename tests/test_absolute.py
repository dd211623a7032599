"""Absolute value and negation: the module function abs and the slots of abs(a) and -a."""
import math

import numpy as np
import pytest

import brontel as bt
from conftest import run_native_check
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
    # (Python's math.hypot is not the C library's: it differs in the last bit now and then.)
    rng = np.random.default_rng(9)
    re, im = rng.standard_normal(2000) * 1e3, rng.standard_normal(2000) * 1e-3
    z = bt.array([complex(a, b) for a, b in zip(re.tolist(), im.tolist())])
    plain = bits([math.sqrt(a * a + b * b) for a, b in zip(re.tolist(), im.tolist())])
    assert bits(bt.abs(z).tolist()) == bits(np.hypot(re, im).tolist()) and bits(abs(z).tolist()) == plain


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


def _drawn_pairs(rng, n):
    """Pairs of every kind the magnitude's loop tells apart, each kind in a run of its own (a block
    of ordinary pairs takes the loop's common road) and all of them shuffled together once more."""
    def parts(lo, hi, spread, size):
        e = rng.integers(lo, hi, size)
        a = np.ldexp(rng.uniform(1.0, 2.0, size), e) * rng.choice([-1.0, 1.0], size)
        b = np.ldexp(rng.uniform(1.0, 2.0, size), e - rng.integers(0, spread + 1, size)) * rng.choice([-1.0, 1.0], size)
        return a, b

    k = n // 13
    runs = [
        parts(-1074, 1024, 60, k),  # every exponent, the parts close
        parts(-440, 500, 56, k),  # where no scaling is needed
        parts(508, 515, 58, k),  # about 2^511, where the library scales down
        parts(-520, -450, 58, k),  # about 2^-511 .. 2^-459, where it scales up
        parts(-512, -500, 3, k),  # both parts about 2^-511, where an unscaled root loses digits
        parts(-1074, -1000, 60, k),  # subnormal parts and results
        parts(1020, 1024, 60, k),  # results about the largest double
        parts(-1000, 1000, 0, k),  # parts of one size
    ]
    a, b = parts(-1000, 1000, 0, k)  # a ratio about 2^-54, where the library adds the parts
    runs.append((a, np.ldexp(a, -54) * rng.choice([1.0, 1.0 + 2.0**-52, 1.0 - 2.0**-53], k)))
    bits_ = rng.integers(0, 2**63, (2, k), dtype=np.uint64) | (rng.integers(0, 2, (2, k), dtype=np.uint64) << np.uint64(63))
    runs.append((bits_[0].view(np.float64), bits_[1].view(np.float64)))  # any bit patterns
    m = rng.integers(0, 2**40, (2, k)).astype(float)
    runs.append((m[0], m[1]))  # integers: exact squares now and then
    # Pythagorean triples with an odd hypotenuse of 54 bits: the magnitude lies halfway between
    # two doubles, and rounds to the even one.
    nn = rng.integers(36_400_000, 43_100_000, k).astype(np.uint64)
    mm = (nn.astype(float) * 2.414213562373095).astype(np.uint64)
    mm += (mm ^ nn ^ np.uint64(1)) & np.uint64(1)
    x, y = mm * mm - nn * nn, np.uint64(2) * mm * nn
    ok = (x < 2**53) & (y < 2**53) & (mm * mm + nn * nn >= 2**53)
    scale = rng.integers(-700, 700, int(ok.sum()))
    runs.append((np.ldexp(x[ok].astype(float), scale), np.ldexp(y[ok].astype(float), scale)))
    special = np.array([INF, -INF, NAN, -NAN, 0.0, -0.0, 5e-324, 1.7976931348623157e308,
                        from_bits([0x7FF4000000000001])[0], NEG_NAN])
    runs.append((rng.choice(special, k), np.where(rng.random(k) < 0.5, rng.choice(special, k), runs[0][1][:k])))
    re = np.concatenate([r[0] for r in runs])
    im = np.concatenate([r[1] for r in runs])
    order = rng.permutation(re.size)
    return np.concatenate([re, re[order]]), np.concatenate([im, im[order]])


def _complex(re, im):
    """The complex array of these parts (re + 1j * im would turn an infinity with NaN into NaN)."""
    z = np.empty(re.shape, complex)
    z.real, z.imag = re, im
    return bt.array(z)


def test_complex_magnitudes_are_the_library_hypot_drawn():
    # Some four million pairs, both parts' orders, the result's bits against the C library's hypot
    # (NumPy's np.hypot), at the vector level in force (`make levels` runs the lower ones).
    re, im = _drawn_pairs(np.random.default_rng(68), 2_000_000)
    with np.errstate(all="ignore"):
        for x, y in ((re, im), (im, re)):
            got = np.asarray(bt.abs(_complex(x, y)))
            want = np.hypot(x, y)
            bad = np.flatnonzero(got.view(np.uint64) != want.view(np.uint64))
            assert bad.size == 0, [(x[i], y[i], got[i], want[i]) for i in bad[:5]]


@pytest.mark.parametrize("axes", [(1, 0, 2), (0, 2, 1), (2, 1, 0)])
def test_complex_magnitudes_through_strided_walks(axes):
    # Views whose runs are not contiguous take the element road, with the same bits.
    re, im = _drawn_pairs(np.random.default_rng(sum(axes)), 30_000)
    re, im = re[:48_000].reshape(40, 30, 40), im[:48_000].reshape(40, 30, 40)
    got = np.asarray(bt.abs(bt.transpose_axes(_complex(re, im), axes)))
    with np.errstate(all="ignore"):
        want = np.hypot(re.transpose(axes), im.transpose(axes))
    assert np.array_equal(got.view(np.uint64), want.view(np.uint64))


def test_native_hypot_check():
    # The loop of every vector level this processor has, against the C library, on two million
    # drawn pairs each (tests/native/hypot_check.cpp; a longer run: its argument, the pair count).
    r = run_native_check("hypot_check", [], ["mathematics", "core"],
                         extra_args=["-O3", "-fno-math-errno", "-Wno-psabi"])
    assert r.returncode == 0, r.stderr + r.stdout
    assert r.stdout.endswith("ok\n")
