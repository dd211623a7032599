"""The random submodule: engine streams against an independent transcription, chunk-parallel fills,
sampler statistics, parameter checks and size forms."""
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, run_native_check

R = bt.random
M64 = (1 << 64) - 1


# ---- an independent transcription of the engine ---------------------------------------------

def pcg_key(seed):
    s, key = seed, []
    for _ in range(8):
        s = (s * 6364136223846793005 + 11634580027462260723) & M64
        x = ((((s >> 18) ^ s) >> 27) & 0xFFFFFFFF)
        r = s >> 59
        key.append(((x >> r) | (x << (32 - r))) & 0xFFFFFFFF)
    return key


def chacha12_words(seed, nblocks):
    """Keystream words of blocks 0 .. nblocks-1 (counter in words 12-13, stream 0)."""
    ctr = np.arange(nblocks, dtype=np.uint64)
    st = np.zeros((16, nblocks), dtype=np.uint32)
    st[0:4] = np.array([0x61707865, 0x3320646E, 0x79622D32, 0x6B206574], dtype=np.uint32)[:, None]
    st[4:12] = np.array(pcg_key(seed), dtype=np.uint32)[:, None]
    st[12] = (ctr & 0xFFFFFFFF).astype(np.uint32)
    st[13] = (ctr >> 32).astype(np.uint32)
    x = st.copy()

    def rotl(v, r):
        return (v << np.uint32(r)) | (v >> np.uint32(32 - r))

    def qr(a, b, c, d):
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16)
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12)
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8)
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7)

    for _ in range(6):
        qr(0, 4, 8, 12); qr(1, 5, 9, 13); qr(2, 6, 10, 14); qr(3, 7, 11, 15)
        qr(0, 5, 10, 15); qr(1, 6, 11, 12); qr(2, 7, 8, 13); qr(3, 4, 9, 14)
    return (x + st).T.reshape(-1)


