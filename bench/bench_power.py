"""power, mod_ and the ** operator."""
import numpy as np

import brontel as bt


def lazy_cases():
    for n in (1000, 100_000, 1_000_000, 10_000_000):
        yield f"power(a, b) ({n})", lambda: bt.power(a, b), lambda: np.power(x, y)
        yield f"mod_(a, b) ({n})", lambda: bt.mod_(a, b), lambda: np.fmod(x, y)
        yield f"a ** 2.5 ({n})", lambda: a ** 2.5, lambda: x ** 2.5
        if (yield "data"):
            x = np.arange(0, n, 1.0) * (3.0 / n) + 0.5
            y = np.arange(0, n, 1.0) * (-4.0 / n) + 2.2 + 1.0 / 3.0
            a, b = bt.array(x), bt.array(y)
