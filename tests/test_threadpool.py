"""Worker pool, thread count, parallel thresholds and parallel_context."""
import os
import pathlib
import textwrap
import time

import pytest

import brontel as bt
from conftest import core_file, pool_sources, run_native_check, run_python

ROOT = pathlib.Path(__file__).resolve().parent.parent
AVAIL = bt.get_num_cpus()
DEFAULT_THRESHOLDS = {"cheap": 262144, "medium": 49152, "expensive": 32768}

needs = lambda n: pytest.mark.skipif(AVAIL < n, reason=f"needs {n} available CPUs")  # noqa: E731


def env_count():
    """The count KALVANI_NUM_THREADS asks for in this process (the test suite also runs with it set)."""
    text = os.environ.get("KALVANI_NUM_THREADS", "")
    digits = text[1:] if text.startswith("+") else text
    if digits.isascii() and digits.isdigit() and 0 < int(digits) < 2**64:
        return min(int(digits), AVAIL)
    return AVAIL


def worker_names():
    names = []
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as f:
                names.append(f.read().strip())
        except OSError:  # the thread ended meanwhile
            pass
    return sorted((n for n in names if n.startswith("kalvani-wk-")), key=lambda n: int(n.rsplit("-", 1)[1]))


def expected_names(n):
    return [f"kalvani-wk-{i}" for i in range(n)]


def settled_names(*counts, timeout=120.0):
    """Worker names of live pools of the given sizes, once the workers of pools nobody holds any
    more have ended (they end asynchronously). A listing of /proc/self/task taken while threads
    exit may skip entries, so the names must read the same three times in a row."""
    want = expected_names_of(*counts)
    deadline = time.monotonic() + timeout
    agreeing = 0
    names = worker_names()
    while agreeing < 3 and time.monotonic() < deadline:
        time.sleep(0.01)
        names = worker_names()
        agreeing = agreeing + 1 if names == want else 0
    return names


def expected_names_of(*counts):
    return sorted((n for c in counts for n in expected_names(c)), key=lambda n: int(n.rsplit("-", 1)[1]))


def run_py(code, env_value=None, unset=True):
    """Runs `code` in a fresh interpreter; returns its stripped stdout."""
    env = dict(os.environ)
    if unset:
        env.pop("KALVANI_NUM_THREADS", None)
    if env_value is not None:
        env["KALVANI_NUM_THREADS"] = env_value
    prelude = "import os, sys\nimport brontel as bt\n"
    r = run_python(prelude + textwrap.dedent(code), env=env)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


@pytest.fixture(autouse=True)
def restore_pool_and_thresholds():
    yield
    bt.set_parallel_thresholds(**DEFAULT_THRESHOLDS)
    bt.set_num_threads(0)


# ---- registration and texts ------------------------------------------------------------------

SET_NUM_THREADS_DOC = (
    "设置线程数（Python 接口）\n\n【参数】\n- `num_threads`: 线程数，0 表示自动检测（CPU 核心数）\n\n【使用示例】\n"
    "```python\nimport kalvani as np\nnp.set_num_threads(8)          # 设为 8 线程\n"
    "np.set_num_threads(0)          # 恢复自动检测\nprint(np.get_num_threads())    # 查看当前线程数\n```")
SET_THRESHOLDS_DOC = (
    "设置并行阈值（Python 接口）\n\n【参数】\n- `cheap`: 访存密集型阈值（加/减/乘/除等），默认 262144\n"
    "- `medium`: 中等代价阈值（sqrt/reciprocal 等），默认 49152\n"
    "- `expensive`: 计算密集型阈值（sin/exp/log 等），默认 32768\n\n【使用示例】\n```python\n"
    "import kalvani as np\n# 降低阈值，让更小的数组也走并行\n"
    "np.set_parallel_thresholds(expensive=1024, medium=2048, cheap=8192)\n# 恢复默认值\n"
    "np.set_parallel_thresholds(expensive=32768, medium=49152, cheap=262144)\n```")
GET_THRESHOLDS_DOC = (
    "获取并行阈值（Python 接口）\n- cheap: 访存密集型（加/减/乘/除等）阈值\n"
    "- medium: 中等代价（sqrt/reciprocal 等）阈值\n- expensive: 计算密集型（sin/exp/log 等）阈值")
CONTEXT_DOC = (
    "并行上下文管理器（Python 接口）\n\n【使用示例】\n```python\nimport kalvani as np\n"
    "with np.parallel_context(num_threads=4):\n    result = np.dot(large_matrix1, large_matrix2)\n"
    "# 自动恢复原线程数\n```")


