"""Broadcasting a short row over a tall matrix (points minus their centroid, columns scaled by
weights) and a column over a wide one: M of shape (n, k), a row of k values on either side and
as a (1, k) array, several families, the column (k, 1) over (k, n), and M over a column of n
values (rows scaled); M stored transposed (the transpose of a (k, n) array) minus a row, and its
row-major copy. The last shape is
large enough for the pool; the others run on the calling thread."""
import numpy as np

import brontel as bt

SHAPES = ((100000, 2), (30000, 3), (50000, 4), (20000, 4), (10000, 8), (10000, 16), (400000, 3))


def lazy_cases():
    for n, k in SHAPES:
        tag = f"({n},{k}){' pooled' if n * k >= 1_000_000 else ''}"
        yield f"M-row {tag}", lambda: bm - br, lambda: nm - nr
        yield f"M*row {tag}", lambda: bm * br, lambda: nm * nr
        yield f"M/row {tag}", lambda: bm / br, lambda: nm / nr
        yield f"row-M {tag}", lambda: br - bm, lambda: nr - nm
        yield f"M-(1,k) {tag}", lambda: bm - br1, lambda: nm - nr1
        yield f"maximum(M,row) {tag}", lambda: bt.maximum(bm, br), lambda: np.maximum(nm, nr)
        yield f"M<row {tag}", lambda: bm < br, lambda: nm < nr
        yield f"(k,1)-(k,n) {tag}", lambda: bc - bw, lambda: nc - nw
        yield f"M/(n,1) {tag}", lambda: bm / bcol, lambda: nm / ncol
        yield f"M.T-row {tag}", lambda: bmt - br, lambda: nmt - nr
        yield f"flatten(M.T) {tag}", lambda: bt.flatten(bmt), lambda: np.ravel(nmt)
        if (yield "data"):
            rng = np.random.default_rng(k)
            nm = rng.standard_normal((n, k))
            nr = rng.standard_normal(k) + 2.0
            nr1 = nr.reshape(1, k)
            nw = np.ascontiguousarray(nm.T)
            nc = nr.reshape(k, 1)
            ncol = rng.standard_normal((n, 1)) + 2.0
            bm, br, br1, bw, bc, bcol = (bt.array(v) for v in (nm, nr, nr1, nw, nc, ncol))
            nmt, bmt = nw.T, bw.T  # (n, k), stored column by column
