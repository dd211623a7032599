"""The storage allocator: fork while its lock is held, the caches of freed blocks, and what an
allocation that fails says."""
import os
import textwrap

import pytest

import brontel as bt
from conftest import ROOT, core_file, pool_sources, run_native_check, run_python
from memory_helpers import errors_under_limit


def test_native_allocator_checks():
    """A child forked while another thread holds (or keeps taking) the block caches' lock allocates
    and frees large and mid-size blocks at once (every lock of the module is in the fork handlers); a
    mapping that fails is retried with the caches emptied; mid-size blocks of every size class hold
    their elements apart, come back most recent first, stay within their bound and go back to the
    system when trimmed or idle for a second, with a running pool also without any call (a child
    forked meanwhile allocating in time)."""
    sources = [core_file("alloc.cpp"), core_file("error.cpp"), *pool_sources()]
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

    def minflt():
        return resource.getrusage(resource.RUSAGE_SELF).ru_minflt

    def faults(fn, warm=10, calls=100, rounds={rounds}):
        # Minor faults of each of `calls` calls after `warm` ones, in up to `rounds` rounds, stopping
        # at a round that is quiet (fewer faults than calls, or a fault in fewer than a quarter of the
        # calls); the quietest round's total and number of calls that took a fault.
        best = None
        for _ in range(rounds):
            for _ in range(warm):
                fn()
            per_call = []
            for _ in range(calls):
                before = minflt()
                fn()
                per_call.append(minflt() - before)
            r = (sum(per_call), sum(1 for f in per_call if f))
            best = r if best is None else min(best, r)
            if r[0] < calls or 4 * r[1] < calls:
                return r
        return best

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
    shape faults on every page of them, in every call; it runs here to show the program provokes
    that. Memory pressure elsewhere makes the system take back pages of the interpreter's code,
    whose faults come in bursts in some calls: a round of calls is quiet when it takes fewer faults
    than calls, or takes its faults in fewer than a quarter of the calls, and a round that is not
    is run again (up to five rounds). Blocks that come back fault in every call of every round."""
    ours = run_child(STEADY_PROGRAM.format(module="brontel", rounds=5))
    theirs = run_child(STEADY_PROGRAM.format(module="numpy", rounds=1))
    for line in ours.splitlines():
        n, counts = line.split(" ", 1)
        # One block of these sizes faulted in again costs at least 39 faults in its call.
        assert all(total < 100 or 4 * calls < 100 for total, calls in eval(counts)), line
    assert any(total >= 100 * 40 and calls == 100 for line in theirs.splitlines()
               for total, calls in eval(line.split(" ", 1)[1])), theirs


def test_a_working_set_beyond_the_fixed_bound_is_reused():
    """Twelve arrays of 30 MB alive at once (360 MB, more than the 256 MiB kept whatever the
    program does), freed and made again: the later rounds reuse the blocks of the earlier ones
    instead of faulting fresh pages in (one fault at least per fresh array, a 2 MiB page at a time).
    A quiet round of the five shows it; faults of the interpreter's own pages come in bursts."""
    out = run_child("""
        import resource
        import brontel as bt

        def faults():
            return resource.getrusage(resource.RUSAGE_SELF).ru_minflt

        counts = []
        for _ in range(6):
            f0 = faults()
            held = [bt.ones(3_750_000) for _ in range(12)]
            counts.append(faults() - f0)
            del held
        print(min(counts[1:]))
    """)
    assert int(out) < 12, out