@pytest.mark.parametrize("obj, sig, doc", [
    (bt.set_num_threads, "(num_threads=0)", SET_NUM_THREADS_DOC),
    (bt.get_num_threads, "()", "获取当前线程数（Python 接口）"),
    (bt.get_num_cpus, "()", "获取 CPU 核心数（Python 接口）"),
    (bt.get_parallel_thresholds, "()", GET_THRESHOLDS_DOC),
    (bt.set_parallel_thresholds, "(cheap=None, medium=None, expensive=None)", SET_THRESHOLDS_DOC),
    (bt.parallel_context, "(num_threads=0)", CONTEXT_DOC),
    (bt.parallel_context.__enter__, "($self)", None),
    (bt.parallel_context.__exit__, "($self, _exc_type, _exc_val, _exc_tb)", None),
])
def test_signatures_and_docstrings(obj, sig, doc):
    assert obj.__text_signature__ == sig
    assert obj.__doc__ == doc


def test_registration_order_and_class():
    names = bt.__all__
    i = names.index("set_num_threads")
    assert names[i:i + 6] == ["set_num_threads", "get_num_threads", "get_num_cpus", "get_parallel_thresholds",
                              "set_parallel_thresholds", "parallel_context"]
    assert bt.parallel_context.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (bt.parallel_context,), {})
    with pytest.raises(TypeError, match=r"get_num_threads\(\) takes no arguments \(1 given\)"):
        bt.get_num_threads(1)


# ---- first use, environment variable, available parallelism -----------------------------------

def test_fresh_process():
    out = run_py("""
        def names():
            out = []
            for t in os.listdir('/proc/self/task'):
                n = open(f'/proc/self/task/{t}/comm').read().strip()
                if n.startswith('kalvani-wk-'):
                    out.append(n)
            return sorted(out, key=lambda n: int(n.rsplit('-', 1)[1]))
        before = names()
        th = bt.get_parallel_thresholds()
        after_thresholds = names()
        n = bt.get_num_threads()
        print(before, after_thresholds, list(th.items()), n, bt.get_num_cpus(), names())
    """)
    cpus = AVAIL
    assert out == (f"[] [] {list(DEFAULT_THRESHOLDS.items())} {cpus} {cpus} {expected_names(cpus)}")


@pytest.mark.parametrize("value", ["2", "+2", "002"])
@needs(3)
def test_env_at_first_use(value):
    out = run_py("print(bt.get_num_threads(), len([t for t in os.listdir('/proc/self/task') "
                 "if open(f'/proc/self/task/{t}/comm').read().startswith('kalvani-wk-')]))", env_value=value)
    assert out == "2 2"


ENV_TABLE = [
    ("1", 1), ("2", 2), ("+2", 2), ("0002", 2), ("+01", 1), ("16", min(16, AVAIL)), ("1000000", AVAIL),
    ("18446744073709551615", AVAIL),
    # Unusable values fall back to the available parallelism.
    ("0", AVAIL), ("+0", AVAIL), ("-2", AVAIL), (" 2", AVAIL), ("2 ", AVAIL), ("2x", AVAIL), ("", AVAIL),
    ("+", AVAIL), ("++2", AVAIL), ("+-2", AVAIL), ("2.0", AVAIL), ("0x2", AVAIL), ("1e1", AVAIL),
    ("\u0662", AVAIL), ("18446744073709551616", AVAIL), ("99999999999999999999999", AVAIL),
]


@needs(3)
def test_env_grammar():
    # The variable is read again whenever a count of 0 is asked for: set_num_threads(0) and
    # parallel_context(0) both follow it.
    code = f"""
        table = {ENV_TABLE!r}
        bad = []
        for text, want in table:
            os.environ['KALVANI_NUM_THREADS'] = text
            bt.set_num_threads(0)
            got = bt.get_num_threads()
            with bt.parallel_context(0) as ctx:
                inside = bt.get_num_threads()
            if (got, ctx, inside) != (want, want, want):
                bad.append((text, got, ctx, inside, want))
        os.environb[b'KALVANI_NUM_THREADS'] = b'\\xff2'
        bt.set_num_threads(0)
        if bt.get_num_threads() != {AVAIL}:
            bad.append(('invalid utf-8', bt.get_num_threads()))
        del os.environ['KALVANI_NUM_THREADS']
        bt.set_num_threads(0)
        if bt.get_num_threads() != {AVAIL}:
            bad.append(('unset', bt.get_num_threads()))
        print(bad)
    """
    assert run_py(code) == "[]"


@needs(3)
def test_env_read_only_when_asked():
    out = run_py("""
        a = bt.get_num_threads()
        os.environ['KALVANI_NUM_THREADS'] = '1'
        b = bt.get_num_threads()           # the pool exists: nothing is read
        bt.set_num_threads(2)
        c = bt.get_num_threads()           # an explicit count ignores the variable
        bt.set_num_threads(0)
        d = bt.get_num_threads()
        print(a, b, c, d)
    """, env_value="2")
    assert out == "2 2 2 1"


