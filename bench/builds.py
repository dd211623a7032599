"""Two builds of brontel side by side in one process: is any case slower than it was?

Each build's module file is loaded under the name `brontel` in turn, and the bench_*.py modules of
this folder are imported afresh for each, so both builds run the same cases on the same data (the
data is made from fixed seeds). The two sides of a case are timed in alternation, so a machine
whose load changes during the run slows both alike. Prints the median time of each and the ratio
new/old (above 1.0: the new build is slower); cases that raise on either build are skipped.

    python3 bench/builds.py OLD.so NEW.so [substring ...]
"""
import importlib.machinery
import importlib.util
import sys

from run import HERE, fmt, lazy_selected, median_time


def load_build(path):
    """The extension module at `path`, imported as `brontel`, with the bench modules made for it."""
    for name in [n for n in sys.modules if n == "brontel" or n.startswith(("brontel.", "bench_"))]:
        del sys.modules[name]
    loader = importlib.machinery.ExtensionFileLoader("brontel", path)
    spec = importlib.util.spec_from_file_location("brontel", path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    sys.modules["brontel"] = module
    loader.exec_module(module)
    return {p.stem: importlib.import_module(p.stem) for p in sorted(HERE.glob("bench_*.py"))}


def cases_of(modules, name, selected):
    mod = modules[name]
    if hasattr(mod, "lazy_cases"):
        yield from lazy_selected(mod.lazy_cases(), selected)
    else:
        yield from (c for c in mod.cases() if selected(c[0]))


def alternating(old, new, rounds=3):
    """Medians of both sides, each measured `rounds` times in alternation; the best of each."""
    a = b = float("inf")
    for _ in range(rounds):
        a = min(a, median_time(old))
        b = min(b, median_time(new))
    return a, b


def main(argv):
    old_path, new_path, filters = argv[1], argv[2], argv[3:]

    def selected(case):
        return not filters or any(f in case for f in filters)

    old_modules = load_build(old_path)
    new_modules = load_build(new_path)
    print(f"{'operation':44s} {'old':>11s} {'new':>11s} {'new/old':>7s}")
    for name in sorted(old_modules):
        for (case, old, _), (case_new, new, _) in zip(cases_of(old_modules, name, selected),
                                                     cases_of(new_modules, name, selected)):
            assert case == case_new, (case, case_new)
            try:
                a, b = alternating(old, new)
            except Exception as e:  # a function the old build lacks, or a changed signature
                print(f"{case:44s} skipped: {type(e).__name__}: {e}", flush=True)
                continue
            print(f"{case:44s} {fmt(a):>11s} {fmt(b):>11s} {b / a:7.2f}", flush=True)


if __name__ == "__main__":
    main(sys.argv)