def test_kept_blocks_are_bounded_and_go_back_when_idle():
    """100 arrays of 1e5 elements dropped: at most the bound stays kept, and a second later, at the
    next calls, it goes back to the system (polled for, so a loaded machine only waits longer)."""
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
        # Calls until what was kept has gone back (a second after it was freed), polled: the
        # deadline only ends a hang, however slowly a loaded machine runs.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for _ in range(100):
                bt.ones(3) + 1.0
            if rss() - base <= min(32 << 20, kept - (20 << 20)):
                break
            time.sleep(0.05)
        print(kept, rss() - base)
    """)
    kept, idle = map(int, out.split())
    assert 16 << 20 <= kept <= 40 << 20, kept  # 32 MiB kept, plus pages of the interpreter (and a sanitizer)
    assert idle <= 32 << 20 and kept - idle >= 20 << 20, (kept, idle)  # (the native check counts exactly)


IDLE_PROGRAM = """
    import os, time
    import brontel as bt

    def rss():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    def workers():
        tasks = os.listdir("/proc/self/task")
        return sum(open(f"/proc/self/task/{{t}}/comm").read().startswith("kalvani-wk") for t in tasks)

    {start}
    base = rss()
    large = [bt.ones(3_750_000) for _ in range(8)]  # 30 MB each: all eight kept when freed
    mid = [bt.ones(50_000) for _ in range(120)]     # 400 KB each: 32 MiB of them kept
    held = rss() - base
    del large, mid
    kept = rss() - base
    # With a worker, what was kept goes back about a second later: polled until it has, the
    # deadline only ending a hang. Without one, nothing goes back until the next allocation: the
    # wait passes the time a kept block is due, however slowly the machine runs.
    if workers():
        deadline = time.monotonic() + 60
        while rss() - base > {left} and time.monotonic() < deadline:
            time.sleep(0.05)
    else:
        time.sleep(1.5)
    idle = rss() - base
    # The next allocations of a kept size give back what is due, polled for with a deadline that
    # only ends a hang.
    deadline = time.monotonic() + 60
    bt.ones(100_000)
    while rss() - base > {left} and time.monotonic() < deadline:
        time.sleep(0.05)
        bt.ones(100_000)
    print(held, kept, idle, rss() - base, workers())
