"""Searches at 1e6 elements, half of them non-zero at random."""
import numpy as np

import brontel as bt

N = 1_000_000


def lazy_cases():
    yield f"where select ({N})", lambda: bt.where(bc, bx, by), lambda: np.where(cb, x, y)
    yield f"where coordinates ({N})", lambda: bt.where(bc), lambda: np.where(c)
    yield f"where coordinates 1000x1000", lambda: bt.where(bm2), lambda: np.where(m2)
    yield f"nonzero_arrs ({N})", lambda: bt.nonzero_arrs(bc), lambda: np.nonzero(c)
    yield f"flatnonzero ({N})", lambda: bt.flatnonzero(bc), lambda: np.flatnonzero(c)
    yield f"argwhere ({N})", lambda: bt.argwhere(bc), lambda: np.argwhere(c)
    yield f"argwhere 1000x1000", lambda: bt.argwhere(bm2), lambda: np.argwhere(m2)
    yield f"count_nonzero ({N})", lambda: bt.count_nonzero(bc), lambda: np.count_nonzero(c)
    yield f"nonzero lists ({N})", lambda: bt.nonzero(bc), lambda: [v.tolist() for v in np.nonzero(c)]
    yield f"extract ({N})", lambda: bt.extract(bc, bx), lambda: np.extract(c, x)
    yield f"select_rs, 3 pairs ({N})", lambda: bt.select_rs(conds, choices, -1.0), \
        lambda: np.select(nconds, nchoices, -1.0)
    yield f"masked_select 1000x1000 rows", lambda: bt.masked_select(a2, mask, 1000), lambda: na2[nmask]
    yield f"masked_select block 1 ({N})", lambda: bt.masked_select(bx, bc, 1), lambda: x[cb]
    if (yield "data"):
        rng = np.random.default_rng(3)
        c = np.where(rng.random(N) < 0.5, rng.random(N) + 0.5, 0.0)
        cb = c != 0
        x, y = rng.random(N), rng.random(N)
        bc, bx, by = bt.array(c), bt.array(x), bt.array(y)
        m2, bm2 = c.reshape(1000, 1000), bt.array(c.reshape(1000, 1000))
        conds = [bt.array(np.where(rng.random(N) < 0.3, 1.0, 0.0)) for _ in range(3)]
        choices = [bt.array(rng.random(N)) for _ in range(3)]
        nconds = [np.asarray(memoryview(k)) != 0 for k in conds]
        nchoices = [np.asarray(memoryview(k)) for k in choices]
        a2, na2 = bt.array(x.reshape(1000, 1000)), x.reshape(1000, 1000)
        mask, nmask = bt.array(c[:1000]), cb[:1000]
