"""Random numbers with a seed: the module functions share one process seed, a Generator or a
RandomState carries its own. The same seed gives the same numbers, on any number of threads."""
import brontel as bt

bt.random.seed(42)
first = bt.random.rand(4).tolist()
bt.random.seed(42)
print("rand(4) after seed(42), twice the same:", first == bt.random.rand(4).tolist(), first)
print("normal(0, 1, (2, 3)) =", bt.random.normal(0.0, 1.0, (2, 3)).tolist())

g = bt.random.Generator(7)
print("Generator(7).integers(0, 10, 8) =", g.integers(0, 10, 8).tolist())
print("Generator(7) again, same integers:", bt.random.Generator(7).integers(0, 10, 8).tolist())
print("standard_normal(3) =", g.standard_normal(3).tolist())

r = bt.random.RandomState(7)
print("RandomState(7).uniform(-1, 1, 3) =", r.uniform(-1.0, 1.0, 3).tolist())

# Large fills are split into chunks with seeds of their own, so the thread count changes nothing.
with bt.parallel_context(1):
    one = bt.random.Generator(3).random(300_000).sum().item()
print("300000 draws, 1 thread and all threads agree:", one == bt.random.Generator(3).random(300_000).sum().item())
