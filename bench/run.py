"""Benchmarks: each operation on brontel and on NumPy in one process, on the same data.

Prints the median time of each and the ratio brontel/NumPy (below 1.0: brontel is faster).
Operations are registered by the bench_*.py modules of this folder, in one of two forms:

- `cases()` yields (name, brontel_callable, numpy_callable), the data already built;
- `lazy_cases()` yields the cases of a group first, their callables referring to data made after
  them, and then the text "data": the generator receives whether any case of the group was
  selected and builds the group's data only then, so a run of a few cases builds only theirs:

      def lazy_cases():
          for n in SIZES:
              yield f"a+b ({n})", lambda: a + b, lambda: x + y
              if (yield "data"):
                  a, b, x, y = _pair(n)

    python3 bench/run.py [substring ...]   # only the cases whose name holds one of the substrings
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


def lazy_selected(gen, selected):
    """The selected cases of a `lazy_cases()` generator, each group run once its data is built."""
    group = []
    item = next(gen, None)
    while item is not None:
        if item == "data":
            wanted = [case for case in group if selected(case[0])]
            try:
                item = gen.send(bool(wanted))  # builds the group's data when asked, up to the next case
            except StopIteration:
                item = None
            yield from wanted  # run before the generator goes on and rebinds the group's names
            group = []
        else:
            group.append(item)
            item = next(gen, None)
    yield from (case for case in group if selected(case[0]))


def run_case(case, ours, theirs):
    a = median_time(ours)
    b = median_time(theirs)
    print(f"{case:44s} {fmt(a):>11s} {fmt(b):>11s} {a / b:7.2f}", flush=True)


def main(argv):
    filters = argv[1:]

    def selected(case):
        return not filters or any(f in case for f in filters)

    modules = sorted(p.stem for p in HERE.glob("bench_*.py"))
    print(f"{'operation':44s} {'brontel':>11s} {'numpy':>11s} {'ratio':>7s}")
    for name in modules:
        mod = importlib.import_module(name)
        if hasattr(mod, "lazy_cases"):
            for case in lazy_selected(mod.lazy_cases(), selected):
                run_case(*case)
            continue
        for case in mod.cases():
            if selected(case[0]):
                run_case(*case)


if __name__ == "__main__":
    main(sys.argv)
