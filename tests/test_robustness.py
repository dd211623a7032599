"""Hostile but ordinary use: data and arrays that stress the shared mechanisms."""
import textwrap

import conftest


def run_python(code):
    return conftest.run_python(textwrap.dedent(code))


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


def test_text_of_an_array_with_very_many_axes_raises_recursion_error():
    # The text layout recurses once per axis; past what the C stack holds it must refuse, not crash.
    r = run_python(
        """
        import threading
        import brontel as bt
        def texts(a):
            out = []
            for f in (repr, str, bt._format_float_str, bt._format_int_repr, bt._format_complex_str):
                try:
                    f(a)
                    out.append("ok")
                except RecursionError:
                    out.append("RecursionError")
            return out
        print(texts(bt.zeros((1,) * 200000)), texts(bt.zeros((1,) * 199999 + (0,))))
        res = []
        threading.stack_size(256 * 1024)
        t = threading.Thread(target=lambda: res.append(texts(bt.zeros((1,) * 3900))))
        t.start()
        t.join()
        print(res[0], len(repr(bt.zeros((1,) * 2000))))
        """
    )
    assert r.returncode == 0, r.stderr
    first, second = r.stdout.strip().splitlines()
    assert first == str(["RecursionError"] * 5) + " " + str(["RecursionError"] * 5)
    assert second == str(["RecursionError"] * 5) + " 4032"
