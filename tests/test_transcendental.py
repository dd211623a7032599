"""exp, expm1, log, log1p, log2, log10, tanh, sinh, cosh, atan, asin, acos, tan, power and arctan2: the C library's bits from the vector kernels (the library's own steps over 4 or 8
lanes), at every level, layout, size and thread count, and the probe that decides whether they run;
the cube root's vector kernel against the exact one (test_unary.py checks the module's roots)."""
import ctypes
import ctypes.util
import os

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, run_native_check, run_python

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
LIBM.pow.restype, LIBM.pow.argtypes = ctypes.c_double, (ctypes.c_double, ctypes.c_double)
LIBM.atan2.restype, LIBM.atan2.argtypes = ctypes.c_double, (ctypes.c_double, ctypes.c_double)
for _name in ("exp", "expm1", "log", "log1p", "log2", "log10", "tanh", "sinh", "cosh", "atan", "asin", "acos", "tan"):
    getattr(LIBM, _name).restype, getattr(LIBM, _name).argtypes = ctypes.c_double, (ctypes.c_double,)
SOURCES = ["src/mathematics/transcendental.cpp", "src/mathematics/transcendental_avx2.cpp",
           "src/mathematics/transcendental_avx512.cpp", "src/mathematics/cbrt.cpp"]


def library(name, x):
    f = getattr(LIBM, name)
    return np.array([f(v) for v in x.tolist()])


