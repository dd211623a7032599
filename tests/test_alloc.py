"""The storage allocator: fork while its lock is held, and the caches of freed blocks."""
import textwrap

import pytest

import brontel as bt
from conftest import ROOT, pool_sources, run_native_check, run_python


def test_native_allocator_checks():
    """A child forked while another thread holds (or keeps taking) the block caches' lock allocates
    and frees large and mid-size blocks at once (every lock of the module is in the fork handlers); a
    mapping that fails is retried with the caches emptied; mid-size blocks of every size class hold
    their elements apart, come back most recent first, stay within their bound and go back to the
    system when trimmed or idle for a second."""
    sources = [ROOT / "src/core/alloc.cpp", ROOT / "src/core/error.cpp", *pool_sources()]
    r = run_native_check("alloc_check", sources, ["core", "threadpool"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


def run_child(code):
    """Runs `code` in a fresh interpreter importing the module under test; returns its stdout."""
    r = run_python(textwrap.dedent(code))
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


PEAK_PROGRAM = """
    import {module} as m

    def rss():
        for line in open("/proc/self/smaps_rollup"):
            if line.startswith("Rss:"):
                return int(line.split()[1]) * 1024

    base = rss()
    peak = 0
    xs = []
    for _ in range(8):
        xs.append(m.ones(10**7))
        peak = max(peak, rss())
    del xs
    ys = []
    for _ in range(8):
        ys.append(m.ones(11 * 10**6))
        peak = max(peak, rss())
    print(peak - base)
"""


def test_peak_of_dropped_then_larger_arrays_stays_near_numpys():
    """Dropping eight arrays and then holding eight slightly larger ones: freed blocks of the old size
    must not stay mapped next to the new ones."""
    ours = int(run_child(PEAK_PROGRAM.format(module="brontel")))
    theirs = int(run_child(PEAK_PROGRAM.format(module="numpy")))
    assert ours <= 1.25 * theirs, (ours, theirs)


def test_cache_gives_its_blocks_back_under_an_address_space_limit():
    """Three freed blocks of 1e7 elements are cached; five arrays of 1.1e7 fit in the address space
    left only if the cache gives its blocks back."""
    out = run_child("""
        import resource
        import brontel as bt
        w = bt.ones(10**7)
        w + w  # the pool exists before the limit is set
        held = [w, bt.ones(10**7), bt.ones(10**7)]
        del w, held
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        pages = int(open('/proc/self/statm').read().split()[0])
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (300 << 20), hard))
        arrays = [bt.ones(11 * 10**6) for _ in range(5)]
        print(sum(a.size for a in arrays))
    """)
    assert out == str(55 * 10**6)


@pytest.mark.parametrize(
    "make",
    [
        lambda shape: bt.zeros(shape),
        lambda shape: bt.zeros_like(bt.ones(shape)),
        lambda shape: bt.empty(shape),
        lambda shape: bt.ones(shape) * bt.zeros(shape),
    ],
)
@pytest.mark.parametrize("shape", [(700, 1000), (300, 101)])  # large: several 2 MiB pages, not a multiple of one; mid-size
def test_zeroed_blocks_reuse_kept_memory_as_zeros(make, shape):
    # A freed block full of other values comes back from the store for the next request of its size.
    for _ in range(3):
        junk = bt.full(shape, -3.5)
        del junk
        z = make(shape)
        mv = memoryview(z)
        assert mv.tobytes() == bytes(mv.nbytes)
        z += 1.0  # touched pages hold what is written
        assert bt.all(z == 1.0)


STEADY_PROGRAM = """
    import resource
    import {module} as m

    def faults(fn, warm=10, calls=100):
        for _ in range(warm):
            fn()
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        for _ in range(calls):
            fn()
        return resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before

    for n in (20_000, 100_000, 200_000):
        a, c = m.linspace(-3.0, 3.0, n), m.linspace(5.0, -1.0, n)
        d, e = a * 0.5, c + 0.25
        patterns = [
            lambda: (a + c, a * c),
            lambda: m.floor((a + c) * d - e),
            lambda: m.sin(m.cos(a) + c),
            lambda: m.median(m.where(a > 0, a, c)),
            lambda: m.concatenate([a, c], axis=0) * 2.0,
            lambda: m.sort(m.unique(d - e)),
            lambda: m.transpose(m.reshape(a, (n // 100, 100))).copy() - 1.0,
        ]
        print(n, [faults(p) for p in patterns])
"""


def test_repeated_expressions_on_mid_size_arrays_take_no_page_faults():
    """Results and temporaries of 160 KB to 1.6 MB, several alive at once, freed together: in steady
    state their blocks come back from the module's own store, without a fault. NumPy in the same
    shape faults on every page of them; it runs here to show the program provokes that."""
    ours = run_child(STEADY_PROGRAM.format(module="brontel"))
    theirs = run_child(STEADY_PROGRAM.format(module="numpy"))
    for line in ours.splitlines():
        n, counts = line.split(" ", 1)
        # Under one fault per call over 100 calls: the interpreter or the system may take a few;
        # one block of these sizes faulted in again costs at least 39 per call.
        assert all(f < 100 for f in eval(counts)), line
    assert any(f >= 100 * 40 for line in theirs.splitlines() for f in eval(line.split(" ", 1)[1])), theirs


def test_kept_blocks_are_bounded_and_go_back_when_idle():
    """100 arrays of 1e5 elements dropped: at most the bound stays kept, and a second later, at the
    next calls, it goes back to the system."""
    out = run_child("""
        import time
        import brontel as bt

        def rss():
            for line in open("/proc/self/smaps_rollup"):
                if line.startswith("Rss:"):
                    return int(line.split()[1]) * 1024

        x = bt.linspace(0.0, 1.0, 100_000)
        base = rss()
        arrays = [x + i for i in range(100)]
        assert rss() - base > 70 << 20
        del arrays
        kept = rss() - base
        time.sleep(1.2)
        for _ in range(100):
            bt.ones(3) + 1.0
        print(kept, rss() - base)
    """)
    kept, idle = map(int, out.split())
    assert 16 << 20 <= kept <= 40 << 20, kept  # 32 MiB kept, plus pages of the interpreter (and a sanitizer)
    assert idle <= 32 << 20 and kept - idle >= 20 << 20, (kept, idle)  # (the native check counts exactly)
