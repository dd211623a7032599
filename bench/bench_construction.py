"""Construction, conversion back, filled arrays, copies and buffer export."""
import numpy as np

import brontel as bt


def lazy_cases():
    yield "array(list of 1e5 floats)", lambda: bt.array(floats), lambda: np.array(floats)
    yield "array(list of 1e5 ints)", lambda: bt.array(ints), lambda: np.array(ints, dtype=float)
    yield "array(1000 x 100 nested)", lambda: bt.array(nested), lambda: np.array(nested)
    yield "array(list of 1e5 complex)", lambda: bt.array(cplx), lambda: np.array(cplx)
    yield "build_array(1000 x 100 nested)", lambda: bt.build_array(nested), lambda: np.array(nested)
    yield "array(ndarray 1000 x 100)", lambda: bt.array(a), lambda: np.array(n)
    yield "tolist 1000 x 100", lambda: a.tolist(), lambda: n.tolist()
    yield "copy 1000 x 100", lambda: a.copy(), lambda: n.copy()
    yield "T 1000 x 100", lambda: a.T, lambda: n.T.copy()
    yield "memoryview -> np.asarray", lambda: np.asarray(memoryview(a)), lambda: np.asarray(memoryview(n))
    yield "shape attribute", lambda: a.shape, lambda: n.shape
    if (yield "data"):
        floats = [float(i) * 0.5 for i in range(100_000)]
        ints = list(range(100_000))
        nested = [[float(i + j) for j in range(100)] for i in range(1_000)]
        cplx = [complex(i, 1) for i in range(100_000)]
        a = bt.array(nested)
        n = np.array(nested)
    yield "array(np float64 1e5)", lambda: bt.array(x5), lambda: np.array(x5)
    yield "round trip 1e6 (-> np -> array)", lambda: bt.array(np.asarray(y6)), lambda: np.array(np.asarray(n6))
    yield "array(np int32 1e5 reversed)", lambda: bt.array(i5), lambda: np.array(i5, dtype=float)
    if (yield "data"):
        x5 = np.arange(100_000, dtype=float)
        y6 = bt.array(np.arange(1_000_000, dtype=float))
        n6 = np.arange(1_000_000, dtype=float)
        i5 = np.arange(100_000, dtype=np.int32)[::-1]
    # Cases without data, or with a few elements of it, built at once.
    small = [1.0, 2.0, 3.0]
    big_shape = (2_000, 2_000)
    yield "array(3 floats)", lambda: bt.array(small), lambda: np.array(small)
    yield "zeros(1e7)", lambda: bt.zeros(10**7), lambda: np.zeros(10**7)
    yield "zeros(4000 x 2500)", lambda: bt.zeros((4000, 2500)), lambda: np.zeros((4000, 2500))
    yield "zeros(2000 x 2000)", lambda: bt.zeros(big_shape), lambda: np.zeros(big_shape)
    yield "ones(2000 x 2000)", lambda: bt.ones(big_shape), lambda: np.ones(big_shape)
    yield "zeros((3,))", lambda: bt.zeros((3,)), lambda: np.zeros((3,))
    # Zeros with a few scattered elements: the whole block is cleared, by the system or by us.
    yield "eye(2000, 1500, k=-7)", lambda: bt.eye(2000, 1500, -7), lambda: np.eye(2000, 1500, -7)
    yield "eye(3000)", lambda: bt.eye(3000), lambda: np.eye(3000)
    # Per-call overhead of small calls.
    s10 = bt.array([float(i) for i in range(10)])
    n10 = np.array([float(i) for i in range(10)])
    yield "small: zeros((3,))", lambda: bt.zeros((3,)), lambda: np.zeros((3,))
    yield "small: zeros(3)", lambda: bt.zeros(3), lambda: np.zeros(3)
    yield "small: full((3,), 2.0)", lambda: bt.full((3,), 2.0), lambda: np.full((3,), 2.0)
    yield "small: ones_like(10)", lambda: bt.ones_like(s10), lambda: np.ones_like(n10)
    yield "small: zeros_like(10)", lambda: bt.zeros_like(s10), lambda: np.zeros_like(n10)
    yield "small: array([1.0, 2.0, 3.0])", lambda: bt.array(small), lambda: np.array(small)
    yield "small: array(2.5)", lambda: bt.array(2.5), lambda: np.array(2.5)
    yield "small: tolist (10)", s10.tolist, n10.tolist
    yield "small: shape", lambda: s10.shape, lambda: n10.shape
    yield "small: ndim", lambda: s10.ndim, lambda: n10.ndim
    yield "small: len", lambda: len(s10), lambda: len(n10)
    yield "small: copy (10)", s10.copy, n10.copy
    yield "small: item(3)", lambda: s10.item(3), lambda: n10.item(3)
    yield "small: astype('int') (10)", lambda: s10.astype("int"), lambda: n10.astype("int")
    yield "small: fill(1.0) (10)", lambda: s10.fill(1.0), lambda: n10.fill(1.0)
    yield "small: T (10)", lambda: s10.T, lambda: n10.T
    yield "small: iterate (10)", lambda: list(s10), lambda: list(n10)
    yield "small: memoryview (10)", lambda: memoryview(s10), lambda: memoryview(n10)
