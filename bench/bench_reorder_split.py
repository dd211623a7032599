"""Shape functions beyond joins: reordering, splitting, insertion and deletion, repetition, diagonals, indices,
gathers and in-place writes at 1e6 elements (copy against copy: NumPy's views are copied), and every
function at 10 elements."""
import numpy as np

import brontel as bt

N = 1_000_000


def _vec(n):
    x = np.arange(float(n)) * 0.5
    return bt.array(x), x


def _mat(m, n):
    x = np.arange(float(m * n)).reshape(m, n) * 0.25
    return bt.array(x), x


def _large_cases():
    yield "flip 1000x1000 None", lambda: bt.flip(m), lambda: np.flip(y).copy()
    yield "flip 1000x1000 axis 0", lambda: bt.flip(m, 0), lambda: np.flip(y, 0).copy()
    yield "flip 1000x1000 axis 1", lambda: bt.flip(m, 1), lambda: np.flip(y, 1).copy()
    yield "roll 1-D (1e6)", lambda: bt.roll(a, 123457, None), lambda: np.roll(x, 123457)
    yield "roll 1000x1000 axis 1", lambda: bt.roll(m, 357, 1), lambda: np.roll(y, 357, 1)
    yield "a.repeat 2 flat (1e6)", lambda: a.repeat(2), lambda: x.repeat(2)
    yield "a.repeat 2 axis 0 1000x1000", lambda: m.repeat(2, 0), lambda: np.tile(y, (2, 1))
    yield "insert_rs 1-D 3 indices (1e6)", lambda: bt.insert_rs(a, few, [1.5]), lambda: np.insert(x, few, 1.5)
    yield "delete_rs 1-D 3 indices (1e6)", lambda: bt.delete_rs(a, few), lambda: np.delete(x, few)
    yield "triu_indices(2000)", lambda: bt.triu_indices(2000), lambda: np.triu_indices(2000)
    yield "tril_indices(2000)", lambda: bt.tril_indices(2000), lambda: np.tril_indices(2000)
    # Reported only.
    yield "rot90 1000x1000", lambda: bt.rot90(m), lambda: np.rot90(y, -1).copy()
    yield "split_rs 10 sections (1e6)", lambda: bt.split_rs(a, 10), lambda: [p.copy() for p in np.split(x, 10)]
    yield "take_along_axis 1000x1000 axis 1", lambda: bt.take_along_axis(m, bti, 1), lambda: np.take_along_axis(y, nti, 1)
    yield "compress flat half (1e6)", lambda: bt.compress(bc, a), lambda: np.compress(nc, x)
    yield "choose 2 choices (1e6)", lambda: bt.choose(bp, [c0, c1]), lambda: np.choose(npick, [d0, d1])
    yield "copyto same shape (1e6)", lambda: bt.copyto(dst, a), lambda: np.copyto(ndst, x)
    yield "putmask N values (1e6)", lambda: bt.putmask(dst, bc, a), lambda: np.putmask(ndst, nc, x)
    yield "put_along_axis 1000x1000 axis 1", lambda: bt.put_along_axis(tgt, bperm, m, 1), lambda: np.put_along_axis(
        ntgt, nperm, y, 1)
    yield "diag of 1000 -> 1000x1000", lambda: bt.diag(v), lambda: np.diag(w)
    yield "ravel_multi_index 2x1e6", lambda: bt.ravel_multi_index([br0, br1], (1000, 1000)), lambda: np.ravel_multi_index(
        (nr0, nr1), (1000, 1000))
    if (yield "data"):
        a, x = _vec(N)
        m, y = _mat(1000, 1000)
        few = [10, 500_000, 999_990]
        rng = np.random.default_rng(5)
        ti = rng.integers(0, 1000, size=(1000, 1000)).astype(float)
        bti, nti = bt.array(ti), ti.astype(np.intp)
        cond = (rng.random(N) < 0.5).astype(float)
        bc, nc = bt.array(cond), cond.astype(bool)
        pick = rng.integers(0, 2, size=N).astype(float)
        (c0, d0), (c1, d1) = _vec(N), _vec(N)
        bp, npick = bt.array(pick), pick.astype(np.intp)
        dst, ndst = _vec(N)
        tgt, ntgt = _mat(1000, 1000)
        perm = np.argsort(rng.random((1000, 1000)), axis=1).astype(float)
        bperm, nperm = bt.array(perm), perm.astype(np.intp)
        v, w = _vec(1000)
        r0 = rng.integers(0, 1000, size=N).astype(float)
        r1 = rng.integers(0, 1000, size=N).astype(float)
        br0, br1, nr0, nr1 = bt.array(r0), bt.array(r1), r0.astype(np.intp), r1.astype(np.intp)