"""
FREED = 8 * 30_000_000 + 120 * 400_000
# Under AddressSanitizer the shadow of the blocks that were poisoned while kept (an eighth of them)
# stays resident after they go back.
LEFT = 0.1 * FREED + (FREED / 8 if "libasan" in os.environ.get("LD_PRELOAD", "") else 0)


@pytest.mark.parametrize("start", [
    "bt.get_num_threads()",
    "with bt.parallel_context(2): bt.get_num_threads()",  # the pool put back after another
    "bt.set_num_threads(2); bt.set_num_threads(3)",
    "",  # the pool never started
])
def test_kept_blocks_go_back_while_idle(start):
    """288 MB of large and mid-size arrays freed, then no call: what the caches kept goes back to the
    system about a second after, through an idle worker of the pool. A process
    whose pool never started has no such worker: its kept blocks go back at its next allocation
    of a kept size. Figures are relative to what was freed, with margins for the interpreter and
    a loaded machine."""
    held, kept, idle, after, workers = map(int, run_child(IDLE_PROGRAM.format(start=start, left=int(LEFT))).split())
    assert held >= 0.9 * FREED, held
    assert kept >= 0.75 * FREED, kept  # both caches keep their share (256 MiB large, 32 MiB mid)
    assert after <= LEFT, after
    if start:
        assert workers > 0
        assert idle <= LEFT, (kept, idle)
    else:
        assert workers == 0
        assert idle >= kept - 0.1 * FREED, (kept, idle)


@pytest.mark.skipif("libasan" not in os.environ.get("LD_PRELOAD", ""), reason="needs the AddressSanitizer build")
@pytest.mark.parametrize("n", [3_750_000, 50_000])  # a large block, a mid-size one
def test_reading_a_kept_block_is_reported_by_the_sanitizer(n):
    """A freed block stays mapped while it is kept, poisoned: reading it is a use after free that
    the sanitizer reports, as it would for memory given back."""
    r = run_python(textwrap.dedent(f"""
        import ctypes
        import numpy as np
        import brontel as bt
        a = bt.ones({n})
        addr = np.asarray(a).__array_interface__["data"][0]
        print(ctypes.string_at(addr + 8 * ({n} // 2), 8) == bytes(np.float64(1.0)), flush=True)
        del a
        ctypes.string_at(addr + 8 * ({n} // 2), 8)
        print("read")
    """))
    assert r.stdout.split() == ["True"] and "use-after-poison" in r.stderr, (r.stdout, r.stderr[-3000:])


LIMIT_SETUP = """
    import brontel as bt
    x = bt.linspace(0.0, 1.0, 1 << 22)  # 32 MiB: twice the room left under the limit
    m = bt.reshape(x, (2048, 2048))
    row = bt.linspace(0.0, 1.0, 2048)
    small = bt.linspace(0.0, 1.0, 3000)
    w = bt.linspace(0.0, 1.0, 200_000)
    c = bt.reshape(bt.linspace(0.0, 1.0, 90_000), (300, 300))
    # The pools, the transform plans and the matrix library's threads exist before the limit.
    w + w, bt.sort(w), bt.median(w), bt.sin(w), bt.unique(w), bt.random.rand(200_000)
    bt.linalg.matmul(c, c), bt.py_fft_ndarray(row)
"""
ARRAY = "MemoryError: Unable to allocate an array of shape "
SCRATCH = "MemoryError: Unable to allocate working memory of "
X = "(4194304,): 4194304 elements, 33554432 bytes"
M = "(2048, 2048): 4194304 elements, 33554432 bytes"
BEYOND = "more than 9223372036854775807 elements"
MEMORY_ERRORS = [
    # Sizes no machine holds.
    ("bt.zeros(10**13)", ARRAY + "(10000000000000,): 10000000000000 elements, 80000000000000 bytes"),
    ("bt.ones([10**7, 10**6])", ARRAY + "(10000000, 1000000): 10000000000000 elements, 80000000000000 bytes"),
    ("bt.random.rand(10**13)", ARRAY + "(10000000000000,): 10000000000000 elements, 80000000000000 bytes"),
    ("bt.eye(4_000_000)", ARRAY + "(4000000, 4000000): 16000000000000 elements, 128000000000000 bytes"),
    ("bt.full((3, 10**12), 1.5)", ARRAY + "(3, 1000000000000): 3000000000000 elements, 24000000000000 bytes"),
    ("bt.linspace(0.0, 1.0, 10**13)", ARRAY + "(10000000000000,): 10000000000000 elements, 80000000000000 bytes"),
    ("bt.zeros(2**63 - 1)", ARRAY + "(9223372036854775807,): 9223372036854775807 elements, 73786976294838206456 bytes"),
    ("bt.zeros(2**63)", ARRAY + "(9223372036854775808,): " + BEYOND),
    ("bt.zeros([2**40, 2**40])", ARRAY + "(1099511627776, 1099511627776): " + BEYOND),
    ("bt.zeros([0, 2**40, 2**40])",
     ARRAY + "(0, 1099511627776, 1099511627776): its non-zero lengths multiply to more than 9223372036854775807"),
    ("bt.polyfit_rs(small, small, 10**9)",
     "MemoryError: Unable to allocate working memory of 3004000006004 elements, 24032000048032 bytes"),
    ("bt.polyfit_rs(small, small, 2**64 - 1)",
     "MemoryError: Unable to allocate memory to fit a polynomial of degree 18446744073709551615"),
    # Results and working memory beyond the room left.
    ("bt.sort(x)", ARRAY + X),
    ("x.sort()", ARRAY + X),
    ("bt.argsort(x)", ARRAY + X),
    ("bt.unique(x)", SCRATCH + "4194304 elements, 33554432 bytes"),
    ("bt.unique_full(x, True, True, True)", SCRATCH + "4194304 elements, 33554432 bytes"),
    ("bt.linalg.matmul(m, m)", ARRAY + M),
    ("bt.py_fft_ndarray(x)", ARRAY + X),
    ("bt.py_ifft_ndarray(x)", ARRAY + X),
    ("bt.py_rfft_ndarray(x)", ARRAY + "(2097153,): 2097153 elements, 16777224 bytes"),
    ("bt.py_irfft_ndarray(x, None)", ARRAY + "(8388606,): 8388606 elements, 67108848 bytes"),
    ("bt.polyroots_rs(small + 1.0)", SCRATCH + "8994001 elements, 71952008 bytes"),  # a leading 1.0
    ("bt.polyfit_rs(x, x, 3)", SCRATCH + "4194304 elements, 33554432 bytes"),
    ("bt.sin(x)", ARRAY + X),
    ("bt.cos(m)", ARRAY + M),
    ("m + row", ARRAY + M),
    ("x + x", ARRAY + X),
    ("bt.median(x)", SCRATCH + "4198400 elements, 33587200 bytes"),
    ("bt.random.Generator(1).choice(x)", SCRATCH + "4194304 elements, 33554432 bytes"),
    # Where the size is not known where it fails: what was running.
    ("repr(m)", "MemoryError: Unable to allocate memory to run repr()"),
    ("x.tolist()", "MemoryError: Unable to allocate memory to make a list of 4194304 items"),
]


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator ends the process when an allocation fails")
def test_memory_errors_say_what_could_not_be_allocated():
    """Every MemoryError names what it could not allocate: the array's shape, element count and
    bytes (exact beyond 64 bits), the count of working memory, or else what it was doing."""
    got = errors_under_limit(LIMIT_SETUP, [call for call, _ in MEMORY_ERRORS], headroom_mib=16)
    assert {call: g for (call, _), g in zip(MEMORY_ERRORS, got)} == dict(MEMORY_ERRORS)
