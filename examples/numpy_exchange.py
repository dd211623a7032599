"""Arrays with NumPy. np.asarray(a) reads a brontel array's memory in place, through the buffer
protocol: no copy, and what brontel writes later shows in NumPy's view. The view is read-only and
holds the real parts only. bt.array(x) copies a NumPy array into a new brontel array."""
import numpy as np

import brontel as bt

a = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
v = np.asarray(a)
print("NumPy view:", v.tolist(), "shape", v.shape, "writeable", v.flags.writeable)
print("the same memory:", np.shares_memory(v, np.asarray(a)))
a.fill(7.0)
print("after a.fill(7.0) the view reads:", v.tolist())

x = np.linspace(0.0, 1.0, 5)
c = bt.array(x)
x[0] = 100.0
print("bt.array(x) is a copy:", c.tolist())

# A transposed array exports its strides; NumPy reads it in place as well.
t = bt.transpose(bt.array([[1.0, 2.0], [3.0, 4.0]]))
print("transposed:", np.asarray(t).tolist(), "strides", np.asarray(t).strides)

z = bt.array([1 + 2j, 3 - 4j])
print("a complex array exports its real parts:", np.asarray(z).tolist(), "imaginary parts:", z.imag.tolist())
