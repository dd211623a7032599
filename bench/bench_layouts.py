"""Storage layouts that transposes produce. Nothing is a view here: `a.T`, `transpose_axes`,
`swapaxes` and `moveaxis` give copies that keep the source's storage order, so a transposed matrix
is stored column-major (F below) and a permuted 3-D array in a mixed order. 3-D arrays have the
logical shape (60, 70, 80) and are stored in the order named, slowest axis first (210 is
column-major). NumPy's side is a view with the same strides, so both read the same memory.

Where the module's result layout is not NumPy's, a row's bar is 1.3 rather than 1.0, because the
work includes a transpose NumPy does not do: the element-wise rows of column-major or permuted
operands (`x<row F`, `x+vec order 210`, `M.T-row`, `floor order 201`, ...) give a row-major result
where NumPy keeps the operand's order; `tuple_getitem` of an F array gives a row-major result; and
`hstack`/`concatenate(axis=1)` of row-major parts are stored column-major by the join rule."""
import numpy as np

import brontel as bt

SHAPE3 = (60, 70, 80)


def stored(x, order):
    """x stored with its axes in `order` (slowest first): (brontel array, NumPy view)."""
    base = np.ascontiguousarray(x.transpose(order))
    back = list(np.argsort(order))
    return bt.transpose_axes(bt.array(base), back), base.transpose(back)


def lazy_cases():
    for shape in ((1000, 1000), (100000, 4), (300, 3000)):
        yield f"argmax_axis(x, 0) F {shape}", lambda: bt.argmax_axis(bf, 0), lambda: np.argmax(nf, 0)
        if (yield "data"):
            bf, nf = stored(np.random.default_rng(1).standard_normal(shape), (1, 0))

    n, k = 100000, 4
    yield "x<row F (100000,4)", lambda: bf < br, lambda: nf < nr
    yield "x==col F (100000,4)", lambda: bf == bc, lambda: nf == nc
    yield "x+row F (100000,4)", lambda: bf + br, lambda: nf + nr
    yield "x*col F (100000,4)", lambda: bf * bc, lambda: nf * nc
    yield "maximum(x,row) F (100000,4)", lambda: bt.maximum(bf, br), lambda: np.maximum(nf, nr)
    yield "flip(x, 0) (100000,4)", lambda: bt.flip(bm, 0), lambda: np.flip(nm, 0).copy()
    if (yield "data"):
        rng = np.random.default_rng(2)
        x = rng.standard_normal((n, k))
        bf, nf = stored(x, (1, 0))
        bm, nm = bt.array(x), x
        nr = rng.standard_normal(k)
        nc = rng.standard_normal((n, 1))
        br, bc = bt.array(nr), bt.array(nc)

    for order in ((2, 1, 0), (2, 0, 1)):
        tag = "".join(map(str, order))
        yield f"x+vec order {tag}", lambda: b3 + bv, lambda: n3 + nv
        yield f"x-col order {tag}", lambda: b3 - bcol, lambda: n3 - ncol
        yield f"x*vec order {tag}", lambda: b3 * bv, lambda: n3 * nv
        yield f"x/col order {tag}", lambda: b3 / bcol, lambda: n3 / ncol
        if (yield "data"):
            rng = np.random.default_rng(3)
            b3, n3 = stored(rng.standard_normal(SHAPE3), order)
            nv, ncol = rng.standard_normal(80) + 3.0, rng.standard_normal((60, 1, 1)) + 3.0
            bv, bcol = bt.array(nv), bt.array(ncol)

    for k in (2, 3, 4, 8):
        n = 200000 // k
        yield f"M.T-row (k={k}, n={n})", lambda: bmt - br, lambda: nmt - nr
        if (yield "data"):
            rng = np.random.default_rng(4)
            nw = rng.standard_normal((k, n))
            bmt, nmt = bt.array(nw).T, nw.T
            nr = rng.standard_normal(k)
            br = bt.array(nr)

    for order in ((0, 2, 1), (2, 0, 1), (1, 2, 0)):
        tag = "".join(map(str, order))
        yield f"floor order {tag}", lambda: bt.floor(b3), lambda: np.floor(n3)
        yield f"ceil order {tag}", lambda: bt.ceil(b3), lambda: np.ceil(n3)
        yield f"abs order {tag}", lambda: bt.abs(b3), lambda: np.abs(n3)
        yield f"x+1.5 order {tag}", lambda: b3 + 1.5, lambda: n3 + 1.5
        if (yield "data"):
            b3, n3 = stored(np.random.default_rng(5).standard_normal(SHAPE3), order)

    yield "std(x, 0) order 021", lambda: bt.std(b021, 0), lambda: np.std(n021, 0)
    yield "max(x, 2) order 210", lambda: bt.max(b210, 2), lambda: np.max(n210, 2)
    yield "min(x, 2) order 210", lambda: bt.min(b210, 2), lambda: np.min(n210, 2)
    yield "sum(x, 2) order 210", lambda: bt.sum(b210, 2), lambda: np.sum(n210, 2)
    yield "mean(x, 2) order 210", lambda: bt.mean(b210, 2), lambda: np.mean(n210, 2)
    yield "sum(x, 1) order 120", lambda: bt.sum(b120, 1), lambda: np.sum(n120, 1)
    yield "max(x, 1) order 120", lambda: bt.max(b120, 1), lambda: np.max(n120, 1)
    if (yield "data"):
        x = np.random.default_rng(6).standard_normal(SHAPE3)
        b021, n021 = stored(x, (0, 2, 1))
        b210, n210 = stored(x, (2, 1, 0))
        b120, n120 = stored(x, (1, 2, 0))

    half = [(0, 1000, 1), (0, 500, 1)]
    other = [(0, 1000, 2), (0, 1000, 2)]
    yield "tuple_getitem half the columns F (1000,1000)", lambda: bt.tuple_getitem(bf, half), \
        lambda: nf[:, :500].copy()
    yield "tuple_getitem every other F (1000,1000)", lambda: bt.tuple_getitem(bf, other), \
        lambda: nf[::2, ::2].copy()
    yield "getitem_multi half the columns F (1000,1000)", \
        lambda: bt.getitem_multi(bf, (slice(None), slice(0, 500)), bf.shape), lambda: nf[:, :500].copy()
    if (yield "data"):
        bf, nf = stored(np.random.default_rng(7).standard_normal((1000, 1000)), (1, 0))

    for order in ((0, 1, 2), (2, 1, 0), (1, 0, 2)):
        tag = "".join(map(str, order))
        yield f"sort(x, 0) (30,35,40) order {tag}", lambda: bt.sort(bs, 0), lambda: np.sort(ns, 0)
        if (yield "data"):
            bs, ns = stored(np.random.default_rng(8).standard_normal((30, 35, 40)), order)

    yield "hstack (300,3000)x2", lambda: bt.hstack([b1, b2]), lambda: np.hstack([m1, m2])
    yield "concatenate axis=1 (300,3000)x2", lambda: bt.concatenate([b1, b2], 1), \
        lambda: np.concatenate([m1, m2], 1)
    if (yield "data"):
        rng = np.random.default_rng(9)
        m1, m2 = rng.standard_normal((300, 3000)), rng.standard_normal((300, 3000))
        b1, b2 = bt.array(m1), bt.array(m2)
