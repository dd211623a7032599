"""Linear algebra: products on OpenBLAS (both libraries), norms and the closed-form small matrices."""
import numpy as np

import brontel as bt

L = bt.linalg


def _both(x):
    return bt.array(x), x


def lazy_cases():
    rng = np.random.default_rng(0)
    for n in (64, 256, 512, 1024, 2048):
        yield f"matmul {n}x{n}", lambda: L.matmul(a, b), lambda: np.matmul(x, y)
        if (yield "data"):
            (a, x), (b, y) = _both(rng.standard_normal((n, n))), _both(rng.standard_normal((n, n)))
    yield "matmul (100000x64)@(64x64)", lambda: L.matmul(a, b), lambda: np.matmul(x, y)
    yield "matmul (1000,64,64)@(64,64)", lambda: L.matmul(s, b), lambda: np.matmul(t, y)
    if (yield "data"):
        (a, x), (b, y) = _both(rng.standard_normal((100_000, 64))), _both(rng.standard_normal((64, 64)))
        (s, t) = _both(rng.standard_normal((1000, 64, 64)))
    yield "matmul complex 512x512", lambda: L.matmul(za, zb), lambda: np.matmul(zx, zy)
    if (yield "data"):
        zx = rng.standard_normal((512, 512)) + 1j * rng.standard_normal((512, 512))
        zy = rng.standard_normal((512, 512)) + 1j * rng.standard_normal((512, 512))
        za, zb = bt.array(zx), bt.array(zy)

    yield "dot 1e6", lambda: L.dot(u, v), lambda: np.dot(p, q)
    yield "vdot 1e6", lambda: L.vdot(u, v), lambda: np.vdot(p, q)
    yield "norm 1e6", lambda: L.norm(u), lambda: np.linalg.norm(p)
    yield "inner 1000x1000", lambda: L.inner(a, b), lambda: np.inner(x, y)
    if (yield "data"):
        (u, p), (v, q) = _both(rng.standard_normal(1_000_000)), _both(rng.standard_normal(1_000_000))
        (a, x), (b, y) = _both(rng.standard_normal((1000, 1000))), _both(rng.standard_normal((1000, 1000)))

    for n in (2, 3):
        yield f"inv {n}x{n}", lambda: L.inv(a), lambda: np.linalg.inv(x)
        yield f"det {n}x{n}", lambda: L.det(a), lambda: np.linalg.det(x)
        yield f"solve {n}x{n}", lambda: L.solve(a, b), lambda: np.linalg.solve(x, y)
        yield f"eig {n}x{n}", lambda: L.eig(s), lambda: np.linalg.eig(w)
        yield f"qr {n}x{n}", lambda: L.qr(a), lambda: np.linalg.qr(x)
        if (yield "data"):
            (a, x) = _both(rng.standard_normal((n, n)) + n * np.eye(n))
            (b, y) = _both(rng.standard_normal(n))
            m = rng.standard_normal((n, n))
            (s, w) = _both(m + m.T)
    # A matrix near rank one (condition 1e10): the closed forms cancel, the LU factors with partial
    # pivoting take over; a rank-deficient one, where QR takes Householder reflections.
    yield "det 3x3 near singular", lambda: L.det(a), lambda: np.linalg.det(x)
    yield "inv 3x3 near singular", lambda: L.inv(a), lambda: np.linalg.inv(x)
    yield "solve 3x3 near singular", lambda: L.solve(a, b), lambda: np.linalg.solve(x, y)
    yield "qr 3x3 rank deficient", lambda: L.qr(r), lambda: np.linalg.qr(z)
    if (yield "data"):
        q1, _ = np.linalg.qr(rng.standard_normal((3, 3)))
        q2, _ = np.linalg.qr(rng.standard_normal((3, 3)))
        (a, x) = _both((q1 * np.array([1.0, 1e-5, 1e-10])) @ q2.T)
        (b, y) = _both(rng.standard_normal(3))
        (r, z) = _both(np.array([[2.0, -2.0, 3.0], [0.0, -3.0, 0.0], [-2.0, -3.0, -3.0]]))
    # Close eigenvalues of a matrix symmetric but for rounding, and eigenvalues from 1e-3 to 1e9:
    # the closed forms are checked against the Schur form and give way to it.
    yield "eig 3x3 clustered", lambda: L.eig(s), lambda: np.linalg.eig(w)
    yield "eig 3x3 spread", lambda: L.eig(a), lambda: np.linalg.eig(x)
    if (yield "data"):
        q, _ = np.linalg.qr(rng.standard_normal((3, 3)))
        (s, w) = _both((q * (1.0 + np.array([3e-6, 1e-9, -2e-9]))) @ q.T)
        (a, x) = _both((q * np.array([1e9, 2e-3, 1e-5])) @ q.T)
    yield "inv (100000,2,2)", lambda: L.inv(a), lambda: np.linalg.inv(x)
    if (yield "data"):
        (a, x) = _both(rng.standard_normal((100_000, 2, 2)))
    yield "svd 2x2", lambda: L.svd(a), lambda: np.linalg.svd(x)
    if (yield "data"):
        (a, x) = _both(rng.standard_normal((2, 2)))
    yield "svdvals 3x3", lambda: L.svdvals(a), lambda: np.linalg.svdvals(x)
    if (yield "data"):
        (a, x) = _both(rng.standard_normal((3, 3)))