def u64_stream(seed, count):
    words = chacha12_words(seed, (2 * count + 15) // 16 + 4).astype(np.uint64)
    return (words[0:2 * count:2] | (words[1:2 * count:2] << np.uint64(32)))


def unit(v):
    return (v >> np.uint64(12)).astype(np.float64) * 2.0**-52


def chunk_seed(base, i):
    g = 0x9E3779B97F4A7C15
    t = ((i * g) & M64) ^ base
    t = (t + g) & M64
    t ^= t >> 30
    t = (t * 0xBF58476D1CE4E5B9) & M64
    t ^= t >> 27
    t = (t * 0x94D049BB133111EB) & M64
    return t ^ (t >> 31)


def model_fill(base, n, rule):
    out = []
    for i in range(0, (n + 65535) // 65536):
        m = min(65536, n - i * 65536)
        out.append(rule(u64_stream(chunk_seed(base, i), m)))
    return np.concatenate(out) if out else np.zeros(0)


def int_range(stream, low, high, count):
    """draw_int_range values and the number of engine values taken."""
    rng = (high - low) & M64
    thr = ((1 << 64) - rng) % rng
    out, k = [], 0
    while len(out) < count:
        p = int(stream[k]) * rng
        k += 1
        if p & M64 >= thr:
            out.append(low + (p >> 64))
    return out, k


def val(a):
    return float(np.asarray(a)[()])


def arr(a):
    return np.asarray(a)


# ---- engine and streams ------------------------------------------------------------------------

def test_chacha_core_and_vector_refill():
    r = run_native_check("chacha_check", [ROOT / "src" / "random" / "engine.cpp"], ["random", "core"])
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("shape", [(1,), (5,), (65536,), (65537,), (3, 40000), (2, 3)])
def test_uniform_fill_matches_the_stream_at_chunk_boundaries(shape):
    R.seed(2024)
    got = arr(R.rand(*shape))
    n = math.prod(shape)
    s = u64_stream(2024, 2)
    want = model_fill(int(s[0]), n, unit).reshape(shape)
    assert got.shape == shape
    assert np.array_equal(got, want)
    # One base value per array: the next 0-d draw is the stream's second value.
    assert val(R.rand()) == unit(s[1:2])[0]


def test_uniform_scaled_and_zero_d_values():
    R.seed(7)
    s = u64_stream(7, 3)
    assert val(R.uniform(-2.0, 3.0)) == -2.0 + 5.0 * unit(s[0:1])[0]
    got = arr(R.uniform(-2.0, 3.0, size=(4,)))
    assert np.array_equal(got, -2.0 + 5.0 * model_fill(int(s[1]), 4, unit))
    assert R.uniform(size=()).shape == () and R.uniform(size=[]).shape == ()


@pytest.mark.parametrize("low, high, n", [(0, 3, 40), (-2**63, 1, 60), (5, 6, 4), (-2**63, 2**63 - 1, 10),
                                          (0, 2**40, 10)])
def test_randint_stream_and_count(low, high, n):
    R.seed(99)
    got = arr(R.randint(low, high, size=n))
    stream = u64_stream(99, 4 * n + 8)
    want, taken = int_range(stream, low, high, n)
    assert np.array_equal(got, np.array(want, dtype=np.float64))
    assert val(R.rand()) == unit(stream[taken:taken + 1])[0]


def test_seed_replays_and_rejects_bad_values():
    R.seed(0)
    a = arr(R.rand(3))
    R.seed(0)
    assert np.array_equal(arr(R.rand(3)), a)
    for bad, exc in [(-1, OverflowError), (2**64, OverflowError), (1.5, TypeError)]:
        R.seed(0)
        with pytest.raises(exc) as info:
            R.seed(bad)
        assert "while processing 'val'" in "".join(getattr(info.value, "__notes__", []))
        assert np.array_equal(arr(R.rand(3)), a)
    R.seed(2**64 - 1)
    assert R.rand(2).shape == (2,)


SUB = [sys.executable, "-c"]


def run_py(code, env=None, prefix=()):
    e = dict(os.environ, PYTHONPATH=str(ROOT))
    if env:
        e.update(env)
    r = subprocess.run([*prefix, *SUB, textwrap.dedent(code)], capture_output=True, text=True, env=e, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_seed_and_get_state_order_in_fresh_processes():
    out = run_py("""
        import brontel as bt
        bt.random.seed(123)
        print(bt.random.get_state())
        """)
    assert out.split() == ["123"]
    out = run_py("""
        import brontel as bt, numpy as np
        w = bt.random.get_state()
        bt.random.seed(5)
        a = np.asarray(bt.random.rand(3))
        bt.random.seed(5)
        print(w == bt.random.get_state(), np.array_equal(a, np.asarray(bt.random.rand(3))))
        try:
            bt.random.normal(0.0, float("nan"))
        except ValueError:
            pass
        """)
    assert out.split() == ["True", "True"]
    # A failing check on a fresh thread leaves the process seed unset; two unseeded threads differ.
    out = run_py("""
        import brontel as bt, numpy as np, threading
        try:
            bt.random.gamma(0.0)
        except ValueError:
            pass
        bt.random.seed(77)
        res = []
        ts = [threading.Thread(target=lambda: res.append(np.asarray(bt.random.rand(4)).tobytes())) for _ in range(2)]
        [t.start() for t in ts]; [t.join() for t in ts]
        print(bt.random.get_state(), res[0] != res[1])
        """)
    assert out.split() == ["77", "True"]


def test_fills_are_the_same_on_one_core_and_on_all():
    code = """
        import brontel as bt, hashlib, numpy as np
        h = hashlib.sha256()
        bt.random.seed(31)
        for a in (bt.random.rand(300000), bt.random.randn(200001), bt.random.gamma(0.7, size=150000),
                  bt.random.beta(2.0, 3.0, size=140000), bt.random.exponential(2.0, size=(3, 70000)),
                  bt.random.beta(0.5, 0.4, size=131073)):
            h.update(np.asarray(a).tobytes())
        print(h.hexdigest())
        """
    many = run_py(code)
    try:
        one = run_py(code, prefix=("taskset", "-c", "0"))
    except FileNotFoundError:
        pytest.skip("taskset not available")
    assert one == many


# ---- sampler statistics -----------------------------------------------------------------------

def ks_two_sample(a, b):
    a, b = np.sort(a), np.sort(b)
    allv = np.concatenate([a, b])
    fa = np.searchsorted(a, allv, side="right") / len(a)
    fb = np.searchsorted(b, allv, side="right") / len(b)
    return np.max(np.abs(fa - fb))


N = 200000
CASES = [
    ("normal", lambda: R.normal(1.5, 2.0, size=N), lambda g: g.normal(1.5, 2.0, N)),
    ("exponential", lambda: R.exponential(3.0, size=N), lambda g: g.exponential(3.0, N)),
    ("gamma small", lambda: R.gamma(0.3, 2.0, size=N), lambda g: g.gamma(0.3, 2.0, N)),
    ("gamma one", lambda: R.gamma(1.0, 2.0, size=N), lambda g: g.gamma(1.0, 2.0, N)),
    ("gamma large", lambda: R.gamma(4.5, 0.5, size=N), lambda g: g.gamma(4.5, 0.5, N)),
    ("beta BB", lambda: R.beta(2.0, 3.0, size=N), lambda g: g.beta(2.0, 3.0, N)),
    ("beta BB wide", lambda: R.beta(1.01, 40.0, size=N), lambda g: g.beta(1.01, 40.0, N)),
    ("beta BC", lambda: R.beta(0.5, 0.5, size=N), lambda g: g.beta(0.5, 0.5, N)),
    ("beta BC a=1", lambda: R.beta(1.0, 3.0, size=N), lambda g: g.beta(1.0, 3.0, N)),
    ("beta BC swapped", lambda: R.beta(5.0, 0.2, size=N), lambda g: g.beta(5.0, 0.2, N)),
]


@pytest.mark.parametrize("name, ours, theirs", CASES, ids=[c[0] for c in CASES])
def test_sampler_distribution(name, ours, theirs):
    R.seed(11)
    a = arr(ours())
    b = theirs(np.random.default_rng(11))
    assert ks_two_sample(a, b) < 0.01
    assert abs(a.mean() - b.mean()) < 6 * b.std() / math.sqrt(N)


def test_normal_tail_reaches_beyond_the_base_strip():
    R.seed(3)
    a = arr(R.randn(2 * 10**6))
    assert np.abs(a).max() > 3.66
    assert abs((np.abs(a) > 3.6541528853610088).mean() - math.erfc(3.6541528853610088 / math.sqrt(2))) < 3e-5


@pytest.mark.parametrize("call", [
    lambda: R.beta(5e-324, 5e-324, size=1000), lambda: R.beta(1e308, 1e308, size=1000),
    lambda: R.beta(1e308, 2.0, size=1000), lambda: R.beta(2.0, 1e308, size=1000),
    lambda: R.beta(1e308, 5e-324, size=1000), lambda: R.beta(1e300, 1e300, size=1000),
    lambda: R.gamma(5e-324, 1e308, size=1000), lambda: R.gamma(1e308, 5e-324, size=1000),
    lambda: R.gamma(1e308, 1e308, size=1000), lambda: R.gamma(0.999999, 1e308, size=1000),
])
def test_extreme_parameters_end(call):
    a = arr(call())
    assert a.shape == (1000,) and not np.isnan(a).any()


def test_special_parameter_values():
    R.seed(1)
    assert np.all(arr(R.normal(2.0, 0.0, size=5)) == 2.0)
    R.seed(1)
    a = arr(R.normal(0.0, 1.0, size=5))
    R.seed(1)
    assert np.array_equal(arr(R.normal(0.0, -1.0, size=5)), -a)
    assert np.all(arr(R.exponential(0.0, size=3)) == 0.0) and val(R.exponential(0.0)) == 0.0
    assert np.all(np.isinf(arr(R.exponential(math.inf, size=3))))
    assert np.all(np.isinf(arr(R.gamma(math.inf, size=3))))
    R.seed(4)
    g = arr(R.gamma(1.0, 2.0, size=6))
    R.seed(4)
    assert np.array_equal(g, arr(R.exponential(2.0, size=6)))
    u = arr(R.uniform(0.0, 1.0, size=1000))
    assert np.all((u >= 0) & (u < 1)) and np.all(u * 2.0**52 == np.floor(u * 2.0**52))


# ---- checks, sizes and counts -----------------------------------------------------------------

ERRORS = [
    (lambda: R.uniform(1.0, 1.0), "low > high (or equal if exclusive) in uniform distribution"),
    (lambda: R.uniform(2.0, 1.0), "low > high (or equal if exclusive) in uniform distribution"),
    (lambda: R.uniform(math.nan, 1.0), "low > high (or equal if exclusive) in uniform distribution"),
    (lambda: R.uniform(-1e308, 1e308), "Non-finite range in uniform distribution"),
    (lambda: R.normal(0.0, math.inf), "variation parameter is non-finite in (log)normal distribution"),
    (lambda: R.normal(0.0, math.nan), "variation parameter is non-finite in (log)normal distribution"),
    (lambda: R.exponential(-1.0), "lambda is negative (including -0.0) or NaN in exponential distribution"),
    (lambda: R.exponential(-0.0), "lambda is negative (including -0.0) or NaN in exponential distribution"),
    (lambda: R.exponential(math.nan), "lambda is negative (including -0.0) or NaN in exponential distribution"),
    (lambda: R.exponential(-math.inf), "lambda is negative (including -0.0) or NaN in exponential distribution"),
    (lambda: R.gamma(0.0), "shape is not positive in gamma distribution"),
    (lambda: R.gamma(0.0, -1.0), "shape is not positive in gamma distribution"),
    (lambda: R.gamma(1.0, 0.0), "scale is not positive in gamma distribution"),
    (lambda: R.beta(0.0, 1.0), "alpha is not positive in beta distribution"),
    (lambda: R.beta(1.0, math.nan), "beta is not positive in beta distribution"),
    (lambda: R.randint(5, 5), "low > high (or equal if exclusive) in uniform distribution"),
    (lambda: R.randint(6, 5), "low > high (or equal if exclusive) in uniform distribution"),
    (lambda: R.uniform(size=-1), "size must be an integer or tuple"),
    (lambda: R.uniform(size=2.0), "size must be an integer or tuple"),
    (lambda: R.normal(size="3"), "size must be an integer or tuple"),
]


@pytest.mark.parametrize("call, text", ERRORS)
def test_errors_leave_the_engine_unchanged(call, text):
    R.seed(8)
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == text
    assert val(R.rand()) == unit(u64_stream(8, 1))[0]


def test_argument_errors_carry_notes():
    with pytest.raises(TypeError) as info:
        R.normal("x")
    assert info.value.__notes__ == ["while processing 'loc'"]
    with pytest.raises(OverflowError) as info:
        R.randint(-2**63 - 1, 0)
    assert info.value.__notes__ == ["while processing 'low'"]
    with pytest.raises(OverflowError) as info:
        R.uniform(size=(2, -1))
    assert not getattr(info.value, "__notes__", None)


def test_size_forms():
    assert R.uniform(size=None).shape == ()
    assert R.uniform(size=5).shape == (5,)
    assert R.uniform(size=(2, 2)).shape == (2, 2) and R.uniform(size=[2, 2]).shape == (2, 2)
    assert R.rand().shape == () and R.randn().shape == ()
    assert R.rand(2, "x", 3).shape == (2, 3) and R.rand(-1).shape == ()
    assert R.rand(0).shape == (0,) and R.normal(size=(3, 0)).shape == (3, 0)
    assert np.array_equal(arr(R.randint(0, 1, size=4)), np.zeros(4))
    R.seed(6)
    R.rand(0)
    assert val(R.rand()) == unit(u64_stream(6, 2)[1:2])[0]

    class Shrinking:
        def __init__(self, lst):
            self.lst = lst

        def __index__(self):
            self.lst.clear()
            return 2

    lst = [3, None, 4]
    lst[1] = Shrinking(lst)
    assert R.uniform(size=lst).shape == (3, 2)


def test_counts_that_cannot_be_stored():
    R.seed(9)
    with pytest.raises(ValueError, match="ShapeError/Overflow"):
        R.rand(2**32, 2**32)
    # The base value was drawn before the count was checked.
    assert val(R.rand()) == unit(u64_stream(9, 2)[1:2])[0]
    R.seed(9)
    with pytest.raises(MemoryError):
        R.randint(0, 5, size=(2**31, 2**31))
    with pytest.raises(ValueError, match="ShapeError/Overflow"):
        R.randint(0, 5, size=(2**63,))
    with pytest.raises(MemoryError):
        R.normal(size=2**62)
    # randint checks before drawing anything.
    R.seed(9)
    with pytest.raises(MemoryError):
        R.randint(0, 5, size=(2**31, 2**31))
    assert val(R.rand()) == unit(u64_stream(9, 1))[0]
