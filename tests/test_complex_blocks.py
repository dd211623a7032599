"""The complex maps that take exp, log, log1p, sinh or cosh of a part from the vector kernels a block
at a time: every element keeps the bits of the scalar rule (an array of one element, and the
baseline level, where there are no kernels, take the rule element by element), NaN payloads and
signs included, on every road, at every vector level and in every layout."""
import os

import numpy as np

import brontel as bt
from conftest import run_python

# Kept as text: the children that run it at each vector level import only the module and NumPy.
CHECK = r'''
import hashlib
import numpy as np
import brontel as bt

NAMES = ("exp", "log", "log10", "sin", "cos", "tan", "sinh", "cosh", "tanh")


def nan(sign, payload):
    return np.array([(sign << 63) | (0x7FF8 << 48) | payload], dtype=np.uint64).view(np.float64)[0]


def road_parts():
    """(re, im) over the roads of the rules: zeros of both signs, infinities, NaN of both signs
    and several payloads, the cut-offs where exp, sinh and cosh overflow (709.78, 710.48, 1420),
    tanh's |a| = 22, |z| near 1 (log1p's road), |z|^2 outside the normal range, the negative real
    axis (the branch cut) and ordinary values, each value against every other."""
    rng = np.random.default_rng(7)
    edges = [0.0, -0.0, np.inf, -np.inf, nan(0, 0), nan(1, 0), nan(0, 0x11), nan(1, 0x22), 1.0, -1.0, 0.5,
             0.7071067811865476, 1.4142135623730951, 709.78, 709.79, 710.4758600739439, 710.48, -711.0, 1419.0,
             1420.0, 1421.0, -1500.0, 21.999999999999996, 22.0, -22.0, 1e-154, 1e154, 3e-162, 5e-324,
             2.0**-1022, 1e308, -1.7976931348623157e308, 3.141592653589793, 1e22, -745.2, 3.0]
    sx, sy = np.meshgrid(edges, edges)
    n = 600
    th = rng.uniform(-7, 7, n)
    r = 1 + rng.uniform(-0.4, 0.4, n) * 2.0 ** -rng.integers(0, 52, n)
    bits = rng.integers(0, 2**64 - 1, (2, n), dtype=np.uint64).view(np.float64)
    wide = rng.uniform(-1, 1, (2, n)) * 2.0 ** rng.integers(-1074, 1024, (2, n))
    re = np.concatenate([sx.ravel(), r * np.cos(th), rng.uniform(-30, 30, n), rng.uniform(-1500, 1500, n),
                         bits[0], wide[0], -rng.uniform(0, 5, n)])
    im = np.concatenate([sy.ravel(), r * np.sin(th), rng.uniform(-30, 30, n), rng.uniform(-50, 50, n), bits[1],
                         wide[1], np.where(rng.random(n) < 0.5, 0.0, -0.0)])
    k = rng.permutation(re.size)
    return re[k], im[k]


def complex_array(re, im):
    z = np.empty(re.shape, complex)
    z.real, z.imag = re, im
    return bt.array(z)


def patterns(r):
    return np.array(r.real.tolist()).view(np.uint64), np.array(r.imag.tolist()).view(np.uint64)


def run_check():
    re, im = road_parts()
    whole = complex_array(re, im)
    m = re.size - re.size % 6
    grid = complex_array(re[:m].reshape(-1, 6), im[:m].reshape(-1, 6))
    digest = hashlib.sha256()
    for name in NAMES:
        f = getattr(bt, name)
        # The scalar rule: each element alone.
        one = [patterns(f(complex_array(re[i:i + 1], im[i:i + 1]))) for i in range(re.size)]
        want_re = np.concatenate([o[0] for o in one])
        want_im = np.concatenate([o[1] for o in one])
        got_re, got_im = patterns(f(whole))
        bad = np.nonzero((got_re != want_re) | (got_im != want_im))[0]
        assert bad.size == 0, (name, [(re[i], im[i]) for i in bad[:5]])
        # Strided runs (reversed, every third element), runs across a block's end, short runs,
        # and column-major walks of a transposed grid: the same bits as the whole.
        for step in (-1, 3, -7):
            g = patterns(f(whole.__getitem_slice__(slice(None, None, step))))
            assert np.array_equal(g[0], got_re[::step]) and np.array_equal(g[1], got_im[::step]), (name, step)
        for lo, hi in ((0, 3), (3, 20), (1, 257), (5, 600), (255, 1000)):
            g = patterns(f(whole.__getitem_slice__(slice(lo, hi))))
            assert np.array_equal(g[0], got_re[lo:hi]) and np.array_equal(g[1], got_im[lo:hi]), (name, lo, hi)
        # Blocks all on one road: |z| near 1 (log1p's), the rest.
        with np.errstate(all="ignore"):
            s = im * im + re * re
        near = (s >= 0.5) & (s < 2.0)
        for mask in (near, ~near):
            g = patterns(f(complex_array(re[mask], im[mask])))
            assert np.array_equal(g[0], want_re[mask]) and np.array_equal(g[1], want_im[mask]), name
        g = f(grid.T)
        t_re = np.array(g.real.tolist()).view(np.uint64)
        t_im = np.array(g.imag.tolist()).view(np.uint64)
        assert np.array_equal(t_re, got_re[:m].reshape(-1, 6).T), name
        assert np.array_equal(t_im, got_im[:m].reshape(-1, 6).T), name
        digest.update(got_re.tobytes())
        digest.update(got_im.tobytes())
    return digest.hexdigest()
'''

exec(CHECK)  # noqa: S102 (the same code as the children's)


def test_blocks_have_the_bits_of_the_scalar_rule():
    run_check()  # noqa: F821 (defined by CHECK)


def test_the_same_bits_at_every_level():
    out = {}
    for level in ("baseline", "avx2", "avx512"):
        r = run_python(CHECK + "\nprint(run_check())\n", env=dict(os.environ, BRONTEL_VECTOR_LEVEL=level))
        assert r.returncode == 0, r.stderr
        out[level] = r.stdout
    assert len(set(out.values())) == 1, out


def test_unit_circle_and_ordinary_values_agree_with_numpy():
    # |z| near 1 takes log1p's road in blocks; elsewhere log's. NumPy's complex log agrees to an
    # ulp or two there, and its exp, sinh and the others on ordinary parts.
    rng = np.random.default_rng(3)
    z = np.concatenate([np.exp(1j * rng.uniform(-4, 4, 2000)) * (1 + rng.uniform(-1e-3, 1e-3, 2000)),
                        rng.uniform(-5, 5, 2000) + 1j * rng.uniform(-5, 5, 2000)])
    for name in ("exp", "log", "log10", "sin", "cos", "tan", "sinh", "cosh", "tanh"):
        got = np.array(getattr(bt, name)(bt.array(z)).tolist())
        want = getattr(np, name)(z)
        for g, w in ((got.real, want.real), (got.imag, want.imag)):
            assert np.all(np.abs(g - w) <= 4 * np.spacing(np.maximum(np.abs(w), 1e-300)) + 1e-15 * np.abs(z)), name
