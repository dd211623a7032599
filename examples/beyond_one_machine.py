"""brontel inside Dask arrays: each block of a Dask array is converted to a brontel array, computed
on, and handed back to Dask as a NumPy array (np.asarray of a brontel array makes no copy).

Two computations, each written once with NumPy and once with brontel inside the blocks:
- chain: an element-wise chain of two arrays, summed: sum(sqrt(x*x + y*y) + x / (y + 1));
- spread: the variance of one array, from each block's count, mean and sum of squared deviations.

They run on Dask's threaded scheduler and, when dask.distributed is installed, on a local cluster
of worker processes (brontel arrays pickle, so they may cross processes too). Every brontel result
is compared with the NumPy one. Few blocks are in flight at once, each operation spread over the
cores by brontel's pool: four Dask threads, or two worker processes of one thread whose pools share
the cores (README, "Beyond one machine: Dask").

    python beyond_one_machine.py          # a short run: 2e6 doubles, 8 blocks
    python beyond_one_machine.py --full   # the measurement of README: 4e7 doubles, best of 3
"""
import logging
import os
import sys
import time

import numpy as np

import brontel as bt

try:
    import dask
    import dask.array as da
except ImportError:  # the example needs Dask: python -m pip install "dask[array]" distributed
    da = None


# ---- the block functions -----------------------------------------------------------------------

def chain_numpy(x, y):
    return np.sqrt(x * x + y * y) + x / (y + 1.0)


def chain_brontel(x, y):
    a, b = bt.array(x), bt.array(y)
    return np.asarray(bt.sqrt(a * a + b * b) + a / (b + 1.0))


def moments_numpy(x):
    return np.array([x.size, x.mean(), x.var() * x.size])


def moments_brontel(x):
    a = bt.array(x)
    return np.array([a.size, bt.mean(a).item(), bt.var(a).item() * a.size])


def combine_moments(parts):
    """Variance of the whole array from the (count, mean, M2) of its blocks (Chan et al.)."""
    n, mean, m2 = 0.0, 0.0, 0.0
    for nb, mb, m2b in parts.reshape(-1, 3):
        delta = mb - mean
        total = n + nb
        mean += delta * nb / total
        m2 += m2b + delta * delta * n * nb / total
        n = total
    return m2 / n


# ---- the two computations as Dask graphs -------------------------------------------------------

def chain(x, y, block):
    return da.map_blocks(block, x, y, dtype=float).sum()


def spread(x, block):
    parts = x.map_blocks(block, chunks=((3,) * x.numblocks[0],), dtype=float)
    return parts


def serial_blocks():
    """Each block on its Dask worker's own thread: brontel's pool is used only above thresholds
    no block reaches."""
    huge = 1 << 62
    bt.set_parallel_thresholds(cheap=huge, medium=huge, expensive=huge)


def data(n, blocks, seed=0):
    rng = da.random.default_rng(seed)
    x = rng.random(n, chunks=n // blocks)
    y = rng.random(n, chunks=n // blocks)
    return x, y


def jobs_of(x, y, compute):
    return {
        "chain numpy": lambda: compute(chain(x, y, chain_numpy)),
        "chain brontel": lambda: compute(chain(x, y, chain_brontel)),
        "spread numpy": lambda: combine_moments(compute(spread(x, moments_numpy))),
        "spread brontel": lambda: combine_moments(compute(spread(x, moments_brontel))),
    }


def run_rounds(jobs, repeat):
    """{name: (result, [seconds of each round])}: the repeats go round the jobs in turn, so that a
    change of the machine's speed hits each alike."""
    out = {name: (None, []) for name in jobs}
    for _ in range(repeat):
        for name, job in jobs.items():
            t0 = time.perf_counter()
            result = job()
            out[name][1].append(time.perf_counter() - t0)
            out[name] = (float(result), out[name][1])
    return out


def run_all(x, y, compute, repeat=1):
    """Both computations with each block function: {name: (result, best seconds)}."""
    return {name: (r, min(t)) for name, (r, t) in run_rounds(jobs_of(x, y, compute), repeat).items()}


def report(title, results):
    print(title)
    for what in ("chain", "spread"):
        (rn, tn), (rb, tb) = results[what + " numpy"], results[what + " brontel"]
        print(f"  {what:7s} numpy {rn:.12g} in {tn:.3f} s, brontel {rb:.12g} in {tb:.3f} s, ratio {tb / tn:.2f}")


def main(full):
    n, repeat = (40_000_000, 3) if full else (2_000_000, 1)
    x, y = data(n, 8)

    # Threaded scheduler with four threads: four blocks at a time, brontel's pool under each.
    with dask.config.set(scheduler="threads", num_workers=4):
        x, y = dask.persist(x, y)
        threaded = run_all(x, y, lambda g: g.compute(), repeat)
    report("threaded scheduler, 4 threads", threaded)
    check(threaded)

    try:
        from dask.distributed import Client, LocalCluster
    except ImportError:
        print("local cluster: dask.distributed is not installed, skipped")
        return
    # Two worker processes of one thread, each with a pool of half the cores. Dask's own log below
    # CRITICAL stays quiet: on a busy machine a worker's heartbeat can race the scheduler's close at
    # the end and log that as an error with a traceback; a task's failure still raises here.
    workers = 2
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None, silence_logs=logging.CRITICAL) as cluster, \
            Client(cluster) as client:
        client.run(bt.set_num_threads, max(1, bt.get_num_cpus() // workers))
        xw, yw = client.persist(data(n, 8))
        cluster_results = run_all(xw, yw, lambda g: client.compute(g).result(), repeat)
        # A brontel array crosses the process boundary both ways.
        back = client.submit(lambda a: bt.sqrt(a), bt.array([4.0, 9.0])).result()
        print("  a brontel array computed in a worker:", back.tolist())
        assert back.tolist() == [2.0, 3.0]
    report(f"local cluster of {workers} worker processes", cluster_results)
    check(cluster_results)


def check(results):
    for what in ("chain", "spread"):
        rn, rb = results[what + " numpy"][0], results[what + " brontel"][0]
        assert abs(rb - rn) <= 1e-12 * abs(rn), (what, rn, rb)


if __name__ == "__main__":
    if da is None:
        print("Dask is not installed: python -m pip install \"dask[array]\" distributed")
        sys.exit(0)
    main("--full" in sys.argv[1:] or os.environ.get("EXAMPLE_FULL") == "1")
