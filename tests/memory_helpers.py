"""Running calls that ask for more than the machine holds, in a fresh interpreter whose address
space is held to what it already uses plus a little, to see them refused before memory fills."""
import json
import textwrap

from conftest import CHILD_TIMEOUT, run_python


def address_limit(headroom_mib):
    """Source that holds the address space to its current size plus `headroom_mib`."""
    return textwrap.dedent(f"""
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        pages = int(open('/proc/self/statm').read().split()[0])
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + ({headroom_mib} << 20), hard))
    """)


def each_call(calls, outcome):
    """Source that evaluates each expression of `calls` into the list `out`: "built", or the
    expression `outcome` of the exception `e` it raised."""
    return textwrap.dedent(f"""
        out = []
        for text in {list(calls)!r}:
            try:
                eval(text)
                out.append("built")
            except Exception as e:
                out.append({outcome})
    """)


def refused_before_growing(setup, calls, headroom_mib=256, timeout=CHILD_TIMEOUT):
    """Runs the Python source `setup`, limits the address space to the current size plus
    `headroom_mib`, then evaluates each expression of `calls` (with `bt` the module). Returns the
    outcome of each call ("MemoryError", another exception's class name, or "built") and whether the
    peak resident size grew by less than 32 MiB over the calls."""
    code = textwrap.dedent(setup) + textwrap.dedent("""
        import resource
        import brontel as bt
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    """) + address_limit(headroom_mib) + each_call(calls, "type(e).__name__") + textwrap.dedent("""
        print(*out, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 32 << 10)
    """)
    r = run_python(code, timeout=timeout)
    assert r.returncode == 0, r.stderr
    *outcomes, grew_little = r.stdout.split()
    return outcomes, grew_little == "True"


def errors_under_limit(setup, calls, headroom_mib=64, timeout=CHILD_TIMEOUT):
    """Runs the Python source `setup`, limits the address space to the current size plus
    `headroom_mib`, then evaluates each expression of `calls` (with `bt` the module). Returns, per
    call, "built" or "<exception class>: <message>"."""
    code = (textwrap.dedent(setup) + "import json\nimport brontel as bt\n" + address_limit(headroom_mib) +
            each_call(calls, 'f"{type(e).__name__}: {e}"') + "print(json.dumps(out))\n")
    r = run_python(code, timeout=timeout)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)