@needs(2)
def test_available_parallelism_follows_affinity():
    cpus = sorted(os.sched_getaffinity(0))[:2]
    out = run_py(f"""
        os.sched_setaffinity(0, {cpus!r})
        print(bt.get_num_cpus(), bt.get_num_threads())
        bt.set_num_threads(100)
        print(bt.get_num_threads())
    """, env_value="64")
    assert out.split() == ["2", "2", "2"]


def test_get_num_cpus():
    assert 1 <= bt.get_num_cpus() <= len(os.sched_getaffinity(0))
    bt.set_num_threads(1)
    assert bt.get_num_cpus() == AVAIL  # independent of the pool


# ---- set_num_threads ----------------------------------------------------------------------------

@pytest.mark.parametrize("asked, want", [(1, 1), (10**6, AVAIL), (2**64 - 1, AVAIL), (True, 1)])
def test_set_num_threads_clamps_and_names(asked, want):
    bt.set_num_threads(asked)
    assert bt.get_num_threads() == want
    assert settled_names(want) == expected_names(want)


@needs(4)
def test_set_num_threads_builds_a_new_pool_each_time():
    bt.set_num_threads(4)
    bt.set_num_threads(4)
    bt.set_num_threads(3)
    assert bt.get_num_threads() == 3
    assert settled_names(3) == expected_names(3)
    bt.set_num_threads(0)
    assert bt.get_num_threads() == env_count()


@pytest.mark.parametrize("bad, exc", [
    (-1, OverflowError), (2**64, OverflowError), (None, TypeError), (2.0, TypeError), ("3", TypeError),
])
def test_set_num_threads_bad_argument_changes_nothing(bad, exc):
    bt.set_num_threads(1)
    with pytest.raises(exc) as info:
        bt.set_num_threads(bad)
    assert info.value.__notes__ == ["while processing 'num_threads'"]
    assert bt.get_num_threads() == 1
    with pytest.raises(exc):
        bt.set_num_threads(num_threads=bad)
    assert bt.get_num_threads() == 1
    assert settled_names(1) == expected_names(1)


def test_set_num_threads_matching_errors():
    with pytest.raises(TypeError, match=r"^set_num_threads\(\) takes from 0 to 1 positional arguments but 2 were given$"):
        bt.set_num_threads(1, 2)
    with pytest.raises(TypeError, match=r"^set_num_threads\(\) got an unexpected keyword argument 'n'$"):
        bt.set_num_threads(n=1)


# ---- parallel thresholds ------------------------------------------------------------------------

def test_thresholds_set_and_get():
    bt.set_parallel_thresholds(medium=7)
    assert bt.get_parallel_thresholds() == {**DEFAULT_THRESHOLDS, "medium": 7}
    assert bt.set_parallel_thresholds(None, None, None) is None
    assert bt.set_parallel_thresholds() is None
    assert bt.get_parallel_thresholds() == {**DEFAULT_THRESHOLDS, "medium": 7}
    bt.set_parallel_thresholds(1, 2**64 - 1, expensive=3)
    got = bt.get_parallel_thresholds()
    assert list(got) == ["cheap", "medium", "expensive"]
    assert got == {"cheap": 1, "medium": 2**64 - 1, "expensive": 3}
    assert bt.get_parallel_thresholds() is not got


@pytest.mark.parametrize("kwargs, message, stored", [
    (dict(cheap=0), "cheap 阈值必须 >= 1", {}),
    (dict(cheap=0, medium=5), "cheap 阈值必须 >= 1", {}),
    (dict(cheap=100, medium=0, expensive=5), "medium 阈值必须 >= 1", {"cheap": 100}),
    (dict(cheap=8192, expensive=0), "expensive 阈值必须 >= 1", {"cheap": 8192}),
    (dict(medium=9, expensive=0), "expensive 阈值必须 >= 1", {"medium": 9}),
])
def test_thresholds_zero_keeps_earlier_fields(kwargs, message, stored):
    with pytest.raises(ValueError) as info:
        bt.set_parallel_thresholds(**kwargs)
    assert str(info.value) == message
    assert bt.get_parallel_thresholds() == {**DEFAULT_THRESHOLDS, **stored}


