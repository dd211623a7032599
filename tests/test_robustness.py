"""Hostile but ordinary use: data and arrays that stress the shared mechanisms."""
import os
import subprocess
import sys
import textwrap

import brontel as bt

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_python(code):
    env = dict(os.environ, PYTHONPATH=ROOT + os.pathsep + os.environ.get("PYTHONPATH", ""))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          timeout=60)


def test_deep_data_on_a_small_thread_stack_raises_recursion_error():
    # Threads may have much smaller C stacks than the main thread; deep data must still end in
    # RecursionError rather than a crash, also with a raised recursion limit.
    r = run_python(
        """
        import sys, threading
        import brontel as bt
        sys.setrecursionlimit(100000)
        real = 1.0
        for _ in range(3900):
            real = [real]
        cplx = [real, [[1j]]]
        many_axes = bt.zeros((1,) * 3900)
        calls = [lambda: bt.array(real), lambda: bt.build_array(real), lambda: bt.array(cplx),
                 lambda: many_axes.tolist()]
        out = []
        def run():
            for call in calls:
                try:
                    call()
                    out.append("ok")
                except RecursionError:
                    out.append("RecursionError")
        threading.stack_size(256 * 1024)
        t = threading.Thread(target=run)
        t.start()
        t.join()
        print(out)
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == str(["RecursionError"] * 4)