def _small_cases():
    a, x = _vec(10)
    m, y = _mat(2, 5)
    s, z = _mat(3, 3)
    idx, nidx = bt.array([[1.0, 0.0, 4.0, 2.0, 3.0]] * 2), np.array([[1, 0, 4, 2, 3]] * 2)
    cond, ncond = bt.array([1.0, 0.0] * 5), np.array([True, False] * 5)
    pick, npick = bt.array([0.0, 1.0] * 5), np.array([0, 1] * 5)
    i0, i1 = bt.array([1.0, 0.0, 1.0]), bt.array([2.0, 4.0, 0.0])
    n0, n1 = np.array([1, 0, 1]), np.array([2, 4, 0])
    flat, nflat = bt.array([3.0, 7.0, 9.0]), np.array([3, 7, 9])
    dst, ndst = _vec(10)
    tgt, ntgt = _mat(2, 5)
    sq, nsq = _mat(3, 3)
    rz, nrz = _vec(10)
    nrz = nrz.copy()
    yield "flip (10)", lambda: bt.flip(a), lambda: np.flip(x).copy()
    yield "roll (10)", lambda: bt.roll(a, 3, None), lambda: np.roll(x, 3)
    yield "rot90 (10)", lambda: bt.rot90(m), lambda: np.rot90(y, -1).copy()
    yield "split_rs (10)", lambda: bt.split_rs(a, 2), lambda: [p.copy() for p in np.split(x, 2)]
    yield "insert_rs (10)", lambda: bt.insert_rs(a, [3], [1.5]), lambda: np.insert(x, [3], 1.5)
    yield "delete_rs (10)", lambda: bt.delete_rs(a, [3]), lambda: np.delete(x, [3])
    yield "resize_rs (10)", lambda: bt.resize_rs(a, (2, 5)), lambda: np.resize(x, (2, 5))
    yield "a.resize (10)", lambda: rz.resize((10,)), lambda: nrz.resize((10,), refcheck=False)
    yield "a.repeat (10)", lambda: a.repeat(2), lambda: x.repeat(2)
    yield "a.repeat axis (10)", lambda: m.repeat(2, 0), lambda: np.tile(y, (2, 1))
    yield "diag (10)", lambda: bt.diag(a), lambda: np.diag(x)
    yield "diagonal_ext (9)", lambda: bt.diagonal_ext(s), lambda: np.diagonal(z).copy()
    yield "a.diagonal (9)", lambda: s.diagonal(), lambda: z.diagonal().copy()
    yield "a.trace (9)", lambda: s.trace(), lambda: z.trace()
    yield "tril_indices(4) (10)", lambda: bt.tril_indices(4), lambda: np.tril_indices(4)
    yield "triu_indices(4) (10)", lambda: bt.triu_indices(4), lambda: np.triu_indices(4)
    yield "ravel_multi_index (3)", lambda: bt.ravel_multi_index([i0, i1], (2, 5)), lambda: np.ravel_multi_index(
        (n0, n1), (2, 5))
    yield "unravel_index (3)", lambda: bt.unravel_index(flat, (2, 5)), lambda: np.unravel_index(nflat, (2, 5))
    yield "take_along_axis (10)", lambda: bt.take_along_axis(m, idx, 1), lambda: np.take_along_axis(y, nidx, 1)
    yield "choose (10)", lambda: bt.choose(pick, [a, a]), lambda: np.choose(npick, [x, x])
    yield "compress (10)", lambda: bt.compress(cond, a), lambda: np.compress(ncond, x)
    yield "copyto (10)", lambda: bt.copyto(dst, a), lambda: np.copyto(ndst, x)
    yield "place (10)", lambda: bt.place(dst, cond, a), lambda: np.place(ndst, ncond, x)
    yield "putmask (10)", lambda: bt.putmask(dst, cond, a), lambda: np.putmask(ndst, ncond, x)
    yield "fill_diagonal (9)", lambda: bt.fill_diagonal(sq, a), lambda: np.fill_diagonal(nsq, x)
    yield "put_along_axis (10)", lambda: bt.put_along_axis(tgt, idx, m, 1), lambda: np.put_along_axis(ntgt, nidx, y, 1)


def lazy_cases():
    yield from _large_cases()
    yield from _small_cases()
