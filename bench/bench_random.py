"""Random numbers: Generator methods and the module's rand against np.random.default_rng()."""
import numpy as np

import brontel as bt


def lazy_cases():
    g, r = bt.random.Generator(1), np.random.default_rng(1)
    for n in (10, 1000, 1_000_000, 10_000_000):
        yield f"Generator.random({n})", lambda n=n: g.random(n), lambda n=n: r.random(n)
        yield f"Generator.standard_normal({n})", lambda n=n: g.standard_normal(n), lambda n=n: r.standard_normal(n)
        yield f"random.rand({n})", lambda n=n: bt.random.rand(n), lambda n=n: r.random(n)
    for n in (1_000_000, 10_000_000):
        yield f"Generator.integers(0, 100, {n})", lambda n=n: g.integers(0, 100, n), lambda n=n: r.integers(0, 100, n)
    n = 1_000_000
    yield f"Generator.integers(0, 2**40, {n})", lambda: g.integers(0, 2**40, n), lambda: r.integers(0, 2**40, n)
    yield f"Generator.integers(0, 2**62, {n})", lambda: g.integers(0, 2**62, n), lambda: r.integers(0, 2**62, n)
    n = 1_000_000
    yield f"Generator.shuffle({n})", lambda: g.shuffle(bx), lambda: r.shuffle(nx)
    yield f"Generator.permutation({n})", lambda: g.permutation(n), lambda: r.permutation(n)
    yield f"Generator.gamma(2.5, {n})", lambda: g.gamma(2.5, 1.0, n), lambda: r.gamma(2.5, 1.0, n)
    yield f"Generator.beta(2, 3, {n})", lambda: g.beta(2.0, 3.0, n), lambda: r.beta(2.0, 3.0, n)
    yield f"Generator.binomial(100, 0.3, {n})", lambda: g.binomial(100, 0.3, n), lambda: r.binomial(100, 0.3, n)
    yield f"Generator.poisson(20, {n})", lambda: g.poisson(20.0, n), lambda: r.poisson(20.0, n)
    yield "Generator.random() 0-d", lambda: g.random(), lambda: r.random()
    if (yield "data"):
        bx, nx = bt.arange(0, n, 1.0), np.arange(0, n, 1.0)