@pytest.mark.parametrize("kwargs, exc, name", [
    (dict(cheap=-1, medium=5), OverflowError, "cheap"),
    (dict(cheap=5, medium=5, expensive=-1), OverflowError, "expensive"),
    (dict(cheap=5, medium=2**64), OverflowError, "medium"),
    (dict(cheap=5, medium=1.0), TypeError, "medium"),
    (dict(cheap=0, medium="x"), TypeError, "medium"),
])
def test_thresholds_conversion_fails_before_storing(kwargs, exc, name):
    with pytest.raises(exc) as info:
        bt.set_parallel_thresholds(**kwargs)
    assert info.value.__notes__ == [f"while processing '{name}'"]
    assert bt.get_parallel_thresholds() == DEFAULT_THRESHOLDS


# ---- parallel_context ---------------------------------------------------------------------------

@needs(3)
def test_context_switches_and_restores():
    bt.set_num_threads(3)
    with bt.parallel_context(num_threads=2) as n:
        assert n == 2
        assert bt.get_num_threads() == 2
        # The context keeps the pool it replaced alive until it puts it back.
        assert settled_names(3, 2) == expected_names_of(3, 2)
    assert bt.get_num_threads() == 3
    assert settled_names(3) == expected_names(3)

    with pytest.raises(KeyError):
        with bt.parallel_context(1):
            assert bt.get_num_threads() == 1
            raise KeyError("inside")
    assert bt.get_num_threads() == 3


@needs(3)
def test_context_made_without_with_switches_at_once():
    bt.set_num_threads(1)
    ctx = bt.parallel_context(3)
    assert bt.get_num_threads() == 3
    assert ctx.__enter__() == 3
    assert ctx.__enter__() == 3  # installs nothing
    assert ctx.__exit__(None, None, None) is False
    assert bt.get_num_threads() == 1
    bt.set_num_threads(2)
    assert ctx.__exit__(1, 2, 3) is False  # a second exit restores nothing
    with ctx as n:
        assert n == 3
        assert bt.get_num_threads() == 2
    assert bt.get_num_threads() == 2
    del ctx


@needs(3)
def test_context_restores_by_record():
    bt.set_num_threads(1)
    outer = bt.parallel_context(2)
    inner = bt.parallel_context(3)
    inner.__exit__(None, None, None)
    assert bt.get_num_threads() == 2
    outer.__exit__(None, None, None)
    assert bt.get_num_threads() == 1

    outer = bt.parallel_context(2)
    inner = bt.parallel_context(3)
    outer.__exit__(None, None, None)  # out of order: back to 1 ...
    assert bt.get_num_threads() == 1
    inner.__exit__(None, None, None)  # ... then to the pool current when `inner` was made
    assert bt.get_num_threads() == 2
    assert settled_names(2) == expected_names(2)


def test_context_counts():
    with bt.parallel_context() as n:
        assert n == env_count() == bt.get_num_threads()
    with bt.parallel_context(10**6) as n:
        assert n == AVAIL == bt.get_num_threads()


def test_context_freed_without_exit_keeps_its_pool():
    bt.set_num_threads(1)
    ctx = bt.parallel_context(AVAIL)
    del ctx
    assert bt.get_num_threads() == AVAIL
    assert settled_names(AVAIL) == expected_names(AVAIL)


@pytest.mark.parametrize("bad, exc", [(-1, OverflowError), (None, TypeError), (1.5, TypeError)])
def test_context_bad_argument(bad, exc):
    bt.set_num_threads(1)
    with pytest.raises(exc) as info:
        bt.parallel_context(bad)
    assert info.value.__notes__ == ["while processing 'num_threads'"]
    assert bt.get_num_threads() == 1


def test_context_method_arguments():
    ctx = bt.parallel_context(1)
    with pytest.raises(TypeError, match=r"^parallel_context.__exit__\(\) missing 1 required positional argument: "
                                        r"'_exc_tb'$"):
        ctx.__exit__(None, None)
    with pytest.raises(TypeError, match=r"^parallel_context.__new__\(\) takes from 0 to 1 positional arguments"):
        bt.parallel_context(1, 2)
    with pytest.raises(TypeError):
        ctx.__enter__(1)
    ctx.__exit__(_exc_type=None, _exc_val=None, _exc_tb=None)


# ---- fork, failures, pooled work ----------------------------------------------------------------

@needs(3)
# The fork happens while the pool's workers run, on purpose: that is what the child must survive.
# Python 3.12 and later warn of any fork() of a process with threads.
@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded, use of fork:DeprecationWarning")
def test_fork_child_builds_a_fresh_pool():
    bt.set_num_threads(2)
    ctx = bt.parallel_context(3)
    read_fd, write_fd = os.pipe()
    pid = os.fork()
    if pid == 0:  # child: report through the pipe, never return into pytest
        try:
            lines = [worker_names(), bt.get_num_threads()]  # no worker survives fork()
            ctx.__exit__(None, None, None)  # puts back the parent's 2-thread pool (not running here)
            lines.append(bt.get_num_threads())
            with bt.parallel_context(1) as n:  # uses the current pool first: rebuilt with 2 threads
                lines += [n, bt.get_num_threads()]
            lines.append(settled_names(2))
            bt.set_num_threads(3)
            lines.append(settled_names(3))
            os.write(write_fd, repr(lines).encode())
        finally:
            os._exit(0)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        report = f.read()
    _, status = os.waitpid(pid, 0)
    assert status == 0
    assert report == repr([[], 3, 2, 1, 1, expected_names(2), expected_names(3)])
    # The parent's pools are untouched.
    assert bt.get_num_threads() == 3
    ctx.__exit__(None, None, None)
    assert bt.get_num_threads() == 2
    assert settled_names(2) == expected_names(2)


