"""The storage allocator: fork while its lock is held, and the freed-block cache."""
import textwrap

import pytest

import brontel as bt
from conftest import ROOT, pool_sources, run_native_check, run_python


def test_native_allocator_checks():
    """A child forked while another thread holds (or keeps taking) the large-block cache's lock
    allocates and frees large blocks at once (every lock of the module is in the fork handlers); a
    mapping that fails is retried with the cache emptied."""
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
def test_large_zeroed_blocks_reuse_cached_memory_as_zeros(make):
    # A freed block full of other values comes back from the cache for the next request of its size.
    shape = (700, 1000)  # several 2 MiB pages, not a multiple of one
    for _ in range(3):
        junk = bt.full(shape, -3.5)
        del junk
        z = make(shape)
        mv = memoryview(z)
        assert mv.tobytes() == bytes(mv.nbytes)
        z += 1.0  # touched pages hold what is written
        assert bt.all(z == 1.0)
