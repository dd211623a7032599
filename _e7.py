import brontel as bt, numpy as np, timeit
for n in (40000, 800000):
    x=bt.random.Generator(1).random(n); xn=np.asarray(x).copy()
    def best(f, k=20): return min(timeit.repeat(f, number=k, repeat=9))/k*1e6
    r=[]
    for _ in range(3):
        tp=best(lambda: x**2); tm=best(lambda: x*x); tn=best(lambda: xn**2)
        r.append((tp/tn, tm/tn, tp, tm, tn))
    print(n, ["pow/np %.1f mul/np %.2f (%.0f %.0f %.0f us)" % t for t in r])
