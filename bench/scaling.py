"""Thread scaling of pooled work: the same call on pools of 1, 2, 4 and 8 threads (capped at the
machine's CPUs), measured in interleaved rounds so that drift of the machine's speed hits every
column alike. Prints the median time per pool and the speed-up over one thread.

    python3 bench/scaling.py [rounds]
"""
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

import numpy as np  # noqa: E402

import brontel as bt  # noqa: E402


def cases():
    n = 10_000_000
    x = np.arange(0, n, 1.0) * (3.0 / n) + 0.5
    y = np.arange(0, n, 1.0) * (-4.0 / n) + 2.2 + 1.0 / 3.0
    a, b = bt.array(x), bt.array(y)
    yield "power(a, b) (1e7)", lambda: bt.power(a, b)
    yield "a ** 2.5 (1e7)", lambda: a ** 2.5
    yield "sin(a) (1e7)", lambda: bt.sin(a)
    yield "a + b (1e7, memory-bound)", lambda: a + b


def best_of(fn, k=3):
    times = []
    for _ in range(k):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main(argv):
    rounds = int(argv[1]) if len(argv) > 1 else 9
    counts = [t for t in (1, 2, 4, 8) if t <= bt.get_num_cpus()]
    saved = bt.get_num_threads()
    print(f"{'operation':28s}" + "".join(f"{str(t) + ' thr':>16s}" for t in counts))
    try:
        for name, fn in cases():
            samples = {t: [] for t in counts}
            for _ in range(rounds):
                for t in counts:
                    bt.set_num_threads(t)
                    fn()
                    samples[t].append(best_of(fn))
            med = {t: statistics.median(s) for t, s in samples.items()}
            cells = "".join(f"{med[t] * 1e3:8.1f} ms {med[counts[0]] / med[t]:4.1f}x" for t in counts)
            print(f"{name:28s}{cells}", flush=True)
    finally:
        bt.set_num_threads(saved)


if __name__ == "__main__":
    main(sys.argv)
