"""Polynomial evaluation, fit and roots."""
import numpy as np

import brontel as bt


def lazy_cases():
    for deg in (3, 10):
        yield f"polyval 1e6 points (deg {deg})", lambda: bt.polyval_rs(bc, a), lambda: np.polyval(c, x)
        if (yield "data"):
            rng = np.random.default_rng(3 + deg)
            x = rng.uniform(-1, 1, 10**6)
            a = bt.array(x.tolist())
            c = rng.standard_normal(deg + 1)
            bc = bt.array(c.tolist())
    yield "polyfit 1e5 points (deg 3)", lambda: bt.polyfit_rs(bx, by, 3), lambda: np.polyfit(xs, ys, 3)
    yield "polyroots (deg 10)", lambda: bt.polyroots_rs(bc10), lambda: np.roots(c10)
    yield "polyroots (deg 200)", lambda: bt.polyroots_rs(bc200), lambda: np.roots(c200)
    yield "polyroots (deg 1000)", lambda: bt.polyroots_rs(bc1000), lambda: np.roots(c1000)
    if (yield "data"):
        rng = np.random.default_rng(3)
        xs = np.linspace(-1, 1, 10**5)
        ys = 2 * xs**3 - xs + 0.1 * rng.standard_normal(10**5)
        bx, by = bt.array(xs.tolist()), bt.array(ys.tolist())
        c10 = np.poly(np.arange(1.0, 11.0) / 4)
        bc10 = bt.array(c10.tolist())
        c200 = rng.standard_normal(201)
        bc200 = bt.array(c200.tolist())
        c1000 = rng.standard_normal(1001)
        bc1000 = bt.array(c1000.tolist())
