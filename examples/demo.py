"""A short tour of brontel: building arrays, arithmetic with broadcasting, text, threads."""
import brontel as bt

a = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
print("a =", repr(a))
print("shape", a.shape, "dtype", a.dtype)
print("a.T =\n" + str(a.T))

col = bt.array([[10.0], [20.0]])
print("a + col =\n" + str(a + col))
print("a ** 2 =\n" + str(a ** 2.0))
print("linspace(0, 1, 5) =", bt.linspace(0.0, 1.0, 5).tolist())
print("eye(3) =\n" + str(bt.eye(3)))

z = bt.array([1 + 2j, 3 - 1j])
print("complex z*z:", (z * z).tolist(), (z * z).dtype)

big = bt.ones((1000, 1000))
print("worker threads:", bt.get_num_threads(), "of", bt.get_num_cpus(), "CPUs")
total = (big + big * 2.0).tolist()[999][999]
print("pooled (big + big*2)[999, 999] =", total)
with bt.parallel_context(1):
    print("inside parallel_context(1):", bt.get_num_threads(), "thread")
