"""Ranges, grids and array texts."""
import numpy as np

import brontel as bt


def lazy_cases():
    for n in (1000, 1_000_000):
        yield f"arange(0, {n}, 1.0)", lambda n=n: bt.arange(0, n, 1.0), lambda n=n: np.arange(0, n, 1.0)
        yield f"linspace(0, 1, {n})", lambda n=n: bt.linspace(0, 1, n), lambda n=n: np.linspace(0, 1, n)
        yield f"geomspace(1, 1000, {n})", lambda n=n: bt.geomspace(1, 1000, n), lambda n=n: np.geomspace(1, 1000, n)
    yield "eye(1000)", lambda: bt.eye(1000), lambda: np.eye(1000)
    yield "meshgrid(1000, 500)", lambda: bt.meshgrid(bx, by), lambda: np.meshgrid(nx, ny)
    yield "_format_float_str(1000)", lambda: bt._format_float_str(b), lambda: np.array2string(a)
    yield "str(1000)", lambda: str(b), lambda: str(a)
    if (yield "data"):
        bx, by = bt.arange(0, 1000, 1.0), bt.arange(0, 500, 1.0)
        nx, ny = np.arange(0, 1000, 1.0), np.arange(0, 500, 1.0)
        b, a = bt.linspace(-50, 50, 1000), np.linspace(-50, 50, 1000)
