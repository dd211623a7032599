"""Expressions that keep several mid-size results alive at once, and the page faults they take.

Through bench/run.py these are ratios like any other case. Run on its own, the script runs each
case in a fresh interpreter, so what NumPy's side pays depends on that case alone and not on the
C library's heap settings, which change with the sizes of blocks freed earlier in a process (after
a large block goes back, smaller ones stop being handed back and faulted in again). It prints the
minor page faults per call of each side in steady state (100 calls after 10 warm-up calls) and the
best of three interleaved medians of each. With --wide-heap, a 16 MiB block is freed first, which
raises the C library's thresholds so NumPy's side takes no faults at these sizes (as in a process
that freed a large array before):

    python3 bench/bench_expressions.py [--wide-heap] [substring ...]
"""
import pathlib
import resource
import sys

sys.path[:0] = [str(pathlib.Path(__file__).resolve().parent.parent), str(pathlib.Path(__file__).resolve().parent)]

import numpy as np  # noqa: E402

import brontel as bt  # noqa: E402

PAIR_SIZES = (30_000, 100_000, 200_000)
CHAIN_SIZES = (30_000, 100_000, 200_000)
NESTED_SIZES = (200_000,)


def _data(n):
    rng = np.random.default_rng(7)
    xs = [rng.uniform(-4.0, 4.0, n) for _ in range(4)]
    return [bt.array(x) for x in xs], xs


def lazy_cases():
    for n in PAIR_SIZES:
        yield f"(a+c, a*c) ({n})", lambda: (a + c, a * c), lambda: (x + z, x * z)
        if (yield "data"):
            (a, c, d, e), (x, z, u, v) = _data(n)
    for n in CHAIN_SIZES:
        yield f"floor((a+c)*d-e) ({n})", lambda: bt.floor((a + c) * d - e), lambda: np.floor((x + z) * u - v)
        if (yield "data"):
            (a, c, d, e), (x, z, u, v) = _data(n)
    for n in NESTED_SIZES:
        yield f"sin(cos(a)+c) ({n})", lambda: bt.sin(bt.cos(a) + c), lambda: np.sin(np.cos(x) + z)
        if (yield "data"):
            (a, c, d, e), (x, z, u, v) = _data(n)


def faults_per_call(fn, warm=10, calls=100):
    for _ in range(warm):
        fn()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    for _ in range(calls):
        fn()
    return (resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before) / calls


def run_one(name, wide_heap):
    """Measures the one case called `name` (this process having built nothing else)."""
    from run import fmt, lazy_selected, median_time

    if wide_heap:
        np.ones(1 << 21)  # a mapped block freed: malloc keeps blocks below its size in its heap

    for case, ours, theirs in lazy_selected(lazy_cases(), lambda c: c == name):
        fo, ft = faults_per_call(ours), faults_per_call(theirs)
        a = b = float("inf")
        for _ in range(3):
            a, b = min(a, median_time(ours)), min(b, median_time(theirs))
        print(f"{case:28s} {fmt(a):>11s} {fmt(b):>11s} {a / b:7.2f} {fo:7.1f} {ft:7.1f}", flush=True)


def main(argv):
    import subprocess

    wide = "--wide-heap" in argv
    filters = [a for a in argv[1:] if a != "--wide-heap"]
    names = [c for c in lazy_case_names() if not filters or any(f in c for f in filters)]
    print(f"{'operation':28s} {'brontel':>11s} {'numpy':>11s} {'ratio':>7s} {'bt flt':>7s} {'np flt':>7s}")
    for name in names:
        subprocess.run([sys.executable, __file__, "--one", name, *(["--wide-heap"] if wide else [])], check=True)


def lazy_case_names():
    from run import lazy_selected

    names = []

    def note(case):  # selects nothing, so no data is built
        names.append(case)
        return False

    for _ in lazy_selected(lazy_cases(), note):
        pass
    return names


if __name__ == "__main__":
    if sys.argv[1:2] == ["--one"]:
        run_one(sys.argv[2], "--wide-heap" in sys.argv)
    else:
        main(sys.argv)
