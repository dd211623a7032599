"""Shape functions: joins and tile at 1e6 result elements, every function at 10 elements, and the
functions where NumPy returns a view (compared with NumPy's view made contiguous)."""
import numpy as np

import brontel as bt

N = 1_000_000


def _vec(n, start=0.0):
    x = np.arange(start, start + n, 1.0) * 0.5
    return bt.array(x), x


def _mat(m, n):
    x = np.arange(float(m * n)).reshape(m, n) * 0.25
    return bt.array(x), x


def _join_cases():
    yield "concatenate 1-D halves (1e6)", lambda: bt.concatenate([h1, h2], 0), lambda: np.concatenate([n1, n2], 0)
    yield "concatenate (500,1000)x2 axis 0", lambda: bt.concatenate([b1, b2], 0), lambda: np.concatenate([m1, m2], 0)
    yield "stack 4 1-D axis 0 (1e6)", lambda: bt.stack(bq, 0), lambda: np.stack(nq, 0)
    yield "vstack 4 rows (1e6)", lambda: bt.vstack(bq), lambda: np.vstack(nq)
    yield "tile 1e5 [10]", lambda: bt.tile(v, [10]), lambda: np.tile(x, [10])
    yield "tile (500,1000) [2]", lambda: bt.tile(b1, [2]), lambda: np.tile(m1, [2, 1])
    # Joined along the last axis of a 2-D result: the result is column-major, so the copy transposes.
    yield "concatenate (500,1000)x2 axis 1", lambda: bt.concatenate([b1, b2], 1), lambda: np.concatenate([m1, m2], 1)
    yield "hstack (500,1000)x2", lambda: bt.hstack([b1, b2]), lambda: np.hstack([m1, m2])
    yield "column_stack 1-D halves (1e6)", lambda: bt.column_stack([h1, h2]), lambda: np.column_stack([n1, n2])
    yield "stack 4 1-D axis 1 (1e6)", lambda: bt.stack(bq, 1), lambda: np.stack(nq, 1)
    yield "tile (500,500) [2,2]", lambda: bt.tile(s, [2, 2]), lambda: np.tile(y, [2, 2])
    if (yield "data"):
        (h1, n1), (h2, n2) = _vec(N // 2), _vec(N // 2, 7.0)
        (b1, m1), (b2, m2) = _mat(500, 1000), _mat(500, 1000)
        quarters = [_vec(N // 4, 3.0 * k) for k in range(4)]
        bq, nq = [b for b, _ in quarters], [n for _, n in quarters]
        (v, x) = _vec(N // 10)
        (s, y) = _mat(500, 500)


def _small_cases():
    yield "reshape (10)", lambda: bt.reshape(a, (2, 5)), lambda: np.reshape(x, (2, 5))
    yield "a.reshape (10)", lambda: a.reshape((2, 5)), lambda: x.reshape((2, 5))
    yield "flatten (10)", lambda: bt.flatten(m), lambda: np.ravel(y)
    yield "a.flatten (10)", lambda: m.flatten(), lambda: y.flatten()
    yield "a.ravel (10)", lambda: m.ravel(), lambda: y.ravel()
    yield "flatten_full F (10)", lambda: bt.flatten_full(m, "F"), lambda: np.ravel(y, order="F")
    yield "squeeze (10)", lambda: bt.squeeze(c), lambda: np.squeeze(z)
    yield "a.squeeze (10)", lambda: c.squeeze(), lambda: z.squeeze()
    yield "transpose (10)", lambda: bt.transpose(m), lambda: np.transpose(y)
    yield "transpose_axes (10)", lambda: bt.transpose_axes(m3, [2, 0, 1]), lambda: np.transpose(y3, [2, 0, 1])
    yield "moveaxis (10)", lambda: bt.moveaxis(m3, [0], [2]), lambda: np.moveaxis(y3, [0], [2])
    yield "swapaxes (10)", lambda: bt.swapaxes(m, 0, 1), lambda: np.swapaxes(y, 0, 1)
    yield "expand_dims (10)", lambda: bt.expand_dims(a, 0), lambda: np.expand_dims(x, 0)
    yield "atleast_1d (1)", lambda: bt.atleast_1d(s0), lambda: np.atleast_1d(t0)
    yield "atleast_2d (10)", lambda: bt.atleast_2d(a), lambda: np.atleast_2d(x)
    yield "atleast_3d (10)", lambda: bt.atleast_3d(m), lambda: np.atleast_3d(y)
    yield "broadcast_to (10)", lambda: bt.broadcast_to(a, (1, 10)), lambda: np.broadcast_to(x, (1, 10))
    yield "concatenate (10)", lambda: bt.concatenate([a, a], 0), lambda: np.concatenate([x, x], 0)
    yield "stack (10)", lambda: bt.stack([a, a], 0), lambda: np.stack([x, x], 0)
    yield "vstack (10)", lambda: bt.vstack([a, a]), lambda: np.vstack([x, x])
    yield "hstack (10)", lambda: bt.hstack([a, a]), lambda: np.hstack([x, x])
    yield "column_stack (10)", lambda: bt.column_stack([a, a]), lambda: np.column_stack([x, x])
    yield "tile (10)", lambda: bt.tile(a, [2]), lambda: np.tile(x, [2])
    if (yield "data"):
        a, x = _vec(10)
        m, y = _mat(2, 5)
        c, z = _mat(1, 10)
        s0, t0 = bt.array(3.0), np.array(3.0)
        m3, y3 = bt.reshape(m, (2, 5, 1)), y.reshape(2, 5, 1)


def _view_cases():
    # NumPy's view made contiguous: np.ascontiguousarray copies only a view that is not contiguous
    # already, so where the view is (reshape, ravel, squeeze, ...) NumPy's side is the view alone.
    yield "reshape (1e6)", lambda: bt.reshape(a, (1000, 1000)), lambda: ac(np.reshape(x, (1000, 1000)))
    yield "flatten (1e6)", lambda: bt.flatten(m), lambda: ac(np.ravel(y))
    yield "a.ravel (1e6)", lambda: m.ravel(), lambda: ac(y.ravel())
    yield "transpose 1000x1000", lambda: bt.transpose(m), lambda: ac(np.transpose(y))
    yield "squeeze (1e6)", lambda: bt.squeeze(c), lambda: ac(np.squeeze(z))
    yield "moveaxis 100^3", lambda: bt.moveaxis(m3, [0], [2]), lambda: ac(np.moveaxis(y3, [0], [2]))
    yield "swapaxes 1000x1000", lambda: bt.swapaxes(m, 0, 1), lambda: ac(np.swapaxes(y, 0, 1))
    yield "expand_dims (1e6)", lambda: bt.expand_dims(a, 0), lambda: ac(np.expand_dims(x, 0))
    yield "atleast_2d (1e6)", lambda: bt.atleast_2d(a), lambda: ac(np.atleast_2d(x))
    yield "broadcast_to (1e6)", lambda: bt.broadcast_to(a, (1, N)), lambda: ac(np.broadcast_to(x, (1, N)))
    yield "broadcast_to (1000,) -> (1000,1000)", lambda: bt.broadcast_to(row, (1000, 1000)), lambda: ac(
        np.broadcast_to(y[0], (1000, 1000)))
    yield "flatten of transpose 1000x1000", lambda: bt.flatten(mt), lambda: ac(np.ravel(y.T))
    if (yield "data"):
        a, x = _vec(N)
        m, y = _mat(1000, 1000)
        c, z = _mat(1, N)
        m3, y3 = bt.reshape(m, (100, 100, 100)), y.reshape(100, 100, 100)
        ac = np.ascontiguousarray
        row, mt = bt.array(y[0]), bt.transpose(m)


def lazy_cases():
    yield from _join_cases()
    yield from _small_cases()
    yield from _view_cases()
