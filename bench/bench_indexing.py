"""Indexing: scalar access and assignment, slices at 1e6 (against NumPy's slice made a copy), take at
1e6 random indices, boolean masks at 1e6 (half true, random), the general gather and its mirror, the
assignment through index arrays and masks, and put."""
import numpy as np

import brontel as bt

N = 1_000_000


def _scalar_cases():
    def ours_set():
        bt.setitem_multi(a, (i, j), shape, 2.5)

    def numpy_set():
        x[i, j] = 2.5

    def ours_item_set():
        a1[i] = 2.5

    def numpy_item_set():
        v1[i] = 2.5

    yield "getitem_scalar(a, (i, j))", lambda: bt.getitem_scalar(a, (i, j)), lambda: x[i, j]
    yield "setitem_multi(a, (i, j), shape, v)", ours_set, numpy_set
    yield "a[i] (1-D)", lambda: a1[i], lambda: v1[i]
    yield "a[i] = v (1-D)", ours_item_set, numpy_item_set
    if (yield "data"):
        x = np.arange(10_000.0).reshape(100, 100)
        a = bt.array(x)
        shape = a.shape
        v1 = np.arange(100.0)
        a1 = bt.array(v1)
        i, j = 37, 61


def _slice_cases():
    yield "__getitem_slice__ step 2 (1e6)", lambda: a.__getitem_slice__(step2), lambda: v[step2].copy()
    yield "__getitem_slice__ rows 1000x1000", lambda: b.__getitem_slice__(rows), lambda: m[rows].copy()
    yield "getitem_multi two slices 1000x1000", lambda: bt.getitem_multi(b, two, b.shape), lambda: m[two].copy()
    yield "__setitem_slice__ step 2 = 1.0 (1e6)", lambda: a.__setitem_slice__(step2, 1.0), \
        lambda: v.__setitem__(step2, 1.0)
    yield "__setitem_slice__ rows = array", lambda: b.__setitem_slice__(rows, bw), lambda: m.__setitem__(rows, w)
    if (yield "data"):
        v = np.arange(float(N))
        a = bt.array(v)
        m = np.arange(float(N)).reshape(1000, 1000)
        b = bt.array(m)
        step2, rows = slice(None, None, 2), slice(250, 750)
        two = (slice(0, 1000, 2), slice(100, 900))
        w = np.ones((500, 1000))
        bw = bt.array(w)


def _take_cases():
    yield "take flat (1e6 random)", lambda: a.take(bidx, None), lambda: np.take(v, idx)
    yield "take axis 0 (1e6 random, 1-D)", lambda: a.take(bidx, 0), lambda: np.take(v, idx, axis=0)
    yield "take axis 0 (1000 rows of 1000)", lambda: b.take(brows, 0), lambda: np.take(m, rows, axis=0)
    yield "take axis 1 (500 random columns of 1000x1000)", lambda: b.take(bcols, 1), lambda: np.take(m, cols, axis=1)
    if (yield "data"):
        rng = np.random.default_rng(0)
        v = rng.random(N)
        a = bt.array(v)
        idx = rng.integers(0, N, N)
        bidx = bt.array(idx.astype(float))
        m = rng.random((1000, 1000))
        b = bt.array(m)
        rows = rng.integers(0, 1000, 1000)
        brows = bt.array(rows.astype(float))
        cols = rng.integers(0, 1000, 500)
        bcols = bt.array(cols.astype(float))


def _mask_cases():
    yield "a[mask] (1e6, half true)", lambda: a[bmask], lambda: v[mask]
    yield "getitem_multi(a, (mask,), shape) (1e6)", lambda: bt.getitem_multi(a, (bmask,), shape), lambda: v[mask]
    if (yield "data"):
        rng = np.random.default_rng(1)
        v = rng.random(N)
        a = bt.array(v)
        mask = rng.random(N) < 0.5
        bmask = bt.array(mask.astype(float))
        shape = a.shape


def _report_cases():
    yield "getitem_multi (i_arr, j_arr) (1e6)", lambda: bt.getitem_multi(b, (bi, bj), shape), lambda: m[i, j]
    yield "put (1e6 random)", lambda: a.put(bidx, bvals), lambda: np.put(v, idx, vals)
    if (yield "data"):
        rng = np.random.default_rng(2)
        m = rng.random((1000, 1000))
        b = bt.array(m)
        i, j = rng.integers(0, 1000, N), rng.integers(0, 1000, N)
        bi, bj = bt.array(i.astype(float)), bt.array(j.astype(float))
        shape = b.shape
        v = rng.random(N)
        a = bt.array(v)
        idx = rng.integers(0, N, N)
        bidx = bt.array(idx.astype(float))
        vals = rng.random(N)
        bvals = bt.array(vals)