def drawn(name, n, seed):
    """Inputs on every road of the library's function: ordinary values, all exponents, road edges,
    subnormals, signed zeros, infinities and NaN with payloads."""
    rng = np.random.default_rng(seed)
    bits = rng.integers(0, 2**63, n, dtype=np.uint64) * np.uint64(2) + rng.integers(0, 2, n, dtype=np.uint64)
    pieces = [bits.view(np.float64)[: n // 8]]
    if name == "atan":
        # atan's road ends (2^-26.2, 1/16, 1, 16, 2^52.3) and each table interval's, u and 1/u.
        ends = (2 * np.arange(15, 257) + 1) / 512
        edges = np.concatenate([[float.fromhex("0x1.bb67ap-27"), 1 / 16, 1.0, 16.0, float.fromhex("0x1.49ff2p52")],
                                ends, 1 / ends])
        pieces += [rng.uniform(-20, 20, n // 4), np.ldexp(rng.uniform(-1, 1, n // 4), rng.integers(-40, 60, n // 4)),
                   np.ldexp(rng.uniform(-1, 1, n // 8), rng.integers(-1074, 1024, n // 8))]
    elif name in ("asin", "acos"):
        # Each road's edges (acos's 2^-55 too), every interval of the table (steps of 2^-7 in the
        # high word) and 1 - 2^-k.
        edges = np.concatenate([[2.0**-55, 2.0**-26, 0.125, 0.25, 0.5, 0.75, 0.921875, 0.953125, 0.96875, 1.0],
                                ((np.arange(385, dtype=np.uint64) * 0x2000 + 0x3FC00000) << 32).view(np.float64),
                                1 - 2.0 ** -np.arange(1, 54)])
        pieces += [rng.uniform(-1, 1, n // 4), rng.uniform(0.96875, 1, n // 8) * rng.choice([-1, 1], n // 8),
                   rng.uniform(-1, 1, n // 8) * 2.0 ** -rng.integers(0, 60, n // 8), rng.uniform(-3, 3, n // 16)]
    elif name == "tan":
        # Its roads' edges by |x|, and the doubles next to multiples of pi/2 (a tiny reduced
        # argument; the odd ones give its double-double division) up to beyond 1e8.
        edges = np.array([float.fromhex(h) for h in ("0x1.b096cp-27", "0x1.f212dp-5", "0x1.92f1ap-1")] + [25.0, 1e8])
        m = np.floor(2.0 ** rng.uniform(0, 27, n // 8)) * (np.pi / 2)
        pieces += [rng.uniform(-25, 25, n // 4), rng.uniform(0.1, 10, n // 8), m, np.nextafter(m, -m),
                   np.ldexp(rng.uniform(-1, 1, n // 8), rng.integers(-40, 28, n // 8))]
    elif not name.startswith("log"):
        edges = np.array([2.0**-54, 512.0, 1024.0, 709.782712893384, 745.1332191019411, 708.3964185322641,
                          np.log(2) / 2, np.log(2) * 1.5, 38.81, 0.25, 13.5, 39.16, 22.0, 2.0**-28, 2.0**-55,
                          710.4758600739439])
        pieces += [rng.uniform(-746, 710, n // 4), rng.standard_normal(n // 4) * 4,
                   (np.arange(n // 8) - n // 16 + 0.5) * (np.log(2) / 128)]
    else:
        edges = np.array([float.fromhex(h) for h in ("0x1.ep-1", "0x1.09p0", "0x1.109p0", "0x1.ea4afp-1", "0x1.0b559p0",
                                                     "0x1.6p-1", "0x1.6p0", "0x1p-1022", "1", "0.5")])
        if name == "log1p":
            edges = np.concatenate([edges - 1, [2.0**-29, 2.0**-54, -0.2929, 0.41422, 2.0**53, -1.0]])
        pieces += [rng.uniform(0, 10, n // 4), 1 + rng.uniform(-0.07, 0.07, n // 4), rng.uniform(-1, 1, n // 8),
                   np.ldexp(rng.uniform(0.5, 1, n // 8), rng.integers(-1074, 1024, n // 8))]
    edges = np.concatenate([edges, -edges])
    pieces.append(np.concatenate([edges, np.nextafter(edges, np.inf), np.nextafter(edges, -np.inf)]))
    pieces.append(np.array([0.0, -0.0, np.inf, -np.inf, 5e-324, -5e-324, 2.2e-308])
                  .repeat(3))
    pieces.append(np.array([0x7FF4000000000001, 0xFFF8000000000123, 0x7FF8000000000000], dtype=np.uint64)
                  .view(np.float64))
    x = np.concatenate(pieces)
    return x[rng.permutation(x.size)]


def same_bits(a, b):
    return np.array_equal(np.asarray(a, dtype=np.float64).view(np.uint64), np.asarray(b, dtype=np.float64).view(np.uint64))


def test_native_transcendental_check():
    # The kernels of every level this processor has against the C library on two million drawn
    # inputs per function and level (tests/native/transcendental_check.cpp; a longer run: its
    # arguments, the function and the count), and the probe accepting each.
    r = run_native_check("transcendental_check", [ROOT / s for s in SOURCES], ["mathematics", "core"],
                         extra_args=["-O2", "-Wno-psabi"])
    assert r.returncode == 0, r.stderr + r.stdout
    assert r.stdout.endswith("ok\n")
    assert "refuses" not in r.stdout, r.stdout


def test_cube_root_error_bounds():
    # The cube root kernel settles rounding from an approximation and a proven bound on its error;
    # the bound's premises and the bound itself, measured on the kernel's own steps against roots in
    # 113-bit arithmetic (tests/native/cbrt_bound_check.cpp).
    r = run_native_check("cbrt_bound_check", [], ["mathematics", "core"], extra_args=["-O2", "-Wno-psabi", "-lquadmath"])
    assert r.returncode == 0, r.stderr + r.stdout
    assert r.stdout.endswith("ok\n")


@pytest.mark.parametrize("name", ["exp", "expm1", "log", "log1p", "log2", "log10", "tanh", "sinh", "cosh", "atan",
                                  "asin", "acos", "tan"])
def test_the_library_bits_on_every_road(name, thresholds):
    x = drawn(name, 1 << 16, 5)
    want = library(name, x)
    f = getattr(bt, name)
    # Contiguous (every start and length about the vector widths), reversed, strided and 2-d
    # transposed inputs, serial and pooled.
    for lo, hi in [(0, x.size), (1, 10), (3, 4), (5, 1000), (7, 65)]:
        assert same_bits(f(bt.array(x[lo:hi])).tolist(), want[lo:hi]), (lo, hi)
    a = bt.array(x)
    assert same_bits(f(a.__getitem_slice__(slice(None, None, -1))).tolist(), want[::-1])
    assert same_bits(f(a.__getitem_slice__(slice(1, None, 3))).tolist(), want[1::3])
    m = x[: 160 * 255].reshape(160, 255)
    assert same_bits(np.array(f(bt.array(m).T).tolist()), want[: 160 * 255].reshape(160, 255).T)
    thresholds(expensive=1)
    assert same_bits(f(a).tolist(), want)
    assert same_bits(np.array(f(bt.array(m).T).tolist()), want[: 160 * 255].reshape(160, 255).T)


@pytest.mark.parametrize("name, lo, hi", [
    ("exp", 512, 709.79), ("exp", -745.2, -512), ("exp", -745.2, -708.3), ("exp", -710, 710),
    ("expm1", -800, -38), ("expm1", -700, 700), ("sinh", -511, 511), ("sinh", 21, 40), ("cosh", -511, 511)])
def test_wide_arguments_whole_pieces(name, lo, hi):
    # Pieces of 256 elements wholly on exp's road for 512 <= |x| < 1024 (subnormal results, the
    # results next to the least normal one, overflow at the end), expm1's -1 below -56 ln 2, and
    # sinh's and cosh's pieces whose |x| reach past 22; then one lane off each road in a piece.
    rng = np.random.default_rng(8)
    n = 4 * 256 + 13
    x = rng.uniform(lo, hi, n)
    x[::7] = np.nextafter(x[::7], np.inf)
    x[5::97] = -708.3964185322641 + rng.uniform(-1e-9, 1e-9, x[5::97].size)
    f = getattr(bt, name)
    for y in (x, np.concatenate([x[:300], [np.nan, -np.inf, 1e-300, 0.0], x[300:]])):
        want = library(name, y)
        for start in (0, 3):
            assert same_bits(f(bt.array(y[start:])).tolist(), want[start:]), start


@pytest.mark.parametrize("off_table", [[], [0], [255, 256], [700, 790]])
def test_atan_pieces_wholly_on_the_table(off_table):
    # A piece of 256 elements whose lanes all lie in 1/16 <= |x| < 16 takes a body without the
    # other roads; one lane off the table (at a piece's end, or the last vector's) sends its piece
    # back to the full body. The table's interval ends, u and 1/u, and both sides of 1.
    rng = np.random.default_rng(6)
    n = 3 * 256 + 27
    ends = (2 * np.arange(16, 256) + 1) / 512
    x = rng.choice(np.concatenate([ends, 1 / ends, np.nextafter(ends, 0), [1 / 16, np.nextafter(16, 0), 1.0]]), n)
    x[::3] = rng.uniform(1 / 16, 16, x[::3].size)
    x *= rng.choice([-1.0, 1.0], n)
    x[off_table] = [0.01, 40.0, np.nan, -1e300][: len(off_table)]
    want = library("atan", x)
    for lo in (0, 1, 5):
        assert same_bits(bt.atan(bt.array(x[lo:])).tolist(), want[lo:]), lo
    a = bt.array(x)
    assert same_bits(bt.atan(a.__getitem_slice__(slice(None, None, -1))).tolist(), want[::-1])


@pytest.mark.parametrize("where", ["every", "ends", "scattered", "mostly"])
def test_cosh_near_zero_wherever_the_lanes_lie(where):
    # cosh's lanes near 0 (|x| <= 0.5 ln 2) take another road after the rest of their piece of
    # 256 elements: a whole piece of them, one at each end of a piece and of the last vector, and
    # a few scattered among ordinary, tiny, overflowing and NaN lanes. A piece after one nearly all
    # near 0 takes that road first, the lanes farther out after it (a few ordinary ones, the
    # library's tiny ones, and a piece sent back whole by a NaN or an overflowing lane).
    rng = np.random.default_rng(4)
    n = 3 * 256 + 13
    x = rng.uniform(0.4, 30, n) * rng.choice([-1.0, 1.0], n)
    near = np.array([0.3, -0.3465, 2.0**-55, -2.0**-54, 2.0**-60, 0.0, 1e-10, 0.1])
    if where == "every":
        x[:] = rng.uniform(-0.3466, 0.3466, n)
    elif where == "ends":
        at = [0, 255, 256, 511, 512, 767, 768, n - 6, n - 1]
        x[at] = rng.choice(near, len(at))
    elif where == "scattered":
        at = rng.choice(n, 40, replace=False)
        x[at] = rng.choice(near, 40)
        x[rng.choice(n, 6, replace=False)] = [np.nan, np.inf, 711.0, -800.0, 2.0**-1070, -0.0]
    else:
        x[:] = rng.uniform(-0.3466, 0.3466, n)
        at = rng.choice(np.arange(256, n), 30, replace=False)
        x[at] = rng.uniform(0.3466, 21.9, 30) * rng.choice([-1.0, 1.0], 30)
        x[[300, 301, 700, n - 2]] = [2.0**-55, -1.5 * 2.0**-55, np.nextafter(2.0**-54, 0), 0.34657359027997264]
        x[[530, 600]] = [np.nan, -22.0]
    want = library("cosh", x)
    for lo in range(8):
        assert same_bits(bt.cosh(bt.array(x[lo:])).tolist(), want[lo:]), lo



@pytest.mark.parametrize("where", ["every", "ends", "scattered", "sparse"])
def test_log10_near_one_wherever_the_lanes_lie(where, thresholds):
    # log10's lanes whose x' (x scaled by a power of 2 into [0.5, 2)) lies near 1 take log's road
    # about 1 after the rest, gathered from their pieces of 256 elements: every lane, one at each
    # end of a piece and of the last vector, a few scattered among lanes off the roads whose bits
    # would put them there too (negative, subnormal), and a few spread over many pieces (one call).
    rng = np.random.default_rng(7)
    lo_edge, hi_edge = 0.9375, float.fromhex("0x1.109p0")
    k = rng.integers(-20, 21, 64)
    near = np.concatenate([np.ldexp(rng.uniform(1.0, hi_edge, 32), np.abs(k[:32])),
                           np.ldexp(rng.uniform(lo_edge, 1.0, 32), -np.abs(k[32:]))])
    near[:6] = [lo_edge, hi_edge / 2, np.nextafter(hi_edge, 0) * 8, 1.0, 0.5, np.nextafter(lo_edge, 0) / 4]
    n = 40 * 256 + 5 if where == "sparse" else 3 * 256 + 13
    x = rng.uniform(0.1, 1000, n)
    if where == "every":
        x[:] = rng.choice(near, n)
    elif where == "ends":
        at = [0, 255, 256, 511, 512, 767, 768, n - 6, n - 1]
        x[at] = rng.choice(near, len(at))
    else:
        at = rng.choice(n, 12 if where == "sparse" else 60, replace=False)
        x[at] = rng.choice(near, len(at))
        off = np.array([-1.01, -0.97, np.nan, np.inf, -np.inf, 0.0, -0.0, 2.0**-1074,
                        np.array(0x000F000000000001, dtype=np.uint64).view(np.float64)])
        x[rng.choice(n, len(off), replace=False)] = off
    want = library("log10", x)
    thresholds(expensive=1 << 40)
    for lo in range(8):
        assert same_bits(bt.log10(bt.array(x[lo:])).tolist(), want[lo:]), lo

def pow_pairs(n, seed):
    """Bases and exponents on every road of the library's pow: all exponents of both, bases next to
    1, products y log(x) about the edges of exp's road, negative bases with integer and half
    exponents, subnormals and the special values in either place."""
    rng = np.random.default_rng(seed)
    q = n // 8
    x = [rng.integers(0, 2**64 - 1, q, dtype=np.uint64).view(np.float64),
         np.ldexp(rng.uniform(0.5, 1, q), rng.integers(-1074, 1024, q)), rng.uniform(0.7, 1.42, q),
         1 + rng.uniform(-1, 1, q) * 2.0 ** -rng.integers(20, 53, q), rng.uniform(0, 1e6, q),
         rng.integers(-20, 21, q).astype(float), np.ldexp(rng.uniform(0.5, 1, q), rng.integers(-300, 300, q))]
    y = [rng.integers(0, 2**64 - 1, q, dtype=np.uint64).view(np.float64),
         rng.uniform(-1, 1, q) * 2.0 ** rng.integers(-70, 70, q), rng.uniform(-100, 100, q),
         rng.uniform(-1, 1, q) * 2.0 ** rng.integers(0, 62, q), rng.uniform(-60, 60, q),
         rng.integers(-60, 61, q) * rng.choice([1.0, 0.5], q)]
    edges = np.array([2.0**-54, 512.0, 1024.0, 709.782712893384, -745.1332191019411, -708.3964185322641])
    lx = np.log(x[6])
    y.append(np.nextafter(rng.choice(edges, q) / lx, rng.choice([np.inf, -np.inf], q)))
    special = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 1.0, -1.0, 5e-324, 2.0**-65, 2.0**63, -2.0**63])
    sx, sy = np.meshgrid(special, special)
    x, y = np.concatenate(x + [sx.ravel()]), np.concatenate(y + [sy.ravel()])
    k = rng.permutation(x.size)
    return x[k], y[k]


def test_power_has_the_library_bits(thresholds):
    x, y = pow_pairs(1 << 16, 9)
    want = np.array([LIBM.pow(a, b) for a, b in zip(x.tolist(), y.tolist())])
    a, b = bt.array(x), bt.array(y)
    for lo, hi in [(0, x.size), (1, 10), (3, 4), (5, 1000), (7, 65)]:
        assert same_bits(bt.power(bt.array(x[lo:hi]), bt.array(y[lo:hi])).tolist(), want[lo:hi]), (lo, hi)
    # One number against an array, in either place, and the operator.
    for s in (0.5, 2.0, -3.0, 1e-3, 7.25):
        assert same_bits(bt.power(a, bt.array(s)).tolist(), [LIBM.pow(v, s) for v in x.tolist()]), s
        assert same_bits(bt.power(bt.array(s), b).tolist(), [LIBM.pow(s, v) for v in y.tolist()]), s
        assert same_bits((a ** s).tolist(), [LIBM.pow(v, s) for v in x.tolist()]), s
    assert same_bits(bt.power(a.__getitem_slice__(slice(None, None, -1)), b).tolist(),
                     [LIBM.pow(u, v) for u, v in zip(x[::-1].tolist(), y.tolist())])
    thresholds(expensive=1)
    assert same_bits(bt.power(a, b).tolist(), want)


def atan2_pairs(n, seed):
    """(y, x) on every road of the library's atan2: every quadrant, quotients |y/x| at 1/16, 1 and
    each table interval's ends, exponents about 57 apart (its shortcuts), operands near 2^+-500
    (its scaling) and subnormal, and every pair of zeros, infinities and NaN."""
    rng = np.random.default_rng(seed)
    q = n // 8
    x = [rng.standard_normal(q) * 100, np.ldexp(rng.uniform(0.5, 1, q), rng.integers(-1074, 1024, q)),
         rng.uniform(-2, 2, q), np.ldexp(rng.uniform(0.5, 1, q), rng.integers(-560, 560, q))]
    ends = np.concatenate([[1 / 16, 1.0], (2 * np.arange(15, 257) + 1) / 512])
    ratio = np.nextafter(rng.choice(ends, q), rng.choice([np.inf, -np.inf], q))
    e = rng.integers(-900, 900, q)
    y = [rng.standard_normal(q) * 100, np.ldexp(rng.uniform(0.5, 1, q), rng.integers(-1074, 1024, q)),
         x[2] * ratio * rng.choice([1, -1], q), np.ldexp(rng.uniform(0.5, 1, q), e + rng.integers(-60, 60, q))]
    x[3] = np.ldexp(rng.uniform(0.5, 1, q), e) * rng.choice([1, -1], q)
    special = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 1.0, -1.0, 5e-324, -2.0**-1030, 2.0**1000])
    sx, sy = np.meshgrid(special, special)
    x, y = np.concatenate(x + [sx.ravel()]), np.concatenate(y + [sy.ravel()])
    k = rng.permutation(x.size)
    swap = rng.integers(0, 2, x.size).astype(bool)
    x, y = np.where(swap, y, x)[k], np.where(swap, x, y)[k]
    return y, x


def test_arctan2_has_the_library_bits():
    y, x = atan2_pairs(1 << 16, 4)
    want = np.array([LIBM.atan2(a, b) for a, b in zip(y.tolist(), x.tolist())])
    b, a = bt.array(y), bt.array(x)
    for lo, hi in [(0, y.size), (1, 10), (3, 4), (5, 1000), (7, 65)]:
        assert same_bits(bt.arctan2(bt.array(y[lo:hi]), bt.array(x[lo:hi])).tolist(), want[lo:hi]), (lo, hi)
    # One number against an array, in either place: a zero keeps its sign (-0.0 against x < 0
    # gives -pi, +0.0 gives pi).
    for s in (0.0, -0.0, 1.0, -3.5, np.inf, -np.inf, np.nan, 1e-310):
        assert same_bits(bt.arctan2(b, bt.array(s)).tolist(), [LIBM.atan2(v, s) for v in y.tolist()]), s
        assert same_bits(bt.arctan2(bt.array(s), a).tolist(), [LIBM.atan2(s, v) for v in x.tolist()]), s
    # Reversed and strided operands, a broadcast (column against row) and a transposed one.
    assert same_bits(bt.arctan2(b.__getitem_slice__(slice(None, None, -1)), a).tolist(),
                     [LIBM.atan2(u, v) for u, v in zip(y[::-1].tolist(), x.tolist())])
    col, row = y[:300].reshape(300, 1), x[:200].reshape(1, 200)
    grid = np.array([[LIBM.atan2(u, v) for v in row[0].tolist()] for u in col[:, 0].tolist()])
    assert same_bits(np.array(bt.arctan2(bt.array(col), bt.array(row)).tolist()), grid)
    xm, ym = x[: 120 * 255].reshape(120, 255), y[: 120 * 255].reshape(255, 120)
    want_t = np.array([LIBM.atan2(u, v) for u, v in zip(ym.ravel().tolist(), xm.T.ravel().tolist())])
    assert same_bits(np.array(bt.arctan2(bt.array(ym), bt.array(xm).T).tolist()).ravel(), want_t)
    # NumPy agrees where it computes the same function (its own vector code may round otherwise
    # by an ulp, so only the special pairs are compared bit for bit).
    special = np.isnan(want) | np.isinf(y) | np.isinf(x) | (y == 0) | (x == 0)
    assert same_bits(np.array(bt.arctan2(b, a).tolist())[special], np.arctan2(y, x)[special])


def test_the_same_bits_at_every_level():
    code = r'''
import hashlib, numpy as np, brontel as bt
rng = np.random.default_rng(3)
x = np.concatenate([rng.uniform(-750, 750, 5000), rng.uniform(0, 3, 5000),
                    rng.integers(0, 2**64 - 1, 5000, dtype=np.uint64).view(np.float64)])
h = hashlib.sha256()
for f in (bt.exp, bt.expm1, bt.log, bt.log1p, bt.log2, bt.log10, bt.tanh, bt.sinh, bt.cosh, bt.cbrt, bt.atan, bt.asin,
          bt.acos, bt.tan):
    for lo in range(9):
        h.update(np.array(f(bt.array(x[lo:])).tolist()).tobytes())
y = np.concatenate([x[5000:10000], x[:5000] / 100, x[10000:]])
for lo in range(9):
    h.update(np.array(bt.power(bt.array(np.abs(x[lo:])), bt.array(y[lo:])).tolist()).tobytes())
    h.update(np.array(bt.power(bt.array(x[lo:]), bt.array(1.5)).tolist()).tobytes())
    h.update(np.array(bt.arctan2(bt.array(y[lo:]), bt.array(x[lo:])).tolist()).tobytes())
    h.update(np.array(bt.arctan2(bt.array(x[lo:]), bt.array(-0.0)).tolist()).tobytes())
print(h.hexdigest())
'''
    out = set()
    for level in ("baseline", "avx2", "avx512"):
        r = run_python(code, env=dict(os.environ, BRONTEL_VECTOR_LEVEL=level))
        assert r.returncode == 0, r.stderr
        out.add(r.stdout)
    assert len(out) == 1
