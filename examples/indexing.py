"""Reading and writing elements: items of the first axis, single elements, slices, index arrays and
masks. Subscription `a[...]` takes one integer (an item of the first axis), a boolean list or a
mask array; every other key goes through the functions shown here. Every result is a new array."""
import brontel as bt

a = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]])
print("a =", a.tolist())

# One integer: an item of the first axis (a copy of that row).
print("a[1] =", a[1].tolist())
# One element: getitem_scalar takes the full index tuple.
print("getitem_scalar(a, (1, 2)) =", bt.getitem_scalar(a, (1, 2)))
# Slices of the first axis.
print("a.__getitem_slice__(slice(0, 3, 2)) =", a.__getitem_slice__(slice(0, 3, 2)).tolist())
# Several axes at once (integers, slices, index arrays): getitem_multi(a, key, a.shape).
print("getitem_multi(a, (slice(None), 1)) =", bt.getitem_multi(a, (slice(None), 1), a.shape).tolist())
rows = bt.array([2.0, 0.0])
print("getitem_multi(a, ([2, 0],)) =", bt.getitem_multi(a, (rows,), a.shape).tolist())
# A mask of the same shape selects elements in row-major order.
print("a[a > 4.5] =", a[a > 4.5].tolist())

# Writing: one element, a slice of the first axis, any key of several axes.
bt.setitem_multi(a, (0, 0), a.shape, -1.0)
a.__setitem_slice__(slice(1, 2), bt.array([[40.0, 50.0, 60.0]]))
bt.setitem_multi(a, (slice(None), 2), a.shape, 0.0)
print("after the assignments:", a.tolist())
# `a[i] = number` on an array of two or more axes sets the first element of item i only.
a[2] = 100.0
print("after a[2] = 100.0:", a.tolist())
