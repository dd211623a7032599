"""The random submodule: engine streams against an independent transcription, chunk-parallel fills,
sampler statistics, parameter checks and size forms."""
import math
import os
import textwrap

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, run_native_check, run_python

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
                                          (0, 2**40, 10), (0, 100, 300), (-2**51 + 1, -2**51 + 60, 130),
                                          (-7, 2**62 + 3, 200)])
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


def run_py(code, env=None, prefix=()):
    r = run_python(textwrap.dedent(code), env=dict(os.environ, **(env or {})), prefix=prefix)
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


def test_beta_with_vanishing_parameters_is_two_valued():
    a = arr(G(5).beta(5e-324, 5e-324, size=4000))
    assert set(np.unique(a)) == {0.0, 1.0} and 0.45 < a.mean() < 0.55
    assert np.all(arr(G(5).beta(1e308, 5e-324, size=100)) == 1.0)
    assert np.all(arr(G(5).beta(5e-324, 0.5, size=100)) == 0.0)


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


class Index:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


# Each positional argument of rand and randn is one axis length: an int or an object with
# __index__, and nothing else. A length that is not one is refused with the interpreter's own
# conversion error, without a note, before anything is drawn.
@pytest.mark.parametrize("args, exc, text", [
    (((2, 3),), TypeError, "'tuple' object cannot be interpreted as an integer"),
    ((2, "x", 3), TypeError, "'str' object cannot be interpreted as an integer"),
    ((2.5,), TypeError, "'float' object cannot be interpreted as an integer"),
    ((2, np.float64(3.0)), TypeError, "'numpy.float64' object cannot be interpreted as an integer"),
    ((None,), TypeError, "'NoneType' object cannot be interpreted as an integer"),
    ((-1,), OverflowError, "can't convert negative int to unsigned"),
    ((3, Index(-2)), OverflowError, "can't convert negative int to unsigned"),
    ((2**64,), OverflowError, "int too big to convert"),
])
@pytest.mark.parametrize("name", ["rand", "randn"])
def test_rand_lengths_must_be_integers(name, args, exc, text):
    R.seed(21)
    r = R.RandomState(21)
    for f in (getattr(R, name), getattr(r, name)):
        with pytest.raises(exc) as info:
            f(*args)
        assert str(info.value) == text and not getattr(info.value, "__notes__", None)
    assert val(R.rand()) == unit(u64_stream(21, 1))[0]
    assert val(r.rand()) == val(R.RandomState(21).rand())


def test_rand_lengths_of_every_integer_kind():
    R.seed(22)
    a = arr(R.rand(2, 3))
    R.seed(22)
    assert np.array_equal(arr(R.rand(np.int64(2), Index(3))), a)
    R.seed(22)
    b = arr(R.randn(1, 4))
    R.seed(22)
    assert np.array_equal(arr(R.randn(True, Index(4))), b) and R.rand(0, 5).shape == (0, 5)


def test_counts_that_cannot_be_stored():
    R.seed(9)
    with pytest.raises(ValueError, match="more than 9223372036854775807 elements"):
        R.rand(2**32, 2**32)
    # The count was checked before the base value was drawn.
    assert val(R.rand()) == unit(u64_stream(9, 1))[0]
    R.seed(9)
    with pytest.raises(MemoryError):
        R.randint(0, 5, size=(2**31, 2**31))
    with pytest.raises(ValueError, match="more than 9223372036854775807 elements"):
        R.randint(0, 5, size=(2**63,))
    with pytest.raises(MemoryError):
        R.normal(size=2**62)
    # randint checks before drawing anything.
    R.seed(9)
    with pytest.raises(MemoryError):
        R.randint(0, 5, size=(2**31, 2**31))
    assert val(R.rand()) == unit(u64_stream(9, 1))[0]


# ---- Generator and RandomState ----------------------------------------------------------------

G = R.Generator
RS = R.RandomState


