"""brontel inside the blocks of Dask arrays against NumPy inside the same blocks: the two
computations of examples/beyond_one_machine.py (an element-wise chain summed, a variance from
per-block moments) on 4e7 doubles in 8 blocks, under each configuration of Dask's scheduler and
brontel's threads. Each configuration runs in a fresh process (the thread count is read when the
pool is first made), in rounds: NumPy and brontel in that configuration and NumPy on the threaded
scheduler's default (the reference) take turns, so that the ratios of each round share the
machine's speed of the moment. Prints the best round's seconds, the median ratios and the ratio of
the best rounds against the reference's best round.

    python3 bench/dask_blocks.py [n] [configuration ...]     # BENCH_REPEAT=9 for more rounds
"""
import json
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
REPEAT = int(os.environ.get("BENCH_REPEAT", "5"))

# name: (scheduler, brontel's pool inside a block, environment). "threads:2" is the threaded
# scheduler with 2 worker threads; "cluster:8x1" a local cluster of 8 processes of 1 thread each.
# "converted": brontel's blocks are converted with bt.array once, before the rounds, and its jobs
# compute on them, which shows what the conversion of each block costs the other rows.
CONFIGS = {
    "threads, pool default": ("threads", "pool", {}),
    "threads, KALVANI_NUM_THREADS=1": ("threads", "pool", {"KALVANI_NUM_THREADS": "1"}),
    "threads, blocks serial": ("threads", "serial", {}),
    "threads:2, pool default": ("threads:2", "pool", {}),
    "threads:4, pool default": ("threads:4", "pool", {}),
    "threads:4, converted before": ("threads:4", "converted", {}),
    "synchronous, pool default": ("sync", "pool", {}),
    "processes 8x1, blocks serial": ("cluster:8x1", "serial", {}),
    "processes 2x4, pool default": ("cluster:2x4", "pool", {}),
    "processes 1x1, pool default": ("cluster:1x1", "pool", {}),
    "processes 2x1, KALVANI_NUM_THREADS=4": ("cluster:2x1", "pool", {"KALVANI_NUM_THREADS": "4"}),
}


def child(n, scheduler, blocks):
    """Rounds of the configuration's four jobs and of NumPy on the threaded scheduler's default
    (the reference), in turn; prints the times of each round."""
    sys.path[:0] = [str(ROOT), str(ROOT / "examples")]
    import dask
    import beyond_one_machine as ex

    setup = ex.serial_blocks if blocks == "serial" else (lambda: None)
    if blocks == "converted":
        return converted_child(n, scheduler, ex, dask)
    rx, ry = dask.persist(*ex.data(n, 8), scheduler="threads")
    with dask.config.set(scheduler="threads"):
        reference = ex.jobs_of(rx, ry, lambda g: g.compute(scheduler="threads"))
    jobs = {"ref " + k: v for k, v in reference.items() if "numpy" in k}
    if scheduler.startswith("cluster:"):
        from dask.distributed import Client, LocalCluster
        workers, threads = (int(v) for v in scheduler.split(":")[1].split("x"))
        with LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                          dashboard_address=None) as cluster, Client(cluster, set_as_default=False) as client:
            client.run(setup)
            x, y = client.persist(ex.data(n, 8))
            jobs.update(ex.jobs_of(x, y, lambda g: client.compute(g).result()))
            results = ex.run_rounds(jobs, REPEAT)
    else:
        setup()
        name, _, workers = scheduler.partition(":")
        x, y = dask.persist(*ex.data(n, 8), scheduler="threads")
        jobs.update(ex.jobs_of(x, y, lambda g: g.compute(scheduler=name, num_workers=int(workers) if workers else None)))
        results = ex.run_rounds(jobs, REPEAT)
    ex.check({k: (r, min(t)) for k, (r, t) in results.items() if not k.startswith("ref")})
    print(json.dumps({k: t for k, (r, t) in results.items()}))


def converted_child(n, scheduler, ex, dask):
    """The jobs of the threaded scheduler with brontel's blocks converted beforehand."""
    import brontel as bt
    import dask.array as da
    import numpy as np

    rx, ry = dask.persist(*ex.data(n, 8), scheduler="threads")
    jobs = {"ref " + k: v for k, v in ex.jobs_of(rx, ry, lambda g: g.compute(scheduler="threads")).items()
            if "numpy" in k}
    workers = int(scheduler.partition(":")[2] or 0) or None
    compute = lambda g: g.compute(scheduler="threads", num_workers=workers)
    to_bt = lambda b: bt.array(b)
    bx, by = dask.persist(rx.map_blocks(to_bt, dtype=float, meta=np.empty(0)),
                          ry.map_blocks(to_bt, dtype=float, meta=np.empty(0)), scheduler="threads")
    chain_on = lambda a, b: np.asarray(bt.sqrt(a * a + b * b) + a / (b + 1.0))
    moments_on = lambda a: np.array([a.size, bt.mean(a).item(), bt.var(a).item() * a.size])
    jobs.update(ex.jobs_of(rx, ry, compute))
    jobs["chain brontel"] = lambda: compute(da.map_blocks(chain_on, bx, by, dtype=float, meta=np.empty(0)).sum())
    jobs["spread brontel"] = lambda: ex.combine_moments(compute(ex.spread(bx, moments_on)))
    results = ex.run_rounds(jobs, REPEAT)
    ex.check({k: (r, min(t)) for k, (r, t) in results.items() if not k.startswith("ref")})
    print(json.dumps({k: t for k, (r, t) in results.items()}))


def median(v):
    v = sorted(v)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def main(argv):
    n = int(argv[1]) if len(argv) > 1 and argv[1].isdigit() else 40_000_000
    wanted = [a for a in argv[1:] if not a.isdigit()]
    print(f"n = {n:.0e} in 8 blocks, {REPEAT} rounds; seconds: the best round; ratio: the median over the rounds of "
          "brontel / NumPy in the same configuration; ref: of brontel / NumPy on the threaded scheduler's default; "
          "best: brontel's best round / the reference's best round")
    print(f"{'configuration':32s} {'chain np':>9s} {'brontel':>8s} {'ratio':>6s} {'ref':>5s} {'best':>5s}   "
          f"{'spread np':>9s} {'brontel':>8s} {'ratio':>6s} {'ref':>5s} {'best':>5s}")
    for name, (scheduler, blocks, env) in CONFIGS.items():
        if wanted and not any(w in name for w in wanted):
            continue
        r = subprocess.run([sys.executable, __file__, "--child", str(n), scheduler, blocks],
                           env={**os.environ, **env}, capture_output=True, text=True)
        if r.returncode != 0:
            print(f"{name:32s} failed: {r.stderr.strip().splitlines()[-1:]}")
            continue
        t = json.loads(r.stdout.strip().splitlines()[-1])
        cells = []
        for what in ("chain", "spread"):
            a, b, ref = t[what + " numpy"], t[what + " brontel"], t["ref " + what + " numpy"]
            same = median([q / p for p, q in zip(a, b)])
            against = median([q / p for p, q in zip(ref, b)])
            cells.append(f"{min(a):9.3f} {min(b):8.3f} {same:6.2f} {against:5.2f} {min(b) / min(ref):5.2f}")
        print(f"{name:32s} {'   '.join(cells)}", flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        main(sys.argv)
