"""The unary map engine and the one-argument maps: the ten with complex formulas, the nineteen
with a real rule only, their special values, oracles, layouts on both roads and the lock."""
import cmath
import math
import random
import struct
from fractions import Fraction

import numpy as np
import pytest

import brontel as bt
from conftest import DEFAULT_THRESHOLDS, ROOT, core_file, pool_sources, run_native_check
from float_helpers import lock_released_by, lock_held_by
from unary_support import (INF, NAN, array, bits, cm, from_bits, road_inputs, same, same_list, snapshot, strides_of,
                           ulps)

COMPLEX_AWARE = ["sin", "cos", "tan", "sinh", "cosh", "tanh", "exp", "log", "log10", "sqrt"]
REAL_ONLY = ["log2", "asin", "acos", "atan", "log1p", "acosh", "asinh", "atanh", "expm1", "cbrt", "floor", "ceil",
             "trunc", "fix", "square", "reciprocal", "deg2rad", "rad2deg", "sign"]
MAPS = COMPLEX_AWARE + REAL_ONLY
CHEAP = ["floor", "ceil", "trunc", "fix", "square", "reciprocal", "deg2rad", "rad2deg", "sign", "abs"]
CLASS = {name: "cheap" if name in CHEAP else "medium" if name == "sqrt" else "expensive" for name in MAPS + ["abs"]}

# The C library's functions, through Python's math module (the same library).
C_LIBRARY = ["sin", "cos", "tan", "sinh", "cosh", "tanh", "exp", "log", "log10", "log2", "asin", "acos", "atan",
             "log1p", "acosh", "asinh", "expm1"]
# Rules that are one IEEE operation (or a bit rule): NumPy computes the same bits.
NUMPY_EXACT = {"floor": np.floor, "ceil": np.ceil, "trunc": np.trunc, "fix": np.trunc, "square": np.square,
               "reciprocal": np.reciprocal, "sqrt": np.sqrt, "deg2rad": np.deg2rad, "rad2deg": np.rad2deg,
               "abs": np.abs}

PI = math.pi
SPECIAL = {
    "sin": ([0.0, -0.0, INF, -INF, NAN, PI / 2], [0.0, -0.0, NAN, NAN, NAN, 1.0]),
    "cos": ([0.0, -0.0, INF, NAN], [1.0, 1.0, NAN, NAN]),
    "tan": ([0.0, -0.0, INF, NAN], [0.0, -0.0, NAN, NAN]),
    "sinh": ([-0.0, INF, -INF, 1000.0, NAN], [-0.0, INF, -INF, INF, NAN]),
    "cosh": ([-0.0, INF, -INF, NAN], [1.0, INF, INF, NAN]),
    "tanh": ([-0.0, 1000.0, -1000.0, INF, NAN], [-0.0, 1.0, -1.0, 1.0, NAN]),
    "exp": ([0.0, -INF, INF, 1000.0, -1000.0, NAN], [1.0, 0.0, INF, INF, 0.0, NAN]),
    "log": ([0.0, -0.0, -1.0, 1.0, INF, -INF, NAN, 5e-324], [-INF, -INF, NAN, 0.0, INF, NAN, NAN, -744.4400719213812]),
    "log10": ([0.0, -1.0, 1000.0, INF], [-INF, NAN, 3.0, INF]),
    "sqrt": ([-4.0, -0.0, 0.0, INF, -INF, 4.0, 1e200, 5e-324], [NAN, -0.0, 0.0, INF, NAN, 2.0, 1e100,
                                                                  2.2227587494850775e-162]),
    "log2": ([0.0, -1.0, INF, 8.0], [-INF, NAN, INF, 3.0]),
    "asin": ([2.0, -0.0, 1.0], [NAN, -0.0, PI / 2]),
    "acos": ([2.0, 1.0, -1.0], [NAN, 0.0, PI]),
    "atan": ([INF, -INF, -0.0], [PI / 2, -PI / 2, -0.0]),
    "log1p": ([-1.0, -2.0, -0.0, INF], [-INF, NAN, -0.0, INF]),
    "acosh": ([0.5, 1.0, INF], [NAN, 0.0, INF]),
    "asinh": ([-0.0, INF, -INF], [-0.0, INF, -INF]),
    "atanh": ([1.0, -1.0, 2.0, INF, -INF, -0.0, 0.5, NAN], [INF, -INF, NAN, NAN, NAN, -0.0, 0.5493061443340548, NAN]),
    "expm1": ([-INF, -0.0, INF], [-1.0, -0.0, INF]),
    "cbrt": ([-8.0, 27.0, -0.0, 0.0, -INF, INF, NAN, 5e-324, -1e-310],
             [-2.0, 3.0, -0.0, 0.0, -INF, INF, NAN, 1.7031839360032603e-108, -4.641588833612774e-104]),
    "floor": ([-0.5, 0.5, -0.0, 2.5, -2.5, 1e300, 2.0**52, INF, -INF, NAN, 4503599627370495.5, 5e-324, -5e-324],
              [-1.0, 0.0, -0.0, 2.0, -3.0, 1e300, 2.0**52, INF, -INF, NAN, 4503599627370495.0, 0.0, -1.0]),
    "ceil": ([-0.5, 0.5, -0.0, 2.5, -2.5, 1e300, 2.0**52, INF, -INF, NAN, 4503599627370495.5, 5e-324, -5e-324],
             [-0.0, 1.0, -0.0, 3.0, -2.0, 1e300, 2.0**52, INF, -INF, NAN, 4503599627370496.0, 1.0, -0.0]),
    "trunc": ([-0.5, 0.5, -0.0, 2.5, -2.5, 1e300, INF, -INF, NAN, -4503599627370495.5, 5e-324, -5e-324],
              [-0.0, 0.0, -0.0, 2.0, -2.0, 1e300, INF, -INF, NAN, -4503599627370495.0, 0.0, -0.0]),
    "square": ([-0.0, 1e200, -3.0, NAN, -INF], [0.0, INF, 9.0, NAN, INF]),
    "reciprocal": ([0.0, -0.0, INF, -INF, 4.0, NAN], [INF, -INF, 0.0, -0.0, 0.25, NAN]),
    "deg2rad": ([180.0, -0.0, INF], [3.141592653589793, -0.0, INF]),
    "rad2deg": ([3.141592653589793, -0.0, -INF], [180.0, -0.0, -INF]),
    "sign": ([NAN, -0.0, 0.0, -INF, INF, 5e-324, -5e-324, -2.5], [0.0, 0.0, 0.0, -1.0, 1.0, 1.0, -1.0, -1.0]),
}
SPECIAL["fix"] = SPECIAL["trunc"]