def test_writers_meet_borrow_errors_while_pooled_readers_compute():
    """Pooled functions compute without the interpreter lock but keep their arguments borrowed, so
    a thread that writes into the array meanwhile is refused, and no reader sees it half written."""
    out = run_py("""
        import threading
        import numpy as np
        bt.set_parallel_thresholds(cheap=4096, medium=4096, expensive=4096)
        n = 1 << 18
        a = bt.full([n], 1.0)
        refused, bad = set(), []
        stop = threading.Event()

        def writer():
            k = 0
            while not stop.is_set():
                k += 1
                v = float(k % 4 + 1)
                try:
                    (a.fill, lambda v: bt.copyto(a, bt.full([n], v)), lambda v: a.sort())[k % 3](v)
                except RuntimeError as e:
                    refused.add(str(e))

        # Each result is uniform over one of the values 1 .. 4 the writer leaves.
        # Each read takes `a` once: a read that took it twice could meet two of the writer's values.
        reads = [lambda: bt.sort(a), lambda: a + 0.0, lambda: bt.sin(a), lambda: (lambda c: c[1:] - c[:-1])(a.cumsum())]

        def reader(i):
            for k in range(120):
                try:
                    r = np.asarray(reads[(i + k) % len(reads)]())
                    s = bt.sum(a).item()
                except RuntimeError as e:
                    refused.add(str(e))
                    continue
                if r.min() != r.max() or s not in (n * 1.0, n * 2.0, n * 3.0, n * 4.0):
                    bad.append(i)

        threads = [threading.Thread(target=reader, args=(i,)) for i in range(4)]
        w = threading.Thread(target=writer)
        w.start()
        for t in threads: t.start()
        for t in threads: t.join()
        stop.set()
        w.join()
        print(len(bad), sorted(refused - {"Already borrowed", "Already mutably borrowed"}))
    """)
    assert out == "0 []"


def test_threshold_rule_decides_first_use():
    # The pool appears only once a computation reaches its threshold: the workers' existence shows
    # which side of the threshold each call fell on.
    out = run_py("""
        def workers():
            return sum(open(f'/proc/self/task/{t}/comm').read().startswith('kalvani-wk-')
                       for t in os.listdir('/proc/self/task'))
        seen = []
        a = bt.zeros((262143,))
        a + a; a * 2.0; bt.add(a, a)
        seen.append(workers())
        bt.set_parallel_thresholds(cheap=1)
        e = bt.zeros((0,))
        e + e; e * 2.0; bt.zeros((2, 0)) + bt.zeros((0,)); bt.multiply(e, e)
        seen.append(workers())
        bt.set_parallel_thresholds(cheap=1000)
        b = bt.zeros((999,))
        b + b; 2.0 * b; bt.zeros((999, 1)) + bt.zeros((1,))
        seen.append(workers())
        c = bt.zeros((1000,))
        c - c
        seen.append(workers())
        print(seen)
    """, env_value="1")
    assert out == "[0, 0, 0, 1]"


def test_pool_that_cannot_start_runs_work_on_the_calling_thread():
    """Threads that cannot start are a shortage of memory: pooled work runs on the calling thread
    (and a later call tries again); asking for a new pool raises MemoryError."""
    out = run_py("""
        import math, resource
        bt.set_parallel_thresholds(cheap=1, medium=1, expensive=1)
        a = bt.ones(1000)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        pages = int(open('/proc/self/statm').read().split()[0])
        # Too little address space left for a worker's stack.
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (2 << 20), hard))
        sums = [float(x) for x in (bt.sin(a)[999], (a + a)[0], (bt.ones([10, 100]) + bt.ones(100))[9][99])]
        count = bt.get_num_threads()
        errors = []
        for call in (lambda: bt.set_num_threads(2), lambda: bt.parallel_context(2)):
            try:
                call()
                errors.append(None)
            except MemoryError as e:
                errors.append(str(e))
        workers = sum(open(f'/proc/self/task/{t}/comm').read().startswith('kalvani-wk')
                      for t in os.listdir('/proc/self/task'))
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        print(sums == [math.sin(1.0), 2.0, 2.0], count == bt.get_num_cpus(), workers)
        print(*errors, sep="|")
        bt.sin(a)  # a later call makes the pool
        print(bt.get_num_threads(), sum(open(f'/proc/self/task/{t}/comm').read().startswith('kalvani-wk')
                                        for t in os.listdir('/proc/self/task')))
    """)
    first, errors, last = out.splitlines()
    assert first == "True True 0"
    # The request is capped at the available CPUs (one on a one-core machine).
    asked = "2 threads" if bt.get_num_cpus() >= 2 else "1 thread"
    assert errors.split("|") == [f"Unable to start a pool of {asked}: Resource temporarily unavailable (os error 11)"] * 2
    n = bt.get_num_cpus()
    assert last == f"{n} {n}"