def words(seed, count):
    return chacha12_words(seed, (count + 15) // 16 + 1)[:count].astype(np.uint64)


class WordEngine:
    """The transcription as an engine: next_u32 and next_u64 over one keystream."""

    def __init__(self, seed, nwords=4096):
        self.w = [int(x) for x in words(seed, nwords)]
        self.pos = 0

    def u32(self):
        self.pos += 1
        return self.w[self.pos - 1]

    def u64(self):
        lo = self.u32()
        return lo | (self.u32() << 32)

    def index(self, k):
        if k <= 1 << 32:
            r = k & 0xFFFFFFFF
            if r == 0:
                return self.u32()
            t = ((1 << 32) - r) % r
            while True:
                p = self.u32() * r
                if p & 0xFFFFFFFF >= t:
                    return p >> 32
        t = ((1 << 64) - k) % k
        while True:
            p = self.u64() * k
            if p & M64 >= t:
                return p >> 64

    def shuffle(self, x):
        for i in range(len(x), 1, -1):
            j = self.index(i)
            x[i - 1], x[j] = x[j], x[i - 1]
        return x


def child(seed, k=0):
    """The k-th child engine of an object made with `seed`."""
    return WordEngine(int(u64_stream(seed, k + 1)[k]))


def next_random_is(g, seed, k):
    """The object's engine has given exactly k values: its next random() (which takes one more) is
    the (k+1)-th child's."""
    return val(g.random()) == unit(np.array([child(seed, k).u64()], dtype=np.uint64))[0]


def test_generator_random_streams():
    base = int(u64_stream(3, 1)[0])
    assert np.array_equal(arr(G(3).random(size=(2, 65537))), model_fill(base, 2 * 65537, unit).reshape(2, 65537))
    g = G(3)
    assert val(g.random()) == unit(np.array([child(3).u64()], dtype=np.uint64))[0]
    assert val(G(3).random(size=())) == val(G(3).random())
    assert val(RS(3).random()) == unit(u64_stream(3, 1))[0] != val(G(3).random())
    assert val(RS(3).rand()) == val(RS(3).uniform()) == val(RS(3).random())
    assert np.array_equal(arr(RS(3).rand(2, 3)), arr(RS(3).random(size=(2, 3))))
    g = G(5)
    assert g.random(size=0).shape == (0,) and next_random_is(g, 5, 1)
    assert not np.array_equal(arr(G().random(size=4)), arr(G().random(size=4)))
    assert G(2**64 - 1).random().shape == ()
    for bad, exc in [(-1, OverflowError), (2**64, OverflowError), (1.5, TypeError)]:
        with pytest.raises(exc) as info:
            G(bad)
        assert info.value.__notes__ == ["while processing 'seed'"]


@pytest.mark.parametrize("args, kw, lo, hi", [
    ((5,), {}, 0, 5), ((5,), {"endpoint": True}, 0, 6), ((2, 3), {"endpoint": True}, 2, 4),
    ((-2**63, 2**63 - 1), {}, -2**63, 2**63 - 1), ((0, 2**63 - 1), {"endpoint": True}, 0, 2**63),
    ((-2**63, 2**63 - 1), {"endpoint": True}, -2**63, 2**63), ((0,), {"endpoint": True}, 0, 1),
    ((-7, 2**62 + 3), {}, -7, 2**62 + 3),
])
def test_integers_stream(args, kw, lo, hi):
    g = G(21)
    got = arr(g.integers(*args, size=30, **kw))
    c = child(21)
    rng = (hi - lo) & M64
    want = []
    for _ in range(30):
        if rng == 0:
            want.append(((lo + c.u64()) + 2**63) % 2**64 - 2**63)
            continue
        thr = ((1 << 64) - rng) % rng
        while True:
            p = c.u64() * rng
            if p & M64 >= thr:
                want.append(lo + (p >> 64))
                break
    assert np.array_equal(got, np.array(want, dtype=np.float64))
    assert next_random_is(g, 21, 1)


# Values are read from the engine a buffer run (64 values) at a time and drawn in vector lanes (two
# partial products for a range below 2^32, four above; values within +-2^51 converted by the
# exponent trick, the others by the conversion), full-range draws one by one, and a run with a
# rejected value is read again value by value. Sizes cross runs; the ranges sit on each road's edges.
@pytest.mark.parametrize("lo, hi", [(0, 100), (2**51 - 101, 2**51 - 1), (2**51 - 100, 2**51), (-2**51 + 1, -2**51 + 40),
                                    (-2**51, -2**51 + 40), (-3, 2**32 - 4), (-2**51 + 1, -2**51 + 2**40),
                                    (2**51 - 2**50 - 1, 2**51 - 1), (-2**51 + 1, 2**51 - 1), (-7, 2**62 + 3),
                                    (-2**63, 2**63)])
@pytest.mark.parametrize("n", [63, 64, 65, 300])
def test_integers_stream_across_buffer_runs(lo, hi, n):
    check_integers_stream(lo, hi, n)


def test_integers_rejection_inside_a_lane_run():
    # Range 3 * 2^50 rejects one value in 2^14: a few of the runs read in lanes are read again.
    assert check_integers_stream(-2**51 + 1, -2**51 + 1 + 3 * 2**50, 60000) > 0


def check_integers_stream(lo, hi, n):
    g = G(77)
    got = arr(g.integers(lo, hi - 1, size=n, endpoint=True))
    c = WordEngine(int(u64_stream(77, 1)[0]), max(4096, 4 * n + 64))  # the first child's stream
    rng = (hi - lo) & M64
    want = []
    while len(want) < n:
        if rng == 0:
            want.append(((lo + c.u64()) + 2**63) % 2**64 - 2**63)
            continue
        p = c.u64() * rng
        if p & M64 >= ((1 << 64) - rng) % rng:
            want.append(lo + (p >> 64))
    assert np.array_equal(got, np.array(want, dtype=np.float64))
    assert next_random_is(g, 77, 1)
    return c.pos // 2 - n  # values rejected


def test_integers_refusals_take_nothing():
    g = G(4)
    for args, kw in [((0,), {}), ((3, 3), {}), ((3, 2), {"endpoint": True}), ((5, 3), {"size": "s"})]:
        with pytest.raises(ValueError, match="^high must be > low$"):
            g.integers(*args, **kw)
    with pytest.raises(ValueError, match="size must be"):
        g.integers(0, 3, size="s")
    with pytest.raises(TypeError) as info:
        g.integers(0, 3, endpoint=1)
    assert info.value.__notes__ == ["while processing 'endpoint'"]
    assert next_random_is(g, 4, 0)
    # Counts that cannot be stored fail before the child seed.
    with pytest.raises(MemoryError):
        g.integers(0, 5, size=(2**31, 2**31))
    with pytest.raises(ValueError, match="more than 9223372036854775807 elements"):
        g.integers(0, 5, size=(2**32, 2**32))
    assert next_random_is(g, 4, 1)


def test_choice_shuffle_permutation_streams():
    pop = [10.0, 20.0, 30.0, 40.0, 50.0]
    got = arr(G(8).choice(pop, size=7))
    c = child(8)
    assert got.tolist() == [pop[c.index(5)] for _ in range(7)]
    got = arr(G(8).choice(pop, size=3, replace=False))
    assert got.tolist() == [pop[i] for i in child(8).shuffle(list(range(5)))[:3]]
    v = G(8).choice(pop)
    assert type(v) is float and v == pop[child(8).index(5)]
    a2 = bt.array([[1.0, 2.0], [3.0, 4.0]])
    c = child(8)
    assert arr(G(8).choice(a2, size=6)).tolist() == [[1.0, 2.0, 3.0, 4.0][c.index(4)] for _ in range(6)]
    x = bt.array([float(i) for i in range(100)])
    assert G(9).shuffle(x) is None
    assert arr(x).tolist() == child(9).shuffle([float(i) for i in range(100)])
    assert arr(G(9).permutation(100)).tolist() == child(9).shuffle([float(i) for i in range(100)])
    p = arr(G(9).permutation(bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])))
    assert p.shape == (2, 3) and p.ravel().tolist() == child(9).shuffle([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    assert G(9).permutation(0).shape == (0,) and arr(G(9).permutation(1)).tolist() == [0.0]
    # A large population switches to 64-bit indices.
    big = G(1).choice(bt.array([1.0]), size=2)
    assert arr(big).tolist() == [1.0, 1.0]


def test_shuffle_of_a_complex_array_moves_both_parts():
    x = bt.array([complex(i, -i) for i in range(20)])
    G(2).shuffle(x)
    order = child(2).shuffle(list(range(20)))
    assert [complex(v) for v in np.asarray(x.real)] == [complex(i, 0) for i in order]
    assert arr(x.imag).tolist() == [-float(i) for i in order]


def test_choice_shuffle_permutation_refusals():
    g = G(6)
    cases = [
        (lambda: g.choice([], size=2), ValueError, "a must be non-empty"),
        (lambda: g.choice((1, 2)), TypeError, "a must be array-like"),
        (lambda: g.choice(5), TypeError, "a must be array-like"),
        (lambda: g.choice([1, 2], size=3, replace=False), ValueError,
         "Cannot take a larger sample than population when 'replace=false'"),
        (lambda: g.shuffle([1.0]), TypeError, "Expected ndarray"),
        (lambda: g.shuffle(bt.array(1.0)), ValueError, "shuffle only works for 1D arrays"),
        (lambda: g.shuffle(bt.array([[1.0]])), ValueError, "shuffle only works for 1D arrays"),
        (lambda: g.permutation(-1), TypeError, "Expected integer or ndarray"),
        (lambda: g.permutation(2.0), TypeError, "Expected integer or ndarray"),
    ]
    for k, (call, exc, text) in enumerate(cases):
        with pytest.raises(exc) as info:
            call()
        assert str(info.value) == text
    # Each of these took its child seed first.
    assert next_random_is(g, 6, len(cases))
    for call, exc in [(lambda: g.choice([1.0], size=-1), OverflowError), (lambda: g.choice([1.0], size=(1,)), TypeError)]:
        with pytest.raises(exc) as info:
            call()
        assert info.value.__notes__ == ["while processing 'size'"]
    assert next_random_is(g, 6, len(cases) + 1)
    assert arr(g.choice([1, 2], size=3)).shape == (3,)
    e = bt.array([])
    assert G(1).shuffle(e) is None and e.shape == (0,)


def test_choice_list_that_shrinks_while_read():
    lst = []

    class Clears:
        def __float__(self):
            lst.clear()
            return 5.0

    lst[:] = [Clears(), 1.0, 2.0]
    assert arr(G(1).choice(lst, size=3)).tolist() == [5.0, 5.0, 5.0]


def test_choice_list_whose_length_memory_cannot_hold():
    class Huge(list):
        def __len__(self):
            return 2**60

    with pytest.raises(MemoryError):
        G(1).choice(Huge([1.0, 2.0]), size=3)


def model_rule(seed, n, rule):
    """Values of a fill whose elements take one 64-bit value each."""
    base = int(u64_stream(seed, 1)[0])
    return model_fill(base, n, lambda s: np.array([rule(int(v)) for v in s]))


def u53(v):
    return (v >> 11) * 2.0**-53


def uclosed(v):
    return ((v >> 11) + 1) * 2.0**-53


def u52(v):
    return (v >> 12) * 2.0**-52


@pytest.mark.parametrize("name, args, rule", [
    ("cauchy", (1.0, 2.0), lambda v: 1.0 + 2.0 * math.tan(u53(v) * 3.141592653589793)),
    ("weibull", (2.0, 0.5), lambda v: 2.0 * math.pow(-math.log(uclosed(v)), 1.0 / 0.5)),
    ("uniform", (-1.0, 3.0), lambda v: -1.0 + 4.0 * u52(v)),
])
@pytest.mark.parametrize("n", [3, 65537])
def test_generator_fill_rules(name, args, rule, n):
    got = arr(getattr(G(12), name)(*args, size=n))
    assert np.array_equal(got, model_rule(12, n, rule))
    g = G(12)
    v0 = val(getattr(g, name)(*args))
    assert v0 == rule(child(12).u64()) and next_random_is(g, 12, 1)


@pytest.mark.parametrize("name, args, rule", [
    ("laplace", (1.0, 2.0), lambda u: math.log(2 * u) * 2.0 + 1.0 if u < 0.5 else 1.0 - math.log(2 * (1 - u)) * 2.0),
    ("logistic", (1.0, -2.0), lambda u: math.log(u / (1 - u)) * -2.0 + 1.0),
])
def test_generator_sequential_rules(name, args, rule):
    g = G(13)
    got = arr(getattr(g, name)(*args, size=(2, 3)))
    c = child(13)
    assert got.ravel().tolist() == [rule(u52(c.u64())) for _ in range(6)]
    assert next_random_is(g, 13, 1)
    assert val(getattr(G(13), name)(*args)) == got.ravel()[0]
    assert np.array_equal(arr(getattr(G(13), name)(*args, size=6)), got.ravel())


def test_generator_continuous_family():
    assert val(G(4).normal()) == val(G(4).normal(size=()))
    assert val(G(4).normal()) != arr(G(4).normal(size=1))[0]
    R.seed(0)
    base = int(u64_stream(4, 1)[0])
    assert np.array_equal(arr(G(4).exponential(2.0, size=5)), arr(G(4).gamma(1.0, 2.0, size=5)))
    assert np.all(arr(G(1).exponential(0.0, size=4)) == 0.0)
    assert np.all(np.isinf(arr(G(1).gamma(math.inf, size=4))))
    assert np.all(np.isnan(arr(G(1).cauchy(math.nan, size=4))))
    assert np.array_equal(arr(G(4).standard_normal(size=9)), arr(G(4).normal(size=9)))
    g = G(4)
    for call, text in [
        (lambda: g.weibull(0.0), "scale is not positive in Weibull distribution"),
        (lambda: g.weibull(1.0, 0.0), "shape is not positive in Weibull distribution"),
        (lambda: g.cauchy(scale=0.0), "scale is not positive in Cauchy distribution"),
        (lambda: g.uniform(0.0, math.inf), "Non-finite range in uniform distribution"),
        (lambda: g.normal(0.0, math.nan, size=-1), "size must be an integer or tuple"),
        (lambda: g.beta(1.0, 0.0), "beta is not positive in beta distribution"),
        (lambda: g.exponential(-0.0), "lambda is negative (including -0.0) or NaN in exponential distribution"),
    ]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == text
    assert next_random_is(g, 4, 0)
    with pytest.raises(ValueError, match="more than 9223372036854775807 elements"):
        g.cauchy(size=(2**32, 2**32))
    assert next_random_is(g, 4, 1)


def test_generator_samplers_statistics():
    for ours, theirs in [(lambda g: g.weibull(1.5, 2.0, size=N), lambda r: 1.5 * r.weibull(2.0, N)),
                         (lambda g: g.gamma(0.4, 3.0, size=N), lambda r: r.gamma(0.4, 3.0, N)),
                         (lambda g: g.laplace(1.0, 2.0, size=N), lambda r: r.laplace(1.0, 2.0, N)),
                         (lambda g: g.logistic(1.0, 2.0, size=N), lambda r: r.logistic(1.0, 2.0, N))]:
        assert ks_two_sample(arr(ours(G(17))), theirs(np.random.default_rng(17))) < 0.01


def test_randomstate_methods():
    r = RS(30)
    s = u64_stream(30, 200)
    got = arr(r.randint(-2**63, 1, size=40))
    want, taken = int_range(s, -2**63, 1, 40)
    assert np.array_equal(got, np.array(want, dtype=np.float64))
    assert val(r.random()) == unit(s[taken:taken + 1])[0]
    assert np.all((arr(RS(1).randint(5, size=50)) >= 0) & (arr(RS(1).randint(5, size=50)) < 5))
    r = RS(30)
    for call, text in [(lambda: r.randint(0), "low > high (or equal if exclusive) in uniform distribution"),
                       (lambda: r.randint(-3), "low > high (or equal if exclusive) in uniform distribution"),
                       (lambda: r.randint(5, 3, size="s"), "size must be an integer or tuple"),
                       (lambda: r.uniform(2.0, 1.0), "low > high (or equal if exclusive) in uniform distribution"),
                       (lambda: r.normal(0.0, math.inf), "variation parameter is non-finite in (log)normal distribution")]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == text
    assert val(r.random()) == unit(s[0:1])[0]
    assert np.all(np.isnan(arr(r.normal(math.nan, 1.0, size=3))))
    r.seed(7)
    assert np.array_equal(arr(r.random(size=3)), arr(RS(7).random(size=3)))
    for bad in (-1, None):
        with pytest.raises((OverflowError, TypeError)) as info:
            r.seed(bad)
        assert info.value.__notes__ == ["while processing 'val'"]
    with pytest.raises(TypeError):
        r.seed()
    with pytest.raises(MemoryError):
        r.randint(0, 5, size=(2**31, 2**31))
    r = RS(11)
    assert val(r.randn()) == val(RS(11).normal())
    assert np.array_equal(arr(RS(11).randn(4)), arr(RS(11).normal(size=4)))


def test_poisson_knuth_stream():
    g = G(14)
    got = arr(g.poisson(3.5, size=50))
    c = child(14)
    t = math.exp(-3.5)
    want = []
    for _ in range(50):
        q, k = u53(c.u64()), 0
        while q > t:
            q *= u53(c.u64())
            k += 1
        want.append(float(k))
    assert got.tolist() == want
    assert next_random_is(g, 14, 1)


@pytest.mark.parametrize("ours, theirs", [
    (lambda g: g.poisson(11.99, size=N), lambda r: r.poisson(11.99, N)),
    (lambda g: g.poisson(12.0, size=N), lambda r: r.poisson(12.0, N)),
    (lambda g: g.poisson(1e4, size=N), lambda r: r.poisson(1e4, N)),
    (lambda g: g.binomial(100, 0.05, size=N), lambda r: r.binomial(100, 0.05, N)),
    (lambda g: g.binomial(100, 0.5, size=N), lambda r: r.binomial(100, 0.5, N)),
    (lambda g: g.binomial(100, 0.95, size=N), lambda r: r.binomial(100, 0.95, N)),
    (lambda g: g.binomial(10**6, 0.3, size=N), lambda r: r.binomial(10**6, 0.3, N)),
    (lambda g: g.binomial(10**12, 1e-12, size=N), lambda r: r.binomial(10**12, 1e-12, N)),
    (lambda g: g.binomial(1000, 1e-17, size=N), lambda r: r.binomial(1000, 1e-17, N)),
], ids=["knuth", "pd", "pd-large", "binv", "btpe", "btpe-flipped", "btpe-large", "binv-wide", "knuth-binomial"])
def test_counts_distribution(ours, theirs):
    a = arr(ours(G(19)))
    assert np.all(a == np.floor(a)) and np.all(a >= 0)
    assert ks_two_sample(a, theirs(np.random.default_rng(19))) < 0.01


@pytest.mark.parametrize("call", [
    lambda g: g.poisson(1.844e19, size=1000), lambda g: g.poisson(1e-300, size=1000),
    lambda g: g.binomial(2**64 - 1, 0.5, size=1000), lambda g: g.binomial(2**64 - 1, 1e-19, size=1000),
    lambda g: g.binomial(2**64 - 1, 0.999, size=1000), lambda g: g.binomial(2**64 - 1, 5e-324, size=1000),
])
def test_count_extremes_end(call):
    a = arr(call(G(3)))
    assert a.shape == (1000,) and np.all(a >= 0) and np.all(a <= 2.0**64)


def test_count_checks():
    g = G(15)
    assert np.all(arr(g.binomial(10, 0.0, size=4)) == 0) and np.all(arr(g.binomial(10, 1.0, size=4)) == 10)
    for call, text in [
        (lambda: g.binomial(10, 1.5), "p > 1 in binomial distribution"),
        (lambda: g.binomial(10, -0.1), "p < 0 or is NaN in binomial distribution"),
        (lambda: g.binomial(10, math.nan), "p < 0 or is NaN in binomial distribution"),
        (lambda: g.poisson(0.0), "lambda is not positive in Poisson distribution"),
        (lambda: g.poisson(-1.0), "lambda is not positive in Poisson distribution"),
        (lambda: g.poisson(math.nan), "lambda is infinite or nan in Poisson distribution"),
        (lambda: g.poisson(math.inf), "lambda is infinite or nan in Poisson distribution"),
        (lambda: g.poisson(1e20), "lambda is too large in Poisson distribution, see Poisson::MAX_LAMBDA"),
    ]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == text
    for bad, exc in [(-1, OverflowError), (2.5, TypeError)]:
        with pytest.raises(exc) as info:
            g.binomial(bad, 0.5)
        assert info.value.__notes__ == ["while processing 'n'"]
    assert next_random_is(g, 15, 2)


# ---- sizes that cannot be drawn ---------------------------------------------------------------

SHAPE = "Unable to allocate an array of shape "
UNDRAWABLE = [
    (2**63, ValueError, SHAPE + "(9223372036854775808,): more than 9223372036854775807 elements"),
    ((2**32, 2**32), ValueError, SHAPE + "(4294967296, 4294967296): more than 9223372036854775807 elements"),
    # Empty, but refused all the same: the text says why rather than "0 elements, 0 bytes".
    ((0, 2**32, 2**32), ValueError,
     SHAPE + "(0, 4294967296, 4294967296): its non-zero lengths multiply to more than 9223372036854775807"),
    (2**63 - 1, MemoryError,
     SHAPE + "(9223372036854775807,): 9223372036854775807 elements, 73786976294838206456 bytes"),
]


def seeded_module(seed):
    R.seed(seed)
    return R


def axes(size):
    return size if isinstance(size, tuple) else (size,)


# The calls with a size, by name, each with whether it takes a tuple size.
BY_ARGS = {
    "rand": (lambda r, s: r.rand(*axes(s)), True),
    "randn": (lambda r, s: r.randn(*axes(s)), True),
    "randint": (lambda r, s: r.randint(0, 5, size=s), True),
}
BY_SIZE = {
    "uniform": (lambda r, s: r.uniform(size=s), True),
    "normal": (lambda r, s: r.normal(size=s), True),
    "exponential": (lambda r, s: r.exponential(size=s), True),
    "gamma": (lambda r, s: r.gamma(2.0, size=s), True),
    "beta": (lambda r, s: r.beta(1.0, 2.0, size=s), True),
    "random": (lambda r, s: r.random(size=s), True),
    "standard_normal": (lambda g, s: g.standard_normal(size=s), True),
    "integers": (lambda g, s: g.integers(0, 5, size=s), True),
    "binomial": (lambda g, s: g.binomial(10, 0.5, size=s), True),
    "poisson": (lambda g, s: g.poisson(3.0, size=s), True),
    "weibull": (lambda g, s: g.weibull(1.0, size=s), True),
    "logistic": (lambda g, s: g.logistic(size=s), True),
    "cauchy": (lambda g, s: g.cauchy(size=s), True),
    "laplace": (lambda g, s: g.laplace(size=s), True),
    "choice": (lambda g, s: g.choice([1.0, 2.0], size=s), False),
    "permutation": (lambda g, s: g.permutation(s), False),
}
CALLS = {**BY_ARGS, **BY_SIZE}
# name: (source of a stream for a seed, the call, whether it takes a tuple size)
SIZED_CALLS = {
    **{n: (seeded_module, *CALLS[n]) for n in ["rand", "randn", "randint", "uniform", "normal", "exponential", "gamma",
                                              "beta"]},
    **{f"RandomState.{n}": (RS, *CALLS[n]) for n in ["rand", "randn", "randint", "random", "normal", "uniform"]},
    **{f"Generator.{n}": (G, *CALLS[n]) for n in ["random", "standard_normal", "integers", "uniform", "normal",
                                                  "beta", "gamma", "exponential", "binomial", "poisson", "weibull",
                                                  "logistic", "cauchy", "laplace", "choice", "permutation"]},
}


def next_three(r):
    return arr(r.rand(3) if r is R else r.random(size=3))


@pytest.mark.parametrize("name", SIZED_CALLS)
def test_a_size_that_cannot_be_drawn_leaves_the_stream(name):
    """OverflowError for a count beyond int64, MemoryError for storage that cannot be had, each
    saying the shape, and both before anything is drawn: the next numbers are a fresh seed's."""
    source, call, takes_tuple = SIZED_CALLS[name]
    fresh = next_three(source(9))
    for size, exc, text in UNDRAWABLE:
        if isinstance(size, tuple) and not takes_tuple:
            continue
        r = source(9)
        with pytest.raises(exc) as info:
            call(r, size)
        assert str(info.value) == text
        assert np.array_equal(next_three(r), fresh), size


def test_choice_reports_the_population_before_a_size_that_cannot_be_held():
    # Neither is drawn for: the stream stays where it was.
    g = G(9)
    for pop, replace, text in [([], True, "a must be non-empty"),
                               ([1.0], False, "Cannot take a larger sample than population when 'replace=false'")]:
        with pytest.raises(ValueError) as info:
            g.choice(pop, size=2**63 - 1, replace=replace)
        assert str(info.value) == text
    assert next_random_is(g, 9, 0)