def call(name, a):
    return getattr(bt, name)(a)


# Special values, on the calling thread and on the pool.

@pytest.mark.parametrize("name", list(SPECIAL))
def test_special_values(thresholds, name):
    x, expected = SPECIAL[name]
    for n in (None, 1):
        if n:
            thresholds(n)
        r = call(name, bt.array(x))
        assert r.dtype == "float64" and not r.is_complex
        assert same_list(r.tolist(), expected), (name, r.tolist())


def test_signs_of_zero_results_are_exact():
    # same() lets any NaN pass, not a zero of the wrong sign: bits are compared here.
    assert bits(bt.sign(bt.array([-0.0, NAN])).tolist()) == bits([0.0, 0.0])
    assert bits(bt.ceil(bt.array([-0.5, -5e-324])).tolist()) == bits([-0.0, -0.0])
    assert bits(bt.fix(bt.array([-0.0, -0.7])).tolist()) == bits(bt.trunc(bt.array([-0.0, -0.7])).tolist())


# Oracles on random inputs.

RNG = np.random.default_rng(20240611)


def random_inputs(name, n=4000):
    """Random values inside the function's domain, over several scales."""
    u = RNG.uniform
    if name in ("asin", "acos", "atanh"):
        return np.concatenate([u(-1, 1, n), u(-1e-8, 1e-8, n // 4)])
    if name in ("log", "log10", "log2", "sqrt"):
        return np.concatenate([np.exp(u(-700, 700, n)), u(0, 10, n)])
    if name == "log1p":
        return np.concatenate([u(-1, 1, n), np.exp(u(-40, 700, n))])
    if name == "acosh":
        return np.concatenate([1 + np.exp(u(-40, 5, n)), np.exp(u(0, 700, n))])
    if name in ("sinh", "cosh", "exp", "expm1"):
        return np.concatenate([u(-700, 700, n), u(-2, 2, n)])
    if name in ("sin", "cos", "tan"):
        return np.concatenate([u(-10, 10, n), u(-1e6, 1e6, n // 4), u(-1e-5, 1e-5, n // 4)])
    return np.concatenate([u(-50, 50, n), np.exp(u(-700, 700, n)) * RNG.choice([-1, 1], n)])


@pytest.mark.parametrize("name", C_LIBRARY)
def test_c_library_maps_are_the_library_functions(name):
    x = random_inputs(name)
    got = call(name, array(x)).tolist()
    f = getattr(math, name)
    assert bits(got) == bits([f(v) for v in x.tolist()])


@pytest.mark.parametrize("name", C_LIBRARY)
def test_c_library_maps_are_close_to_numpy(name):
    x = random_inputs(name, 2000)
    got = call(name, array(x)).tolist()
    with np.errstate(all="ignore"):
        expected = getattr(np, {"asin": "arcsin", "acos": "arccos", "atan": "arctan", "acosh": "arccosh",
                                "asinh": "arcsinh"}.get(name, name))(x).tolist()
    for g, e in zip(got, expected):
        assert same(g, e) or (math.isfinite(e) and ulps(g, e) <= 4), (name, g, e)


@pytest.mark.parametrize("name", list(NUMPY_EXACT))
def test_single_operation_maps_equal_numpy(name):
    specials = [0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, -2.5, INF, -INF, 5e-324, -5e-324, 1e308, -1e308,
                2.0**52, 2.0**52 + 1, -(2.0**53) - 2, 4503599627370495.5, 0.49999999999999994]
    x = np.concatenate([specials, random_inputs(name), RNG.uniform(-1e6, 1e6, 2000)])
    if name == "sqrt":
        x = np.abs(x)
    with np.errstate(all="ignore"):
        expected = NUMPY_EXACT[name](x)
    assert bits(call(name, array(x)).tolist()) == bits(expected.tolist())


def atanh_formula(v):
    return 0.5 * math.log1p((v + v) / (1.0 - v))


def test_atanh_is_the_log1p_formula():
    # a negative x in [-1, 0) is -atanh(-x): the function is odd, bit for bit
    x = np.concatenate([RNG.uniform(-1, 1, 5000), RNG.uniform(-1e-6, 1e-6, 1000)]).tolist()
    expected = [-atanh_formula(-v) if -1.0 <= v < 0.0 else atanh_formula(v) for v in x]
    assert bits(bt.atanh(bt.array(x)).tolist()) == bits(expected)
    assert bits(bt.atanh(bt.array([-v for v in x])).tolist()) == bits([-e for e in expected])


# Near -1 the formula's quotient is near -1, where log1p keeps few digits (-18.37 for -1 + 2^-53).
@pytest.mark.parametrize("x", [-1 + 2.0**-53, -1 + 2.0**-40, -0.9999999, -0.999, -0.9])
def test_atanh_near_minus_one_keeps_its_digits(x):
    got = bt.atanh(bt.array([x])).tolist()[0]
    assert ulps(got, float(np.arctanh(x))) <= 1 and got == -bt.atanh(bt.array([-x])).tolist()[0]


# cbrt against an exact oracle in integer arithmetic.

def icbrt(n):
    """The largest integer whose cube is at most n."""
    x = 1 << ((n.bit_length() + 2) // 3 + 1)
    while True:
        y = (2 * x + n // (x * x)) // 3
        if y >= x:
            break
        x = y
    while x ** 3 > n:
        x -= 1
    while (x + 1) ** 3 <= n:
        x += 1
    return x


def cbrt_exact(v):
    """The correctly rounded cube root: the root of the scaled integer, with the part below the
    integer root standing for the true remainder (no double lies between, so rounding is exact)."""
    if v == 0 or not math.isfinite(v):
        return v + v
    f = Fraction(abs(v))
    k = 3 * (100 + f.denominator.bit_length())
    n = f.numerator * (1 << k) // f.denominator
    r = icbrt(n)
    root = Fraction(r, 1 << (k // 3)) if r ** 3 == n else Fraction(2 * r + 1, 1 << (k // 3 + 1))
    return math.copysign(float(root), v)


def near_midpoints(count, rng):
    """Doubles within two ulps of the cube of a rounding midpoint of the root."""
    out = []
    for _ in range(count):
        y = rng.getrandbits(52) | (1 << 52)
        e = rng.randint(-400, 280)
        x = float((Fraction(2 * y + 1, 2) * Fraction(2) ** e) ** 3)
        out += [x, math.nextafter(x, INF), math.nextafter(x, 0.0), math.nextafter(math.nextafter(x, INF), INF)]
    return out


def test_cbrt_is_correctly_rounded():
    rng = random.Random(3)
    x = [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(63)))[0] for _ in range(3000)]
    x = [v for v in x if math.isfinite(v)] + near_midpoints(1500, rng)
    x += [float(k) ** 3 for k in range(1, 200)] + [2.0 ** k for k in range(-1074, 1024, 7)]
    x += [-v for v in x[:2000]]
    got = bt.cbrt(bt.array(x)).tolist()
    assert bits(got) == bits([cbrt_exact(v) for v in x])


# Roots within 2^-27 to 2^-32 units in the last place of a tie between doubles (found by walking
# the cubes of midpoints near the ends of x's binades): the vector kernel settles rounding from an
# approximation with a bound on its error, and these are the inputs a margin below that error
# rounds the wrong way.
NEAR_TIES = ["0x1.ffffff76b07a3p+0", "0x1.000000b5c4603p+1", "0x1.fffffd500812bp+1", "0x1.fffffa89e6e02p+1",
             "0x1.00000053de64dp+2", "0x1.0000007895f23p+2", "0x1.ffffff9126147p+2", "0x1.ffffff4000003p+2",
             "0x1.fffffd96ce6dep+2"]


def test_cbrt_next_to_a_tie():
    x = [math.ldexp(float.fromhex(h), 3 * k) * s for h in NEAR_TIES for k in (-300, -1, 0, 7, 330) for s in (1, -1)]
    for lo in range(8):  # each input in every lane of a vector
        got = bt.cbrt(bt.array(x[lo:])).tolist()
        assert bits(got) == bits([cbrt_exact(v) for v in x[lo:]])

# The complex formulas, modelled in Python with the same library functions.

L = 2.302585092994046


def c_quotient(n, d):
    """Smith's quotient, NumPy's steps for a complex division."""
    (xr, xi), (yr, yi) = n, d
    if abs(yr) >= abs(yi):
        if yr == 0:  # each part over +0.0
            with np.errstate(all="ignore"):
                return (float(np.float64(xr) / 0.0), float(np.float64(xi) / 0.0))
        rat = yi / yr
        scl = 1.0 / (yr + yi * rat)
        return ((xr + xi * rat) * scl, (xi - xr * rat) * scl)
    rat = yr / yi
    scl = 1.0 / (yi + yr * rat)
    return ((xr * rat + xi) * scl, (xi * rat - xr) * scl)


def finite_tanh(a, b):
    """Kahan's tanh of finite parts; from |a| = 22 on (+-1, 4 sin b cos b e^(-2|a|))."""
    if abs(a) >= 22.0:
        e = math.exp(-abs(a))
        return (math.copysign(1.0, a), 4.0 * math.sin(b) * math.cos(b) * e * e)
    t = math.tan(b)
    beta = 1.0 + t * t
    s = math.sinh(a)
    rho = math.sqrt(1.0 + s * s)
    denom = 1.0 + beta * s * s
    return ((beta * rho * s) / denom, t / denom)


def c_log(v):
    return -INF if v == 0 else math.log(v)  # math.log raises where the library gives -inf


def two_sum_error(x, y, s):
    yy = s - x
    return (x - (s - yy)) + (y - yy)


def sum_of_squares_minus_one(a, b):
    """a*a + b*b - 1: rounded squares, their exact errors (what fma gives), 2Sum of the rest."""
    pa, pb = a * a, b * b
    ea, eb = float(Fraction(a) ** 2 - Fraction(pa)), float(Fraction(b) ** 2 - Fraction(pb))
    t1 = pa - 1.0
    e1 = two_sum_error(pa, -1.0, t1)
    t2 = t1 + pb
    e2 = two_sum_error(t1, pb, t2)
    return t2 + (((e1 + e2) + ea) + eb)


def log_magnitude(a, b):
    """0.5 log(b*b + a*a); near |z| = 1 0.5 log1p of the sum less 1 taken exactly enough; where
    the sum leaves the normal range log(hypot), with both parts scaled by 2^54 when hypot is
    subnormal, halved when it overflows; an infinite part gives inf, a NaN other part too."""
    s = b * b + a * a
    if 0.5 <= s < 2.0:
        return 0.5 * math.log1p(sum_of_squares_minus_one(a, b))
    if s == s and not 2.2250738585072014e-308 <= s <= 1.7976931348623157e308 and (a or b):
        h = float(np.hypot(a, b))  # the C library's hypot
        if h < 2.2250738585072014e-308:
            return math.log(float(np.hypot(a * 2.0**54, b * 2.0**54))) - 54.0 * 0.6931471805599453
        if h == INF and math.isfinite(a) and math.isfinite(b):
            return math.log(float(np.hypot(a * 0.5, b * 0.5))) + 0.6931471805599453
        return math.log(h)
    if s != s and (math.isinf(a) or math.isinf(b)):
        return INF
    return 0.5 * c_log(s)


def model(name, a, b):
    s, c, sh, ch = math.sin, math.cos, math.sinh, math.cosh
    if name == "sin":
        return (s(a) * ch(b), c(a) * sh(b))
    if name == "cos":
        return (c(a) * ch(b), -sh(b) * s(a))
    if name == "sinh":
        return (sh(a) * c(b), ch(a) * s(b))
    if name == "cosh":
        return (ch(a) * c(b), sh(a) * s(b))
    if name == "tan":
        if math.isfinite(a) and math.isfinite(b):
            h = finite_tanh(b, a)
            return (h[1], h[0])
        return c_quotient(model("sin", a, b), model("cos", a, b))
    if name == "tanh":
        if math.isfinite(a) and math.isfinite(b):
            return finite_tanh(a, b)
        return c_quotient(model("sinh", a, b), model("cosh", a, b))
    if name == "exp":
        e = math.exp(a)
        return (c(b) * e, e * s(b))
    if name == "log":
        return (log_magnitude(a, b), math.atan2(b, a))
    if name == "log10":
        return (log_magnitude(a, b) / L, math.atan2(b, a) / L)
    # sqrt: NumPy's root, but an imaginary part of -0.0 reads as +0.0.
    r = complex(np.sqrt(complex(a, b if b != 0 else 0.0)))
    return (r.real, r.imag)


@pytest.mark.parametrize("name", COMPLEX_AWARE)
def test_complex_formulas(name):
    re = np.concatenate([RNG.uniform(-20, 20, 1500), RNG.uniform(-1, 1, 500), [0.0, -0.0, 1.0, -1.0]])
    im = np.concatenate([RNG.uniform(-20, 20, 1500), RNG.uniform(-1, 1, 500), [-0.0, 0.0, -0.0, 0.0]])
    z = [complex(a, b) for a, b in zip(re.tolist(), im.tolist())]
    r = call(name, bt.array(z))
    assert r.dtype == "complex128"
    expected = [model(name, a, b) for a, b in zip(re.tolist(), im.tolist())]
    assert same_list(r.real.tolist(), [e[0] for e in expected])
    assert same_list(r.imag.tolist(), [e[1] for e in expected])


@pytest.mark.parametrize(
    "name, z, expected",
    [
        ("sqrt", complex(-4, 0.0), (0.0, 2.0)),
        ("sqrt", complex(-4, -0.0), (0.0, 2.0)),
        ("sqrt", complex(-4, -1), (0.24809839340235612, -2.015329455153383)),
        ("sqrt", complex(3, 4), (2.0, 1.0)),
        ("sqrt", complex(0, 0), (0.0, 0.0)),
        ("sqrt", complex(4, -0.0), (2.0, 0.0)),
        ("sqrt", complex(1e200, 0), (1e100, 0.0)),
        ("sqrt", complex(0.5, -1e-3), (0.7071071347394962, -0.0007071064276337757)),
        ("sqrt", complex(NAN, INF), (INF, INF)),
        ("sqrt", complex(-INF, -1), (0.0, -INF)),
        ("log", complex(0, 0), (-INF, 0.0)),
        ("log", complex(-1, 0.0), (0.0, PI)),
        ("log", complex(-1, -0.0), (0.0, -PI)),
        ("log", complex(1e200, 0), (460.51701859880916, 0.0)),
        ("log", complex(-1e-200, 1e-200), (-460.17044500852916, 2.356194490192345)),
        ("log", complex(5e-324, 0), (-744.4400719213812, 0.0)),
        ("log", complex(5e-324, 5e-324), (-744.0934983311013, 0.7853981633974483)),
        ("log", complex(0.99999999, 0.0), (-1.0000000100247594e-08, 0.0)),
        ("log10", complex(0.0, -0.99999999), (-4.342944862569494e-09, -0.6821881769209206)),
        ("log10", complex(1e300, -1e300), (300.1505149978319, -0.3410940884604603)),
        ("log10", complex(-1, 0.0), (0.0, 1.3643763538418412)),
        # |z| beyond the largest double (NumPy's values)
        ("log", complex(1e308, 1.5e308), (709.7855361403368, 0.982793723247329)),
        ("log", complex(-1.7976931348623157e308, -1.7976931348623157e308), (710.1292864836639, -2.356194490192345)),
        ("log10", complex(1e308, 1.5e308), (308.2559416804894, 0.42682189085546657)),
        # An exact zero sine times an overflowed factor is that zero, and the tangents past the
        # overflow of cosh take their limits (NumPy's values).
        ("exp", complex(1000, 0), (INF, 0.0)),
        # e^a overflows from 709.79 on, the parts of e^a e^bi not yet (NumPy's values to 2 units
        # in the last place: 1.2070325234545281e308 and -1.3869044500447773e308)
        ("exp", complex(710, 1), (1.2070325234545283e308, INF)),
        ("exp", complex(710.4, 2), (-1.386904450044777e308, INF)),
        ("exp", complex(1000, -0.0), (INF, -0.0)),
        # and beyond 1419.6, where e^(a/2) overflows as well
        ("exp", complex(1500, 0), (INF, 0.0)),
        ("exp", complex(1.7976931348623157e308, -0.0), (INF, -0.0)),
        ("exp", complex(-INF, -0.0), (0.0, -0.0)),
        ("sinh", complex(-1000, 0), (-INF, 0.0)),
        ("cosh", complex(-1000, 0), (INF, -0.0)),
        ("sin", complex(0, 800), (0.0, INF)),
        ("cos", complex(-0.0, 800), (INF, 0.0)),
        ("tanh", complex(1000, 0), (1.0, 0.0)),
        ("tanh", complex(-1000, 2), (-1.0, -0.0)),
        ("tan", complex(0, 1000), (0.0, 1.0)),
        ("tan", complex(2, -711), (-0.0, -1.0)),
        ("cos", complex(0, 0), (1.0, -0.0)),
    ],
)
def test_complex_edge_cases(name, z, expected):
    r = call(name, bt.array([z]))
    assert r.is_complex
    assert same_list([r.real.tolist()[0], r.imag.tolist()[0]], list(expected))


# Every pair of special parts: C's clog, as NumPy gives it (an infinite part makes the real part
# inf also beside a NaN); log10 is the same over ln 10, divided (NumPy multiplies, 1 unit apart).
LOG_PARTS = [0.0, -0.0, 1.0, -2.5, INF, -INF, NAN, 1e308, -1.5e308, 5e-324, 1e-300]


@pytest.mark.parametrize("name", ["log", "log10"])
@pytest.mark.parametrize("a", LOG_PARTS)
def test_complex_log_special_values(name, a):
    z = np.array([complex(a, b) for b in LOG_PARTS])
    got = np.array(call(name, bt.array(z.tolist())).tolist())
    with np.errstate(all="ignore"):
        want = getattr(np, name)(z)
    for g, w in ((got.real, want.real), (got.imag, want.imag)):
        assert np.array_equal(np.isnan(g), np.isnan(w))
        f = ~np.isnan(w)
        assert np.array_equal(np.signbit(g[f]), np.signbit(w[f]))
        assert np.all((g[f] == w[f]) | (np.abs(g[f] - w[f]) <= 2 * np.spacing(np.abs(w[f]))))


# The quotient of sinh by cosh (of sin by cos) lost the small part to a difference of nearly
# equal products: tanh(30+1j) gave 7.7e-17j for 1.6e-26j, with either sign. Against cmath.
def test_tangents_keep_both_parts():
    rng = np.random.default_rng(42)  # its own draws: the shared sequence stays as it was
    n = 3000
    a = np.concatenate([rng.uniform(-30, 30, n), rng.uniform(-800, 800, n), rng.uniform(-1e-3, 1e-3, n)])
    b = np.concatenate([rng.uniform(-10, 10, n), rng.uniform(-10, 10, n), rng.uniform(-3, 3, n)])
    for f, g, args in ((bt.tanh, cmath.tanh, (a, b)), (bt.tan, cmath.tan, (b, a))):
        z = [complex(x, y) for x, y in zip(*args)]
        got = f(bt.array(z)).tolist()
        for w, v in zip(z, got):
            e = g(w)
            for p, q in ((v.real, e.real), (v.imag, e.imag)):
                assert p == q or ulps(p, q) <= 8 or abs(p - q) <= 2.0**-1074 * 4, (w, v, e)


# cosh and sinh of the large part overflow from 710.48 on, their products with a sine or cosine
# not yet: those parts are finite, as NumPy's are (within 3 units in the last place), and the
# infinities, zeros and signs are NumPy's.
@pytest.mark.parametrize("name", ["sin", "cos", "sinh", "cosh", "exp"])
def test_parts_stay_finite_past_the_overflow_of_cosh(name):
    rng = np.random.default_rng(43)  # its own draws: the shared sequence stays as it was
    n = 3000
    big = np.concatenate([rng.uniform(705, 712, n // 2), rng.uniform(712, 1500, n - n // 2)]) * rng.choice([-1.0, 1.0], n)
    small = rng.uniform(-10, 10, n)
    small[:4] = [0.0, -0.0, 1.5707963267948966, -3.0]
    z = big + 1j * small if name in ("sinh", "cosh", "exp") else small + 1j * big
    got = np.array(call(name, bt.array(z.tolist())).tolist())
    with np.errstate(all="ignore"):
        want = getattr(np, name)(z)
    for g, w in ((got.real, want.real), (got.imag, want.imag)):
        assert np.array_equal(np.signbit(g), np.signbit(w)) and np.array_equal(np.isinf(g), np.isinf(w))
        f = np.isfinite(w)
        assert np.all(np.abs(g[f] - w[f]) <= 3 * np.spacing(np.abs(w[f])))
    assert np.isfinite(got.real).sum() > n // 20


def test_tangents_stay_finite_while_cosh_does():
    # The quotient of two values near 1e300 does not square them: no NaN from |imag| 355 on.
    z = np.array([1 + 400j, -2 - 700j, 0.5 + 20j, 3 - 360j, 1 + 709j])
    for f, g, w in ((bt.tan, np.tan, z), (bt.tanh, np.tanh, z * 1j)):
        got = np.array(f(bt.array(w.tolist())).tolist())
        assert np.all(np.abs(got - g(w)) <= 1e-15 * np.abs(g(w)))


SQRT_SPECIALS = [0.0, -0.0, 1.0, -1.0, 4.0, -4.0, INF, -INF, NAN, 5e-324, -5e-324, 2.2250738585072014e-308, 1e308,
                 -1e308, 1.7976931348623157e308]


def test_complex_sqrt_over_special_values_and_magnitudes():
    # Every quadrant, signed zeros, subnormals, the ends of the range, inf and NaN in either part.
    pairs = [(a, b) for a in SQRT_SPECIALS for b in SQRT_SPECIALS]
    mags = 10.0 ** RNG.uniform(-320, 308, (4000, 2))
    pairs += [(a, b) for a, b in (mags * RNG.choice([-1.0, 1.0], mags.shape)).tolist()]
    r = bt.sqrt(bt.array([complex(a, b) for a, b in pairs]))
    expected = [model("sqrt", a, b) for a, b in pairs]
    assert same_list(r.real.tolist(), [e[0] for e in expected])
    assert same_list(r.imag.tolist(), [e[1] for e in expected])


def test_complex_logarithms_at_the_ends_of_the_range():
    mags = 10.0 ** RNG.uniform(-320, 308, (3000, 2)) * RNG.choice([-1.0, 1.0], (3000, 2))
    z = [complex(a, b) for a, b in mags.tolist()]
    for name in ("log", "log10"):
        r = call(name, bt.array(z))
        expected = [model(name, w.real, w.imag) for w in z]
        assert same_list(r.real.tolist(), [e[0] for e in expected])
        np.testing.assert_allclose(r.real.tolist(), getattr(np, name)(np.array(z)).real, rtol=1e-14, atol=1e-15)


# Near |z| = 1 the log of the rounded sum of squares kept few digits of a result that tends to 0;
# below the normal range hypot itself lost digits. Against log|z| from the exact sum of squares:
# within 2 units of the last place, and 2^-100 where the result itself nears 0.
@pytest.mark.parametrize("where", ["near one", "subnormal"])
def test_complex_logarithms_keep_their_digits(where):
    rng = np.random.default_rng(41)  # its own draws: the shared sequence stays as it was
    n = 1500
    if where == "near one":
        r = 1 + rng.uniform(-0.3, 0.3, n) * 10.0 ** rng.integers(-15, 0, n)
    else:
        r = 10.0 ** rng.uniform(-323.5, -308, n)
    z = np.concatenate([r * np.exp(1j * rng.uniform(-4, 4, n)), r + 0j, -1j * r])
    scale = 1 if where == "near one" else 2**1074
    exact = [Fraction(w.real) ** 2 + Fraction(w.imag) ** 2 for w in z.tolist()]
    if where == "near one":
        want = np.array([0.5 * math.log1p(float(e - 1)) for e in exact])
    else:
        want = np.array([0.5 * math.log(float(e * scale * scale)) - 1074 * math.log(2) for e in exact])
    for name, div in (("log", 1.0), ("log10", L)):
        got = np.array(call(name, bt.array(z.tolist())).tolist())
        assert np.array_equal(got.imag, np.array([math.atan2(w.imag, w.real) / div for w in z.tolist()]))
        assert np.all(np.abs(got.real - want / div) <= 2 * np.spacing(np.abs(want / div)) + 2.0**-100), name
    assert np.array_equal(np.array(call("log", bt.array(z.tolist())).tolist()).real, np.array(
        [model("log", w.real, w.imag)[0] for w in z.tolist()]))


def test_real_and_complex_roads_agree_at_overflow():
    x = bt.array([1e200])
    assert bt.sqrt(x).tolist() == [1e100] and bt.log(x).tolist() == [460.51701859880916]
    assert bt.exp(bt.array([1000.0])).tolist() == [INF]
    z = bt.exp(bt.array([1000.0 + 0j]))
    assert z.real.tolist() == [INF] and bits(z.imag.tolist()) == bits([0.0])


def test_complex_results_keep_their_imaginary_part():
    z = bt.array([[1.0 + 0j, 2.0 + 0j, 3.0 + 0j], [4.0 + 0j, 5.0 + 0j, 6.0 + 0j]])
    for name in COMPLEX_AWARE:
        r = call(name, z)
        assert r.dtype == "complex128" and r.shape == (2, 3)
        r0 = call(name, bt.array(1.0 + 2j))
        assert r0.shape == () and r0.is_complex
        assert same(r0.real.tolist(), model(name, 1.0, 2.0)[0])
    # Both parts column-major: both result parts column-major, on every threshold.
    t = z.T
    assert strides_of(t) == cm((3, 2))
    r = bt.exp(t)
    assert strides_of(r) == cm((3, 2)) and strides_of(r.imag) == cm((3, 2))
    assert r.tolist() == bt.exp(bt.array(t.tolist())).tolist()


@pytest.mark.parametrize("name", REAL_ONLY)
def test_real_only_maps_read_the_real_parts(name):
    z = bt.array([1.5 + 2j, -0.5 - 1j, 0.25 + 7j])
    r = call(name, z)
    assert r.dtype == "float64" and not r.is_complex
    assert bits(r.tolist()) == bits(call(name, bt.array([1.5, -0.5, 0.25])).tolist())
    assert z.imag.tolist() == [2.0, -1.0, 7.0]


def test_complex_floor_and_square_give_real_arrays():
    z = bt.array([1.5 + 2j, -0.5 - 1j])
    assert bt.floor(z).tolist() == [1.0, -1.0] and bt.square(z).tolist() == [2.25, 0.25]


# The two roads: values, dtype and layout. Gaps, permuted and reversed axes are covered by the
# native check below.

@pytest.mark.parametrize("name", MAPS + ["abs"])
def test_serial_and_pooled_roads_agree(thresholds, name):
    cases = road_inputs(RNG)
    serial = [call(name, a) for _, a, _, _ in cases]
    thresholds(1)
    pooled = [call(name, a) for _, a, _, _ in cases]
    for (label, a, s_strides, p_strides), s, p in zip(cases, serial, pooled):
        assert (s.shape, s.dtype) == (a.shape, "float64"), label
        assert snapshot(s)[:3] == snapshot(p)[:3], label
        assert (strides_of(s), strides_of(p)) == (s_strides, p_strides), label
    if name in COMPLEX_AWARE or name == "abs":
        z = bt.array([[1.0 + 2j, -3.0 + 0.5j], [0.25 - 1j, 2.0 + 0j]]).T
        thresholds(**DEFAULT_THRESHOLDS)
        before = snapshot(call(name, z))
        thresholds(1)
        assert snapshot(call(name, z)) == before


def test_count_equal_to_the_threshold_goes_to_the_pool(thresholds):
    a = bt.array([[0.5, 1.5, 2.5]]).T  # 3 elements; its serial result keeps the stride (1, 3)
    for cls in ("cheap", "medium", "expensive"):
        names = [n for n in MAPS + ["abs"] if CLASS[n] == cls]
        for name in names:
            thresholds(**{cls: 3})
            assert strides_of(call(name, a)) == (1, 1), name
            thresholds(**{cls: 4})
            assert strides_of(call(name, a)) == (1, 3), name
        thresholds(**DEFAULT_THRESHOLDS)
    # reciprocal is cheap, not medium: lowering medium alone leaves it on the calling thread.
    thresholds(medium=1)
    assert strides_of(bt.reciprocal(a)) == (1, 3)


# 3-D arrays stored in a mixed axis order: the serial road maps them in storage order, the pooled
# road writes its row-major result from rows read with a step (tile by tile, or gathered, then
# mapped in vector registers): every element gets the value of the same rule on both roads,
# NumPy's where its loop is exact.
@pytest.mark.parametrize("order", [(0, 2, 1), (2, 0, 1), (1, 2, 0), (2, 1, 0)])
def test_mixed_storage_orders_on_both_roads(order, thresholds):
    x = np.random.default_rng(11).uniform(-4.0, 4.0, (3, 5, 300))
    x[0, 1, :7] = [NAN, INF, -INF, -0.0, 0.5, -2.5, 1e300]
    a = bt.transpose_axes(bt.array(np.ascontiguousarray(x.transpose(order))), [int(i) for i in np.argsort(order)])
    for name in ["floor", "ceil", "trunc", "square", "reciprocal", "sqrt", "abs", "sin", "exp"]:
        thresholds(**DEFAULT_THRESHOLDS)
        serial = call(name, a)
        thresholds(1)
        pooled = call(name, a)
        assert bits(sum(sum(serial.tolist(), []), [])) == bits(sum(sum(pooled.tolist(), []), [])), name
        if name in NUMPY_EXACT:
            with np.errstate(all="ignore"):
                expected = NUMPY_EXACT[name](x)
            assert same_list(sum(sum(pooled.tolist(), []), []), expected.ravel().tolist()), name
    for ndigits in (None, 2):
        thresholds(**DEFAULT_THRESHOLDS)
        serial = bt.round(a, ndigits)
        thresholds(1)
        assert bits(sum(sum(serial.tolist(), []), [])) == bits(sum(sum(bt.round(a, ndigits).tolist(), []), []))


# Every storage order of a 3-D array and a column-major matrix against the same call on a
# row-major copy: the same bits (NaN payloads, a signalling NaN and -0.0 included) whichever road
# reads the input (the pooled road reads rows across the storage order of 021 and 201 tile by tile,
# its chunks cutting rows and tiles anywhere), and the layouts of today: the serial road keeps an
# input's strides, the pool gives the layout vote's order. Shapes are no multiple of a tile; the
# large ones are past the default cheap threshold, and the last row of 300 elements is wider than
# a tile, which then takes it in column blocks.
LAYOUT_RULES = {"floor": bt.floor, "ceil": bt.ceil, "abs": bt.abs, "sqrt": bt.sqrt, "sin": bt.sin,
                "clip": lambda a: bt.clip(a, -1.5, 2.0), "round": lambda a: bt.round(a, 2), "rint": bt.rint}
SERIAL_ONLY = {"clip", "round", "rint"}
# The pooled result's order: the layout vote for the input alone (F: column-major).
POOLED_ORDER = {(0, 1, 2): "C", (0, 2, 1): "C", (1, 0, 2): "C", (1, 2, 0): "F", (2, 0, 1): "C", (2, 1, 0): "F",
                (1, 0): "F"}
SNAN, NEG_NAN = from_bits([0x7FF0000000000001])[0], from_bits([0xFFF8000000000123])[0]


def stored_in(x, order):
    """A brontel array of x's values stored with its axes in `order`, slowest first."""
    return bt.transpose_axes(bt.array(np.ascontiguousarray(x.transpose(order))), [int(i) for i in np.argsort(order)])


@pytest.mark.parametrize("shape", [(3, 37, 45), (7, 203, 190), (4, 230, 300)])
@pytest.mark.parametrize("order", list(POOLED_ORDER))
def test_storage_orders_match_a_row_major_copy(thresholds, shape, order):
    if len(order) == 2:
        shape = (shape[0] * shape[1], shape[2])
    x = np.random.default_rng(12).uniform(-4.0, 4.0, shape)
    x.reshape(-1)[[5, 77, 300, 1001, 1002, 1003]] = [NAN, -0.0, SNAN, NEG_NAN, INF, -INF]
    a, copy = stored_in(x, order), bt.array(x)
    assert np.asarray(a).view(np.uint64).reshape(-1)[300] == 0x7FF0000000000001
    large = x.size >= DEFAULT_THRESHOLDS["cheap"]  # past every default threshold
    for road in ["default"] if large else ["default", "pool"]:
        thresholds(**DEFAULT_THRESHOLDS) if road == "default" else thresholds(1)
        for name, f in LAYOUT_RULES.items():
            got, want = np.asarray(f(a)), np.asarray(f(copy))
            assert got.view(np.uint64).tolist() == want.view(np.uint64).tolist(), (name, road)
            pooled = name not in SERIAL_ONLY and (large or road == "pool")
            strides = np.empty(shape, order=POOLED_ORDER[order]).strides if pooled else np.asarray(a).strides
            assert got.strides == strides, (name, road)


def test_default_thresholds_give_the_same_values_either_side():
    for name, n in (("sin", 32768), ("sqrt", 49152), ("abs", 262144)):
        x = np.linspace(-3.0, 3.0, n)
        below, at = call(name, array(x[:-1])), call(name, array(x))
        assert bits(below.tolist()) == bits(at.tolist()[:-1])


def test_native_layouts_of_strided_inputs():
    """Inputs with gaps, permuted or reversed axes cannot be made from Python yet; a C++ check of
    the engine and the complex map covers their result layouts on both roads."""
    src = ROOT / "src"
    sources = [src / "core/walk/layout.cpp", *(core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp")),
               *pool_sources()]
    r = run_native_check("unary_check", sources, ["mathematics", "core", "threadpool"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


# Arguments.

@pytest.mark.parametrize("name", MAPS + ["abs"])
def test_argument_errors(name):
    f = getattr(bt, name)
    assert f(x=bt.array([1.0])).shape == (1,)
    with pytest.raises(TypeError) as ei:
        f([1.0])
    assert str(ei.value) == "'list' object is not an instance of 'ndarray'"
    assert ei.value.__notes__ == ["while processing 'x'"]
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'x'"):
        f()


def test_input_is_left_unchanged(thresholds):
    a = bt.array([[-1.5, 2.0], [0.25, -0.0]])
    before = bits(a.tolist())
    for n in (None, 1):
        if n:
            thresholds(n)
        for name in MAPS + ["abs"]:
            call(name, a)
    assert bits(a.tolist()) == before


# The interpreter lock: released by the maps, abs and frexp; held by the rest of the family.

BIG = 1 << 21
RELEASED = [getattr(bt, name) for name in MAPS + ["abs", "frexp"]]
HELD = [bt.rint, lambda a: bt.round(a, 2), bt.signbit, bt.spacing, bt.sinc, lambda a: bt.heaviside(a, 0.5),
        lambda a: bt.clip(a, 0.0, 1.0), lambda a: -a, abs, lambda a: round(a, 1), lambda a: a.clip(0.0, 1.0)]


@pytest.mark.parametrize(
    "call_, released",
    [(f, True) for f in RELEASED] + [(f, False) for f in HELD],
    ids=MAPS + ["abs", "frexp"] + ["rint", "round", "signbit", "spacing", "sinc", "heaviside", "clip", "-a",
                                   "abs(a)", "__round__", "a.clip"],
)
def test_interpreter_lock(call_, released):
    a = bt.full((BIG,), 0.5)
    assert (lock_released_by if released else lock_held_by)(lambda: call_(a))


def test_complex_abs_releases_the_lock():
    z = bt.full((BIG,), 0.5) * 1j
    assert lock_released_by(lambda: bt.abs(z))