def _layouts(x):
    """x's data as brontel arrays in row-major ("C"), column-major ("F") and, for three axes, axis
    orders (2, 1, 0) ("P"), (1, 0, 2) ("P102") and (0, 2, 1) ("P021") storage (the first axis named
    outermost), with the NumPy arrays of the same storage."""
    out = [("C", bt.array(x), x)]
    f = np.asfortranarray(x)
    out.append(("F", bt.transpose(bt.array(np.ascontiguousarray(f.T))), f))
    if x.ndim == 3:
        for name, order in (("P", (2, 1, 0)), ("P102", (1, 0, 2)), ("P021", (0, 2, 1))):
            # Stored with axis order[0] outermost: the transpose by `order` is row-major.
            stored = np.ascontiguousarray(x.transpose(order))
            back = list(np.argsort(order))
            out.append((name, bt.transpose_axes(bt.array(stored), back), stored.transpose(back)))
    return out


def _gather_cases():
    """Index arrays against NumPy's fancy indexing, on every storage order."""
    rng = np.random.default_rng(3)
    sorted500 = np.sort(rng.choice(1000, 500, replace=False))
    rows50k = rng.integers(0, 100_000, 50_000)
    specs = [
        ("(1000,1000) a[rows] 500 sorted", (1000, 1000), lambda: (sorted500,)),
        ("(1000,1000) a[:, cols] 500 sorted", (1000, 1000), lambda: (slice(None), sorted500)),
        ("(1000,1000) a[:500, cols]", (1000, 1000), lambda: (slice(None, 500), sorted500)),
        ("(100000,4) a[:, [0, 2]]", (100_000, 4), lambda: (slice(None), [0, 2])),
        ("(100000,4) a[:50000, [0, 2]]", (100_000, 4), lambda: (slice(None, 50_000), [0, 2])),
        ("(4,100000) a[[0, 2]]", (4, 100_000), lambda: ([0, 2],)),
        ("(60,70,80) a[[1, 5, 9, 30, 59]]", (60, 70, 80), lambda: ([1, 5, 9, 30, 59],)),
        ("(60,70,80) a[:, :, every third]", (60, 70, 80), lambda: (slice(None), slice(None), list(range(0, 80, 3)))),
    ]
    for name, shape, key in specs:
        x = np.arange(float(np.prod(shape))).reshape(shape)
        for order, a, v in _layouts(x):
            k = key()
            bk = tuple(bt.array(np.asarray(i, dtype=float)) if isinstance(i, np.ndarray) else i for i in k)
            nk = tuple(np.asarray(i) if isinstance(i, list) else i for i in k)
            yield (f"getitem_multi {name} {order}", lambda a=a, bk=bk: bt.getitem_multi(a, bk, a.shape),
                   lambda v=v, nk=nk: v[nk])
        yield "data"
    x = rng.random((100_000, 4))
    brows = bt.array(rows50k.astype(float))
    for order, a, v in _layouts(x):
        yield (f"take (100000,4) 50000 rows axis 0 {order}", lambda a=a: a.take(brows, 0),
               lambda v=v: np.take(v, rows50k, axis=0))
    yield "data"


def _scatter_cases():
    """Assignment through index arrays and masks, on row-major and column-major targets, against
    NumPy's fancy assignment (its target Fortran-ordered for the column-major rows)."""
    rng = np.random.default_rng(4)
    sorted500 = np.sort(rng.choice(1000, 500, replace=False))
    mask = rng.random((1000, 1000)) < 0.5
    bmask = bt.array(mask.astype(float))
    brows = bt.array(sorted500.astype(float))
    rows_v, cols_v = rng.random((500, 1000)), rng.random((1000, 500))
    b_rows_v, b_cols_v = bt.array(rows_v), bt.array(cols_v)
    specs = [
        ("a[rows] = v 500 sorted", (brows,), b_rows_v, (sorted500,), rows_v),
        ("a[rows] = 0 500 sorted", (brows,), 0.0, (sorted500,), 0.0),
        ("a[:, cols] = v 500 sorted", (slice(None), brows), b_cols_v, (slice(None), sorted500), cols_v),
        ("a[mask] = 0 half true", (bmask,), 0.0, (mask,), 0.0),
    ]
    x = rng.random((1000, 1000))
    for name, bk, bv, nk, nv in specs:
        for order, a, v in _layouts(x):
            def ours(a=a, bk=bk, bv=bv):
                bt.setitem_multi(a, bk, a.shape, bv)

            def numpy(v=v, nk=nk, nv=nv):
                v[nk] = nv

            yield f"setitem_multi (1000,1000) {name} {order}", ours, numpy
        yield "data"


def _call_cases():
    """Small calls: the cost of reading a key, against NumPy's slice (a view)."""
    x = np.arange(6.0)
    a = bt.array(x)
    s, key, shape = slice(1, 5), (slice(1, 5),), a.shape
    yield "getitem_multi (6,) (slice(1, 5),)", lambda: bt.getitem_multi(a, key, shape), lambda: x[s]
    yield "__getitem_slice__ (6,) slice(1, 5)", lambda: a.__getitem_slice__(s), lambda: x[s]
    yield "data"


def lazy_cases():
    yield from _scalar_cases()
    yield from _slice_cases()
    yield from _take_cases()
    yield from _mask_cases()
    yield from _report_cases()
    yield from _gather_cases()
    yield from _scatter_cases()
    yield from _call_cases()
