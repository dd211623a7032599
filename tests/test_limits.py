"""Matrix products under an address-space limit a few MiB above what the process uses: OpenBLAS
ends the process (or crashes) when it cannot get its memory, so every product must either run
or raise MemoryError first, cold and after earlier products of every size."""
import json
import os
import textwrap

import pytest

from conftest import run_python

# Under a held address space the sanitizer's own allocator ends the process when an allocation
# fails, before the module can answer.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the sanitizer's allocator ends the process when an allocation fails")

FORMS = [
    "L.matmul(a, v)", "L.matmul(v, a)", "L.dot(a, v)", "L.matmul(a, a)", "L.dot(v, v)",
    "L.matmul(r1, a)", "L.matmul(a, c1)",
    "L.matmul(wr, wc)",  # the small kernel's copy of a long column
]
BEFORE = [None, "L.matmul(s2, s2)", "L.matmul(s100, s100)", "L.matmul(s101, s101)", "L.matmul(a, v)"]

CHILD = textwrap.dedent("""
    import json, resource, sys
    import brontel as bt
    L = bt.linalg
    a = bt.ones([200, 200]); v = bt.ones(200); r1 = bt.ones([1, 200]); c1 = bt.ones([200, 1])
    w = bt.ones(1000000); wr = w.reshape([1, 1000000]); wc = w.reshape([1000000, 1])
    s2 = bt.ones([2, 2]); s100 = bt.ones([100, 100]); s101 = bt.ones([101, 101])
    before, form = json.loads(sys.argv[1])
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    out = []
    for mib in (4, 8, 16, 24, 32, 40, 48, 64):
        pages = int(open('/proc/self/statm').read().split()[0])
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (mib << 20), hard))
        for text in (before, form, form):
            if text is None:
                continue
            try:
                r = eval(text)
                out.append(r.item() if r.ndim == 0 else float(r.tolist()[-1][-1] if r.ndim == 2 else r.tolist()[-1]))
            except MemoryError as e:
                out.append(str(e))
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(json.dumps(out))
""")


@pytest.mark.parametrize("before", BEFORE)
def test_products_raise_memory_error_instead_of_ending_the_process(before):
    """Each form runs with limits growing from +4 MiB, after `before` (tried at each limit too):
    the process survives, and each call gives its value or a MemoryError saying what was missing."""
    for form in FORMS:
        code = CHILD.replace("sys.argv[1]", repr(json.dumps([before, form])))
        r = run_python(code)
        assert r.returncode == 0, (before, form, r.returncode, r.stderr[-300:])
        expected = {200.0, 1000000.0, 100.0, 101.0, 2.0}
        for got in json.loads(r.stdout):
            assert got in expected or got.startswith("Unable to allocate working memory of "), (before, form, got)


# Each term of the model of what OpenBLAS takes during a call, alone in a call: the address space is
# held to what the process uses plus a headroom that grows by 64 KiB until the call is admitted.
# The first admitted call runs under a limit just above the model's figure, so a term that is too
# small ends the process there. Large mallocs are fresh mappings (a fixed mmap threshold, one arena),
# so the address space counts each allocation of the library and of the check alike.
TERM_CHILD = textwrap.dedent("""
    import json, resource, sys
    import brontel as bt
    L = bt.linalg
    b = bt.ones([128, 128]); r = bt.ones([1, 250000]); c4 = bt.ones([250000, 4])
    warm, form = json.loads(sys.argv[1])
    if warm:
        eval(warm)
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    for extra in range(0, 48 << 20, 64 << 10):
        pages = int(open('/proc/self/statm').read().split()[0])
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + extra, hard))
        try:
            got = eval(form)
        except MemoryError:
            continue
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        print(json.dumps([extra, got.tolist()[0][0]]))
        break
""")


@pytest.mark.parametrize("term, warm, form, value, at_least", [
    ("work buffer", None, "L.matmul(b, b)", 128.0, 32 << 20),
    ("split call", "L.matmul(b, b)", "L.matmul(b, b)", 128.0, 512 << 10),
    ("small kernel's copy of 4 columns", "L.matmul(b, b)", "L.matmul(r, c4)", 250000.0, 4 * 250000 * 8),
])
def test_each_term_of_the_model_is_enough(term, warm, form, value, at_least):
    code = TERM_CHILD.replace("sys.argv[1]", repr(json.dumps([warm, form])))
    env = {"MALLOC_MMAP_THRESHOLD_": str(64 << 10), "MALLOC_ARENA_MAX": "1"}
    r = run_python(code, env=env)
    assert r.returncode == 0, (term, r.returncode, r.stderr[-300:])
    extra, got = json.loads(r.stdout)
    assert got == value
    assert extra >= at_least, (term, extra)  # the check itself asked for the term