def test_native_pool_checks(tmp_path_factory):
    """Chunking, results independent of the thread count, nesting, cross-pool waits, replacement
    under load, concurrent callers and fork(), driven from C++ (no Python-visible pooled loop
    exists in this test file)."""
    r = run_native_check("pool_check", [*pool_sources(), core_file("error.cpp")], ["threadpool", "core"])
    assert r.returncode == 0, r.stderr + r.stdout
    assert r.stdout.strip() in ("ok", "skip: fewer than 4 CPUs")


def cpu_ticks_of_workers():
    """Clock ticks of processor time each live worker has used, by name."""
    ticks = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            name = open(f"/proc/self/task/{tid}/comm").read().strip()
            fields = open(f"/proc/self/task/{tid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if name.startswith("kalvani-wk-"):
            ticks[name] = int(fields[11]) + int(fields[12])  # utime + stime
    return ticks


def test_a_one_thread_pool_leaves_the_work_to_its_callers():
    """With one worker, a pooled computation runs on the thread that asked for it, so callers on
    several threads (Dask's workers) each compute at once instead of queueing for that worker; the
    worker's processor time does not grow."""
    bt.set_num_threads(1)
    big = bt.ones([2_000_000])
    bt.sin(big)
    before = cpu_ticks_of_workers()
    for _ in range(10):
        bt.sin(big)  # above the expensive threshold: pooled
    after = cpu_ticks_of_workers()
    assert list(after) == ["kalvani-wk-0"]
    assert after["kalvani-wk-0"] - before["kalvani-wk-0"] <= 2
    bt.set_num_threads(2)
    if len(os.sched_getaffinity(0)) < 2:
        # One processor: two workers are not made, and the one there is still leaves the work to
        # its callers.
        assert bt.get_num_threads() == 1
        bt.set_num_threads(0)
        return
    bt.sin(big)
    before = cpu_ticks_of_workers()
    for _ in range(10):
        bt.sin(big)
    after = cpu_ticks_of_workers()
    assert sum(after.values()) - sum(before.values()) > 2  # two workers do the work
    bt.set_num_threads(0)


# ---- long calls stop on a signal ----------------------------------------------------------------

# name: (setup, call, check). `setup` makes NumPy inputs x (and y) and their arrays A (and B); the
# call runs under the alarm of interrupted_after, sized to run many times longer than the alarm's
# delay; `check` is a call of the same function afterwards (on the same length for the FFT, whose
# plans are kept), true when it matches NumPy.
# Released and held calls, the worker pool, the default pool and serial work are all among them.
STOP_CASES = {
    "sin": ("x = rng.random(60_000_000)", "bt.sin(A)",
            "np.array_equal(np.asarray(bt.sin(bt.array(s))), np.sin(s))"),
    "argsort_1d": ("x = rng.random(20_000_000)", "bt.argsort(A)",
                   "np.array_equal(np.asarray(bt.argsort(bt.array(s))), np.argsort(s, kind='stable'))"),
    "sort_axis0": ("x = rng.random((4000, 4000))", "bt.sort(A, axis=0)",
                   "np.array_equal(np.asarray(bt.sort(bt.array(m), axis=0)), np.sort(m, axis=0))"),
    "argsort_axis1": ("x = rng.random((3000, 3000))", "bt.argsort(A, axis=1)",
                      "np.array_equal(np.asarray(bt.argsort(bt.array(m), axis=1)), np.argsort(m, axis=1, kind='stable'))"),
    "unique": ("x = rng.random(30_000_000)", "bt.unique(A)",
               "np.array_equal(np.asarray(bt.unique(bt.array(s))), np.unique(s))"),
    "lexsort": ("x = rng.random(10_000_000); y = rng.integers(0, 9, 10_000_000) * 1.0", "bt.lexsort([A, B])",
                "np.array_equal(np.asarray(bt.lexsort([bt.array(s), bt.array(s * 2)])), np.lexsort([s, s * 2]))"),
    "isin": ("x = rng.random(20_000_000); y = rng.random(20_000_000)", "bt.isin(A, B)",
             "np.array_equal(np.asarray(bt.isin(bt.array(s), bt.array(s[:9]))), np.isin(s, s[:9]))"),
    "median": ("x = rng.random(50_000_000)", "bt.median(A)", "bt.median(bt.array(s)).item() == np.median(s)"),
    "histogram": ("x = rng.random(100_000_000)", "bt.histogram(A, 10)",
                  "np.array_equal(np.asarray(bt.histogram(bt.array(s), 10)[0]), np.histogram(s, 10)[0])"),
    "cov": ("x = rng.random((1500, 5000))", "bt.cov(A)", "np.allclose(np.asarray(bt.cov(bt.array(m))), np.cov(m))"),
    "concatenate": ("x = rng.random(60_000_000); y = x[::-1].copy()", "bt.concatenate([A, B], 0)",
                    "np.array_equal(np.asarray(bt.concatenate([bt.array(s), bt.array(s)], 0)), np.concatenate([s, s]))"),
    "rand": ("x = y = None", "bt.random.rand(200_000_000)", "bt.random.rand(5).shape == (5,)"),
    "generator_normal": ("x = y = None; g = bt.random.Generator(1)", "g.normal(size=100_000_000)",
                         "g.normal(size=5).shape == (5,)"),
    "fft": ("x = rng.random(1 << 24)", "bt.py_fft_ndarray(A)",
            "fft_matches(bt.py_fft_ndarray(A), np.fft.fft(x))"),
    "convolve": ("x = rng.random(60_000); y = rng.random(60_000)", "bt.convolve(A, B)",
                 "np.allclose(np.asarray(bt.convolve(bt.array(s), bt.array(s))), np.convolve(s, s))"),
    # Calls that hold the interpreter lock and make Python objects or long texts.
    "tolist": ("x = rng.random((3_000_000, 3))", "A.tolist()", "bt.array(m).tolist() == m.tolist()"),
    "array": ("x = None; rows = rng.random((2_000_000, 3)).tolist()", "bt.array(rows)",
              "np.array_equal(np.asarray(bt.array(m.tolist())), m)"),
    "repr": ("x = rng.random(10_000_000)", "repr(A)",
             "repr(bt.array([1.5, 2.0, -3.25])) == 'kalvani.ndarray([  1.5     2 -3.25]) dtype=float64'"),
    "nonzero": ("x = (rng.random(60_000_000) > 0.5) * 1.0", "bt.nonzero(A)",
                "np.array_equal(np.array(bt.nonzero(bt.array(m > 0.5))), np.array(np.nonzero(m > 0.5)))"),
    "unique_axis": ("x = rng.integers(0, 100, (4_000_000, 4)) * 1.0", "bt.unique_axis(A, 0)",
                    "np.array_equal(np.asarray(bt.unique_axis(bt.array(np.round(m * 3)), 0)[0]), np.unique(np.round(m * 3), axis=0))"),
    "partition": ("x = rng.random(100_000_000)", "bt.partition(A, [50_000_000])",
                  "np.asarray(bt.partition(bt.array(s), [500]))[500] == np.partition(s, 500)[500]"),
    "argpartition": ("x = rng.random(60_000_000)", "bt.argpartition(A, [30_000_000])",
                     "np.asarray(bt.argpartition(bt.array(s), [500]))[500] == np.argpartition(s, 500)[500]"),
    "union1d": ("x = rng.random(20_000_000); y = rng.random(20_000_000)", "bt.union1d(A, B)",
                "np.array_equal(np.asarray(bt.union1d(bt.array(s), bt.array(s[::-3]))), np.union1d(s, s[::-3]))"),
    "gradient": ("x = rng.random(60_000_000)", "bt.gradient(A)",
                 "np.array_equal(np.asarray(bt.gradient(bt.array(s))), np.gradient(s))"),
    "unwrap": ("x = rng.random(60_000_000) * 10", "bt.unwrap(A)",
               "np.allclose(np.asarray(bt.unwrap(bt.array(np.angle(np.exp(1j * np.cumsum(s)))))), np.cumsum(s))"),
    "take": ("x = rng.random(50_000_000); y = rng.integers(0, 50_000_000, 50_000_000) * 1.0", "A.take(B, None)",
             "np.array_equal(np.asarray(bt.array(s).take(bt.array(np.arange(999.0, -1.0, -1.0)), None)), s[::-1])"),
    "mask": ("import operator; x = rng.random(80_000_000); y = (x > 0.5) * 1.0", "operator.getitem(A, B)",
             "np.array_equal(np.asarray(bt.array(s)[bt.array(s > 0.5)]), s[s > 0.5])"),
    # One line of 25 million fields, read whole before its fields convert.
    "load_text": ("import tempfile; x = None; d = tempfile.mkdtemp(); p, q = d + '/long', d + '/short'; "
                  "open(p, 'w').write(' '.join(['0.25'] * 25_000_000)); np.savetxt(q, m)",
                  "bt.load_text(p)", "np.array_equal(np.asarray(bt.load_text(q)), np.loadtxt(q))"),
    "copy": ("x = rng.random((8000, 8000))", "A.copy()",
             "np.array_equal(np.asarray(bt.array(m).T.copy()), m.T)"),
    "sort_complex": ("x = rng.random(10_000_000); y = rng.random(10_000_000); Z = bt.array(x) + 1j * bt.array(y)",
                     "bt.sort_complex(Z)",
                     "np.array_equal(np.asarray(bt.sort_complex(bt.array(s + 1j * s[::-1])).real), np.sort_complex(s + 1j * s[::-1]).real)"),
}

STOP_CHILD = """
import json, os, signal, sys, threading
sys.path.insert(0, {tests!r})
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])  # at most two threads in either pool
import numpy as np, brontel as bt
from conftest import Interrupted, interrupted_after
cases = json.loads({cases!r})
rng = np.random.default_rng(7)
s = rng.random(1000)
m = rng.random((40, 30))
def fft_matches(r, want):
    return np.allclose(np.asarray(r.real), want.real) and np.allclose(np.asarray(r.imag), want.imag)
for name, (setup, call, check) in cases.items():
    x = y = None
    exec(setup)
    A = bt.array(x) if x is not None else None
    B = bt.array(y) if y is not None else None
    ends, fn = [], call.split("(")[0].split(".")[-1]
    def profile(frame, event, arg):
        if getattr(arg, "__name__", "") != fn:
            return
        if event == "c_call" and not ends:
            # The alarm counts from the call's start, so a slow machine cannot ring it before.
            signal.setitimer(signal.ITIMER_REAL, 0.02)
        elif event in ("c_return", "c_exception"):
            ends.append(event)
    try:
        with interrupted_after(3600):
            sys.setprofile(profile)
            eval(call)
    except Interrupted:
        pass
    finally:
        sys.setprofile(None)
    unchanged = all(a is None or np.array_equal(np.asarray(a), v) for a, v in ((A, x), (B, y)))
    print(name, ends[0] if ends else "no-end", unchanged, eval(check), flush=True)
    del A, B, x, y
# Ctrl-C itself: the default handler's KeyboardInterrupt.
x = rng.random(60_000_000)
A = bt.array(x)
threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    bt.sin(A)
    print("sigint", "finished")
except KeyboardInterrupt:
    print("sigint", "KeyboardInterrupt", flush=True)
"""


@pytest.fixture(scope="module")
def stopped_calls():
    import json
    code = STOP_CHILD.format(tests=str(ROOT / "tests"), cases=json.dumps(STOP_CASES))
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    return {line.split()[0]: line.split()[1:] for line in r.stdout.splitlines()}


@pytest.mark.parametrize("name", list(STOP_CASES))
def test_long_call_stops_on_a_signal(stopped_calls, name):
    """The handler's exception ends the call itself, its inputs are unchanged, and the next call of
    the same function works."""
    assert stopped_calls[name] == ["c_exception", "True", "True"]


def test_ctrl_c_stops_pooled_work(stopped_calls):
    assert stopped_calls["sigint"] == ["KeyboardInterrupt"]


def test_handler_that_changes_the_data_being_read():
    """The pending handlers run while nested lists are read (every few thousand items). One that
    empties the outer list without raising leaves the read to go on from the items the list held
    when it began: the result is the data as it was. One that empties the rows too changes the data
    still to be read: it is refused as ragged or read as it now is, never out of bounds."""
    code = textwrap.dedent("""
        import signal
        import numpy as np, brontel as bt
        for inner in (False, True):
            rows = np.random.default_rng(3).random((1_000_000, 3)).tolist()
            want = np.array(rows)
            def handler(signum, frame):
                for r in (rows if inner else ()):
                    r.clear()
                rows.clear()
            signal.signal(signal.SIGALRM, handler)
            signal.setitimer(signal.ITIMER_REAL, 0.01)
            try:
                got = np.asarray(bt.array(rows))
                if not inner:
                    print(np.array_equal(got, want) and rows == [])
                else:  # read again from the emptied list by the complex reader, or refused
                    print("changed" if got.shape == (0,) or np.array_equal(got, want) else got.shape)
            except ValueError as e:
                print("changed" if inner and "same shape" in str(e) else repr(e))
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
    """)
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "changed"]
