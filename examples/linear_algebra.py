"""Linear algebra: products of any size on OpenBLAS, norms, and the closed forms for 2x2 and 3x3
matrices (det, inv, solve, eig and the other decompositions accept those sizes only)."""
import numpy as np

import brontel as bt

L = bt.linalg
a = bt.array([[4.0, 1.0, 0.0], [1.0, 3.0, 1.0], [0.0, 1.0, 2.0]])
b = bt.array([1.0, 2.0, 3.0])

print("matmul(a, a) =", L.matmul(a, a).tolist())
print("dot(b, b) =", L.dot(b, b).item())
print("norm(b) =", L.norm(b).item())
print("det(a) =", L.det(a))
print("inv(a) @ a is the identity:", np.allclose(np.asarray(L.matmul(L.inv(a), a)), np.eye(3)))
x = L.solve(a, b)
print("solve(a, b) =", x.tolist(), "check:", np.allclose(np.asarray(a) @ np.asarray(x), np.asarray(b)))
print("eigenvalues of the symmetric a:", sorted(L.eigvals(a).tolist()))

big = bt.random.Generator(0).standard_normal((300, 200))
print("a 300x200 product:", L.matmul(big, big.T).shape)
try:
    L.det(bt.eye(4))
except ValueError as e:
    print("det of a 4x4 matrix:", e)
