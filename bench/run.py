"""Benchmarks: each operation on brontel and on NumPy in one process, on the same data.

Prints the median time of each and the ratio brontel/NumPy (below 1.0: brontel is faster).
Operations are registered by the bench_*.py modules of this folder: each defines
`cases()` yielding (name, brontel_callable, numpy_callable).

    python3 bench/run.py [substring ...]
"""
import importlib
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))


def median_time(fn, min_total=0.2, repeats=7):
    """Median seconds per call; the inner loop count adapts so a sample lasts at least ~min_total/repeats."""
    fn()
    loops = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(loops):
            fn()
        dt = time.perf_counter() - t0
        if dt * repeats >= min_total or loops >= 1 << 20:
            break
        loops *= 4
    samples = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(loops):
            fn()
        samples.append((time.perf_counter() - t0) / loops)
    samples.sort()
    return samples[len(samples) // 2]


def fmt(sec):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if sec >= scale:
            return f"{sec / scale:8.2f} {unit}"
    return f"{sec / 1e-9:8.2f} ns"


def main(argv):
    filters = argv[1:]
    modules = sorted(p.stem for p in HERE.glob("bench_*.py"))
    print(f"{'operation':44s} {'brontel':>11s} {'numpy':>11s} {'ratio':>7s}")
    for name in modules:
        mod = importlib.import_module(name)
        for case, ours, theirs in mod.cases():
            if filters and not any(f in case for f in filters):
                continue
            a = median_time(ours)
            b = median_time(theirs)
            print(f"{case:44s} {fmt(a):>11s} {fmt(b):>11s} {a / b:7.2f}", flush=True)


if __name__ == "__main__":
    main(sys.argv)
